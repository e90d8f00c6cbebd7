/*
 * Runs the window's deferred updates and hands over save notices; MeshDirty and TextureDirty are
 * cleared before their actions, so a flag raised again meanwhile survives, while ViewDirty is left
 * to RedrawView.
 */
#include "session/session_state.h"

#include <utility>

std::string TakeSaveNotices(TSessionState& state) { return std::exchange(state.SaveNotices, std::string()); }

bool RunIdle(TWorkingState& state, const TIdleActions& actions)
{
    bool ran = false;
    if (state.ViewDirty) {
        actions.RedrawView();
        ran = true;
    }
    if (state.MeshDirty) {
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
