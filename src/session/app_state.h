#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "session/settings.h"
#include "object/object_model.h"
#include "view/texture_view.h"

// The values the window's commands share, passed explicitly instead of living in globals.
struct TAppState {
    bool ShadowMode = false; // the Shadow button is down instead of a direction
    std::string SaveNotices; // lines for the user about the last saves, joined by "\r\n"
    TObjectKind ObjectKind = TObjectKind::Mesh;
};

// The main window's working state: the object as loaded and as shown, the files in use, and
// what the idle step still has to bring up to date.
struct TWorkingState {
    TOBJStates LoadedObject;
    TOBJStates CurrentObject;
    std::string ObjectFileName;
    std::string TextureFileName;
    std::string SourceFileName;
    bool ViewDirty = false;
    bool MeshDirty = false;
    bool TextureDirty = false;
    TDragMode DragMode = kDragNone;
    bool HandMode = false;
    bool MouseBusy = false;
    bool PlacementSyncEnabled = false;
    bool ScrollSyncEnabled = true;
};

// The tag of the Shadow button among the direction buttons 0 to 5.
inline constexpr int kShadowTag = 6;

// A click on a direction button. kShadowTag turns ShadowMode on and leaves SoDir as it is, so
// the direction is still known when Shadow is released; 0 to 5 turn ShadowMode off and select
// that direction (SoDir and CurrentDirection). Any other tag throws std::out_of_range and
// changes nothing.
void SelectDirection(TSettings& settings, TAppState& state, int tag);

// The notices gathered so far; SaveNotices is empty afterwards.
std::string TakeSaveNotices(TAppState& state);

// What the idle step calls to bring the window up to date. All three must be set.
struct TIdleActions {
    std::function<void()> RedrawView; // expected to clear ViewDirty once it has drawn
    std::function<void()> RebuildMeshes;
    std::function<void()> RefreshTextures;
};

// One idle step, in this order: if ViewDirty, RedrawView; if MeshDirty, clear it, RebuildMeshes
// and set TextureDirty; if TextureDirty, clear it and RefreshTextures. A flag raised by an
// action for an earlier stage waits for the next step. True when any action ran.
bool RunIdle(TWorkingState& state, const TIdleActions& actions);
