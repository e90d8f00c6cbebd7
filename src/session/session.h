#pragma once

#include <array>
#include <memory>
#include <optional>
#include <optional>
#include <string>
#include <vector>

#include "session/preview_camera.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "bake/alignment.h"
#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/texture.h"
#include "base/thread_pool.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "object/texture_layout.h"
#include "base/progress.h"
#include "bake/sources.h"
#include "view/texture_view.h"

// Everything one run of the window works on, and the data steps of its commands: what a command
// does to the object, the textures, the sources and the settings, and which deferred-update flags
// it raises. Dialogs, message boxes and the status bar are the window's part; these functions
// never draw. Errors of the image readers and writers pass through as exceptions; running out of
// memory becomes an error naming the file (an object file then gives way to the default sphere).
// A source file StartSourceFile began to read: the picture decoding on the session's pool into
// Read, for Direction, the file's identity taken when the read began.
struct TPendingSource {
    int Direction = 0;
    std::string Path;
    TFileIdentity File;
    std::shared_ptr<std::optional<TSourceRead>> Read;
    TPoolTask Task; // empty when the file needs no decoding of its own
};

struct TSession {
    TSettings Settings;
    TSessionState State;
    TWorkingState Work;
    TTextures Textures;
    TSources Sources;
    TViewState View;
    TEditState Edit;
    TPreviewCamera Camera;
    // The run's worker threads, made for Settings.Threads when a command first needs them.
    std::unique_ptr<TThreadPool> Pool;
    // The depth map and dilation copy kept from bake to bake; the window makes one, a run that
    // bakes once (the command line) leaves it out so each bake frees its map before painting.
    std::unique_ptr<TBakeScratch> BakeScratch;
    // The sources begun by StartSourceFile and not yet taken, in the order begun.
    std::vector<TPendingSource> PendingSources;
};

// The threads the commands spread their passes over: the session's pool, made anew when
// Settings.Threads asks for another count than it has.
TParallel SessionParallel(TSession& session);

TZoomLimits ZoomLimits(const TSettings& settings);
TRotation Rotation(const TSettings& settings);

// What the status bar names when the default sphere stands in for an object file.
inline constexpr const char* kDefaultSphereName = "Default Sphere";

// Loads the object (the default sphere when the file cannot be used, also when its parts'
// textures at TxWidth and a bake of them would not fit into the memory left), places a rotated copy,
// resets the six placements to the new kind's defaults (the pictures stay), replaces the textures
// by empty ones, names the file (without folder), or kDefaultSphereName when the sphere stands in
// for it, and raises ViewDirty and MeshDirty. The report says why the file could not be used and
// carries the COLLADA reader's message.
// The texture coordinates come as Settings.Layout says, or as layout when given (the window's
// offer to open a refused file with a new layout, once).
TLoadReport OpenObjectFile(TSession& session, const std::string& path, ProgressReporter& progress,
                           std::optional<TLayoutMode> layout = std::nullopt);
// OpenObjectFile without the textures, for a look at the object or its templates only.
TLoadReport LoadObjectFile(TSession& session, const std::string& path, ProgressReporter& progress,
                           std::optional<TLayoutMode> layout = std::nullopt);

// Object > Make Texture Layout: every part of the object as loaded gets a new texture layout
// (MakeTextureLayout), the shown object taking the new coordinates, its corners kept; the textures are
// made anew, empty, as no paint fits the new layout, and the placements stay. Raises ViewDirty,
// MeshDirty and TextureDirty. Throws TLayoutError naming the part, changing nothing, when a part
// cannot be packed.
std::vector<TPartLayout> MakeObjectLayout(TSession& session);

// Start-up without an object file: the default sphere and the mesh placements.
void BuildStartObject(TSession& session, ProgressReporter& progress);
// Start-up after the object is loaded: the rotated copy, the placements, the textures.
void PlaceLoadedObject(TSession& session);
// PlaceLoadedObject without the textures.
void PlaceObject(TSession& session);

// Loads the image into source SoDir (throws TFileError, changing nothing, when it cannot be
// read), names it and raises ViewDirty and TextureDirty.
void OpenSourceFile(TSession& session, const std::string& path);

// OpenSourceFile with the decoding begun on the session's pool and the rest left to
// FinishSourceFiles, so the picture decodes while later steps run: nothing of the session
// changes until then. A step that reads the sources (their pictures, names, order or a placement
// that follows a photo) calls FinishSourceFiles first; a bake calls it once its depth map is
// built. While the direction's distance follows its photo the file is opened at once.
void StartSourceFile(TSession& session, const std::string& path);

// Takes every source begun by StartSourceFile, in the order begun, as OpenSourceFile would have
// opened it then; the first that cannot be read throws as OpenSourceFile does, the sources
// before it taken and every later one dropped. Nothing when none is pending.
void FinishSourceFiles(TSession& session);

void TextureReset(TSession& session);
// Loads the image into layer 0..6 of part (LoadTextureLayerImage). Throws TFileError naming the
// file and the cause (the reader's own message), changing nothing, when the part or the layer
// does not exist or the file cannot be read.
void TextureOpen(TSession& session, const std::string& path, int part, int layer);
// Empties SaveNotices, saves every texture (SaveTextures) and names the texture: the name written
// with one file, the first name written and how many ("a-00.png (3 files)") with several. The notices stay in State.SaveNotices for the
// window to show. Returns the names written; throws TFileError on a write error.
std::vector<std::string> TextureSave(TSession& session, const std::string& path);
// Empties SaveNotices and writes the object with its textures as one set of files under path
// (ExportTexturedObject; the extension .glb, .gltf or .obj picks the format): the object as
// shown, turned and fitted, or with original the object as the file holds it, neither turned
// nor fitted. Replaces files only with FileOverWrite; the notices stay in State.SaveNotices.
// Returns the names written; throws TFileError on a write error, std::invalid_argument for
// another extension.
std::vector<std::string> ObjectExport(TSession& session, const std::string& path, bool original);
void TextureGrid(TSession& session);
// The seam settings of section Bake: each sets its setting (clamped) and raises TextureDirty, as
// the composite changes with it; the limit and sharpness take effect at the next bake.
void TextureBlend(TSession& session, bool angle);
void TextureMatchColours(TSession& session, bool on);
void TextureSourceAlpha(TSession& session, bool on);
void TextureFillUnseen(TSession& session, bool on);
void TextureEvenLighting(TSession& session, bool on);
void TextureDropHighlights(TSession& session, bool on);
void TextureBlendShape(TSession& session, double limitDegrees, double sharpness);
// How the textures are composed for the preview and the saved files: the grid, the blend mode,
// the colour gains (solved over the whole set with Match Colours), the shading divided out with
// Even Lighting, the highlights dropped with Drop Highlights and the filling of unseen texels.
TComposeOptions TextureComposeOptions(const TSession& session, TParallel parallel = {});
void TextureFullBright(TSession& session);
// Any size, also the current one, replaces the textures by empty ones. Throws, changing nothing,
// when the textures of that size would not fit into the memory left.
void TextureSize(TSession& session, int width);
void TextureResolution(TSession& session, int width);
// Nothing in ShadowMode. Bakes source SoDir onto its layer of every texture and notes the layer
// baked (NoteBakedLayer).
void TextureBake(TSession& session, ProgressReporter& progress);
// Nothing outside ShadowMode. Bakes the shadow layer from the preview's light and camera and
// notes it baked.
void TextureBakeShadow(TSession& session, ProgressReporter& progress);
// The layers Bake All paints, in turn: every direction with a source in State.SourceOrder (those
// missing from it, as an undo can leave them, after it in direction order), then kShadowLayer when
// State.ShadowBaked. Empty when there is nothing to bake.
std::vector<int> BakeAllLayers(const TSession& session);
// Bakes BakeAllLayers in either mode, SoDir and the mode left as they are, as one run of progress
// (SetMaximum once, the position only forward, at the maximum at the end). Throws what the bakes
// throw; a cancel (TWorkCancelled) leaves the layers baked so far for the caller to put back.
void TextureBakeAll(TSession& session, ProgressReporter& progress);
// True when a layer of any texture holds paint: what Texture > Size and Open Object would drop.
bool TexturesHoldPaint(const TSession& session);
// Puts layer last in Work.BakeOrder, taking out an earlier entry of it. Making the textures
// anew (an object opened, Texture > Size or Reset) empties the order; Texture > Open takes the
// layer loaded out of it.
void NoteBakedLayer(TWorkingState& work, int layer);

void SourceReset(TSession& session);
void SourceResetAll(TSession& session);
// Empties SaveNotices and writes the template of direction SoDir (WriteSourceTemplate, through
// the placement's camera distance); names the file written and returns its name. Throws
// TFileError naming the file and the cause, the name then staying, and std::invalid_argument with
// SourceDistanceProblem's message when the object (turned since) no longer allows the distance.
// The notices stay in State.SaveNotices.
std::string SourceSaveTemplate(TSession& session, const std::string& path);
// SourceSaveTemplate for the window, which wants a result: 0, or -1 with the error's message in
// problem when given.
int SourceSave(TSession& session, const std::string& path, std::string* problem = nullptr);
// What Align to Outline and Align All did. Tried marks the directions looked at (those with a
// source); Results holds their alignments, a direction not Found keeping its placement. Problems
// has a line for each of those, "FILE: PROBLEM", FILE the picture's file as it was opened.
struct TAlignReport {
    std::array<bool, kSourceCount> Tried{};
    std::array<TAlignment, kSourceCount> Results;
    std::vector<std::string> Problems;
};

TAlignOptions AlignOptions(const TSettings& settings);
// Nothing in ShadowMode or for an empty source. Lays the silhouette of direction SoDir over the
// outline of its picture and takes the placement found, its Distance kept or, when it follows
// the photo, worked out again for the new size (FollowPhotoDistance); with AlignRefinesDistance
// a distance the outline tells better is taken instead, the From the Photo switch then turned
// off; raises ViewDirty.
// Cancellable through progress (TWorkCancelled): the placement then stays as it was.
TAlignReport SourceAlign(TSession& session, ProgressReporter& progress);
// Every direction with a source: the outline and the silhouette of each, then, when two or more
// were found, RefineByColour over those found, seen through each direction's camera (Distance,
// kept or followed as SourceAlign does); the placements change only once all is done, so a
// cancel (TWorkCancelled) leaves every one as it was. Raises ViewDirty when any changed.
TAlignReport SourceAlignAll(TSession& session, ProgressReporter& progress);

// Tag 0 rotates, 1 and 2 mirror the current source; nothing in ShadowMode or for an empty source.
void SourceFlip(TSession& session, int tag);
bool CurrentSourceEmpty(const TSession& session);

// Makes direction 0 to 5 current: ShadowMode off, SoDir and CurrentDirection that direction,
// SourceFileName the name of its picture (without folder; empty for an empty source). Any other
// direction throws std::out_of_range and changes nothing.
void SelectSource(TSession& session, int direction);
// Makes the shadow layer current: ShadowMode on, SoDir left as it is, so the direction is still
// known when a direction is selected again.
void EnterShadowMode(TSession& session);

// A rotation spin edit (axis 0, 1, 2 for X, Y, Z): the angle, the loaded object turned into the
// current one and fitted again; ViewDirty and MeshDirty. The textures stay.
void SetRotation(TSession& session, int axis, double degrees);
// All three angles at once, as SetRotation sets one.
void SetRotations(TSession& session, const TRotation& rotation);
// The four placement spin edits: the placement of SoDir as they stand; a distance that follows
// the photo is worked out again (FollowPhotoDistance).
void SetCurrentPlacement(TSession& session, const TSourcePlacement& placement);
const TSourcePlacement& CurrentPlacement(const TSession& session);
// The camera distance of direction's source (0 far away), as the shown object allows it
// (SetSourceDistance of the sources); raises ViewDirty, whose silhouette follows it. Throws
// std::invalid_argument with the reason, changing nothing, when the distance is refused.
void SetSourceDistance(TSession& session, int direction, double distance);
// The From the Photo switch of direction's source (DistanceFromPhoto of the sources): on, its
// camera distance is the one its photo's EXIF focal length gives and follows the placement from
// then on (FollowPhotoDistance); off, the distance stays as it was. Raises ViewDirty. Throws
// std::out_of_range for a direction not 0 to 5, changing nothing.
void SetSourceDistanceFromPhoto(TSession& session, int direction, bool on);
// True when direction's distance is its photo's now: the switch on and its picture carrying a
// 35 mm equivalent focal length.
bool DistanceFollowsPhoto(const TSession& session, int direction);
// What the status bar says of the current source's distance when it came from the photo:
// "distance 3.42 from the photo's 26 mm lens" (the 35 mm equivalent), with ", too near (at
// least 1.05)" or ", too far (at most 1000)" when the object does not allow it. Empty when the
// distance is not the photo's, and in ShadowMode.
std::string PhotoDistanceNote(const TSession& session);

int CurrentLayer(const TSession& session);
void SetLayerVisible(TSession& session, bool visible);
bool LayerVisible(const TSession& session);

// The four status bar panels: "Sculpt: ", "Texture: ", "Source: " with the file names, and
// "Size:" with TxWidth x TxWidth.
std::array<std::string, 4> StatusTexts(const TSession& session);

enum class TSaveKind {
    Texture,
    Source,
    Export, // the textured object (ObjectExport)
};
// The extension a save dialog's filter entry (counted from 1) gives: Texture 1 ".png", 2 ".tga",
// any other ".psd"; Source 1 ".png", any other ".tga"; Export 1 ".glb", 2 ".gltf", any other
// ".obj".
std::string SaveExtension(TSaveKind kind, int filterIndex);
// The path with the extension of its file name (from its last ".", none when there is no ".")
// replaced by extension: "a.bmp" with ".tga" gives "a.tga", "a" gives "a.tga".
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// Where a save dialog's answer writes: the name as typed when its extension (any case) is one the
// kind writes (Texture ".png", ".tga", ".psd"; Source ".png", ".tga"; Export ".glb", ".gltf",
// ".obj"), else the name with the
// extension of the filter entry (SaveExtension, ReplaceExtension).
std::string SaveTargetPath(TSaveKind kind, const std::string& typed, int filterIndex);

// Shut-down: both objects emptied, the textures freed.
void CloseSession(TSession& session);
