/*
 * Carries out the user's commands on one shared TSession: opening objects and pictures, baking,
 * aligning, saving and choosing what is current. A loaded object goes into Work.LoadedObject, is
 * turned into Work.CurrentObject, and bakes then paint the pictures in Sources onto the layers in
 * Textures. Pictures may still be decoding on the thread pool, so commands that need them settled
 * call FinishSourceFiles first. Commands do not redraw; they raise Work.ViewDirty, MeshDirty or
 * TextureDirty for what they changed. An allocation that fails part way becomes a runtime_error
 * naming the file, or the default sphere when an object was being opened.
 */
#include "session/session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>

#include "bake/bake.h"
#include "bake/memory_estimate.h"
#include "bake/object_export.h"
#include "bake/outline.h"
#include "base/file_names.h"
#include "imageio/picture.h"
#include "view/depth_silhouette.h"

namespace {

void ResetAllPlacements(TSession& session)
{
    // What a reset placement looks like depends on the object kind, so State.ObjectKind has to
    // hold the new kind before this runs.
    for (int d = 0; d < kSourceCount; ++d)
        ResetPlacement(session.Sources, d, session.State.ObjectKind);
}

// Empty when the object's textures at txWidth and a bake of it fit into the memory left once the
// present textures, which they replace, are gone.
std::string MemoryProblem(const TSession& session, const TOBJStates& object, int txWidth)
{
    std::optional<std::uint64_t> available = AvailableMemoryBytes();
    // An unknown amount stays empty and is passed on as such. With 2 GB free and 0.5 GB of
    // textures held, the request is measured against 2.5 GB.
    if (available)
        *available += TextureSetBytes(session.Textures);
    // The same rule as in SessionParallel, so that the estimate counts the threads a bake will
    // really run on.
    const int threads = session.Settings.Threads <= 0 ? TThreadPool::CoreCount() : session.Settings.Threads;
    return BakeMemoryProblem(
        MakeBakeMemoryRequest(object, txWidth, session.Settings.DepthMapWidth, session.State.ShadowMode, threads),
        available, kTextureWidths);
}

// An object that does not fit gives way to the default sphere, as one that cannot be read does;
// what it held is freed first so that the sphere and the message can still be made.
void FallBackToSphere(TSession& session, TLoadReport& report, const std::string& problem, ProgressReporter& progress)
{
    // The textures are still missing when this returns; OpenObjectFile creates the sphere's own
    // set right after.
    FreeTextures(session.Textures);
    ClearObject(session.Work.CurrentObject);
    ClearObject(session.Work.LoadedObject);
    BuildDefaultSphere(session.Work.LoadedObject, progress);
    // A fit left from the refused file would otherwise go out with the sphere when ObjectExport
    // writes the original.
    session.Work.LoadedFit = {};
    report.ObjectKind = TObjectKind::Mesh;
    report.DefaultSphere = true;
    report.Fit = {};
    report.Read = ReadFailure(problem);
    // Has to come before PlaceObject, which resets the placements by this kind.
    session.State.ObjectKind = report.ObjectKind;
    PlaceObject(session);
    // Name, empty path and File layout are the same as LoadObjectFile leaves for a file it could
    // not read, so callers see one kind of fallback.
    session.Work.ObjectFileName = kDefaultSphereName;
    session.Work.ObjectPath.clear();
    session.Work.ObjectLayout = TLayoutMode::File;
}

// What a command says when memory runs out part way; the command's own memory is freed by then.
[[noreturn]] void ThrowOutOfMemory(const std::string& file, const std::string& what)
{
    // Gives "hull.obj: not enough memory to bake it"; without a file name the text starts at "not
    // enough".
    throw std::runtime_error((file.empty() ? std::string() : file + ": ") + "not enough memory to " + what);
}

} // namespace

// Asked for anew by each operation, so a changed Threads setting takes effect at the next one
// without anybody having to announce it.
TParallel SessionParallel(TSession& session)
{
    const int wanted = session.Settings.Threads <= 0 ? TThreadPool::CoreCount() : session.Settings.Threads;
    // The pool is made on first use and replaced when its size no longer fits. On a machine with 8
    // cores a change from 0 to 8 threads keeps the pool, as both ask for 8.
    if (!session.Pool || session.Pool->Threads() != wanted)
        session.Pool = std::make_unique<TThreadPool>(wanted);
    return TParallel(*session.Pool);
}

TZoomLimits ZoomLimits(const TSettings& settings)
{
    return {settings.EditScaleFactor, settings.EditScaleMax, settings.EditScaleMin};
}

TRotation Rotation(const TSettings& settings) { return {settings.RotateX, settings.RotateY, settings.RotateZ}; }

// Guards against lack of memory twice: the estimate turns away an object before its textures are
// allocated, and the catch below handles an allocation that fails although the estimate let it
// pass.
TLoadReport OpenObjectFile(TSession& session, const std::string& path, ProgressReporter& progress,
                           std::optional<TLayoutMode> layout)
{
    TLoadReport report = LoadObjectFile(session, path, progress, layout);
    // The sphere is already the fallback, so there is nothing smaller to give way to and it is not
    // measured.
    if (!report.DefaultSphere) {
        const std::string problem = MemoryProblem(session, session.Work.CurrentObject, session.Settings.TxWidth);
        if (!problem.empty())
            FallBackToSphere(session, report, path + ": " + problem, progress);
    }
    // The textures are about to be made anew, so no earlier bake is left in them to be remembered.
    session.Work.BakeOrder.clear();
    try {
        CreateTextures(session.Textures, session.Work.CurrentObject.Count, session.Settings.TxWidth);
    } catch (const std::bad_alloc&) {
        FallBackToSphere(session, report, path + ": not enough memory to open it", progress);
        // Stands outside the try block: if even the sphere's textures cannot be allocated, the
        // bad_alloc goes on to the caller.
        CreateTextures(session.Textures, session.Work.CurrentObject.Count, session.Settings.TxWidth);
    }
    return report;
}

// Loads and places the object but leaves the textures as they were, made for the object before.
// The caller has to create the new set, as OpenObjectFile does once the object has passed the
// memory check.
TLoadReport LoadObjectFile(TSession& session, const std::string& path, ProgressReporter& progress,
                           std::optional<TLayoutMode> layout)
{
    // A layout given by the caller goes before the setting.
    const TLayoutMode mode = layout.value_or(TLayoutMode(session.Settings.Layout));
    TLoadReport report = LoadObject(session.Work.LoadedObject, path, progress, SessionParallel(session), mode);
    // PlaceObject resets the placements by this kind, so it is set first.
    session.State.ObjectKind = report.ObjectKind;
    session.Work.LoadedFit = report.Fit;
    PlaceObject(session);
    session.Work.ObjectFileName = report.DefaultSphere ? std::string(kDefaultSphereName) : WithoutFolder(path);
    session.Work.ObjectPath = report.DefaultSphere ? std::string() : path;
    session.Work.ObjectLayout = report.DefaultSphere ? TLayoutMode::File : mode;
    session.Work.ViewDirty = true;
    session.Work.MeshDirty = true;
    return report;
}

std::vector<TPartLayout> MakeObjectLayout(TSession& session)
{
    // The layout is made on a copy and moved back when it is complete; an exception part way
    // leaves the loaded object with its old coordinates.
    TOBJStates laidOut = session.Work.LoadedObject;
    std::vector<TPartLayout> layouts = MakeTextureLayout(laidOut);
    session.Work.LoadedObject = std::move(laidOut);
    // The shown object keeps its corners as the rotation placed and fitted them, taking only the
    // new coordinates: turned again from the loaded one it would be fitted otherwise than it was, and
    // than a project opened with this layout shows it.
    TOBJStates& shown = session.Work.CurrentObject;
    // Faces are paired by index, so this relies on both objects having the same parts and faces in
    // the same order. They do as long as the shown object was copied from the loaded one and
    // neither CopyObject nor the layout reorders them.
    for (std::size_t p = 0; p < shown.Parts.size(); ++p) {
        std::vector<TObjFace>& faces = shown.Parts[p].Faces;
        const std::vector<TObjFace>& laid = session.Work.LoadedObject.Parts[p].Faces;
        for (std::size_t f = 0; f < faces.size(); ++f)
            std::copy(std::begin(laid[f].Map), std::end(laid[f].Map), std::begin(faces[f].Map));
    }
    // With new coordinates a texel belongs to another place on the surface, so earlier bakes are
    // forgotten and the textures made anew.
    session.Work.BakeOrder.clear();
    session.Work.ObjectLayout = TLayoutMode::Auto;
    CreateTextures(session.Textures, session.Work.CurrentObject.Count, session.Settings.TxWidth);
    session.Work.ViewDirty = true;
    session.Work.MeshDirty = true;
    session.Work.TextureDirty = true;
    return layouts;
}

// Fills the loaded object and its state only; the shown object and the textures come from
// PlaceLoadedObject, which starts from what is left here.
void BuildStartObject(TSession& session, ProgressReporter& progress)
{
    BuildDefaultSphere(session.Work.LoadedObject, progress);
    session.Work.LoadedFit = {};
    session.State.ObjectKind = TObjectKind::Mesh;
    session.Work.ObjectLayout = TLayoutMode::File;
    ResetAllPlacements(session);
}

// Brings the shown object, the textures and the bake order in line with whatever LoadedObject now
// holds. Anything painted before is given up.
void PlaceLoadedObject(TSession& session)
{
    PlaceObject(session);
    CreateTextures(session.Textures, session.Work.CurrentObject.Count, session.Settings.TxWidth);
    session.Work.BakeOrder.clear();
}

// Builds the shown object from the untouched loaded one, with the rotation from the settings. The
// placements of the directions are lost here, whereas SetRotations turns the object and keeps
// them.
void PlaceObject(TSession& session)
{
    CopyObject(session.Work.LoadedObject, session.Work.CurrentObject, Rotation(session.Settings),
               SessionParallel(session));
    ResetAllPlacements(session);
}

namespace {

// OpenSourceFile of direction, with the file's identity taken before and the picture read
// beforehand when read holds it.
void OpenSourceAt(TSession& session, int direction, const std::string& path, TFileIdentity file,
                  std::optional<TSourceRead> read)
{
    // The names, the order and the dirty flags below change only after the picture was opened, so
    // a file that fails leaves them as they were.
    try {
        OpenSourceImage(session.Sources, direction, path, std::move(file), std::move(read));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(path, "read the picture");
    }
    session.Work.ViewDirty = true;
    session.Work.TextureDirty = true;
    session.Work.SourceFileName = WithoutFolder(path);
    session.Work.SourceNames[std::size_t(direction)] = path;
    std::vector<int>& order = session.State.SourceOrder;
    // Each direction stands in the order once, the latest opened last: opening direction 2 with 0,
    // 2, 4 in the list gives 0, 4, 2. BakeAllLayers bakes in this order.
    std::erase(order, direction);
    order.push_back(direction);
}

} // namespace

void OpenSourceFile(TSession& session, const std::string& path)
{
    // Pictures begun earlier are taken first. Left pending, an older one for the same direction
    // would later replace the one opened now.
    FinishSourceFiles(session);
    // Taken before the read: a file changed meanwhile then differs from what is kept, and the
    // next open reads it again rather than sharing a picture that may be the older one.
    OpenSourceAt(session, session.Settings.SoDir, path, FileIdentityOf(path), std::nullopt);
}

// Begins decoding on the pool and returns at once; the picture, its name and its place in the
// order reach the session in FinishSourceFiles. Until then the direction shows what it held
// before.
void StartSourceFile(TSession& session, const std::string& path)
{
    const int direction = session.Settings.SoDir;
    // Here the distance depends on the lens and size of the photo, which are known once it is
    // read, so the file is opened at once instead of being left pending.
    if (session.Sources.DistanceFromPhoto.at(std::size_t(direction))) {
        OpenSourceFile(session, path);
        return;
    }
    TPendingSource pending;
    pending.Direction = direction;
    pending.Path = path;
    pending.File = FileIdentityOf(path);
    // The worker writes its result through this shared slot. The task holds a reference of its
    // own, so the slot stays valid while the entry is moved into the list and as the list grows.
    pending.Read = std::make_shared<std::optional<TSourceRead>>();
    // A file held already or begun before is shared when taken, not decoded again.
    const bool shared = SourceHoldsFile(session.Sources, pending.File) ||
                        std::any_of(session.PendingSources.begin(), session.PendingSources.end(),
                                    [&](const TPendingSource& other) { return SameFile(other.File, pending.File); });
    // For a shared file no task is started and the slot stays empty; FinishSourceFiles then hands
    // OpenSourceImage no picture, just the file's identity to find it by.
    if (!shared)
        pending.Task =
            SessionParallel(session).Start([read = pending.Read, path] { read->emplace(ReadSourceImage(path)); });
    session.PendingSources.push_back(std::move(pending));
}

// Takes the pending pictures in the order they were begun, so of two files for one direction the
// later one stays, and SourceOrder comes out as if each had been opened directly. An exception
// ends the loop, and the pictures after the failed one are dropped.
void FinishSourceFiles(TSession& session)
{
    // Taken off the session first: whatever happens, none is taken twice.
    std::vector<TPendingSource> pending = std::move(session.PendingSources);
    session.PendingSources.clear();
    for (TPendingSource& source : pending) {
        try {
            // Relies on Wait passing on what the decoding threw on its worker thread, so that
            // running out of memory there is reported under this picture's path.
            source.Task.Wait();
        } catch (const std::bad_alloc&) {
            ThrowOutOfMemory(source.Path, "read the picture");
        }
        // A picture shared when begun may be gone by now: OpenSourceImage then reads the file.
        std::optional<TSourceRead> read = std::move(*source.Read);
        OpenSourceAt(session, source.Direction, source.Path, std::move(source.File), std::move(read));
    }
    // As SelectSource left it had every source been opened at once.
    if (!pending.empty())
        session.Work.SourceFileName = WithoutFolder(session.Work.SourceNames[std::size_t(session.Settings.SoDir)]);
}

void TextureReset(TSession& session)
{
    ResetTextures(session.Textures);
    // BakeAllLayers reads this flag; cleared, it keeps Bake All from bringing the shadow back
    // after a reset.
    session.State.ShadowBaked = false;
    session.Work.BakeOrder.clear();
    session.Work.TextureFileName.clear();
    session.Work.TextureDirty = true;
}

void TextureOpen(TSession& session, const std::string& path, int part, int layer)
{
    // Parts count from 0, so an object with 3 parts takes 0, 1 and 2.
    if (part < 0 || std::size_t(part) >= session.Textures.size())
        ThrowFileError(path, "there is no object part " + std::to_string(part) + " to load it into");
    try {
        LoadTextureLayerImage(*session.Textures[std::size_t(part)], path, layer, SessionParallel(session));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(path, "read the picture");
    }
    // A shadow read from a file does not count as baked, so Bake All leaves it alone instead of
    // baking over it.
    if (layer == kShadowLayer)
        session.State.ShadowBaked = false;
    // The layer now holds the file's pixels, which no bake makes again.
    std::erase(session.Work.BakeOrder, layer);
    session.Work.TextureFileName = WithoutFolder(path);
    session.Work.TextureDirty = true;
}

std::vector<std::string> TextureSave(TSession& session, const std::string& path)
{
    // The notices belong to one save; those of the save before would otherwise be reported again.
    session.State.SaveNotices.clear();
    TTextureSaveOptions options;
    options.Overwrite = session.Settings.FileOverWrite;
    options.Compose = TextureComposeOptions(session, SessionParallel(session));
    std::vector<std::string> written;
    try {
        written = SaveTextures(session.Textures, path, options, session.State.SaveNotices, SessionParallel(session));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(path, "save the textures");
    }
    // One file shows its name, three show as "skin.png (3 files)", and if nothing was written the
    // name shown before stays.
    if (written.size() == 1)
        session.Work.TextureFileName = WithoutFolder(written.front());
    else if (!written.empty())
        session.Work.TextureFileName =
            WithoutFolder(written.front()) + " (" + std::to_string(written.size()) + " files)";
    return written;
}

std::vector<std::string> ObjectExport(TSession& session, const std::string& path, bool original)
{
    session.State.SaveNotices.clear();
    TTextureSaveOptions options;
    options.Overwrite = session.Settings.FileOverWrite;
    options.Compose = TextureComposeOptions(session);
    const TOBJStates& object = original ? session.Work.LoadedObject : session.Work.CurrentObject;
    // The fit found on loading belongs to the loaded corners. The shown object has been turned and
    // normalized since, so it goes out with an empty fit.
    const TObjectFit fit = original ? session.Work.LoadedFit : TObjectFit{};
    try {
        return ExportTexturedObject(object, fit, session.Textures, path, options, session.State.SaveNotices,
                                    SessionParallel(session));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(path, "export the object");
    }
}

void TextureGrid(TSession& session)
{
    // A switch, not a setter: two calls bring back the first state. The layers are not touched, as
    // the grid is one of the compose options.
    session.Settings.MeshTexure = !session.Settings.MeshTexure;
    session.Work.TextureDirty = true;
}

void TextureBlend(TSession& session, bool angle)
{
    // Stored as a number; TextureComposeOptions takes 1 as the blend by angle and any other value
    // as the stack.
    session.Settings.Blend = angle ? 1 : 0;
    session.Work.TextureDirty = true;
}

// Acts when the layers are composed, so it can be switched on and off without baking again. The
// same holds for FillUnseen, EvenLighting and DropHighlights below.
void TextureMatchColours(TSession& session, bool on)
{
    session.Settings.MatchColours = on;
    session.Work.TextureDirty = true;
}

void TextureSourceAlpha(TSession& session, bool on)
{
    // Goes into the bake and the alignment, not into the compose options: layers already baked
    // stay as they are until they are baked again.
    session.Settings.SourceAlpha = on;
    session.Work.TextureDirty = true;
}

void TextureFillUnseen(TSession& session, bool on)
{
    session.Settings.FillUnseen = on;
    session.Work.TextureDirty = true;
}

void TextureEvenLighting(TSession& session, bool on)
{
    session.Settings.EvenLighting = on;
    session.Work.TextureDirty = true;
}

void TextureDropHighlights(TSession& session, bool on)
{
    session.Settings.DropHighlights = on;
    session.Work.TextureDirty = true;
}

void TextureBlendShape(TSession& session, double limitDegrees, double sharpness)
{
    session.Settings.BlendLimit = limitDegrees;
    session.Settings.BlendSharpness = sharpness;
    // Values out of range are brought back into it rather than refused. Both are stored first, so
    // they are clamped together. Like SourceAlpha they act in the next bake or alignment.
    ClampSettings(session.Settings);
    session.Work.TextureDirty = true;
}

TComposeOptions TextureComposeOptions(const TSession& session, TParallel parallel)
{
    const TSettings& s = session.Settings;
    return MakeComposeOptions(session.Textures, s.MeshTexure, s.Blend == 1 ? TBlendMode::Angle : TBlendMode::Stack,
                              s.MatchColours, s.FillUnseen, s.EvenLighting, s.DropHighlights, parallel);
}

// FullBright is not among the compose options, so textures saved or exported do not change with
// it.
void TextureFullBright(TSession& session)
{
    session.Settings.FullBright = !session.Settings.FullBright;
    session.Work.TextureDirty = true;
}

void TextureSize(TSession& session, int width)
{
    // Asked while the old width is still set, so a refusal leaves the textures and the settings
    // untouched.
    const std::string problem = MemoryProblem(session, session.Work.CurrentObject, width);
    if (!problem.empty())
        throw std::runtime_error(session.Work.ObjectFileName + ": " + problem);
    const int previous = session.Settings.TxWidth;
    session.Settings.TxWidth = width;
    session.Work.TextureDirty = true;
    session.Work.BakeOrder.clear();
    try {
        CreateTextures(session.Textures, session.Work.CurrentObject.Count, width);
    } catch (const std::bad_alloc&) {
        // Back to the size that fitted; a texture per part is what every command expects.
        FreeTextures(session.Textures);
        // The setting goes back together with the textures, as other commands create and measure
        // by it. Just the size returns: what was painted is gone, which is why the bake order
        // stays cleared.
        session.Settings.TxWidth = previous;
        CreateTextures(session.Textures, session.Work.CurrentObject.Count, previous);
        ThrowOutOfMemory(session.Work.ObjectFileName,
                         "make textures of " + std::to_string(width) + " x " + std::to_string(width));
    }
}

// Keeps each layer once, the latest bake last: baking 0 again after 0 and 3 turns the order into
// 3, 0.
void NoteBakedLayer(TWorkingState& work, int layer)
{
    std::erase(work.BakeOrder, layer);
    work.BakeOrder.push_back(layer);
}

// Nothing is marked dirty, since the depth map width matters to the next bake and not to what is
// shown now.
void TextureResolution(TSession& session, int width) { session.Settings.DepthMapWidth = width; }

namespace {

// After running out of memory the kept buffers go, so the next try starts from nothing held.
void ReleaseBakeScratch(TSession& session)
{
    // The contents are replaced and the object itself stays, so the next bake finds empty buffers
    // behind the same pointer.
    if (session.BakeScratch)
        *session.BakeScratch = TBakeScratch();
}

} // namespace

namespace {

void BakeDirection(TSession& session, int direction, ProgressReporter& progress)
{
    const TSettings& s = session.Settings;
    // FinishSourceFiles runs inside the bake. A picture that runs out of memory there has already
    // become a runtime_error under its own path, so it passes the handler below and is not
    // reported as a failure of the object.
    try {
        // Sources still decoding are taken once the depth map is built, which they overlap.
        Bake(session.Work.CurrentObject, {direction, s.Type, s.DepthMapWidth}, session.Sources, session.Textures,
             progress, SessionParallel(session), {s.BlendLimit, s.BlendSharpness, s.SourceAlpha},
             session.BakeScratch.get(), [&session] { FinishSourceFiles(session); });
    } catch (const std::bad_alloc&) {
        ReleaseBakeScratch(session);
        ThrowOutOfMemory(session.Work.ObjectFileName, "bake it");
    }
    // Reached when the bake returned without throwing; one that was broken off is not noted.
    NoteBakedLayer(session.Work, direction);
    // The textures no longer match the file they were read from or saved to, so its name goes.
    session.Work.TextureFileName.clear();
    session.Work.TextureDirty = true;
}

void BakeShadowLayer(TSession& session, ProgressReporter& progress)
{
    const TSettings& s = session.Settings;
    const TShadowSettings shadow{
        s.SelfShadow, s.ShadingType, s.LightingType, {s.Ka, s.Kd, s.Ks, s.Kp}, s.DepthMapWidth};
    try {
        // Light and camera are held in preview coordinates and are converted to the object's. The
        // shadow therefore depends on where both stand at the time of the bake, also when Bake All
        // makes it again later.
        BakeShadow(session.Work.CurrentObject, PreviewToObject(session.Camera.LightDirection),
                   PreviewToObject(session.Camera.Position), shadow, session.Textures, progress,
                   SessionParallel(session), session.BakeScratch.get());
    } catch (const std::bad_alloc&) {
        ReleaseBakeScratch(session);
        ThrowOutOfMemory(session.Work.ObjectFileName, "bake its shadow");
    }
    // From now on BakeAllLayers includes the shadow.
    session.State.ShadowBaked = true;
    NoteBakedLayer(session.Work, kShadowLayer);
    session.Work.TextureFileName.clear();
    session.Work.TextureDirty = true;
}

// One bake's own bar as its share of Bake All's: a bake ends back at 0, which the whole run's bar
// does not follow.
class TForwardShare final : public ProgressReporter {
public:
    TForwardShare(ProgressReporter& whole, int begin, int span) : whole_(whole), begin_(begin), span_(span) {}

    // A new maximum leaves reached_ alone, so a bake that counts from 0 several times does not
    // pull the bar back either.
    void SetMaximum(int maximum) override { maximum_ = maximum; }
    void SetPosition(int position) override
    {
        position_ = position;
        // With begin 2000, span 1000 and maximum 50, position 25 gives 500 and the bar stands at
        // 2500; a following position 0 leaves it there. The product is taken in 64 bits because a
        // position of 3000000 times 1000 does not fit an int. A maximum of 0 counts as nothing
        // done and avoids the division.
        const std::int64_t done = maximum_ > 0 ? std::int64_t(std::clamp(position, 0, maximum_)) * span_ / maximum_ : 0;
        reached_ = std::max(reached_, int(done));
        whole_.SetPosition(begin_ + reached_);
    }
    // Returns the bake's own position, so code that reads it back and adds to it keeps counting in
    // its own units.
    int Position() const override { return position_; }
    void ProcessMessages() override { whole_.ProcessMessages(); }

private:
    ProgressReporter& whole_;
    int begin_;
    int span_;
    int maximum_ = 0;
    int position_ = 0;
    int reached_ = 0;
};

// Each layer gets the same length of the bar, whatever maximum its bake sets for itself.
constexpr int kBakeStepSpan = 1000;

} // namespace

void TextureBake(TSession& session, ProgressReporter& progress)
{
    // In shadow mode this does nothing, and TextureBakeShadow does nothing outside it, so the mode
    // decides which of the two has an effect.
    if (!session.State.ShadowMode)
        BakeDirection(session, session.Settings.SoDir, progress);
}

void TextureBakeShadow(TSession& session, ProgressReporter& progress)
{
    if (session.State.ShadowMode)
        BakeShadowLayer(session, progress);
}

std::vector<int> BakeAllLayers(const TSession& session)
{
    const auto loaded = [&](int d) { return !session.Sources.SourcePictures[std::size_t(d)]->Empty(); };
    // With pictures in 0, 1 and 4 and the order 4, 1, 4 the result is 4, 1, 0: the repeat is
    // dropped, and loaded directions missing from the order follow by number. The range is tested
    // before loaded is called, which indexes without a check.
    std::vector<int> layers;
    for (const int d : session.State.SourceOrder)
        if (d >= 0 && d < kSourceCount && loaded(d) && std::find(layers.begin(), layers.end(), d) == layers.end())
            layers.push_back(d);
    for (int d = 0; d < kSourceCount; ++d)
        if (loaded(d) && std::find(layers.begin(), layers.end(), d) == layers.end())
            layers.push_back(d);
    // The shadow comes last, and only if it was baked here rather than read from a file.
    if (session.State.ShadowBaked)
        layers.push_back(kShadowLayer);
    return layers;
}

void TextureBakeAll(TSession& session, ProgressReporter& progress)
{
    // BakeAllLayers looks at which pictures are loaded; one still decoding would be left out of
    // the list.
    FinishSourceFiles(session);
    const std::vector<int> layers = BakeAllLayers(session);
    if (layers.empty())
        return;
    const int maximum = int(layers.size()) * kBakeStepSpan;
    progress.SetMaximum(maximum);
    progress.SetPosition(0);
    progress.ProcessMessages();
    // Layers are noted one by one as they finish, so if one throws, those before it stay baked and
    // remembered.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        TForwardShare share(progress, int(i) * kBakeStepSpan, kBakeStepSpan);
        if (layers[i] == kShadowLayer)
            BakeShadowLayer(session, share);
        else
            BakeDirection(session, layers[i], share);
        // Closes the layer's share even when its bake stopped short of its own maximum. With three
        // layers the bar stands at 1000, 2000 and 3000.
        progress.SetPosition(int(i + 1) * kBakeStepSpan);
    }
    progress.ProcessMessages();
}

bool TexturesHoldPaint(const TSession& session)
{
    // A layer counts as painted as soon as one texel differs from the clear one or one weight is
    // not 0, so clear texels that carry weight count too.
    const auto painted = [](const TTextureLayer& layer) {
        return std::any_of(layer.Image.Pixels.begin(), layer.Image.Pixels.end(),
                           [](TPixel32 texel) { return texel != kClearTexel; }) ||
               std::any_of(layer.Weight.begin(), layer.Weight.end(), [](std::uint8_t w) { return w != 0; });
    };
    for (const auto& texture : session.Textures)
        for (int layer = 0; layer < kLayerCount; ++layer) {
            // Reading a layer never written would allocate it; a packed one is looked at packed.
            if (!texture->LayerAllocated(layer))
                continue;
            if (texture->Packed() ? !texture->PackedLayer(layer).Clear() : painted(texture->Layer(layer)))
                return true;
        }
    return false;
}

void SourceReset(TSession& session)
{
    // A picture still pending for this direction would otherwise come back with the next
    // FinishSourceFiles, after the reset.
    FinishSourceFiles(session);
    ResetSource(session.Sources, session.Settings.SoDir, session.State.ObjectKind);
    std::erase(session.State.SourceOrder, session.Settings.SoDir);
    session.Work.SourceNames.at(std::size_t(session.Settings.SoDir)).clear();
    session.Work.SourceFileName.clear();
    session.Work.ViewDirty = true;
    session.Work.TextureDirty = true;
}

void SourceResetAll(TSession& session)
{
    // For the same reason as in SourceReset, here for the pending pictures of all directions.
    FinishSourceFiles(session);
    ResetAllSources(session.Sources, session.State.ObjectKind);
    session.State.SourceOrder.clear();
    session.Work.SourceNames = {};
    session.Work.SourceFileName.clear();
    session.Work.ViewDirty = true;
    session.Work.TextureDirty = true;
}

std::string SourceSaveTemplate(TSession& session, const std::string& path)
{
    session.State.SaveNotices.clear();
    const TOBJStates& object = session.Work.CurrentObject;
    const int soDir = session.Settings.SoDir;
    const double distance = CurrentPlacement(session).Distance;
    // Tested before anything is written, so a distance the object does not allow leaves the file
    // on disk untouched.
    if (const std::string problem = SourceDistanceProblem(object, soDir, distance); !problem.empty())
        throw std::invalid_argument(problem);
    const std::string written =
        WriteSourceTemplate(path, object, soDir, session.Settings.SoObjWidth, session.Settings.FileOverWrite,
                            session.State.SaveNotices, distance);
    // Only the name shown changes. SourceNames keeps the direction's picture, and SelectSource
    // shows that one again.
    session.Work.SourceFileName = WithoutFolder(written);
    return written;
}

// For callers that want a result instead of an exception: 0 when written, -1 when not, with the
// message in problem unless that is null.
int SourceSave(TSession& session, const std::string& path, std::string* problem)
{
    try {
        SourceSaveTemplate(session, path);
        return 0;
    } catch (const std::exception& error) {
        if (problem)
            *problem = error.what();
        return -1;
    }
}

namespace {

// One step's own 0 to maximum as its share of the whole command's bar, so that the bar runs once
// over a command made of several steps that each count from 0.
class TShareProgress final : public ProgressReporter {
public:
    TShareProgress(ProgressReporter& whole, int begin, int span) : whole_(whole), begin_(begin), span_(span) {}

    void SetMaximum(int maximum) override { maximum_ = maximum; }
    void SetPosition(int position) override
    {
        position_ = position;
        // With begin 250, span 750 and maximum 200, position 100 gives 375 and the bar stands at
        // 625. Unlike TForwardShare this follows a falling position down again.
        const std::int64_t done = maximum_ > 0 ? std::int64_t(std::clamp(position, 0, maximum_)) * span_ / maximum_ : 0;
        whole_.SetPosition(begin_ + int(done));
    }
    int Position() const override { return position_; }
    void ProcessMessages() override { whole_.ProcessMessages(); }

private:
    ProgressReporter& whole_;
    int begin_;
    int span_;
    int maximum_ = 0;
    int position_ = 0;
};

constexpr int kAlignStepSpan = 1000;

bool SourceLoaded(const TSession& session, int direction)
{
    return !session.Sources.SourcePictures[std::size_t(direction)]->Empty();
}

// The silhouette alignment of one direction, in the command's share from begin.
TAlignment AlignDirection(TSession& session, int direction, TOutline& outline, ProgressReporter& progress, int begin)
{
    const TParallel parallel = SessionParallel(session);
    // Handed back to the caller because SourceAlignAll needs the outlines again for its
    // refinement.
    outline = FindOutline(*session.Sources.SourcePictures[std::size_t(direction)], parallel);
    // Finding the outline reports nothing itself: a cancel asked for meanwhile is taken here.
    progress.SetPosition(begin + kAlignStepSpan / 4);
    progress.ProcessMessages();
    // The outline takes a quarter of the step and the search the rest: for begin 2000 the search
    // runs from 2250 to 3000.
    TShareProgress share(progress, begin + kAlignStepSpan / 4, kAlignStepSpan - kAlignStepSpan / 4);
    // The camera's distance is the user's to give: only the frame on the plane is found, under
    // the silhouette that camera sees, and the refinement looks through the camera the bake will
    // use. A distance the photo's lens gives follows the frame while it is searched.
    TAlignOptions options = AlignOptions(session.Settings);
    const auto d = std::size_t(direction);
    options.Distance = session.Sources.SourcePlacements[d].Distance;
    const TPicture32& picture = *session.Sources.SourcePictures[d];
    // The distance is asked for a frame of size 1, which makes it a factor the search can apply to
    // each frame size it tries.
    if (session.Sources.DistanceFromPhoto[d])
        options.DistancePerSize =
            PhotoDistance(1, session.Sources.SourceCameras[d].FocalLength35, picture.Width, picture.Height);
    return AlignToOutline(session.Work.CurrentObject, direction, outline, options, share, parallel);
}

void NoteProblem(const TSession& session, int direction, TAlignReport& report)
{
    // Directions that were not tried hold a default result, so Tried is tested too; otherwise each
    // empty direction could be reported as a problem.
    const TAlignment& result = report.Results[std::size_t(direction)];
    if (report.Tried[std::size_t(direction)] && !result.Found)
        report.Problems.push_back(session.Work.SourceNames[std::size_t(direction)] + ": " + result.Problem);
}

// The placements found; the others stay.
void TakeAlignedPlacements(TSession& session, const TAlignReport& report)
{
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        if (report.Tried[i] && report.Results[i].Found) {
            session.Sources.SourcePlacements[i] = report.Results[i].Placement;
            // A distance the outline told is no longer the lens's: it stays with the frame.
            if (report.Results[i].DistanceRefined)
                session.Sources.DistanceFromPhoto[i] = false;
            // Has to come after the flag is settled. Where it is still on, the distance is worked
            // out again for the new frame; run earlier, this could overwrite the distance the
            // outline gave.
            FollowPhotoDistance(session.Sources, d);
            session.Work.ViewDirty = true;
        }
    }
}

} // namespace

TAlignOptions AlignOptions(const TSettings& settings)
{
    // Distance and DistancePerSize differ by direction and are left at their defaults here;
    // AlignDirection fills them in.
    TAlignOptions options;
    options.KeepAspect = settings.AlignKeepAspect;
    options.RefineDistance = settings.AlignRefinesDistance;
    // The refinement weighs the directions' overlaps as the blend by angle will.
    options.Weights = {settings.BlendLimit, settings.BlendSharpness, settings.SourceAlpha};
    return options;
}

TAlignReport SourceAlign(TSession& session, ProgressReporter& progress)
{
    TAlignReport report;
    const int d = session.Settings.SoDir;
    // The report then has nothing tried and no problems, which tells this case from an alignment
    // that failed.
    if (session.State.ShadowMode || !SourceLoaded(session, d))
        return report;
    progress.SetMaximum(kAlignStepSpan);
    progress.SetPosition(0);
    progress.ProcessMessages();
    TOutline outline;
    // NoteProblem and TakeAlignedPlacements pass over a direction that is not marked as tried.
    report.Tried[std::size_t(d)] = true;
    report.Results[std::size_t(d)] = AlignDirection(session, d, outline, progress, 0);
    NoteProblem(session, d, report);
    TakeAlignedPlacements(session, report);
    return report;
}

// Works in two passes: each loaded direction is aligned to its silhouette alone, then those found
// are refined together by colour. The placements in the session stay as they were until both are
// through.
TAlignReport SourceAlignAll(TSession& session, ProgressReporter& progress)
{
    FinishSourceFiles(session);
    TAlignReport report;
    int count = 0;
    for (int d = 0; d < kSourceCount; ++d)
        if (SourceLoaded(session, d)) {
            report.Tried[std::size_t(d)] = true;
            ++count;
        }
    if (count == 0)
        return report;
    // A share for each direction's silhouette and one for the refinement.
    progress.SetMaximum((count + 1) * kAlignStepSpan);
    progress.SetPosition(0);
    progress.ProcessMessages();
    std::array<TOutline, kSourceCount> outlines;
    int step = 0;
    int found = 0;
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        if (!report.Tried[i])
            continue;
        // Steps count the tried directions, not their numbers: with 0, 2 and 5 loaded they begin
        // at 0, 1000 and 2000, and the refinement takes 3000 to 4000.
        report.Results[i] = AlignDirection(session, d, outlines[i], progress, step++ * kAlignStepSpan);
        found += report.Results[i].Found ? 1 : 0;
        // Only the outlines the refinement looks at are kept.
        if (!report.Results[i].Found)
            outlines[i] = TOutline();
    }
    // The refinement works on the overlaps between directions, so a single one found has nothing
    // to be compared with and keeps its silhouette result.
    if (found >= 2) {
        TShareProgress share(progress, count * kAlignStepSpan, kAlignStepSpan);
        report.Results = RefineByColour(session.Work.CurrentObject, session.Sources, outlines, report.Results,
                                        AlignOptions(session.Settings), share, SessionParallel(session));
    }
    // Fills the bar also when the refinement was skipped.
    progress.SetPosition((count + 1) * kAlignStepSpan);
    // Comes after the refinement, which replaces the results, so that the problems match the final
    // ones.
    for (int d = 0; d < kSourceCount; ++d)
        NoteProblem(session, d, report);
    // The session changes here for the first time, so an exception from an earlier step leaves the
    // old placements in force.
    TakeAlignedPlacements(session, report);
    return report;
}

void SourceFlip(TSession& session, int tag)
{
    // A tag outside 0 to 2 is ignored, as it would not be a meaningful value after the cast to
    // TFlip.
    if (session.State.ShadowMode || CurrentSourceEmpty(session) || tag < 0 || tag > 2)
        return;
    FlipSource(session.Sources, session.Settings.SoDir, TFlip(tag));
    session.Work.ViewDirty = true;
}

bool CurrentSourceEmpty(const TSession& session)
{
    return session.Sources.SourcePictures.at(std::size_t(session.Settings.SoDir))->Width == 0;
}

void SetRotation(TSession& session, int axis, double degrees)
{
    TRotation rotation = Rotation(session.Settings);
    // axis is 0 for X, 1 for Y and 2 for Z and must be one of these, since it indexes the array
    // directly.
    double* angles[] = {&rotation.X, &rotation.Y, &rotation.Z};
    *angles[std::size_t(axis)] = degrees;
    SetRotations(session, rotation);
}

void SetRotations(TSession& session, const TRotation& rotation)
{
    session.Settings.RotateX = rotation.X;
    session.Settings.RotateY = rotation.Y;
    session.Settings.RotateZ = rotation.Z;
    // Turned from the loaded object each time, so the angles are absolute and rounding does not
    // pile up over many small turns.
    ApplyRotation(session.Work.LoadedObject, session.Work.CurrentObject, rotation, SessionParallel(session));
    // A turned object has other extents, so it is fitted again after the rotation and not before.
    NormalizeObject(session.Work.CurrentObject, SessionParallel(session));
    session.Work.ViewDirty = true;
    session.Work.MeshDirty = true;
}

void SelectSource(TSession& session, int direction)
{
    // Checked before anything is set, so a wrong number leaves mode and direction as they were.
    if (direction < 0 || direction >= int(DirectionTable.size()))
        throw std::out_of_range("direction " + std::to_string(direction) + " is not 0 to 5");
    session.State.ShadowMode = false;
    session.Settings.SoDir = direction;
    // SoDir and CurrentDirection describe the same choice as number and as table entry and have to
    // change together.
    session.Settings.CurrentDirection = DirectionTable[std::size_t(direction)];
    // The status bar names the picture of the direction now current.
    session.Work.SourceFileName = WithoutFolder(session.Work.SourceNames[std::size_t(direction)]);
}

// SoDir is kept, so the direction chosen before is still known; SelectSource ends the mode.
void EnterShadowMode(TSession& session) { session.State.ShadowMode = true; }

void SetCurrentPlacement(TSession& session, const TSourcePlacement& placement)
{
    session.Sources.SourcePlacements.at(std::size_t(session.Settings.SoDir)) = placement;
    // Where the distance follows the photo, the one in the given placement gives way to the
    // distance that fits the new frame.
    FollowPhotoDistance(session.Sources, session.Settings.SoDir);
}

void SetSourceDistance(TSession& session, int direction, double distance)
{
    // Calls the overload that takes the sources and the object; the first argument tells the two
    // apart.
    SetSourceDistance(session.Sources, session.Work.CurrentObject, direction, distance);
    session.Work.ViewDirty = true;
}

void SetSourceDistanceFromPhoto(TSession& session, int direction, bool on)
{
    SetDistanceFromPhoto(session.Sources, direction, on);
    session.Work.ViewDirty = true;
}

bool DistanceFollowsPhoto(const TSession& session, int direction)
{
    // The flag alone is not enough: without a picture or a focal length there is nothing to work
    // the distance out from, and the stored distance stands.
    const auto d = std::size_t(direction);
    return session.Sources.DistanceFromPhoto.at(d) && session.Sources.SourceCameras.at(d).FocalLength35 > 0 &&
           !session.Sources.SourcePictures.at(d)->Empty();
}

std::string PhotoDistanceNote(const TSession& session)
{
    const int d = session.Settings.SoDir;
    if (session.State.ShadowMode || !DistanceFollowsPhoto(session, d))
        return {};
    const double distance = CurrentPlacement(session).Distance;
    char text[96];
    // The focal length is rounded to one decimal and %g drops a trailing zero: 35.27 shows as 35.3
    // and 28.04 as 28.
    std::snprintf(text, sizeof text, "distance %.2f from the photo's %g mm lens", distance,
                  std::round(session.Sources.SourceCameras[std::size_t(d)].FocalLength35 * 10) / 10);
    // Copied out before the same buffer is used for the range text below.
    std::string note = text;
    if (!SourceDistanceProblem(session.Work.CurrentObject, d, distance).empty()) {
        const TRange<double> range = SourceDistanceRange(session.Work.CurrentObject, d);
        // The distance is known to be outside the range here, so if it is not below the minimum it
        // is too far.
        const bool near = distance < range.Min;
        std::snprintf(text, sizeof text, near ? ", too near (at least %g)" : ", too far (at most %g)",
                      near ? range.Min : range.Max);
        note += text;
    }
    return note;
}

const TSourcePlacement& CurrentPlacement(const TSession& session)
{
    return session.Sources.SourcePlacements.at(std::size_t(session.Settings.SoDir));
}

int CurrentLayer(const TSession& session)
{
    return CurrentLayerIndex(session.State.ShadowMode, session.Settings.SoDir);
}

void SetLayerVisible(TSession& session, bool visible)
{
    SetCurrentLayerVisible(session.Textures, CurrentLayer(session), visible);
    session.Work.TextureDirty = true;
}

bool LayerVisible(const TSession& session) { return IsCurrentLayerVisible(session.Textures, CurrentLayer(session)); }

std::array<std::string, 4> StatusTexts(const TSession& session)
{
    const std::string size = std::to_string(session.Settings.TxWidth);
    return {"Sculpt: " + session.Work.ObjectFileName, "Texture: " + session.Work.TextureFileName,
            "Source: " + session.Work.SourceFileName, "Size:" + size + "x" + size};
}

// filterIndex counts from 1. An index beyond the list, 0 included, falls through to the last
// extension of its kind: .obj for an export, .psd for a texture, .tga for a source.
std::string SaveExtension(TSaveKind kind, int filterIndex)
{
    if (kind == TSaveKind::Export)
        return filterIndex == 1 ? ".glb" : filterIndex == 2 ? ".gltf" : ".obj";
    if (filterIndex == 1)
        return ".png";
    if (kind == TSaveKind::Texture && filterIndex == 2)
        return ".tga";
    return kind == TSaveKind::Texture ? ".psd" : ".tga";
}

std::string ReplaceExtension(const std::string& path, const std::string& extension)
{
    return WithoutExtension(path) + extension;
}

std::string SaveTargetPath(TSaveKind kind, const std::string& typed, int filterIndex)
{
    // A known extension typed by the user wins over the filter and keeps its spelling, so
    // "Skin.PNG" stays. Otherwise the filter decides: "skin.jpg" saved as a texture with entry 2
    // becomes "skin.tga", and "skin.psd" saved as a source with entry 1 becomes "skin.png".
    const std::string ext = LowerExtension(typed);
    if (kind == TSaveKind::Export ? ExportFormatOf(typed).has_value()
                                  : ext == ".png" || ext == ".tga" || (kind == TSaveKind::Texture && ext == ".psd"))
        return typed;
    return ReplaceExtension(typed, SaveExtension(kind, filterIndex));
}

// Gives back the objects and the textures; pictures, settings and the thread pool stay with the
// session.
void CloseSession(TSession& session)
{
    ClearObject(session.Work.CurrentObject);
    ClearObject(session.Work.LoadedObject);
    FreeTextures(session.Textures);
}
