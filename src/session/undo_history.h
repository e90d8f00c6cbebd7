#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "session/session.h"

// Undo and redo of the window's commands. A step keeps only what its command changes, as it was
// before the command: a placement, a source picture, the layers of the textures, the whole
// texture set, the object, its rotation or the blend switches. Undoing a step swaps what it keeps with the session's
// state, so the same record then holds what redo puts back; nothing is kept twice.

// The on-off settings a blend switches step keeps besides Blend, in the order of TBlendSwitches::On.
inline constexpr bool TSettings::*kBlendSwitches[] = {&TSettings::MatchColours, &TSettings::SourceAlpha,
                                                      &TSettings::FillUnseen, &TSettings::EvenLighting,
                                                      &TSettings::DropHighlights};

// One piece of a step each; a step is any combination of them.
struct TUndoSnapshot {
    // With it whether its distance follows the photo, which the placement's changes act on.
    struct TPlacement {
        int Direction = 0;
        TSourcePlacement Value;
        bool FromPhoto = false;
    };
    // The picture, its thumbnail, the file they were read from (as it was and by the name it was
    // opened by), the placement, the picture's camera data and whether the distance follows it.
    // The pictures are shared with the sources and other steps that hold them, not copied.
    struct TSource {
        int Direction = 0;
        TSharedPicture Picture;
        TSharedPicture Thumbnail;
        TSourcePlacement Placement;
        TFileIdentity File;
        std::string Name;
        TCameraData Camera;
        bool FromPhoto = false;
    };
    // One layer of one part's texture, pixels and visibility. Clear stands for a layer of clear
    // texels, kept by its visibility alone (no pixels, and none allocated when it is put back).
    struct TLayer {
        int Part = 0;
        int Layer = 0;
        bool Clear = false;
        TTextureLayer Value;
        // A layer of a packed texture is kept packed, in Packed instead of Value.
        bool IsPacked = false;
        TPackedLayer Packed;
    };
    struct TVisibility {
        int Part = 0;
        int Layer = 0;
        bool Visible = false;
    };
    // The texture set as a whole, with the size it was made at: for commands that replace it.
    struct TTextureSet {
        std::vector<TTxClass> Textures;
        int TxWidth = 0;
    };
    // The object as loaded and as shown, with its kind and the placements that come with it.
    struct TObject {
        TOBJStates Loaded;
        TOBJStates Current;
        TObjectKind Kind = TObjectKind::Mesh;
        TObjectFit Fit;
    };
    // The switches that say how the directions come together: Blend, and each switch of
    // kBlendSwitches by its place there.
    struct TBlendSwitches {
        int Blend = 0;
        std::array<bool, std::size(kBlendSwitches)> On{};
    };
    // The file names the status bar shows, which most commands change.
    struct TNames {
        std::string Object;
        std::string Texture;
        std::string Source;
    };

    // What a project records beside the pieces above, which any command may change: the
    // object's path and layout, how each source was turned, the layers baked, the order the
    // pictures were given in and whether the shadow layer holds a bake (both of which Bake All follows).
    struct TRecord {
        std::string ObjectPath;
        TLayoutMode ObjectLayout = TLayoutMode::File;
        std::array<TSourceTurn, kSourceCount> Turns{};
        std::vector<int> BakeOrder;
        std::vector<int> SourceOrder;
        bool ShadowBaked = false;
    };

    std::vector<TPlacement> Placements;
    std::vector<TSource> Sources;
    std::vector<TLayer> Layers;
    std::vector<TVisibility> Visibilities;
    std::optional<TTextureSet> TextureSet;
    std::optional<TObject> Object;
    std::optional<TRotation> Rotation;
    std::optional<TBlendSwitches> Switches;
    TNames Names;
    TRecord Record;
};

// What each command's step keeps, taken from the session just before the command runs.
// The placement of the direction and whether its distance follows the photo (the Distance
// field and the From the Photo box as well as the placement's).
TUndoSnapshot CapturePlacement(const TSession& session, int direction);
// The placements of all six directions (Align All).
TUndoSnapshot CaptureAllPlacements(const TSession& session);
// The source of the direction with its placement.
TUndoSnapshot CaptureSource(const TSession& session, int direction);
TUndoSnapshot CaptureAllSources(const TSession& session);
// The layer of every part's texture; a layer of clear texels throughout is kept without its
// pixels. Layers without pixels of their own stay so.
TUndoSnapshot CaptureLayer(const TSession& session, int layer);
// One layer of one part (Texture > Open); nothing for a part or a layer that does not exist.
TUndoSnapshot CaptureLayerOfPart(const TSession& session, int part, int layer);
// Every layer of every part, as CaptureLayer keeps them (Texture > Reset).
TUndoSnapshot CaptureAllLayers(const TSession& session);
// The visibility of the layer in every part.
TUndoSnapshot CaptureVisibility(const TSession& session, int layer);
// The whole texture set and its size (Texture > Size).
TUndoSnapshot CaptureTextureSet(const TSession& session);
// The object, the placements and the texture set (File > Open Object).
TUndoSnapshot CaptureObject(const TSession& session);
// The three angles; the shown object follows them again when the step is undone.
TUndoSnapshot CaptureRotation(const TSession& session);
// The blend switches (Texture > Blend Directions, Match Colours and the others beside them).
TUndoSnapshot CaptureBlendSwitches(const TSession& session);

// Swaps what the snapshot keeps with the session's state and raises the deferred-update flags of
// what changed; applied twice, it leaves both as they were. Pieces that no longer fit the session
// (a part or a direction that does not exist) are left alone.
void ExchangeSnapshot(TSession& session, TUndoSnapshot& snapshot);

// The bytes the snapshot holds, counting pictures, faces and names.
std::size_t SnapshotBytes(const TUndoSnapshot& snapshot);

inline constexpr std::size_t kUndoMemoryCap = std::size_t(1) << 30; // 1 GiB

// The undo and redo stacks with their memory cap: when the steps together hold more than the
// cap, the oldest are dropped first (redo steps before undo steps), the newest step even when it
// alone is larger. A new step empties the redo stack.
class TUndoHistory {
public:
    explicit TUndoHistory(std::size_t capBytes = kUndoMemoryCap) : cap_(capBytes) {}

    // Adds the step of a command that has changed the session, with before as it was. A step
    // with the same non-empty mergeKey as the newest one, with nothing undone, redone or broken
    // off since, joins it (typing into a field, holding a spin button): the older before stays.
    void Push(std::string label, TUndoSnapshot before, std::string mergeKey = {});
    // The next step of the same key starts a step of its own.
    void BreakMerge() { mergeKey_.clear(); }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // The label of the step that Undo or Redo would take back or do again; empty when none.
    std::string UndoLabel() const;
    std::string RedoLabel() const;
    // Take back the newest step, or do the newest undone step again. False when there is none.
    bool Undo(TSession& session);
    bool Redo(TSession& session);

    // Every step dropped, as after opening a file that starts anew.
    void Clear();

    std::size_t Bytes() const { return bytes_; }
    std::size_t Cap() const { return cap_; }
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

    // The state now is the saved one; SavedStateShown stays true until a step is pushed, undone
    // or redone away from it (and is true again when undo or redo comes back to it).
    void MarkSaved() { saved_ = Position(); }
    bool SavedStateShown() const { return saved_ == Position(); }

private:
    struct TStep {
        std::string Label;
        TUndoSnapshot Snapshot;
        std::size_t Bytes = 0;
        std::uint64_t Id = 0;
    };
    // The id of the newest step that has been done, 0 for the state before every kept step.
    std::uint64_t Position() const { return undo_.empty() ? baseId_ : undo_.back().Id; }
    // Undo and Redo: the newest step of from is exchanged with the session and goes onto to.
    bool Exchange(std::deque<TStep>& from, std::deque<TStep>& to, TSession& session);
    void Trim();

    std::size_t cap_;
    std::size_t bytes_ = 0;
    std::deque<TStep> undo_;
    std::deque<TStep> redo_;
    std::string mergeKey_;
    std::uint64_t nextId_ = 1;
    std::uint64_t baseId_ = 0; // the state under the oldest kept undo step
    std::uint64_t saved_ = 0;
};

// The merge key of an arrow-key nudge (TUndoHistory::Push): a run of nudges of one source
// direction, on its offsets or on its sizes (sizeFlag), by one arrow key, with no other step
// between, is one step; any other direction, target or key starts a step of its own.
std::string NudgeMergeKey(int direction, bool sizeFlag, TArrowKey key);

// True when the session holds work that a close would lose: a visible layer with something on
// it, a loaded source picture, or a placement away from its default.
bool SessionHasWork(const TSession& session);
