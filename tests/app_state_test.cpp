/*
 * Exercises the session's plain logic on bare state objects: choosing a direction or the shadow by
 * tag, handing over the text about saved files once, and running the pending idle work. The
 * selection tests feed tags to SelectDirection and hold the settings and the state against rows of
 * DirectionTable. The idle tests give RunIdle callbacks that append their names to a list, so that
 * both the order of the stages and the dirty flags they leave can be compared. Every test builds
 * its own state, so none depends on another having run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/app_state.h"

namespace {

// Compares the signs as well as the axes, so two rows that differ in a single sign count as
// different directions.
bool SameDirection(const TDirection& a, const TDirection& b)
{
    return a.HAxis == b.HAxis && a.VAxis == b.VAxis && a.DepthAxis == b.DepthAxis && a.HSign == b.HSign &&
           a.VSign == b.VSign && a.DepthSign == b.DepthSign;
}

TEST(SelectDirection, ClicksInTurn)
{
    struct Case {
        const char* name;
        std::vector<int> clicks;
        bool expectedShadow;
        std::int32_t expectedSoDir; // starts at 4
    };
    // The shadow is set by its own tag and dropped by a direction. In the second row the first
    // click raises ShadowMode and leaves SoDir at 4, then tag 2 clears it and moves SoDir to 2.
    // The last row shows that even the direction already current drops the shadow.
    const Case cases[] = {
        {"shadow alone leaves the direction", {kShadowTag}, true, 4},
        {"shadow then a direction", {kShadowTag, 2}, false, 2},
        {"a direction then shadow", {0, kShadowTag}, true, 0},
        {"shadow twice", {kShadowTag, kShadowTag}, true, 4},
        {"two directions", {5, 1}, false, 1},
        {"the direction already selected", {kShadowTag, 4}, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings settings;
        TAppState state;
        for (const int tag : c.clicks)
            SelectDirection(settings, state, tag);
        EXPECT_EQ(state.ShadowMode, c.expectedShadow);
        EXPECT_EQ(settings.SoDir, c.expectedSoDir);
        EXPECT_TRUE(SameDirection(settings.CurrentDirection, DirectionTable[std::size_t(c.expectedSoDir)]));
    }
}

TEST(SelectDirection, EveryDirectionSetsItsRow)
{
    for (int tag = 0; tag < 6; ++tag) {
        SCOPED_TRACE(tag);
        TSettings settings;
        // Starts on another row than the one clicked, 1 for tag 0 and 0 for the rest, so a call
        // that changes nothing cannot pass.
        settings.SoDir = tag == 0 ? 1 : 0;
        settings.CurrentDirection = DirectionTable[std::size_t(settings.SoDir)];
        TAppState state;
        state.ShadowMode = true;
        SelectDirection(settings, state, tag);
        EXPECT_FALSE(state.ShadowMode);
        EXPECT_EQ(settings.SoDir, tag);
        EXPECT_TRUE(SameDirection(settings.CurrentDirection, DirectionTable[std::size_t(tag)]));
    }
}

TEST(SelectDirection, UnknownTagChangesNothing)
{
    for (const int tag : {-1, 7, 100}) {
        SCOPED_TRACE(tag);
        TSettings settings;
        settings.SoDir = 3;
        settings.CurrentDirection = DirectionTable[3];
        TAppState state;
        state.ShadowMode = true;
        // The tag must be refused before anything is written. ShadowMode starts true because a
        // valid direction would clear it, which makes a half-done selection visible.
        EXPECT_THROW(SelectDirection(settings, state, tag), std::out_of_range);
        EXPECT_TRUE(state.ShadowMode);
        EXPECT_EQ(settings.SoDir, 3);
        EXPECT_TRUE(SameDirection(settings.CurrentDirection, DirectionTable[3]));
    }
}

TEST(SaveNotices, EmptiedWhenTaken)
{
    TAppState state;
    EXPECT_EQ(TakeSaveNotices(state), "");
    state.SaveNotices = "a.tga saved\r\nb.bmp saved";
    EXPECT_EQ(TakeSaveNotices(state), "a.tga saved\r\nb.bmp saved");
    EXPECT_EQ(state.SaveNotices, "");
    // A second take right after the first gives nothing, so the same notice is not shown twice.
    EXPECT_EQ(TakeSaveNotices(state), "");
}

// Records the actions in the order RunIdle calls them; the redraw clears ViewDirty as the
// window's paint does.
struct IdleRecorder {
    TWorkingState State;
    std::vector<std::string> Calls;
    // The callbacks hold this object's address, so a copy of a recorder would go on writing to the
    // one it was copied from.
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
    // A rebuilt mesh brings a refresh with it even when TextureDirty is clear, as "mesh only"
    // shows, while a dirty texture alone runs no rebuild. With both flags set the refresh still
    // runs once.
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
        // The result tells whether the step had work to do, so it must be false just when no
        // callback is expected.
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
    idle.Actions.RefreshTextures = [&idle] {
        idle.Calls.push_back("refresh");
        idle.State.ViewDirty = true; // new textures must be shown
    };
    idle.State.MeshDirty = true;
    EXPECT_TRUE(RunIdle(idle.State, idle.Actions));
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh"}));
    // The redraw stage comes before the refresh, so its turn in this step has passed. The flag has
    // to survive until the second step, which then runs the redraw alone.
    EXPECT_TRUE(idle.State.ViewDirty);
    EXPECT_TRUE(RunIdle(idle.State, idle.Actions));
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh", "redraw"}));
}

TEST(RunIdle, MeshDirtyIsClearedBeforeTheRebuildRuns)
{
    // A rebuild that marks the mesh dirty again (a command arriving meanwhile) must not be lost.
    IdleRecorder idle;
    idle.Actions.RebuildMeshes = [&idle] {
        // Notes the flag as the callback finds it: cleared after the callback instead of before,
        // it would wipe out the mark made on the next line.
        idle.Calls.push_back(idle.State.MeshDirty ? "rebuild while dirty" : "rebuild");
        idle.State.MeshDirty = true;
    };
    idle.State.MeshDirty = true;
    RunIdle(idle.State, idle.Actions);
    EXPECT_EQ(idle.Calls, (std::vector<std::string>{"rebuild", "refresh"}));
    EXPECT_TRUE(idle.State.MeshDirty);
}

TEST(AppState, StartingValues)
{
    const TAppState app;
    EXPECT_FALSE(app.ShadowMode);
    EXPECT_EQ(app.ObjectKind, TObjectKind::Mesh);
    const TWorkingState work;
    EXPECT_EQ(work.DragMode, 0);
    EXPECT_TRUE(work.ScrollSyncEnabled);
    EXPECT_FALSE(work.PlacementSyncEnabled);
    EXPECT_FALSE(work.ViewDirty || work.MeshDirty || work.TextureDirty || work.HandMode || work.MouseBusy);
}

} // namespace
