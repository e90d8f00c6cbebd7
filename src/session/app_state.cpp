/*
 * Applies button clicks to the shared state and works off the dirty flags from view to meshes to
 * textures, so a mesh rebuild gets its textures refreshed within the same step.
 */
#include "session/app_state.h"

#include <stdexcept>
#include <utility>

void SelectDirection(TSettings& settings, TAppState& state, int tag)
{
    if (tag == kShadowTag) {
        state.ShadowMode = true;
        return;
    }
    if (tag < 0 || tag >= int(DirectionTable.size()))
        throw std::out_of_range("direction button tag " + std::to_string(tag) + " is not 0 to 6");
    state.ShadowMode = false;
    settings.SoDir = tag;
    settings.CurrentDirection = DirectionTable[std::size_t(tag)];
}

std::string TakeSaveNotices(TAppState& state) { return std::exchange(state.SaveNotices, std::string()); }

bool RunIdle(TWorkingState& state, const TIdleActions& actions)
{
    bool ran = false;
    if (state.ViewDirty) {
        actions.RedrawView();
        ran = true;
    }
    if (state.MeshDirty) {
        // Lowered before the call, so that a request raised by the action itself survives; it also
        // stays down when the action throws.
        state.MeshDirty = false;
        actions.RebuildMeshes();
        state.TextureDirty = true;
        ran = true;
    }
    if (state.TextureDirty) {
        state.TextureDirty = false;
        actions.RefreshTextures();
        ran = true;
    }
    return ran;
}
