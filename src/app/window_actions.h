#pragma once

#include <array>

class QAction;
class QObject;
class TUndoHistory;
struct TSession;

// The main window's commands as named actions (objectName "ActTextureBake" and so on), with
// their captions, shortcuts and tool tips; the window puts them into its menus and connects them.
struct TWindowActions {
    QAction* FileOpenObject = nullptr;
    QAction* FileOpenProject = nullptr;
    QAction* FileSaveProject = nullptr;
    QAction* FileExportObject = nullptr;
    QAction* FileExit = nullptr;
    QAction* EditUndo = nullptr;
    QAction* EditRedo = nullptr;
    std::array<QAction*, 2> ObjectLayout = {}; // Object > Layout: From the File, Make New; exclusive
    QAction* ObjectMakeLayout = nullptr;
    QAction* TextureReset = nullptr;
    QAction* TextureOpen = nullptr;
    QAction* TextureSave = nullptr;
    QAction* TextureGrid = nullptr;
    QAction* TextureFullBright = nullptr;
    // The seams: blending the directions by angle, their colours matched, cut-out sources, filling.
    QAction* TextureBlend = nullptr;
    QAction* TextureMatchColours = nullptr;
    QAction* TextureSourceAlpha = nullptr;
    QAction* TextureFillUnseen = nullptr;
    QAction* TextureEvenLighting = nullptr;
    QAction* TextureDropHighlights = nullptr;
    std::array<QAction*, 3> TextureSize = {};       // one per kTextureWidths, exclusive
    std::array<QAction*, 3> TextureResolution = {}; // likewise
    QAction* TextureBake = nullptr;
    QAction* TextureShadow = nullptr;
    QAction* TextureBakeAll = nullptr; // every direction with a source, then the shadow if baked
    QAction* SourceReset = nullptr;
    QAction* SourceResetAll = nullptr;
    QAction* SourceOpen = nullptr;
    QAction* SourceSave = nullptr;
    std::array<QAction*, 3> SourceFlip = {}; // tags 0 rotate, 1 horizontal, 2 vertical
    // The view's aids for lining a source up (the outline, the full picture), by their setting.
    QAction* SourceAids = nullptr;
    // Placements found from the pictures: the current direction's, every loaded one's, and
    // whether the picture's aspect ratio is kept.
    QAction* SourceAlign = nullptr;
    QAction* SourceAlignAll = nullptr;
    QAction* SourceAlignKeepAspect = nullptr;
    QAction* SourceAlignRefinesDistance = nullptr;
    QAction* HelpAbout = nullptr;
    QAction* HelpWeb = nullptr;
    QAction* Pop1ResetPosition = nullptr; // the scroll bars' context menu
    QAction* Pop1ResetZoom = nullptr;
    QAction* LayerVisible = nullptr;
};

// Creates every action with owner as its parent.
TWindowActions CreateWindowActions(QObject* owner);

// The actions' enable and check rules: while busy (a load or a bake runs) every action that
// changes the object, the textures, the sources or the sizes is off; Bake only outside Shadow
// mode, Bake Shadow only in it, Bake All when it has a layer to bake, the source's open, save and flips only outside it (the flips
// and Align to Outline only for a loaded source, Align All when any source is loaded); Undo and Redo name their step; the checks show the settings and
// whether the current layer is visible.
void UpdateWindowActions(const TWindowActions& actions, const TSession& session, const TUndoHistory& undo, bool busy);
