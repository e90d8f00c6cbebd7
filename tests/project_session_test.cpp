// Saving and opening a project through the session: everything comes back exactly, the layers
// baked again bit for bit; a bad project changes nothing, a missing source leaves its direction
// empty and the rest open.

#include <fstream>

#include <gtest/gtest.h>

#include "base/file_error.h"
#include "image_fixtures.h"
#include "rendered_photos.h"
#include "session/project_session.h"
#include "session/undo_history.h"
#include "test_support.h"

namespace {

// Gives a session the default sphere with its settings clamped. The job starts from this state,
// and so does each session that a project is opened into, so both sides begin alike.
void StartOnSphere(TSession& session)
{
    ClampSettings(session.Settings);
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceLoadedObject(session);
}

// Every layer of every part, pixels, weights and visibility, and the parts' coverage.
void ExpectSameTextures(const TSession& a, const TSession& b)
{
    // This has to stop the comparison, because the loop indexes b with a's part numbers and would
    // run past the end of a shorter list. An ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(a.Textures.size(), b.Textures.size());
    for (std::size_t part = 0; part < a.Textures.size(); ++part) {
        const TTxClass& x = *a.Textures[part];
        const TTxClass& y = *b.Textures[part];
        ASSERT_EQ(x.Width(), y.Width());
        EXPECT_EQ(x.Covered(), y.Covered()) << "part " << part;
        for (int layer = 0; layer < kLayerCount; ++layer) {
            // Checked before any layer is read, so that past the skip below both sides are known
            // to have the layer.
            ASSERT_EQ(x.LayerAllocated(layer), y.LayerAllocated(layer)) << "part " << part << " layer " << layer;
            EXPECT_EQ(x.LayerVisible(layer), y.LayerVisible(layer)) << "part " << part << " layer " << layer;
            if (!x.LayerAllocated(layer))
                continue;
            // Compared inside EXPECT_TRUE so that a failure prints the part and layer rather than
            // whole images.
            EXPECT_TRUE(x.Layer(layer).Image.Pixels == y.Layer(layer).Image.Pixels)
                << "part " << part << " layer " << layer;
            EXPECT_EQ(x.Layer(layer).Weight, y.Layer(layer).Weight) << "part " << part << " layer " << layer;
        }
    }
}

// A job on the three-part object: three photographed directions, one turned and mirrored
// before it was placed, another placed by hand, the blend by angle, three bakes and the
// shadow, a layer hidden.
struct TJob {
    std::string Dir;
    TSession Session;

    // The whole job runs in the constructor, where GoogleTest's ASSERT macros cannot be used
    // because they return a value-less statement; a failed load is therefore reported with EXPECT
    // and the work goes on.
    TJob() : Dir(MakeTempDir("project-session"))
    {
        NullProgress progress;
        StartOnSphere(Session);
        Session.Settings.TxWidth = 512;
        Session.Settings.DepthMapWidth = 512;
        // The object and the photos below are written into Dir, the folder the project is later
        // saved in, so their names are stored relative to it.
        const TLoadReport report = OpenObjectFile(Session, WritePartsObj(Dir), progress);
        EXPECT_TRUE(report.Read) << report.Read.Message;
        SetRotations(Session, {0.0, 30.0, -12.5});
        TextureBlend(Session, true);
        TextureMatchColours(Session, true);
        const TOBJStates& object = Session.Work.CurrentObject;
        // The photos are opened in the order 1, 5, 3, which the session keeps as SourceOrder. It
        // differs from the bake order further down, so a mix-up of the two lists would show.
        for (const int d : {1, 5, 3}) {
            // The photo is rendered with this placement and the same one is then set in the
            // session, so picture and object fit each other when baked.
            const TSourcePlacement placement{-1.03, -0.98, 2.07, 1.96, 0};
            const std::string file = Dir + "/d" + std::to_string(d) + ".png";
            SaveBytes(file, EncodePngFixture(RenderDirection(object, d, 120, placement, {1, 1, 1}, 0xFFE028C8), false));
            // OpenSourceFile and SetCurrentPlacement take no direction and work on the selected
            // one, so the selection has to come first.
            SelectSource(Session, d);
            OpenSourceFile(Session, file);
            SetCurrentPlacement(Session, placement);
        }
        // A quarter turn, a vertical flip and a quarter turn: half a turn of the mirror image.
        SelectSource(Session, 3);
        // Tag 0 is the quarter turn and tag 2 the vertical flip. The three steps end as
        // TSourceTurn{2, true}, and only this sum is compared after reopening.
        for (const int tag : {0, 2, 0})
            SourceFlip(Session, tag);
        // Set after the turns, by hand and not as the photo was rendered. 2.2 / 3.0 has no short
        // decimal form, so this placement too needs an exact writer.
        SetCurrentPlacement(Session, {-1.1, -0.9, 2.2 / 3.0, 1.9, 0});
        // The direction is an argument here, so it does not matter that 3 is still selected. The
        // last test searches the saved file for this 7.25.
        SetSourceDistance(Session, 5, 7.25);
        // Direction 1 is baked twice and counts at its last place: 5, 1, 3, 1 leaves the order 5,
        // 3, 1.
        for (const int d : {5, 1, 3, 1}) {
            SelectSource(Session, d);
            TextureBake(Session, progress);
        }
        // Light and camera get their values before the shadow is baked, and the shadow layer is
        // among those compared after reopening.
        Session.Camera.LightDirection = {0.5, 2.0, 1.25};
        Session.Camera.Position = {-1.0, 0.5, 4.0};
        EnterShadowMode(Session);
        TextureBakeShadow(Session, progress);
        SelectSource(Session, 5);
        // This call names no layer either; it hides the one of direction 5, selected just above.
        SetLayerVisible(Session, false);
        SelectSource(Session, 0);
    }
};

TEST(ProjectSession, ReopensEveryLayerBitForBitAndEveryPlacementExactly)
{
    TJob job;
    const TSession& before = job.Session;
    // The second bake of direction 1 moved it behind 3 instead of adding another entry, and the
    // shadow was baked last.
    EXPECT_EQ(before.Work.BakeOrder, (std::vector<int>{5, 3, 1, kShadowLayer}));
    EXPECT_EQ(before.Sources.SourceTurns[3], (TSourceTurn{2, true}));
    // The job has never been saved, so it counts as changed until SaveProject below.
    EXPECT_TRUE(ProjectChanged(before));

    const std::string path = job.Dir + "/job.texora";
    SaveProject(job.Session, path);
    EXPECT_FALSE(ProjectChanged(job.Session));
    // The photo lies beside the project, so it is stored by its bare name.
    EXPECT_NE(Content(path).find("\"d3.png\""), std::string::npos);

    // A fresh session shares nothing with the first one, so whatever matches below must have come
    // through the file and the pictures it names.
    TSession after;
    StartOnSphere(after);
    NullProgress progress;
    const TProjectOpenReport report = OpenProject(after, path, progress);
    EXPECT_TRUE(report.Object.Read) << report.Object.Read.Message;
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();

    EXPECT_EQ(after.Work.ObjectPath, before.Work.ObjectPath);
    EXPECT_EQ(Rotation(after.Settings), Rotation(before.Settings));
    EXPECT_EQ(after.Sources.SourcePlacements, before.Sources.SourcePlacements);
    EXPECT_EQ(after.Sources.SourceTurns, before.Sources.SourceTurns);
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        // The widths are compared first, so that a picture that was not loaded ends the test here
        // with its direction.
        ASSERT_EQ(after.Sources.SourcePictures[i]->Width, before.Sources.SourcePictures[i]->Width) << d;
        EXPECT_TRUE(after.Sources.SourcePictures[i]->Pixels == before.Sources.SourcePictures[i]->Pixels) << d;
    }
    EXPECT_EQ(after.Work.BakeOrder, before.Work.BakeOrder);
    // The order in which the job opened its photos, kept apart from the bake order.
    EXPECT_EQ(after.State.SourceOrder, (std::vector<int>{1, 5, 3}));
    EXPECT_EQ(BakeAllLayers(after), BakeAllLayers(before));
    // The direction the user had selected stays selected.
    EXPECT_EQ(after.Settings.SoDir, 4);
    EXPECT_FALSE(after.State.ShadowMode);
    ExpectSameTextures(before, after);
    EXPECT_EQ(SessionProject(after), SessionProject(before));
    EXPECT_FALSE(ProjectChanged(after));

    // A change makes the project unsaved; putting it back makes it saved again.
    const TSourcePlacement kept = after.Sources.SourcePlacements[1];
    SelectSource(after, 1);
    SetCurrentPlacement(after, {0, 0, 1, 1, 0});
    EXPECT_TRUE(ProjectChanged(after));
    SetCurrentPlacement(after, kept);
    EXPECT_FALSE(ProjectChanged(after));
}

TEST(ProjectSession, UndoPutsTheBakeOrderTheObjectPathAndTheTurnBack)
{
    TJob job;
    TSession& session = job.Session;
    // The state that five undo steps have to reach again, down to the last value.
    const TProject saved = SessionProject(session);
    TUndoHistory history;
    NullProgress progress;

    SelectSource(session, 1);
    // A snapshot is taken before its edit and pushed after it. Each capture covers just what the
    // edit touches: one source, one layer, the texture set or the whole object.
    TUndoSnapshot before = CaptureSource(session, 1);
    SourceFlip(session, 0);
    history.Push("Flip", std::move(before));
    // The variable was moved from by the push above; it is given a new snapshot before it is used
    // again.
    before = CaptureLayer(session, 1);
    TextureBake(session, progress);
    history.Push("Bake", std::move(before));
    before = CaptureTextureSet(session);
    TextureSize(session, 1024);
    history.Push("Size", std::move(before));
    before = CaptureObject(session);
    (void)MakeObjectLayout(session);
    history.Push("Make Texture Layout", std::move(before));
    EXPECT_EQ(SessionProject(session).Layout, TLayoutMode::Auto);
    before = CaptureObject(session);
    (void)OpenObjectFile(session, WritePartsObj(MakeTempDir("project-other")), progress);
    history.Push("Open", std::move(before));
    // Another object drops the bakes, the path and the made layout, so the undo below has all
    // three to bring back.
    EXPECT_TRUE(session.Work.BakeOrder.empty());
    EXPECT_NE(SessionProject(session).ObjectFile, saved.ObjectFile);
    EXPECT_EQ(SessionProject(session).Layout, TLayoutMode::File);

    // The first undo takes back only the opening of the other object. The layout made before it
    // must return as Auto, not as the File layout of the job.
    ASSERT_TRUE(history.Undo(session));
    EXPECT_EQ(SessionProject(session).Layout, TLayoutMode::Auto);
    // Four steps remain, undone in reverse: the layout, the size, the bake and the flip.
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(history.Undo(session));
    const TProject undone = SessionProject(session);
    // These fields are checked one by one ahead of the whole project, so a failure tells which of
    // them did not come back.
    EXPECT_EQ(undone.ObjectFile, saved.ObjectFile);
    EXPECT_EQ(undone.BakeOrder, saved.BakeOrder);
    EXPECT_EQ(undone.Sources[1].Turn, saved.Sources[1].Turn);
    EXPECT_EQ(undone, saved);
}

// After Make Texture Layout the project records the layout made, and opens with it again
// (whatever Object/Layout says then), so the bakes on it come back bit for bit; on a file and on
// the default sphere.
class ProjectSessionLayout : public ::testing::TestWithParam<bool> {};

TEST_P(ProjectSessionLayout, AProjectOnAMadeLayoutBakesBitForBit)
{
    // True keeps the default sphere, which has no file; false loads the three-part object from
    // one.
    const bool sphere = GetParam();
    const std::string dir = MakeTempDir("project-layout");
    TSession before;
    StartOnSphere(before);
    NullProgress progress;
    if (!sphere) {
        const TLoadReport report = OpenObjectFile(before, WritePartsObj(dir), progress);
        ASSERT_TRUE(report.Read) << report.Read.Message;
    }
    SetRotations(before, {10.0, -25.0, 0.0});
    // Each direction is baked just once, so this list is also the BakeOrder expected after
    // opening. The layout is made before the bakes because they are stored on it.
    const std::vector<int> bakedOrder = {4, 1};
    (void)MakeObjectLayout(before);
    for (const int d : bakedOrder) {
        const TSourcePlacement placement{-1.03, -0.98, 2.07, 1.96, 0};
        const std::string file = dir + "/d" + std::to_string(d) + ".png";
        SaveBytes(file,
                  EncodePngFixture(RenderDirection(before.Work.CurrentObject, d, 120, placement, {1, 1, 1}, 0xFF30A0E0),
                                   false));
        SelectSource(before, d);
        OpenSourceFile(before, file);
        SetCurrentPlacement(before, placement);
        TextureBake(before, progress);
    }
    const std::string path = dir + "/job.texora";
    SaveProject(before, path);
    // The key is written for a made layout only; a project on the file's own layout has none.
    EXPECT_NE(Content(path).find("\"layout\": \"auto\""), std::string::npos) << Content(path);

    TSession after;
    StartOnSphere(after);
    // The user's setting is made the opposite of what the project records, so a match below cannot
    // come from the setting.
    after.Settings.Layout = int(TLayoutMode::File);
    const TProjectOpenReport report = OpenProject(after, path, progress);
    EXPECT_EQ(report.Object.DefaultSphere, sphere);
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();
    EXPECT_EQ(after.Work.ObjectLayout, TLayoutMode::Auto);
    // The project's layout applies to the object it opens and does not overwrite the user's own
    // setting.
    EXPECT_EQ(after.Settings.Layout, int(TLayoutMode::File));
    EXPECT_EQ(after.Work.BakeOrder, bakedOrder);
    ExpectSameTextures(before, after);
    EXPECT_EQ(SessionProject(after), SessionProject(before));
    EXPECT_FALSE(ProjectChanged(after));
}

// The lambda ends the test names in Sphere or Parts instead of an index.
INSTANTIATE_TEST_SUITE_P(Objects, ProjectSessionLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Sphere" : "Parts"; });

// What a project names that is not there, or what is wrong with it.
struct TOpenCase {
    const char* Name;
    std::string From;
    std::string To;
    const char* Message; // empty: opens, with this problem reported instead
    // Looked at only when Message is empty, as a part of the single problem reported.
    const char* Problem;
};

std::ostream& operator<<(std::ostream& out, const TOpenCase& c) { return out << c.Name; }

class ProjectSessionOpen : public ::testing::TestWithParam<TOpenCase> {};

// Saves a good job, changes one place in the file and opens it in a new session. A bad file must
// throw and leave that session as it was; a photo that is not there must cost only its own
// direction.
TEST_P(ProjectSessionOpen, RefusesOrReportsWithoutHalfOpening)
{
    const TOpenCase& c = GetParam();
    TJob job;
    const std::string path = job.Dir + "/job.texora";
    SaveProject(job.Session, path);
    std::string text = Content(path);
    const std::size_t at = text.find(c.From);
    ASSERT_NE(at, std::string::npos) << c.From;
    text.replace(at, c.From.size(), c.To);
    // The temporary stream closes at the end of the statement, so the changed text is on disk
    // before the project is opened.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    TSession session;
    StartOnSphere(session);
    // Taken before opening, to show afterwards that a refused project changed nothing.
    const TProject untouched = SessionProject(session);
    const std::string objectName = session.Work.ObjectFileName;
    NullProgress progress;
    // True when Message has at least one character, which marks a case that must be refused.
    if (*c.Message) {
        try {
            (void)OpenProject(session, path, progress);
            FAIL() << "opened";
        } catch (const TFileError& error) {
            // Position 0 means that the message starts with the path of the project.
            EXPECT_EQ(std::string(error.what()).find(path + ": "), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
        }
        EXPECT_EQ(SessionProject(session), untouched);
        EXPECT_EQ(session.Work.ObjectFileName, objectName);
        EXPECT_EQ(session.Work.ProjectFileName, "");
        return;
    }
    const TProjectOpenReport report = OpenProject(session, path, progress);
    // Has to stop on failure, because the next line reads the first entry.
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_NE(report.Problems[0].find(c.Problem), std::string::npos) << report.Problems[0];
    // Direction 5 is left empty and not baked; the rest is opened and baked.
    EXPECT_TRUE(session.Sources.SourcePictures[5]->Empty());
    EXPECT_FALSE(session.Sources.SourcePictures[1]->Empty());
    EXPECT_FALSE(session.Sources.SourcePictures[3]->Empty());
    // The job's order 5, 3, 1, shadow with 5 taken out; the others keep their sequence.
    EXPECT_EQ(session.Work.BakeOrder, (std::vector<int>{3, 1, kShadowLayer}));
    EXPECT_EQ(session.Work.ObjectPath, job.Session.Work.ObjectPath);
    EXPECT_TRUE(session.Textures[0]->LayerAllocated(1));
    EXPECT_FALSE(session.Textures[0]->LayerAllocated(5));
}

// The search texts come from the job: d5.png is its photo for direction 5. It never sets the blend
// sharpness, so 2.0 is the session's own starting value, and another one there would stop
// AbsurdNumber at the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectSessionOpen,
    ::testing::Values(TOpenCase{"MissingSource", "\"d5.png\"", "\"gone.png\"", "", "gone.png: cannot open the file"},
                      TOpenCase{"NewerVersion", "\"version\": 1", "\"version\": 7", "version 7, newer", ""},
                      TOpenCase{"HostilePath", "\"d5.png\"", "\"d5.png\\u0000/../../etc/passwd\"",
                                "sources[5].file: the file name \"d5.png?/../../etc/passwd\" holds a control", ""},
                      TOpenCase{"AbsurdNumber", "\"blend-sharpness\": 2.0", "\"blend-sharpness\": 1e300",
                                "bake.blend-sharpness: 1e+300 is outside 1 to 16", ""}));

// The file reader accepts 0.25 as a distance; it is the loaded object that does not allow it. The
// project therefore opens with a problem reported instead of being refused.
TEST(ProjectSession, ADistanceTheObjectNoLongerAllowsIsReportedAndSetToZero)
{
    TJob job;
    const std::string path = job.Dir + "/job.texora";
    SaveProject(job.Session, path);
    std::string text = Content(path);
    const std::size_t at = text.find("\"distance\": 7.25");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of the text searched for, so the key and its old value are replaced as one.
    text.replace(at, 16, "\"distance\": 0.25");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    TSession session;
    StartOnSphere(session);
    NullProgress progress;
    const TProjectOpenReport report = OpenProject(session, path, progress);
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_NE(report.Problems[0].find("direction 5"), std::string::npos) << report.Problems[0];
    EXPECT_EQ(session.Sources.SourcePlacements[5].Distance, 0.0);
}

} // namespace
