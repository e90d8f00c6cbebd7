/*
 * Keeps the steps with which changes to a session are taken back and made again. The caller
 * captures the part of the session a change will touch before making the change, and hands that
 * snapshot to Push. Undo and Redo exchange the newest step's snapshot with the live session, so
 * one step moves between the two stacks and always holds the state that is not shown. A running
 * byte total follows the steps through these moves, and Trim drops the furthest ones when it
 * passes the cap. Step Ids tie the saved mark to a state.
 */
#include "session/undo_history.h"

#include <algorithm>
#include <utility>

namespace {

// An image without pixels counts as clear too, since all_of is true for an empty range.
bool AllClear(const TPicture32& image)
{
    return std::all_of(image.Pixels.begin(), image.Pixels.end(), [](TPixel32 texel) { return texel == kClearTexel; });
}

// Clear texels and no weight anywhere: what a layer without pixels of its own reads as.
bool ClearLayerContent(const TTextureLayer& layer)
{
    // Both must hold: a texel may look clear and still carry a weight, and then the layer has to
    // be kept in full.
    return AllClear(layer.Image) &&
           std::all_of(layer.Weight.begin(), layer.Weight.end(), [](std::uint8_t weight) { return weight == 0; });
}

// The layer as a step keeps it: a layer of clear texels by its flag and its visibility alone, a
// layer of a packed texture packed (a step over many parts would hold them all unpacked).
// Reading the texture's layer never allocates one that has no pixels yet.
TUndoSnapshot::TLayer KeepLayer(const TTxClass& texture, int part, int layer)
{
    // Starts as a clear layer, and the branches below turn that off only once content is found.
    // Visible is filled in first because ExchangeLayer restores it even for a layer without
    // pixels.
    TUndoSnapshot::TLayer kept{part, layer, true, {}, false, {}};
    kept.Value.Visible = texture.LayerVisible(layer);
    if (!texture.LayerAllocated(layer))
        return kept;
    if (texture.Packed()) {
        TPackedLayer packed = texture.PackedLayer(layer);
        if (!packed.Clear()) {
            kept.Clear = false;
            kept.IsPacked = true;
            kept.Packed = std::move(packed);
        }
    } else if (!ClearLayerContent(texture.Layer(layer))) {
        kept.Clear = false;
        kept.Value = texture.Layer(layer);
    }
    return kept;
}

// Guards the indexing of the per-direction source arrays, which hold entries 0 to kSourceCount -
// 1.
bool ValidDirection(int direction) { return direction >= 0 && direction < kSourceCount; }

// The base of each snapshot captured here. ExchangeSnapshot swaps Names and Record
// unconditionally, so a snapshot that did not start from these would put empty names and paths
// into the session.
TUndoSnapshot WithNames(const TSession& session)
{
    TUndoSnapshot snapshot;
    snapshot.Names = {session.Work.ObjectFileName, session.Work.TextureFileName, session.Work.SourceFileName};
    snapshot.Record = {session.Work.ObjectPath, session.Work.ObjectLayout, session.Sources.SourceTurns,
                       session.Work.BakeOrder,  session.State.SourceOrder, session.State.ShadowBaked};
    return snapshot;
}

// Indexes Textures unchecked: the callers have already limited part and layer.
void AddLayer(TUndoSnapshot& snapshot, const TSession& session, int part, int layer)
{
    snapshot.Layers.push_back(KeepLayer(*session.Textures[std::size_t(part)], part, layer));
}

// Trades one layer between the session and a step. A part or layer the session does not have
// leaves both sides as they are.
void ExchangeLayer(TSession& session, TUndoSnapshot::TLayer& kept)
{
    if (kept.Part < 0 || std::size_t(kept.Part) >= session.Textures.size() || kept.Layer < 0 ||
        kept.Layer >= kLayerCount)
        return;
    TTxClass& texture = *session.Textures[std::size_t(kept.Part)];
    const int l = kept.Layer;
    // The layer as it is now goes into the step: moved out, or packed as the texture keeps it.
    TUndoSnapshot::TLayer now{kept.Part, l, true, {}, false, {}};
    // Read before anything is written to the texture; for a layer without content this flag is the
    // whole record of its present state.
    now.Value.Visible = texture.LayerVisible(l);
    if (texture.LayerAllocated(l) && texture.Packed()) {
        now = KeepLayer(texture, kept.Part, l);
    } else if (texture.LayerAllocated(l) && !ClearLayerContent(texture.Layer(l))) {
        now.Clear = false;
        // Moving avoids a second copy of the pixels but leaves the texture's layer emptied out.
        // That is fine only because one of the three branches below always gives it new content or
        // releases it.
        now.Value = std::move(texture.Layer(l));
    }
    // A clear layer has no pixels to put back, so the texture's own are released and just the
    // visibility is restored.
    if (kept.Clear) {
        texture.ReleaseLayer(l);
        texture.SetLayerVisible(l, kept.Value.Visible);
    } else if (kept.IsPacked) {
        texture.SetPackedLayer(l, std::move(kept.Packed));
    } else {
        texture.Layer(l) = std::move(kept.Value);
    }
    // Comes last, because the branches above still read and move from the old contents of kept.
    kept = std::move(now);
}

// Counts the pixels alone; callers add the size of the structure that holds them.
std::size_t PictureBytes(const TPicture32& picture) { return picture.Pixels.size() * sizeof(TPixel32); }

std::size_t ObjectBytes(const TOBJStates& object)
{
    std::size_t bytes = 0;
    for (const TOBJState& part : object.Parts)
        bytes += sizeof(TOBJState) + part.Name.size() + part.Faces.size() * sizeof(TObjFace);
    return bytes;
}

} // namespace

// A direction out of range still gives a usable snapshot, one that carries the names and record
// only. The other captures that take an index do the same.
TUndoSnapshot CapturePlacement(const TSession& session, int direction)
{
    TUndoSnapshot snapshot = WithNames(session);
    if (ValidDirection(direction))
        snapshot.Placements.push_back({direction, session.Sources.SourcePlacements[std::size_t(direction)],
                                       session.Sources.DistanceFromPhoto[std::size_t(direction)]});
    return snapshot;
}

TUndoSnapshot CaptureAllPlacements(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    for (int d = 0; d < kSourceCount; ++d)
        snapshot.Placements.push_back(
            {d, session.Sources.SourcePlacements[std::size_t(d)], session.Sources.DistanceFromPhoto[std::size_t(d)]});
    return snapshot;
}

// Takes what belongs to one source together, its name from Work and the rest from Sources, so that
// undoing a load cannot leave a picture with another one's placement or camera.
TUndoSnapshot CaptureSource(const TSession& session, int direction)
{
    TUndoSnapshot snapshot = WithNames(session);
    if (ValidDirection(direction)) {
        const auto d = std::size_t(direction);
        snapshot.Sources.push_back({direction, session.Sources.SourcePictures[d], session.Sources.SourceThumbnails[d],
                                    session.Sources.SourcePlacements[d], session.Sources.SourceFiles[d],
                                    session.Work.SourceNames[d], session.Sources.SourceCameras[d],
                                    session.Sources.DistanceFromPhoto[d]});
    }
    return snapshot;
}

TUndoSnapshot CaptureAllSources(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        snapshot.Sources.push_back({d, session.Sources.SourcePictures[i], session.Sources.SourceThumbnails[i],
                                    session.Sources.SourcePlacements[i], session.Sources.SourceFiles[i],
                                    session.Work.SourceNames[i], session.Sources.SourceCameras[i],
                                    session.Sources.DistanceFromPhoto[i]});
    }
    return snapshot;
}

// Takes the layer from each part, as one change to a layer can reach several textures. With 3
// textures the snapshot gets 3 entries, the clear ones without pixels.
TUndoSnapshot CaptureLayer(const TSession& session, int layer)
{
    TUndoSnapshot snapshot = WithNames(session);
    if (layer < 0 || layer >= kLayerCount)
        return snapshot;
    for (std::size_t part = 0; part < session.Textures.size(); ++part)
        AddLayer(snapshot, session, int(part), layer);
    return snapshot;
}

TUndoSnapshot CaptureLayerOfPart(const TSession& session, int part, int layer)
{
    TUndoSnapshot snapshot = WithNames(session);
    if (part >= 0 && std::size_t(part) < session.Textures.size() && layer >= 0 && layer < kLayerCount)
        AddLayer(snapshot, session, part, layer);
    return snapshot;
}

TUndoSnapshot CaptureAllLayers(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    for (std::size_t part = 0; part < session.Textures.size(); ++part)
        for (int layer = 0; layer < kLayerCount; ++layer)
            AddLayer(snapshot, session, int(part), layer);
    return snapshot;
}

// Flags only, so showing or hiding a layer costs a few bytes per part instead of its pixels.
TUndoSnapshot CaptureVisibility(const TSession& session, int layer)
{
    TUndoSnapshot snapshot = WithNames(session);
    if (layer < 0 || layer >= kLayerCount)
        return snapshot;
    for (std::size_t part = 0; part < session.Textures.size(); ++part)
        snapshot.Visibilities.push_back({int(part), layer, session.Textures[part]->LayerVisible(layer)});
    return snapshot;
}

// Copies whole textures together with their width. Steps made of layers address textures by part
// index and cannot bring back a different number of them; a change that replaces the set needs
// this capture.
TUndoSnapshot CaptureTextureSet(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    TUndoSnapshot::TTextureSet set;
    set.TxWidth = session.Settings.TxWidth;
    set.Textures.reserve(session.Textures.size());
    for (const auto& texture : session.Textures)
        set.Textures.push_back(*texture);
    snapshot.TextureSet = std::move(set);
    return snapshot;
}

// Builds on the texture set because the textures are indexed by the object's parts. Only the
// placements are taken from CaptureAllPlacements, as the names and record are already in the
// snapshot.
TUndoSnapshot CaptureObject(const TSession& session)
{
    TUndoSnapshot snapshot = CaptureTextureSet(session);
    snapshot.Placements = CaptureAllPlacements(session).Placements;
    snapshot.Object = TUndoSnapshot::TObject{session.Work.LoadedObject, session.Work.CurrentObject,
                                             session.State.ObjectKind, session.Work.LoadedFit};
    return snapshot;
}

TUndoSnapshot CaptureRotation(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    snapshot.Rotation = Rotation(session.Settings);
    return snapshot;
}

// On[i] belongs to the setting that kBlendSwitches[i] points to. ExchangeSnapshot pairs them by
// the same index, so both loops depend on one order.
TUndoSnapshot CaptureBlendSwitches(const TSession& session)
{
    TUndoSnapshot snapshot = WithNames(session);
    TUndoSnapshot::TBlendSwitches& switches = snapshot.Switches.emplace();
    switches.Blend = session.Settings.Blend;
    for (std::size_t i = 0; i < switches.On.size(); ++i)
        switches.On[i] = session.Settings.*kBlendSwitches[i];
    return snapshot;
}

// Swaps what the snapshot holds with the session and leaves the rest alone; a second call with the
// same snapshot therefore restores the first state. This needs each item to occur once per
// snapshot: with session value 0 and two entries 1 and 2 for one direction, the first call shows
// 2, but the second ends at 1, not 0.
void ExchangeSnapshot(TSession& session, TUndoSnapshot& snapshot)
{
    TWorkingState& work = session.Work;
    if (snapshot.Switches) {
        std::swap(session.Settings.Blend, snapshot.Switches->Blend);
        for (std::size_t i = 0; i < snapshot.Switches->On.size(); ++i)
            std::swap(session.Settings.*kBlendSwitches[i], snapshot.Switches->On[i]);
        work.TextureDirty = true;
    }
    if (snapshot.Object) {
        std::swap(work.LoadedObject, snapshot.Object->Loaded);
        std::swap(work.CurrentObject, snapshot.Object->Current);
        std::swap(session.State.ObjectKind, snapshot.Object->Kind);
        std::swap(work.LoadedFit, snapshot.Object->Fit);
        work.MeshDirty = true;
    }
    if (snapshot.Rotation) {
        // Saved first, since SetRotations overwrites the settings it is read from.
        const TRotation now = Rotation(session.Settings);
        SetRotations(session, *snapshot.Rotation);
        snapshot.Rotation = now;
    }
    if (snapshot.TextureSet) {
        TUndoSnapshot::TTextureSet& set = *snapshot.TextureSet;
        // The present textures are moved out before clear() destroys their holders. The number may
        // differ on the two sides: with 3 in the session and 1 in the step, the session ends with
        // 1 and the step with 3. The session's textures become new objects, so pointers or
        // references to the former ones must not be used afterwards.
        std::vector<TTxClass> now;
        now.reserve(session.Textures.size());
        for (auto& texture : session.Textures)
            now.push_back(std::move(*texture));
        session.Textures.clear();
        for (TTxClass& texture : set.Textures)
            session.Textures.push_back(std::make_unique<TTxClass>(std::move(texture)));
        set.Textures = std::move(now);
        std::swap(session.Settings.TxWidth, set.TxWidth);
        work.TextureDirty = true;
    }
    for (TUndoSnapshot::TSource& source : snapshot.Sources) {
        if (!ValidDirection(source.Direction))
            continue;
        const auto d = std::size_t(source.Direction);
        std::swap(session.Sources.SourcePictures[d], source.Picture);
        std::swap(session.Sources.SourceThumbnails[d], source.Thumbnail);
        std::swap(session.Sources.SourcePlacements[d], source.Placement);
        std::swap(session.Sources.SourceFiles[d], source.File);
        std::swap(work.SourceNames[d], source.Name);
        std::swap(session.Sources.SourceCameras[d], source.Camera);
        std::swap(session.Sources.DistanceFromPhoto[d], source.FromPhoto);
        work.TextureDirty = true;
    }
    // Placements do not mark the texture dirty, unlike whole sources; the ViewDirty set at the end
    // is enough for them here.
    for (TUndoSnapshot::TPlacement& placement : snapshot.Placements)
        if (ValidDirection(placement.Direction)) {
            const auto d = std::size_t(placement.Direction);
            std::swap(session.Sources.SourcePlacements[d], placement.Value);
            std::swap(session.Sources.DistanceFromPhoto[d], placement.FromPhoto);
        }
    // Runs after the texture set has been exchanged, because part indices refer to the textures
    // then in the session.
    for (TUndoSnapshot::TLayer& layer : snapshot.Layers) {
        ExchangeLayer(session, layer);
        work.TextureDirty = true;
    }
    for (TUndoSnapshot::TVisibility& visibility : snapshot.Visibilities) {
        if (visibility.Part < 0 || std::size_t(visibility.Part) >= session.Textures.size() || visibility.Layer < 0 ||
            visibility.Layer >= kLayerCount)
            continue;
        TTxClass& texture = *session.Textures[std::size_t(visibility.Part)];
        const bool now = texture.LayerVisible(visibility.Layer);
        texture.SetLayerVisible(visibility.Layer, visibility.Visible);
        visibility.Visible = now;
        work.TextureDirty = true;
    }
    // From here on the swaps happen for each snapshot, whatever else it holds.
    std::swap(work.ObjectFileName, snapshot.Names.Object);
    std::swap(work.TextureFileName, snapshot.Names.Texture);
    std::swap(work.SourceFileName, snapshot.Names.Source);
    std::swap(work.ObjectPath, snapshot.Record.ObjectPath);
    std::swap(work.ObjectLayout, snapshot.Record.ObjectLayout);
    std::swap(session.Sources.SourceTurns, snapshot.Record.Turns);
    std::swap(work.BakeOrder, snapshot.Record.BakeOrder);
    std::swap(session.State.SourceOrder, snapshot.Record.SourceOrder);
    std::swap(session.State.ShadowBaked, snapshot.Record.ShadowBaked);
    work.ViewDirty = true;
}

// An estimate for the cap, made of structure sizes plus the larger buffers. Picture and Thumbnail
// are dereferenced unchecked, so a source without an image must still point to an empty picture.
std::size_t SnapshotBytes(const TUndoSnapshot& snapshot)
{
    std::size_t bytes = sizeof(TUndoSnapshot) + snapshot.Names.Object.size() + snapshot.Names.Texture.size() +
                        snapshot.Names.Source.size() + snapshot.Record.ObjectPath.size() +
                        (snapshot.Record.BakeOrder.size() + snapshot.Record.SourceOrder.size()) * sizeof(int);
    bytes += snapshot.Placements.size() * sizeof(TUndoSnapshot::TPlacement);
    for (const TUndoSnapshot::TSource& source : snapshot.Sources)
        bytes += sizeof(source) + PictureBytes(*source.Picture) + PictureBytes(*source.Thumbnail) + source.Name.size();
    for (const TUndoSnapshot::TLayer& layer : snapshot.Layers)
        bytes += sizeof(layer) + PictureBytes(layer.Value.Image) + layer.Value.Weight.size() + layer.Packed.Bytes();
    bytes += snapshot.Visibilities.size() * sizeof(TUndoSnapshot::TVisibility);
    if (snapshot.TextureSet)
        for (const TTxClass& texture : snapshot.TextureSet->Textures)
            for (int layer = 0; layer < kLayerCount; ++layer)
                bytes += sizeof(TTextureLayer) +
                         (texture.LayerAllocated(layer)
                              ? PictureBytes(texture.Layer(layer).Image) + texture.Layer(layer).Weight.size()
                              : 0);
    if (snapshot.Object)
        bytes += ObjectBytes(snapshot.Object->Loaded) + ObjectBytes(snapshot.Object->Current);
    return bytes;
}

// `before` must be the state from before the change. A new change makes the redo steps
// unreachable, so they go first. With an equal, non-empty merge key the snapshot is dropped and
// the newest step stands for both: three nudges with one key are taken back by one Undo. A step
// whose Id is the saved one is never merged into, or the saved state could no longer be reached by
// undoing.
void TUndoHistory::Push(std::string label, TUndoSnapshot before, std::string mergeKey)
{
    for (const TStep& step : redo_)
        bytes_ -= step.Bytes;
    redo_.clear();
    if (!mergeKey.empty() && mergeKey == mergeKey_ && !undo_.empty() && undo_.back().Id != saved_) {
        // The newest step already holds the state before the first of these changes.
        return;
    }
    // The Id names the state the change leads to and stays with the step on both stacks.
    TStep step{std::move(label), std::move(before), 0, nextId_++};
    step.Bytes = SnapshotBytes(step.Snapshot);
    bytes_ += step.Bytes;
    undo_.push_back(std::move(step));
    mergeKey_ = std::move(mergeKey);
    Trim();
}

std::string TUndoHistory::UndoLabel() const { return undo_.empty() ? std::string() : undo_.back().Label; }

std::string TUndoHistory::RedoLabel() const { return redo_.empty() ? std::string() : redo_.back().Label; }

bool TUndoHistory::Undo(TSession& session) { return Exchange(undo_, redo_, session); }

bool TUndoHistory::Redo(TSession& session) { return Exchange(redo_, undo_, session); }

// Moves the newest step of one stack to the other; Undo and Redo differ only in which stack they
// pass first. False, with nothing changed, when there is no step.
bool TUndoHistory::Exchange(std::deque<TStep>& from, std::deque<TStep>& to, TSession& session)
{
    if (from.empty())
        return false;
    TStep step = std::move(from.back());
    from.pop_back();
    bytes_ -= step.Bytes;
    // The snapshot takes the state it replaces, so the same step serves the other way.
    ExchangeSnapshot(session, step.Snapshot);
    // Measured again because the step now holds the other state: undoing the load of a large
    // picture turns a small step into a large one.
    step.Bytes = SnapshotBytes(step.Snapshot);
    bytes_ += step.Bytes;
    to.push_back(std::move(step));
    // Without this, a nudge right after an undo could merge into an older step and lose its own
    // starting state.
    mergeKey_.clear();
    Trim();
    return true;
}

void TUndoHistory::Clear()
{
    // Asked before the stacks and baseId_ change, as the answer is needed afterwards. The state
    // gets a fresh Id, and the saved mark moves to it only if the state shown was the saved one;
    // otherwise the old mark matches no state left.
    const bool saved = SavedStateShown();
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    mergeKey_.clear();
    baseId_ = nextId_++;
    if (saved)
        saved_ = baseId_;
}

// Brings the total down to cap_ where it can. Redo may be emptied, but the last undo step stays
// even if it alone exceeds the cap, so the latest change can still be taken back. With a cap of
// 100 and undo steps of 60, 30 and 50, the 60 goes and 80 remain.
void TUndoHistory::Trim()
{
    // Redo steps lie furthest from the state shown: they go first, the oldest undo steps next.
    while (bytes_ > cap_ && !redo_.empty()) {
        bytes_ -= redo_.front().Bytes;
        redo_.pop_front();
    }
    while (bytes_ > cap_ && undo_.size() > 1) {
        bytes_ -= undo_.front().Bytes;
        // The state the dropped step led to is now the earliest one reachable. With steps 4, 5 and
        // 6, dropping 4 makes 4 the base, which is where undoing 6 and 5 ends.
        baseId_ = undo_.front().Id;
        undo_.pop_front();
    }
}

// True when a source has a picture or a placement other than the default for this kind of object,
// or when a visible layer has content. Hidden layers and changed settings do not count.
bool SessionHasWork(const TSession& session)
{
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        if (!session.Sources.SourcePictures[i]->Empty() ||
            !(session.Sources.SourcePlacements[i] == DefaultPlacement(session.State.ObjectKind, d)))
            return true;
    }
    // The two cheap tests come first, so pixels are read only for visible layers that have some.
    // An allocated layer of clear texels and zero weights is not work.
    for (const auto& texture : session.Textures)
        for (int layer = 0; layer < kLayerCount; ++layer)
            if (texture->LayerVisible(layer) && texture->LayerAllocated(layer) &&
                ReadPacked(*texture, [layer](const TTxClass& t) { return !ClearLayerContent(t.Layer(layer)); }))
                return true;
    return false;
}

// Push merges only equal keys, so another direction, mode or arrow starts a new step. Direction 2,
// offset and an arrow of value 1 give "nudge2offset1"; the word between the numbers keeps 1 and 12
// from running together with the arrow's value.
std::string NudgeMergeKey(int direction, bool sizeFlag, TArrowKey key)
{
    return "nudge" + std::to_string(direction) + (sizeFlag ? "size" : "offset") + std::to_string(int(key));
}
