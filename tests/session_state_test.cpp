/*
 * Checks the small pieces of session state that need no window: the save notices, which are handed
 * out once, the idle step and the starting flags. RunIdle looks at three dirty flags in the order
 * view, mesh, texture, lowers each one and calls its action, and returns whether it did any work.
 * A recorder stands behind the three actions and logs their order, so a test raises flags, runs a
 * step, and reads the log and the remaining flags.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/session_state.h"

namespace {

TEST(SaveNotices, EmptiedWhenTaken)
{
    TSessionState state;
    EXPECT_EQ(TakeSaveNotices(state), "");
    state.SaveNotices = "a.tga saved\nb.bmp saved";
    EXPECT_EQ(TakeSaveNotices(state), "a.tga saved\nb.bmp saved");
    EXPECT_EQ(state.SaveNotices, "");
    EXPECT_EQ(TakeSaveNotices(state), "");
}

// Records the actions in the order RunIdle calls them; the redraw clears ViewDirty as the
// window's paint does.
struct IdleRecorder {
    // The actions capture this, so a recorder must stay where it was built: a copy's actions would
    // still write into the first one's State and Calls.
    TWorkingState State;
    std::vector<std::string> Calls;
    TIdleActions Actions{
        [this] {
            Calls.push_back("redraw");
            State.ViewDirty = false;
        },
        [this] { Calls.push_back("rebuild"); },
        [this] { Calls.push_back("refresh"); },
    };
};

TEST(RunIdle, DoesEachStageOnceInOrder)
{
    struct Case {
        const char* name;
        bool view, mesh, texture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing dirty", false, false, false, {}},
        {"view and mesh", true, true, false, {"redraw", "rebuild", "refresh"}},
        {"mesh only", false, true, false, {"rebuild", "refresh"}},
        {"mesh and texture", false, true, true, {"rebuild", "refresh"}},
        {"texture only", false, false, true, {"refresh"}},
        {"view only", true, false, false, {"redraw"}},
        {"everything", true, true, true, {"redraw", "rebuild", "refresh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleRecorder idle;
        idle.State.ViewDirty = c.view;
        idle.State.MeshDirty = c.mesh;
        idle.State.TextureDirty = c.texture;
        // A rebuilt mesh brings a texture refresh with it even when TextureDirty is down, so "mesh
        // only" expects two calls. With both flags up the refresh still runs once.
        EXPECT_EQ(RunIdle(idle.State, idle.Actions), !c.expected.empty());
        EXPECT_EQ(idle.Calls, c.expected);
        EXPECT_FALSE(idle.State.ViewDirty);
        EXPECT_FALSE(idle.State.MeshDirty);
        EXPECT_FALSE(idle.State.TextureDirty);
        // Everything is clean now: a second step does nothing.
        EXPECT_FALSE(RunIdle(idle.State, idle.Actions));
        EXPECT_EQ(idle.Calls, c.expected);
    }
}

TEST(RunIdle, FlagRaisedForAnEarlierStageWaitsForTheNextStep)
{
    IdleRecorder idle;
    // The refresh is the last stage and the redraw the first, so a flag raised here has missed its
    // turn in this step.
    idle.Actions.RefreshTextures = [&idle] {
        idle.Calls.push_back("refresh");
        idle.State.ViewDirty = true; // new textures must be shown
    };
    idle.State.MeshDirty = true;
    EXPECT_TRUE(RunIdle(idle.State, idle.Actions));
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh"}));
    EXPECT_TRUE(idle.State.ViewDirty);
    EXPECT_TRUE(RunIdle(idle.State, idle.Actions));
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh", "redraw"}));
}

TEST(RunIdle, MeshDirtyIsClearedBeforeTheRebuildRuns)
{
    // A rebuild that marks the mesh dirty again (a command arriving meanwhile) must not be lost.
    IdleRecorder idle;
    idle.Actions.RebuildMeshes = [&idle] {
        // The label depends on the flag as the rebuild finds it, so a flag lowered too late shows
        // up in the log as well as in the final state.
        idle.Calls.push_back(idle.State.MeshDirty ? "rebuild while dirty" : "rebuild");
        idle.State.MeshDirty = true;
    };
    idle.State.MeshDirty = true;
    RunIdle(idle.State, idle.Actions);
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh"}));
    EXPECT_TRUE(idle.State.MeshDirty);
}

TEST(SessionState, StartingValues)
{
    const TSessionState state;
    EXPECT_FALSE(state.ShadowMode);
    EXPECT_EQ(state.ObjectKind, TObjectKind::Mesh);
    const TWorkingState work;
    EXPECT_FALSE(work.ViewDirty || work.MeshDirty || work.TextureDirty);
}

} // namespace
