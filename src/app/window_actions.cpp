/*
 * Builds the window's commands once and afterwards keeps their state in step with the session.
 * CreateWindowActions makes the actions as children of the owner, with names, captions, shortcuts
 * and exclusive groups, and returns plain pointers to them. UpdateWindowActions takes those
 * pointers with the session, the undo history and the busy flag, and works out enabling, changing
 * captions and check marks afresh. It remembers nothing between calls, so it has to run again
 * whenever something it reads has changed. Neither function connects a handler; that is left to
 * the caller.
 */
#include "app/window_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QObject>

#include "session/session.h"
#include "session/settings.h"
#include "session/undo_history.h"

TWindowActions CreateWindowActions(QObject* owner)
{
    TWindowActions a;
    // The owner deletes each action as its child, so the pointers in TWindowActions own nothing
    // and are valid only as long as the owner lives. The object name allows an action to be looked
    // up by name.
    auto make = [owner](const char* name, const QString& text) {
        auto* action = new QAction(text, owner);
        action->setObjectName(name);
        return action;
    };
    a.FileOpenObject = make("ActFileOpenObject", QObject::tr("Open Object ..."));
    a.FileOpenObject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    a.FileOpenProject = make("ActFileOpenProject", QObject::tr("Open Project ..."));
    a.FileSaveProject = make("ActFileSaveProject", QObject::tr("Save Project ..."));
    // Ctrl+S alone belongs to TextureSave below. Qt treats one shortcut on two enabled actions of
    // a window as ambiguous and triggers neither, so a new shortcut must not repeat one used here.
    a.FileSaveProject->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    a.FileSaveProject->setToolTip(
        QObject::tr("Save the object, the sources, their placements and what was baked, to open again later"));
    a.FileExportObject = make("ActFileExportObject", QObject::tr("Export Textured Object ..."));
    a.FileExportObject->setToolTip(QObject::tr(
        "Write the object with its textures as glTF or OBJ, for a game engine, a web viewer or another 3D program"));
    a.FileExit = make("ActFileExit", QObject::tr("Exit"));
    // Ctrl+X as designed, Ctrl+Q as the desktop has it; a number field keeps Ctrl+X for Cut.
    a.FileExit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    a.EditUndo = make("ActEditUndo", QObject::tr("Undo"));
    a.EditUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    a.EditRedo = make("ActEditRedo", QObject::tr("Redo"));
    // The first sequence in the list is the primary one, which menus show; the second works
    // without being shown.
    a.EditRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    a.ObjectLayout[0] = make("ActObjectLayoutFile", QObject::tr("From the File"));
    a.ObjectLayout[0]->setToolTip(
        QObject::tr("Open objects with their own texture coordinates, refusing faces without them"));
    a.ObjectLayout[1] = make("ActObjectLayoutAuto", QObject::tr("Make New"));
    a.ObjectLayout[1]->setToolTip(QObject::tr("Open objects with a texture layout made anew for baking from the six "
                                              "directions, also meshes without texture coordinates"));
    // A QActionGroup is exclusive by default, so choosing one layout unchecks the other. The
    // actions keep owner as their parent; the group does not take them over.
    auto* layoutGroup = new QActionGroup(owner);
    for (std::size_t i = 0; i < a.ObjectLayout.size(); ++i) {
        a.ObjectLayout[i]->setCheckable(true);
        // The data is the index, 0 for the file's layout and 1 for a new one. UpdateWindowActions
        // compares the same index with settings.Layout, so the order of the two must not change.
        a.ObjectLayout[i]->setData(int(i));
        layoutGroup->addAction(a.ObjectLayout[i]);
    }
    a.ObjectMakeLayout = make("ActObjectMakeLayout", QObject::tr("Make Texture Layout"));
    a.ObjectMakeLayout->setToolTip(QObject::tr(
        "Give the object a new texture layout for baking from the six directions; the textures start empty"));
    a.TextureReset = make("ActTextureReset", QObject::tr("Reset"));
    a.TextureOpen = make("ActTextureOpen", QObject::tr("Open ..."));
    a.TextureSave = make("ActTextureSave", QObject::tr("Save ..."));
    a.TextureSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    a.TextureGrid = make("ActTextureGrid", QObject::tr("Grid"));
    a.TextureGrid->setCheckable(true);
    a.TextureFullBright = make("ActTextureFullBright", QObject::tr("Full Bright"));
    a.TextureFullBright->setCheckable(true);
    a.TextureBlend = make("ActTextureBlend", QObject::tr("Blend Directions"));
    a.TextureMatchColours = make("ActTextureMatchColours", QObject::tr("Match Colours"));
    a.TextureSourceAlpha = make("ActTextureSourceAlpha", QObject::tr("Use Source Alpha"));
    a.TextureFillUnseen = make("ActTextureFillUnseen", QObject::tr("Fill Unseen"));
    a.TextureEvenLighting = make("ActTextureEvenLighting", QObject::tr("Even Out Lighting"));
    a.TextureDropHighlights = make("ActTextureDropHighlights", QObject::tr("Drop Highlights"));
    // Without this, the setChecked calls in UpdateWindowActions would show no check mark, and a
    // click would not toggle the action.
    for (QAction* action : {a.TextureBlend, a.TextureMatchColours, a.TextureSourceAlpha, a.TextureFillUnseen,
                            a.TextureEvenLighting, a.TextureDropHighlights})
        action->setCheckable(true);
    a.TextureBlend->setToolTip(
        QObject::tr("Let every direction count by how squarely it sees the surface, so no seams show"));
    a.TextureMatchColours->setToolTip(
        QObject::tr("Even out the sources' exposure and white balance where they overlap"));
    a.TextureSourceAlpha->setToolTip(QObject::tr("Let transparent source pixels paint nothing (at the next bake)"));
    a.TextureFillUnseen->setToolTip(QObject::tr("Fill the surface no source sees from its surroundings"));
    a.TextureEvenLighting->setToolTip(
        QObject::tr("Brighten the surface each source sees at a slant as a lamp beside its camera darkened it"));
    a.TextureDropHighlights->setToolTip(QObject::tr(
        "Let a source that is far brighter than the others somewhere, as on a highlight, count less there"));
    // Both name lists are indexed by position in kTextureWidths. Another width there needs another
    // name in each list and larger arrays in TWindowActions, and the names must stay in the order
    // of the widths.
    const char* sizeNames[] = {"ActTextureSize0512", "ActTextureSize1024", "ActTextureSize2048"};
    const char* resolutionNames[] = {"ActTextureResolution0512", "ActTextureResolution1024",
                                     "ActTextureResolution2048"};
    // Two separate groups, so that choosing a texture size leaves the chosen resolution alone.
    auto* sizeGroup = new QActionGroup(owner);
    auto* resolutionGroup = new QActionGroup(owner);
    for (std::size_t i = 0; i < kTextureWidths.size(); ++i) {
        const int tag = kTextureWidths[i];
        // arg replaces both %1 markers at once, so a width of 1024 gives the caption 1024x1024.
        a.TextureSize[i] = make(sizeNames[i], QStringLiteral("%1x%1").arg(tag));
        a.TextureSize[i]->setCheckable(true);
        // Here the data is the width itself, not an index as with the layouts.
        a.TextureSize[i]->setData(tag);
        sizeGroup->addAction(a.TextureSize[i]);
        a.TextureResolution[i] = make(resolutionNames[i], QString::number(tag));
        a.TextureResolution[i]->setCheckable(true);
        a.TextureResolution[i]->setData(tag);
        resolutionGroup->addAction(a.TextureResolution[i]);
    }
    a.TextureBake = make("ActTextureBake", QObject::tr("Bake"));
    a.TextureBake->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    a.TextureShadow = make("ActTextureShadow", QObject::tr("Bake Shadow"));
    a.TextureShadow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    a.TextureBakeAll = make("ActTextureBakeAll", QObject::tr("Bake All"));
    a.TextureBakeAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    a.TextureBakeAll->setToolTip(
        QObject::tr("Bake every direction that has a source, in the order they were given, then the shadow if it "
                    "was baked"));
    a.SourceReset = make("ActSourceReset", QObject::tr("Reset"));
    a.SourceResetAll = make("ActSourceResetAll", QObject::tr("Reset All"));
    a.SourceOpen = make("ActSourceOpen", QObject::tr("Open ..."));
    // Shift sets this apart from Ctrl+O, which opens an object.
    a.SourceOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    a.SourceSave = make("ActSourceSave", QObject::tr("Save ..."));
    // Unlike the sizes and layouts, these three carry no data, so a handler has to tell them apart
    // by their place in the array.
    a.SourceFlip[0] = make("ActSourceRotate", QObject::tr("Rotate"));
    a.SourceFlip[1] = make("ActSourceFlipHorizontal", QObject::tr("Flip Horizontal"));
    a.SourceFlip[2] = make("ActSourceFlipVertical", QObject::tr("Flip Vertical"));
    a.SourceAids = make("ActSourceAids", QObject::tr("Lining-Up Aids"));
    a.SourceAids->setCheckable(true);
    a.SourceAids->setToolTip(QObject::tr("Outline the silhouette over the source and show the source at full "
                                         "resolution when zoomed in"));
    a.SourceAlign = make("ActSourceAlign", QObject::tr("Align to Outline"));
    a.SourceAlign->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    a.SourceAlign->setToolTip(QObject::tr("Place the picture so the object's outline in it meets the silhouette"));
    a.SourceAlignAll = make("ActSourceAlignAll", QObject::tr("Align All"));
    a.SourceAlignAll->setToolTip(
        QObject::tr("Place every loaded picture by its outline, then make them agree where they overlap"));
    a.SourceAlignKeepAspect = make("ActSourceAlignKeepAspect", QObject::tr("Align Keeps Aspect Ratio"));
    a.SourceAlignKeepAspect->setCheckable(true);
    a.SourceAlignKeepAspect->setToolTip(
        QObject::tr("Keep each picture's aspect ratio when aligning; off lets the outline stretch it"));
    a.SourceAlignRefinesDistance = make("ActSourceAlignRefinesDistance", QObject::tr("Align Refines Distance"));
    a.SourceAlignRefinesDistance->setCheckable(true);
    a.SourceAlignRefinesDistance->setToolTip(QObject::tr(
        "Let aligning move the camera's distance by up to a fifth where the outline tells it better than the lens"));
    // UpdateWindowActions does not touch the help actions, the two Pop1 actions or FileExit, so
    // they stay enabled even during a load or a bake.
    a.HelpAbout = make("ActHelpAbout", QObject::tr("About ..."));
    a.HelpAbout->setShortcut(QKeySequence(Qt::Key_F1));
    a.HelpWeb = make("ActHelpWeb", QObject::tr("Web Site ..."));
    a.Pop1ResetPosition = make("ActPop1ResetPosition", QObject::tr("Reset Position"));
    a.Pop1ResetZoom = make("ActPop1ResetZoom", QObject::tr("Reset Zoom"));
    a.LayerVisible = make("ActLayerVisible", QObject::tr("Visible"));
    a.LayerVisible->setCheckable(true);
    // A new QAction is enabled and unchecked, so UpdateWindowActions has to run before the menus
    // reflect the session.
    return a;
}

// Safe to repeat with the same arguments, as each state is set outright. In Qt, setChecked emits
// toggled when the state changes but never triggered, so a handler that changes the session should
// listen to triggered, or this call would set it off.
void UpdateWindowActions(const TWindowActions& actions, const TSession& session, const TUndoHistory& undo, bool busy)
{
    const bool free = !busy;
    const bool shadow = session.State.ShadowMode;
    const TSettings& settings = session.Settings;
    // These depend on busy alone; the actions below have further conditions.
    for (QAction* action :
         {actions.FileOpenObject, actions.FileOpenProject, actions.FileSaveProject, actions.FileExportObject,
          actions.TextureReset, actions.TextureOpen, actions.TextureSave, actions.TextureGrid,
          actions.TextureFullBright, actions.SourceReset, actions.SourceResetAll, actions.LayerVisible})
        action->setEnabled(free);
    actions.EditUndo->setEnabled(free && undo.CanUndo());
    // The caption follows the history and not busy, so during a bake a greyed entry still names
    // its step. A step labelled Move Source reads Undo Move Source, and the plain caption comes
    // back once nothing is left to undo.
    actions.EditUndo->setText(undo.CanUndo() ? QObject::tr("Undo %1").arg(QString::fromStdString(undo.UndoLabel()))
                                             : QObject::tr("Undo"));
    actions.EditRedo->setEnabled(free && undo.CanRedo());
    actions.EditRedo->setText(undo.CanRedo() ? QObject::tr("Redo %1").arg(QString::fromStdString(undo.RedoLabel()))
                                             : QObject::tr("Redo"));
    // At most one of the two bakes is enabled: Bake outside Shadow mode, Bake Shadow within it,
    // and neither while busy.
    actions.TextureBake->setEnabled(free && !shadow);
    actions.TextureShadow->setEnabled(free && shadow);
    // Does not depend on Shadow mode; an empty list of layers is what turns it off.
    actions.TextureBakeAll->setEnabled(free && !BakeAllLayers(session).empty());
    actions.SourceOpen->setEnabled(free && !shadow);
    actions.SourceSave->setEnabled(free && !shadow);
    for (QAction* flip : actions.SourceFlip)
        flip->setEnabled(free && !shadow && !CurrentSourceEmpty(session));
    actions.SourceAlign->setEnabled(free && !shadow && !CurrentSourceEmpty(session));
    // Looks at the pictures of all directions, not only the current one, and ignores Shadow mode.
    // Each entry is dereferenced, so a direction without a source must hold an empty picture and
    // not a null pointer.
    bool anySource = false;
    for (const TSharedPicture& picture : session.Sources.SourcePictures)
        anySource = anySource || !picture->Empty();
    actions.SourceAlignAll->setEnabled(free && anySource);
    actions.SourceAlignKeepAspect->setEnabled(free);
    actions.SourceAlignKeepAspect->setChecked(settings.AlignKeepAspect);
    actions.SourceAlignRefinesDistance->setEnabled(free);
    actions.SourceAlignRefinesDistance->setChecked(settings.AlignRefinesDistance);
    // Only the check is set, so the aids can still be switched while a load or a bake runs.
    actions.SourceAids->setChecked(settings.LiningUpAids);
    actions.TextureGrid->setChecked(settings.MeshTexure);
    actions.TextureFullBright->setChecked(settings.FullBright);
    // Pairs each action with its setting so that one loop handles them all. Blend is a number and
    // shows as on only when it is 1; the others are used as they are.
    const std::pair<QAction*, bool> seams[] = {
        {actions.TextureBlend, settings.Blend == 1},          {actions.TextureMatchColours, settings.MatchColours},
        {actions.TextureSourceAlpha, settings.SourceAlpha},   {actions.TextureFillUnseen, settings.FillUnseen},
        {actions.TextureEvenLighting, settings.EvenLighting}, {actions.TextureDropHighlights, settings.DropHighlights}};
    for (const auto& [action, on] : seams) {
        action->setEnabled(free);
        action->setChecked(on);
    }
    // Each action is checked only if its width equals the setting: with TxWidth at 1024 and
    // DepthMapWidth at 2048, one entry is checked in each group. A setting that matches no width
    // leaves its group without a check.
    for (std::size_t i = 0; i < kTextureWidths.size(); ++i) {
        actions.TextureSize[i]->setEnabled(free);
        actions.TextureSize[i]->setChecked(kTextureWidths[i] == settings.TxWidth);
        actions.TextureResolution[i]->setEnabled(free);
        actions.TextureResolution[i]->setChecked(kTextureWidths[i] == settings.DepthMapWidth);
    }
    actions.LayerVisible->setChecked(LayerVisible(session));
    // A Layout value other than 0 or 1 leaves both entries unchecked.
    for (std::size_t i = 0; i < actions.ObjectLayout.size(); ++i) {
        actions.ObjectLayout[i]->setEnabled(free);
        actions.ObjectLayout[i]->setChecked(settings.Layout == int(i));
    }
    actions.ObjectMakeLayout->setEnabled(free);
}
