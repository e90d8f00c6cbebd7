// Undo and redo of the commands' data steps, without the window: every kind of step puts back
// exactly what its command changed, and the history keeps to its memory cap.

#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "session/undo_history.h"
#include "test_support.h"

namespace {

// Two triangles under two materials. They share corners 1/1 and 2/2 and differ in the third, 3/3
// against 4/3, so position and texture indices do not run in step.
const char* const kTwoPartObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                                "vt 0 0\nvt 1 0\nvt 0 1\n"
                                "usemtl a\nf 1/1 2/2 3/3\n"
                                "usemtl b\nf 1/1 2/2 4/3\n";

// Brings a new session to the state the tests count on: Textures[0] exists, RotateX is 0 and
// SessionHasWork says there is nothing to lose. A change here shifts the starting values that
// later tests compare with.
void StartOnSphere(TSession& session)
{
    ClampSettings(session.Settings);
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceLoadedObject(session);
}

// A ramp, so that a flip or a bake of the wrong pixels shows.
std::string WriteRampPng(const std::string& dir, const char* name)
{
    // At this size the largest red is 39 * 6 = 234 and the largest green 23 * 10 = 230. Both fit a
    // byte; a much larger picture would carry into the channel above.
    TPicture32 picture(40, 24);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            picture.At(x, y) = 0xFF000000u | TPixel32(x * 6) << 16 | TPixel32(y * 10) << 8 | 0x20;
    const std::string path = dir + "/" + name;
    SaveBytes(path, EncodePngFixture(picture, false));
    return path;
}

// Equal means the same parts in the same order, with the same names and the same face bytes. The
// face counts are compared first, since memcmp reads the length of x from both sides.
bool SameObject(const TOBJStates& a, const TOBJStates& b)
{
    if (a.Count != b.Count || a.Parts.size() != b.Parts.size())
        return false;
    for (std::size_t p = 0; p < a.Parts.size(); ++p) {
        const TOBJState &x = a.Parts[p], &y = b.Parts[p];
        if (x.Name != y.Name || x.Faces.size() != y.Faces.size() ||
            std::memcmp(x.Faces.data(), y.Faces.data(), x.Faces.size() * sizeof(TObjFace)) != 0)
            return false;
    }
    return true;
}

// Everything a command can change, copied, to compare bit for bit.
struct TSessionCopy {
    TSources Sources;
    std::vector<TTxClass> Textures;
    TOBJStates Loaded;
    TOBJStates Current;
    TObjectKind Kind = TObjectKind::Mesh;
    TRotation Rotation;
    int TxWidth = 0;
    TUndoSnapshot::TBlendSwitches Switches;
    // The object, texture and source file names joined by bars, then the name of each source, so
    // one string comparison covers them and a failure can print them.
    std::string Names;
    // What Bake All and a project follow: the order the pictures were given, the layers baked
    // and whether the shadow layer holds a bake.
    std::vector<int> SourceOrder;
    std::vector<int> BakeOrder;
    bool ShadowBaked = false;

    // The member Rotation hides the function of that name, hence the :: in front of the call.
    explicit TSessionCopy(const TSession& s)
        : Sources(s.Sources), Loaded(s.Work.LoadedObject), Current(s.Work.CurrentObject), Kind(s.State.ObjectKind),
          Rotation(::Rotation(s.Settings)), TxWidth(s.Settings.TxWidth),
          Names(s.Work.ObjectFileName + "|" + s.Work.TextureFileName + "|" + s.Work.SourceFileName),
          SourceOrder(s.State.SourceOrder), BakeOrder(s.Work.BakeOrder), ShadowBaked(s.State.ShadowBaked)
    {
        Switches.Blend = s.Settings.Blend;
        // On and kBlendSwitches run in parallel: entry i is read through the i-th member pointer,
        // so the two must stay the same length and order.
        for (std::size_t i = 0; i < Switches.On.size(); ++i)
            Switches.On[i] = s.Settings.*kBlendSwitches[i];
        for (const std::string& file : s.Work.SourceNames)
            Names += "|" + file;
        // Copies the texture itself, not the pointer to it; otherwise the copy would follow later
        // changes and Same would compare a texture with itself.
        for (const auto& texture : s.Textures)
            Textures.push_back(*texture);
    }
};

::testing::AssertionResult Same(const TSessionCopy& expected, const TSession& s)
{
    // The session goes through the same copying as the expected state, so both sides are gathered
    // alike. The first difference ends the check and names itself; later ones go unreported.
    const TSessionCopy now(s);
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        if (!(now.Sources.SourcePlacements[i] == expected.Sources.SourcePlacements[i]))
            return ::testing::AssertionFailure() << "placement " << d;
        // Pixels of equal number and equal width give an equal height, so height needs no check of
        // its own.
        if (now.Sources.SourcePictures[i]->Pixels != expected.Sources.SourcePictures[i]->Pixels ||
            now.Sources.SourcePictures[i]->Width != expected.Sources.SourcePictures[i]->Width ||
            now.Sources.SourceThumbnails[i]->Pixels != expected.Sources.SourceThumbnails[i]->Pixels)
            return ::testing::AssertionFailure() << "source " << d;
        const TCameraData &a = now.Sources.SourceCameras[i], &b = expected.Sources.SourceCameras[i];
        if (a.Orientation != b.Orientation || a.FocalLength != b.FocalLength || a.FocalLength35 != b.FocalLength35)
            return ::testing::AssertionFailure() << "camera data of source " << d;
        if (now.Sources.DistanceFromPhoto[i] != expected.Sources.DistanceFromPhoto[i])
            return ::testing::AssertionFailure() << "From the Photo of source " << d;
        if (!(now.Sources.SourceTurns[i] == expected.Sources.SourceTurns[i]))
            return ::testing::AssertionFailure() << "turn of source " << d;
    }
    // The count must match before the loop below uses one index for both lists.
    if (now.Textures.size() != expected.Textures.size())
        return ::testing::AssertionFailure() << "texture count " << now.Textures.size();
    for (std::size_t p = 0; p < now.Textures.size(); ++p) {
        if (now.Textures[p].Width() != expected.Textures[p].Width())
            return ::testing::AssertionFailure() << "texture width of part " << p;
        // Weight is compared as well as the pixels: a layer can look the same and still blend
        // differently afterwards.
        for (int l = 0; l < kLayerCount; ++l) {
            const TTextureLayer &a = now.Textures[p].Layer(l), &b = expected.Textures[p].Layer(l);
            if (a.Visible != b.Visible || a.Image.Pixels != b.Image.Pixels || a.Weight != b.Weight)
                return ::testing::AssertionFailure() << "layer " << l << " of part " << p;
        }
    }
    if (!SameObject(now.Loaded, expected.Loaded) || !SameObject(now.Current, expected.Current) ||
        now.Kind != expected.Kind)
        return ::testing::AssertionFailure() << "object";
    // Angles are compared without a tolerance, so an undo that worked the old value out again and
    // rounded it would fail.
    if (now.Rotation.X != expected.Rotation.X || now.Rotation.Y != expected.Rotation.Y ||
        now.Rotation.Z != expected.Rotation.Z || now.TxWidth != expected.TxWidth ||
        now.Switches.Blend != expected.Switches.Blend || now.Switches.On != expected.Switches.On)
        return ::testing::AssertionFailure() << "settings";
    if (now.Names != expected.Names)
        return ::testing::AssertionFailure() << "names " << now.Names << " instead of " << expected.Names;
    if (now.SourceOrder != expected.SourceOrder)
        return ::testing::AssertionFailure() << "the order the pictures were given";
    if (now.BakeOrder != expected.BakeOrder)
        return ::testing::AssertionFailure() << "the bake order";
    if (now.ShadowBaked != expected.ShadowBaked)
        return ::testing::AssertionFailure() << "whether the shadow was baked";
    return ::testing::AssertionSuccess();
}

// One command to undo. Capture runs before Command and has to hold whatever Command changes among
// the things TSessionCopy compares; what it misses stays changed after the undo and fails the test
// under Name.
struct StepCase {
    const char* Name;
    std::function<TUndoSnapshot(const TSession&)> Capture;
    std::function<void(TSession&, const std::string& dir)> Command;
    bool Recomposes = false; // the composite changes with the step, so undo must ask for it anew
};

// A session with something on every kind of state: sources given in directions 3 and 4 (in that
// order), a baked layer 4, a shadow bake, a moved placement, a turned object.
class UndoStepTest : public testing::TestWithParam<StepCase> {
protected:
    void SetUp() override
    {
        dir_ = MakeTempDir("undo-step");
        StartOnSphere(session_);
        OpenSourceFile(session_, WriteRampPng(dir_, "ramp.png"));
        // Direction 3 gets its picture by assignment, not through OpenSourceFile, so the order in
        // the next statement is set by hand.
        session_.Sources.SourcePictures[3] = session_.Sources.SourcePictures[4];
        // Direction 3 stands first, so opening it again has an order to disturb.
        session_.State.SourceOrder = {3, 4};
        NullProgress progress;
        TextureBake(session_, progress);
        EnterShadowMode(session_);
        TextureBakeShadow(session_, progress);
        // Leaves shadow mode for direction 4, which many cases reach through Settings.SoDir.
        SelectSource(session_, 4);
        // Without a shadow bake to start from, the case that replaces the shadow layer could not
        // show the flag coming back.
        ASSERT_TRUE(session_.State.ShadowBaked);
        // Changed after the bakes, and away from the starting values, so that an undo which merely
        // resets a placement or an angle does not pass for one that restores it.
        session_.Sources.SourcePlacements[2] = {-0.5, -0.75, 1.5, 1.25};
        SetRotation(session_, 1, 30.0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
    TSession session_;
};

TEST_P(UndoStepTest, UndoPutsBackTheStateBeforeAndRedoTheStateAfter)
{
    const StepCase& c = GetParam();
    const TSessionCopy before(session_);
    TUndoHistory history;
    // The order matters: capture, then command, then Push. A snapshot taken after the command
    // would hold the new state, and the undo would change nothing.
    TUndoSnapshot snapshot = c.Capture(session_);
    c.Command(session_, dir_);
    const TSessionCopy after(session_);
    // A command without effect would let the checks below pass whatever Undo did.
    ASSERT_FALSE(Same(before, session_)) << "the command changed nothing";
    history.Push(c.Name, std::move(snapshot));

    // Cleared by hand, because the command may have raised these flags; a true seen below then
    // comes from Undo.
    session_.Work.ViewDirty = session_.Work.TextureDirty = false;
    ASSERT_TRUE(history.Undo(session_));
    EXPECT_TRUE(Same(before, session_));
    EXPECT_TRUE(session_.Work.ViewDirty);
    // A one-way check: steps not marked Recomposes may raise TextureDirty or leave it.
    if (c.Recomposes) {
        EXPECT_TRUE(session_.Work.TextureDirty);
    }
    EXPECT_FALSE(history.CanUndo());
    ASSERT_TRUE(history.Redo(session_));
    EXPECT_TRUE(Same(after, session_));
    // And once more both ways: the record swapped twice is still whole.
    ASSERT_TRUE(history.Undo(session_));
    EXPECT_TRUE(Same(before, session_));
    ASSERT_TRUE(history.Redo(session_));
    EXPECT_TRUE(Same(after, session_));
}

INSTANTIATE_TEST_SUITE_P(
    UndoHistory, UndoStepTest,
    testing::Values(
        StepCase{"Nudge", [](const TSession& s) { return CapturePlacement(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) { NudgePlacement(s.Sources, s.Settings.SoDir, true, 0.01, 0); }},
        StepCase{"TypedPlacement", [](const TSession& s) { return CapturePlacement(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) {
                     SetCurrentPlacement(s, {0.125, 0.25, 0.5, 1.0});
                 }},
        StepCase{"CameraDistance", [](const TSession& s) { return CapturePlacement(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) { SetSourceDistance(s, s.Settings.SoDir, 2.5); }},
        StepCase{"DistanceFromPhotoSwitch", [](const TSession& s) { return CapturePlacement(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) { SetSourceDistanceFromPhoto(s, s.Settings.SoDir, true); }},
        StepCase{"SourceOpen", [](const TSession& s) { return CaptureSource(s, 1); },
                 [](TSession& s, const std::string& dir) {
                     // OpenSourceFile fills the direction in SoDir, so it is turned to 1, the
                     // source that was captured, and back to 4.
                     s.Settings.SoDir = 1;
                     OpenSourceFile(s, WriteRampPng(dir, "other.png"));
                     s.Settings.SoDir = 4;
                 }},
        StepCase{"PhotoOpen", [](const TSession& s) { return CaptureSource(s, 1); },
                 [](TSession& s, const std::string& dir) {
                     ExifFixture exif;
                     // Tag 0x0112 is the EXIF orientation, and 6 means the photo is stored turned
                     // by a quarter; 0xA405 is the focal length in 35 mm terms. The undo then has
                     // camera data to put back besides pixels.
                     exif.Ifd0 = {{0x0112, 3, {6}}};
                     exif.ExifIfd = {{0xA405, 3, {26}}};
                     SaveBytes(dir + "/photo.jpg",
                               WithApp1(EncodeJpegFixture(PatternPicture(8, 6)), EncodeExifFixture(exif)));
                     s.Settings.SoDir = 1;
                     OpenSourceFile(s, dir + "/photo.jpg");
                     s.Settings.SoDir = 4;
                 }},
        StepCase{"PhotoOpenFollowingTheLens", [](const TSession& s) { return CaptureSource(s, 1); },
                 [](TSession& s, const std::string& dir) {
                     // As the window opens a new source: its distance from the photo, switched on.
                     ExifFixture exif;
                     exif.ExifIfd = {{0xA405, 3, {26}}};
                     SaveBytes(dir + "/photo.jpg",
                               WithApp1(EncodeJpegFixture(PatternPicture(8, 6)), EncodeExifFixture(exif)));
                     s.Settings.SoDir = 1;
                     OpenSourceFile(s, dir + "/photo.jpg");
                     SetSourceDistanceFromPhoto(s, 1, true);
                     // Shows that the focal length led to a distance; without one the switch would
                     // have less to undo.
                     EXPECT_GT(s.Sources.SourcePlacements[1].Distance, 0);
                     s.Settings.SoDir = 4;
                 }},
        StepCase{"EveryPlacement", [](const TSession& s) { return CaptureAllPlacements(s); },
                 [](TSession& s, const std::string&) {
                     // As Align All leaves them: any of the six may have moved.
                     s.Sources.SourcePlacements[0] = {-0.9, -1.1, 2.05, 2.05};
                     // Placement 2 was set to {-0.5, -0.75, 1.5, 1.25} by SetUp; here its XSize
                     // alone goes to 1.75, a change smaller than a whole placement.
                     s.Sources.SourcePlacements[2].XSize = 1.75;
                     s.Sources.SourcePlacements[5] = {0, 0, 1, 1};
                 }},
        StepCase{"SourceFlip", [](const TSession& s) { return CaptureSource(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) { SourceFlip(s, 0); }},
        StepCase{"SourceResetAll", [](const TSession& s) { return CaptureAllSources(s); },
                 [](TSession& s, const std::string&) { SourceResetAll(s); }},
        StepCase{"SourceReset", [](const TSession& s) { return CaptureSource(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) { SourceReset(s); }},
        StepCase{"SourceOpenAgainMovesItLast", [](const TSession& s) { return CaptureSource(s, 3); },
                 [](TSession& s, const std::string& dir) {
                     // SetUp left the order as {3, 4}. Whatever opening direction 3 again does to
                     // it, the snapshot of that one source has to bring the order back too.
                     s.Settings.SoDir = 3;
                     OpenSourceFile(s, WriteRampPng(dir, "again.png"));
                     s.Settings.SoDir = 4;
                 }},
        StepCase{"ShadowLayerOpen", [](const TSession& s) { return CaptureLayerOfPart(s, 0, kShadowLayer); },
                 [](TSession& s, const std::string& dir) {
                     // A file's pixels in the shadow layer are no bake that Bake All repeats.
                     TextureOpen(s, WriteRampPng(dir, "shadow.png"), 0, kShadowLayer);
                     // The flag was true after SetUp and falls within the command, so a snapshot
                     // of one layer must restore it along with the pixels.
                     EXPECT_FALSE(s.State.ShadowBaked);
                 }},
        StepCase{"BakeOverABakedLayer", [](const TSession& s) { return CaptureLayer(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) {
                     // Type is not among the things Same compares, so it can stay changed; the
                     // case below has to put Blend back, which is compared.
                     s.Settings.Type = 1; // X-ray paints where sunrays did not
                     NullProgress progress;
                     TextureBake(s, progress);
                 }},
        StepCase{"BakeWithAngleWeights", [](const TSession& s) { return CaptureLayer(s, s.Settings.SoDir); },
                 [](TSession& s, const std::string&) {
                     // The layer keeps a weight per texel; the switch is a step of its own.
                     const int blend = s.Settings.Blend;
                     s.Settings.Blend = 1;
                     NullProgress progress;
                     TextureBake(s, progress);
                     s.Settings.Blend = blend;
                     // An empty Weight would make this a plain bake, and the comparison of weights
                     // would prove nothing.
                     EXPECT_FALSE(s.Textures[0]->Layer(4).Weight.empty());
                 }},
        StepCase{"BakeOntoAClearLayer", [](const TSession& s) { return CaptureLayer(s, 3); },
                 [](TSession& s, const std::string&) {
                     // SetUp baked direction 4 and the shadow but not 3, so the state before is a
                     // clear layer and the undo has to clear the bake away.
                     s.Settings.SoDir = 3;
                     NullProgress progress;
                     TextureBake(s, progress);
                     s.Settings.SoDir = 4;
                 }},
        StepCase{"TextureReset", [](const TSession& s) { return CaptureAllLayers(s); },
                 [](TSession& s, const std::string&) { TextureReset(s); }},
        StepCase{"LayerVisible", [](const TSession& s) { return CaptureVisibility(s, 4); },
                 [](TSession& s, const std::string&) { SetLayerVisible(s, false); }},
        StepCase{"TextureSize", [](const TSession& s) { return CaptureTextureSet(s); },
                 [](TSession& s, const std::string&) { TextureSize(s, 1024); }},
        // Each switch is turned away from its built-in value: the blend and the matching are on.
        StepCase{"BlendDirections", [](const TSession& s) { return CaptureBlendSwitches(s); },
                 [](TSession& s, const std::string&) { TextureBlend(s, false); }, true},
        StepCase{"MatchColours", [](const TSession& s) { return CaptureBlendSwitches(s); },
                 [](TSession& s, const std::string&) { TextureMatchColours(s, false); }, true},
        StepCase{"SourceAlpha", [](const TSession& s) { return CaptureBlendSwitches(s); },
                 [](TSession& s, const std::string&) { TextureSourceAlpha(s, true); }, true},
        StepCase{"FillUnseen", [](const TSession& s) { return CaptureBlendSwitches(s); },
                 [](TSession& s, const std::string&) { TextureFillUnseen(s, true); }, true},
        StepCase{"EvenLighting", [](const TSession& s) { return CaptureBlendSwitches(s); },
                 [](TSession& s, const std::string&) { TextureEvenLighting(s, true); }, true},
        StepCase{"Rotation", [](const TSession& s) { return CaptureRotation(s); },
                 [](TSession& s, const std::string&) { SetRotation(s, 0, -45.0); }},
        StepCase{"ObjectOpen", [](const TSession& s) { return CaptureObject(s); },
                 [](TSession& s, const std::string& dir) {
                     const std::string text = kTwoPartObj;
                     SaveBytes(dir + "/two.obj", std::vector<std::uint8_t>(text.begin(), text.end()));
                     NullProgress progress;
                     // Opening an object can touch the parts, the textures and the names together,
                     // so one snapshot has to cover them all.
                     OpenObjectFile(s, dir + "/two.obj", progress);
                 }}),
    [](const testing::TestParamInfo<StepCase>& row) { return std::string(row.param.Name); });

TEST(UndoHistory, StepsKeepOnlyWhatTheyChange)
{
    TSession session;
    StartOnSphere(session);
    // A placement is a few bytes; a bake onto a clear layer keeps no pixels before, and its
    // undone form keeps the baked layer for redo.
    EXPECT_LT(SnapshotBytes(CapturePlacement(session, 4)), std::size_t(1024));
    // The size of a whole layer at four bytes a texel, the measure for the limits below.
    const std::size_t layerBytes = std::size_t(session.Settings.TxWidth) * std::size_t(session.Settings.TxWidth) * 4;
    EXPECT_LT(SnapshotBytes(CaptureLayer(session, 4)), std::size_t(1024));
    // A layer of clear texels costs nothing, visible or not, until something is painted on it.
    session.Textures[0]->SetLayerVisible(4, true);
    EXPECT_LT(SnapshotBytes(CaptureLayer(session, 4)), std::size_t(1024));
    // One painted texel is enough to make the snapshot keep the whole layer. The upper limit of
    // two layers shows that the pixels are not stored twice.
    session.Textures[0]->Layer(4).Image.Pixels[7] = 0xFF000000;
    EXPECT_GE(SnapshotBytes(CaptureLayer(session, 4)), layerBytes);
    EXPECT_LT(SnapshotBytes(CaptureLayer(session, 4)), 2 * layerBytes);
}

// A step holds the source's picture itself, not a copy, and puts back which file it came from,
// so that an open after the undo shares with the right direction.
TEST(UndoHistory, ASourceStepSharesThePictureAndKeepsItsFile)
{
    const std::string dir = MakeTempDir("undo-shared-source");
    TSession session;
    StartOnSphere(session);
    const std::string ramp = WriteRampPng(dir, "ramp.png");
    // The same size as the ramp, so the two pictures can be told apart by their pixels but not by
    // their dimensions.
    TPicture32 other(40, 24, 0xFF3060C0u);
    other.At(3, 5) = 0xFF000000u;
    const std::string otherPath = dir + "/other.png";
    SaveBytes(otherPath, EncodePngFixture(other, false));

    session.Settings.SoDir = 4;
    OpenSourceFile(session, ramp);
    // Taken while direction 4 holds the ramp; the next open replaces that picture, and the
    // snapshot still has it.
    TUndoSnapshot before = CaptureSource(session, 4);
    ASSERT_EQ(before.Sources.size(), 1u);
    EXPECT_TRUE(before.Sources[0].Picture.SharesWith(session.Sources.SourcePictures[4])) << "the step copied it";
    OpenSourceFile(session, otherPath);
    TUndoHistory history;
    history.Push("Open Source", std::move(before));
    ASSERT_TRUE(history.Undo(session));

    // Direction 4 holds the ramp again, and says so: the other file is read afresh, the ramp shared.
    session.Settings.SoDir = 2;
    // Had the undo left the other file's name on direction 4, this open would take the ramp from
    // there for the file's own picture.
    OpenSourceFile(session, otherPath);
    EXPECT_FALSE(session.Sources.SourcePictures[2].SharesWith(session.Sources.SourcePictures[4]));
    EXPECT_TRUE(session.Sources.SourcePictures[2]->Pixels == other.Pixels);
    session.Settings.SoDir = 1;
    OpenSourceFile(session, ramp);
    // The reverse check: the ramp's name is back on direction 4, so opening that file shares the
    // picture already held.
    EXPECT_TRUE(session.Sources.SourcePictures[1].SharesWith(session.Sources.SourcePictures[4]));
}

TEST(UndoHistory, DropsTheOldestStepsOverTheCap)
{
    TSession session;
    StartOnSphere(session);
    // A clear layer costs next to nothing to keep; one painted texel gives the steps a real size
    // to measure.
    session.Textures[0]->Layer(0).Image.Pixels[0] = 0xFF0000FF;
    const std::size_t stepBytes = SnapshotBytes(CaptureLayer(session, 0));
    // Room for three and a half steps, so small differences in size between them cannot tip the
    // count to two or four.
    TUndoHistory history(3 * stepBytes + stepBytes / 2);
    // Step i keeps the pixel as it was before its own paint: step 0 holds 0xFF0000FF, step 1
    // 0xFF000000, step 2 0xFF000001. Steps 0 and 1 are dropped, which leaves step 2 as the last
    // one to undo.
    for (int i = 0; i < 5; ++i) {
        TUndoSnapshot snapshot = CaptureLayer(session, 0);
        session.Textures[0]->Layer(0).Image.Pixels[0] = TPixel32(0xFF000000u + TPixel32(i));
        history.Push("paint", std::move(snapshot));
        EXPECT_LE(history.Bytes(), history.Cap());
    }
    EXPECT_EQ(history.UndoCount(), std::size_t(3));
    // The three newest steps are kept: undoing them all gives the pixel the third step painted
    // over, 0xFF000001.
    while (history.Undo(session))
        ;
    EXPECT_EQ(session.Textures[0]->Layer(0).Image.Pixels[0], 0xFF000001u);
    // Bytes is checked again with the steps on the redo side, as undoing must not push the history
    // over its cap.
    EXPECT_LE(history.Bytes(), history.Cap());

    // A step larger than the cap is still kept, alone.
    TUndoHistory tiny(16);
    // The cap of 16 bytes cannot hold the layer step that follows, so this smaller, older one has
    // to go.
    tiny.Push("a", CapturePlacement(session, 0));
    tiny.Push("b", CaptureLayer(session, 0));
    EXPECT_EQ(tiny.UndoCount(), std::size_t(1));
    EXPECT_EQ(tiny.UndoLabel(), "b");
}

TEST(UndoHistory, MergesOneKeysChangesAndForgetsRedoOnANewStep)
{
    TSession session;
    StartOnSphere(session);
    TUndoHistory history;
    // The snapshot is taken before the angle is set. The first one holds 0.0; the next two carry
    // the same key and join that step, so their 0.1 and 0.2 are not kept.
    for (double x : {0.1, 0.2, 0.3}) {
        history.Push("X Rot", CaptureRotation(session), "rotation0");
        SetRotation(session, 0, x);
    }
    EXPECT_EQ(history.UndoCount(), std::size_t(1));
    // Ends the run: the next Push has the same label and key but starts a second step, which holds
    // 0.3.
    history.BreakMerge();
    history.Push("X Rot", CaptureRotation(session), "rotation0");
    SetRotation(session, 0, 0.4);
    EXPECT_EQ(history.UndoCount(), std::size_t(2));
    history.Undo(session);
    // Exact equality is right for these doubles, since the values are stored and put back, not
    // calculated.
    EXPECT_EQ(session.Settings.RotateX, 0.3);
    history.Undo(session);
    EXPECT_EQ(session.Settings.RotateX, 0.0);
    EXPECT_EQ(history.RedoCount(), std::size_t(2));
    EXPECT_EQ(history.RedoLabel(), "X Rot");
    // A new step leaves the two undone ones nothing to be redone onto, so they are forgotten.
    history.Push("Nudge", CapturePlacement(session, 4));
    EXPECT_FALSE(history.CanRedo());
}

// One event of a run of arrow-key nudges as the window sends them.
struct NudgeEvent {
    enum TKind {
        Nudge,
        Drag,
        Undo,
        Save
    } Kind = Nudge;
    // Direction, SizeFlag and Key describe a nudge. A drag reads Direction alone, and an undo or a
    // save reads none of the three.
    int Direction = 4;
    bool SizeFlag = false;
    TArrowKey Key = TArrowKey::Right;
};

struct NudgeRunCase {
    const char* Name;
    std::vector<NudgeEvent> Events;
    std::size_t ExpectedSteps;
    std::size_t LastRunStart; // the event whose state before it one undo puts back
};

class NudgeRunTest : public ::testing::TestWithParam<NudgeRunCase> {};

// Plays the events through the history, then undoes once. The sources before each event are kept
// under its index, so the case can name the state to expect by a position in Events.
TEST_P(NudgeRunTest, ARunOfOneKeyIsOneStep)
{
    const NudgeRunCase& c = GetParam();
    TSession session;
    StartOnSphere(session);
    TUndoHistory history;
    std::vector<TSources> before;
    for (const NudgeEvent& e : c.Events) {
        before.push_back(session.Sources);
        switch (e.Kind) {
        case NudgeEvent::Nudge: {
            TUndoSnapshot snapshot = CapturePlacement(session, e.Direction);
            const TDbl2D step = ArrowKeyStep(e.Key, true);
            NudgePlacement(session.Sources, e.Direction, e.SizeFlag, step[0], step[1]);
            // The key is built from direction, size flag and arrow, so a change in one of them
            // starts a new step.
            history.Push("Nudge", std::move(snapshot), NudgeMergeKey(e.Direction, e.SizeFlag, e.Key));
            break;
        }
        case NudgeEvent::Drag: {
            TUndoSnapshot snapshot = CapturePlacement(session, e.Direction);
            session.Sources.SourcePlacements[std::size_t(e.Direction)].XOffset += 0.25;
            // Pushed without a merge key, so the drag stays a step of its own and the nudges after
            // it cannot join those before.
            history.Push("Move Source", std::move(snapshot));
            break;
        }
        case NudgeEvent::Undo:
            ASSERT_TRUE(history.Undo(session));
            break;
        case NudgeEvent::Save:
            history.MarkSaved();
            break;
        }
    }
    // Counted before the last undo, which takes one step away.
    EXPECT_EQ(history.UndoCount(), c.ExpectedSteps);
    ASSERT_TRUE(history.Undo(session));
    // at throws if LastRunStart is not an index into Events, where a plain index would read past
    // the end.
    const TSources& expected = before.at(c.LastRunStart);
    for (int d = 0; d < kSourceCount; ++d)
        EXPECT_EQ(session.Sources.SourcePlacements[std::size_t(d)], expected.SourcePlacements[std::size_t(d)]) << d;
}

const NudgeEvent kRight{NudgeEvent::Nudge, 4, false, TArrowKey::Right};
const NudgeEvent kLeft{NudgeEvent::Nudge, 4, false, TArrowKey::Left};
const NudgeEvent kSizeRight{NudgeEvent::Nudge, 4, true, TArrowKey::Right};
const NudgeEvent kRightOfDirection1{NudgeEvent::Nudge, 1, false, TArrowKey::Right};
const NudgeEvent kDrag{NudgeEvent::Drag};
const NudgeEvent kUndo{NudgeEvent::Undo};
const NudgeEvent kSave{NudgeEvent::Save};

// The two numbers are the steps left and the index of the event that starts the last one. In
// ADragBetween the nudges at 0 and 1 are one step, the drag at 2 another, the nudges at 3 and 4 a
// third: 3 steps, start 3. In AnUndoBetween the first pair is undone, so one step remains, again
// from 3.
INSTANTIATE_TEST_SUITE_P(Runs, NudgeRunTest,
                         ::testing::Values(NudgeRunCase{"FiveOfOneKey", {kRight, kRight, kRight, kRight, kRight}, 1, 0},
                                           NudgeRunCase{"AnotherKey", {kRight, kRight, kLeft, kLeft}, 2, 2},
                                           NudgeRunCase{"SizesAfterOffsets", {kRight, kRight, kSizeRight}, 2, 2},
                                           NudgeRunCase{"AnotherDirection", {kRight, kRightOfDirection1, kRight}, 3, 2},
                                           NudgeRunCase{"ADragBetween", {kRight, kRight, kDrag, kRight, kRight}, 3, 3},
                                           NudgeRunCase{"AnUndoBetween", {kRight, kRight, kUndo, kRight, kRight}, 1, 3},
                                           NudgeRunCase{"ASaveBetween", {kRight, kSave, kRight, kRight}, 2, 2}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(UndoHistory, KnowsWhenTheSavedStateIsShown)
{
    TSession session;
    StartOnSphere(session);
    TUndoHistory history;
    // A history without steps counts as saved, so a fresh session asks for no save.
    EXPECT_TRUE(history.SavedStateShown());
    history.Push("a", CapturePlacement(session, 4));
    EXPECT_FALSE(history.SavedStateShown());
    history.MarkSaved();
    EXPECT_TRUE(history.SavedStateShown());
    history.Push("b", CapturePlacement(session, 4));
    EXPECT_FALSE(history.SavedStateShown());
    // The mark belongs to a place in the history: one undo from b returns to it, a second goes
    // past it, and the redo comes back.
    history.Undo(session);
    EXPECT_TRUE(history.SavedStateShown());
    history.Undo(session);
    EXPECT_FALSE(history.SavedStateShown());
    history.Redo(session);
    EXPECT_TRUE(history.SavedStateShown());
    // A merge never swallows the saved state.
    history.Push("c", CapturePlacement(session, 4), "key");
    history.MarkSaved();
    // Key and label match the step before, yet it must not join it: the merged step would still
    // count as the saved one although something changed.
    history.Push("c", CapturePlacement(session, 4), "key");
    EXPECT_FALSE(history.SavedStateShown());
}

TEST(UndoHistory, SessionHasWorkOnlyWithSomethingToLose)
{
    const std::string dir = MakeTempDir("undo-work");
    TSession session;
    StartOnSphere(session);
    EXPECT_FALSE(SessionHasWork(session));
    // A single changed placement is work already, without a picture or a bake.
    session.Sources.SourcePlacements[3].XSize = 1.5;
    EXPECT_TRUE(SessionHasWork(session));
    SourceResetAll(session);
    EXPECT_FALSE(SessionHasWork(session));
    // A visible but clear layer holds nothing.
    SetLayerVisible(session, true);
    EXPECT_FALSE(SessionHasWork(session));
    OpenSourceFile(session, WriteRampPng(dir, "ramp.png"));
    EXPECT_TRUE(SessionHasWork(session));
    NullProgress progress;
    TextureBake(session, progress);
    // The sources go but the baked layer stays, so there is still something to lose. The reset
    // alone gave false further up, when nothing had been baked.
    SourceResetAll(session);
    EXPECT_TRUE(SessionHasWork(session));
    std::filesystem::remove_all(dir);
}

} // namespace

// The layers of packed textures (an object of many parts) are kept packed: the step is small
// and brings back every bit, also a layer that was never written.
TEST(UndoHistory, PackedTexturesAreKeptPacked)
{
    TSession session;
    StartOnSphere(session);
    OpenSourceFile(session, WriteRampPng(MakeTempDir("undo-packed"), "ramp.png"));
    NullProgress progress;
    TextureBake(session, progress);
    TTxClass& texture = *session.Textures[0];
    const int layer = session.Settings.SoDir;
    // A copy, not a reference: the texture is packed and baked over below, and the old bits are
    // needed for comparison to the end.
    const TTextureLayer before = texture.Layer(layer);
    const std::size_t layerBytes = before.Image.Pixels.size() * sizeof(TPixel32);
    texture.Pack();

    TUndoHistory history;
    TUndoSnapshot snapshot = CaptureLayer(session, layer);
    // Less than half the raw pixels shows that the snapshot took the packed form and did not
    // unpack the layer to keep it.
    EXPECT_LT(SnapshotBytes(snapshot), layerBytes / 2);
    history.Push("bake", std::move(snapshot));
    session.Settings.Type = 1;
    TextureBake(session, progress);
    texture.Pack();
    const TTextureLayer after = texture.Layer(layer);
    // Type 1 has to give another bake; with equal pixels, undo and redo could not be told apart.
    ASSERT_NE(after.Image.Pixels, before.Image.Pixels);
    texture.Pack();
    // Two rounds, because a step swaps its contents with the session: the second shows that what
    // the first put into the record is whole.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(history.Undo(session));
        // Asked before Layer is read, so the answer is about what Undo left behind.
        EXPECT_TRUE(texture.Packed());
        EXPECT_EQ(texture.Layer(layer).Image.Pixels, before.Image.Pixels);
        EXPECT_EQ(texture.Layer(layer).Weight, before.Weight);
        EXPECT_TRUE(texture.Layer(layer).Visible);
        // Packed again before the next swap, as the lines above have read the layer; the redo then
        // meets a packed texture as well.
        texture.Pack();
        ASSERT_TRUE(history.Redo(session));
        EXPECT_EQ(texture.Layer(layer).Image.Pixels, after.Image.Pixels);
        texture.Pack();
    }

    // A clear layer of a packed texture stays unwritten when it comes back.
    const int other = (layer + 1) % kSourceCount;
    // The rest of the test depends on a layer without storage; if it had some already, finding it
    // unallocated after the undo could not be expected.
    ASSERT_FALSE(texture.LayerAllocated(other));
    TUndoHistory clear;
    clear.Push("paint", CaptureLayer(session, other));
    // Writing through Layer gives the layer storage, which the undo must take away again, not just
    // clear.
    texture.Layer(other).Image.Pixels[3] = 0xFF00FF00;
    texture.Pack();
    ASSERT_TRUE(clear.Undo(session));
    EXPECT_FALSE(texture.LayerAllocated(other));
    ASSERT_TRUE(clear.Redo(session));
    // The step began with an unwritten layer and still has to bring back the one painted pixel on
    // redo.
    EXPECT_EQ(texture.Layer(other).Image.Pixels[3], 0xFF00FF00u);
}
