// The data steps of the commands, without the window: names, extensions, status texts, and
// what each command does to the object, the textures and the sources.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imageio/image_reader.h"
#include "object/object_loader.h"
#include "rendered_photos.h"
#include "session/session.h"
#include "test_support.h"

namespace {

// A session as the window has it after start-up on the default sphere.
void StartOnSphere(TSession& session)
{
    // The settings are clamped before the object is built, so a test that wants its own
    // DepthMapWidth or TxWidth clamped with the rest sets it before calling this. Afterwards the
    // session has one part with one texture and direction 4 is current. ViewDirty and TextureDirty
    // are down, which several tests rely on when they check that a command raised them or left
    // them alone.
    ClampSettings(session.Settings);
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceLoadedObject(session);
}

std::string WritePng(const std::string& dir, const char* name, int width, int height)
{
    // The picture has a single opaque colour, so tests tell such pictures apart by their size.
    const std::string path = dir + "/" + name;
    SaveBytes(path, EncodePngFixture(TPicture32(width, height, 0xFF336699), false));
    return path;
}

bool AnyPixelSet(const TTextureLayer& layer)
{
    // Looks at the pixels alone and ignores Visible, so a layer that is shown but still clear
    // counts as unpainted. So does a layer whose pixel list is empty.
    for (TPixel32 pixel : layer.Image.Pixels)
        if (pixel != kClearTexel)
            return true;
    return false;
}

struct ExtensionCase {
    const char* Path;
    const char* Extension;
    const char* Expected;
};

class ReplaceExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ReplaceExtensionTest, ReplacesOrAddsTheFileNamesExtension)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(ReplaceExtension(c.Path, c.Extension), c.Expected);
}

// Only a dot in the file name counts, so the one in /x.y/name is left alone and the extension is
// added. Of several extensions the last is replaced: a.b.c becomes a.b.psd. A name ending in a dot
// has an empty extension, which is replaced without doubling the dot.
INSTANTIATE_TEST_SUITE_P(Session, ReplaceExtensionTest,
                         testing::Values(ExtensionCase{"a.bmp", ".tga", "a.tga"}, ExtensionCase{"a", ".png", "a.png"},
                                         ExtensionCase{"a.b.c", ".psd", "a.b.psd"},
                                         ExtensionCase{"/x.y/name", ".tga", "/x.y/name.tga"},
                                         ExtensionCase{"/x.y/name.PNG", ".png", "/x.y/name.png"},
                                         ExtensionCase{"/tmp/name.", ".tga", "/tmp/name.tga"}));

struct SaveExtensionCase {
    TSaveKind Kind;
    int Entry;
    const char* Expected;
};

class SaveExtensionTest : public testing::TestWithParam<SaveExtensionCase> {};

TEST_P(SaveExtensionTest, FollowsTheDialogsFilterEntry)
{
    const SaveExtensionCase& c = GetParam();
    EXPECT_EQ(SaveExtension(c.Kind, c.Entry), c.Expected);
}

// The dialog's entries count from 1. A number outside the list falls back to the last type of that
// kind: .psd for 0 with textures, .tga for 7 with sources, .obj for 0 with exports.
INSTANTIATE_TEST_SUITE_P(
    Session, SaveExtensionTest,
    testing::Values(SaveExtensionCase{TSaveKind::Texture, 1, ".png"}, SaveExtensionCase{TSaveKind::Texture, 2, ".tga"},
                    SaveExtensionCase{TSaveKind::Texture, 3, ".psd"}, SaveExtensionCase{TSaveKind::Texture, 0, ".psd"},
                    SaveExtensionCase{TSaveKind::Source, 1, ".png"}, SaveExtensionCase{TSaveKind::Source, 2, ".tga"},
                    SaveExtensionCase{TSaveKind::Source, 7, ".tga"}, SaveExtensionCase{TSaveKind::Export, 1, ".glb"},
                    SaveExtensionCase{TSaveKind::Export, 2, ".gltf"}, SaveExtensionCase{TSaveKind::Export, 3, ".obj"},
                    SaveExtensionCase{TSaveKind::Export, 0, ".obj"}));

struct SaveTargetCase {
    TSaveKind Kind;
    const char* Typed;
    int Entry;
    const char* Expected;
};

class SaveTargetPathTest : public testing::TestWithParam<SaveTargetCase> {};

TEST_P(SaveTargetPathTest, TakesTheTypedTypeElseTheFilters)
{
    const SaveTargetCase& c = GetParam();
    EXPECT_EQ(SaveTargetPath(c.Kind, c.Typed, c.Entry), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Session, SaveTargetPathTest,
                         testing::Values(SaveTargetCase{TSaveKind::Texture, "/d/a.psd", 1, "/d/a.psd"},
                                         SaveTargetCase{TSaveKind::Texture, "/d/a.tga", 3, "/d/a.tga"},
                                         SaveTargetCase{TSaveKind::Texture, "/d/a.PNG", 2, "/d/a.PNG"},
                                         SaveTargetCase{TSaveKind::Texture, "/d/a.bmp", 2, "/d/a.tga"},
                                         SaveTargetCase{TSaveKind::Texture, "/d/a", 3, "/d/a.psd"},
                                         SaveTargetCase{TSaveKind::Texture, "/d.psd/a", 1, "/d.psd/a.png"},
                                         SaveTargetCase{TSaveKind::Texture, "/d/a.psd.jpg", 1, "/d/a.psd.png"},
                                         SaveTargetCase{TSaveKind::Source, "/d/a.tga", 1, "/d/a.tga"},
                                         SaveTargetCase{TSaveKind::Source, "/d/a.psd", 1, "/d/a.png"},
                                         SaveTargetCase{TSaveKind::Source, "/d/a.psd", 2, "/d/a.tga"},
                                         SaveTargetCase{TSaveKind::Export, "/d/a.GLTF", 1, "/d/a.GLTF"},
                                         SaveTargetCase{TSaveKind::Export, "/d/a.obj", 2, "/d/a.obj"},
                                         SaveTargetCase{TSaveKind::Export, "/d/a.png", 1, "/d/a.glb"},
                                         SaveTargetCase{TSaveKind::Export, "/d/a", 3, "/d/a.obj"}));

TEST(Session, StatusTexts)
{
    // No object or texture is built here: the texts come from the names and settings alone, and
    // without a source name the label stands on its own.
    TSession session;
    session.Settings.TxWidth = 1024;
    session.Work.ObjectFileName = "head.tga";
    session.Work.TextureFileName = "skin.psd";
    const std::array<std::string, 4> texts = StatusTexts(session);
    EXPECT_EQ(texts[0], "Sculpt: head.tga");
    EXPECT_EQ(texts[1], "Texture: skin.psd");
    EXPECT_EQ(texts[2], "Source: ");
    EXPECT_EQ(texts[3], "Size:1024x1024");
}

struct PhotoNoteCase {
    const char* Name;
    double Focal35; // the picture's camera data; 0 none
    bool FromPhoto;
    double XSize;
    bool Shadow;
    const char* Expected;
};

void PrintTo(const PhotoNoteCase& c, std::ostream* os) { *os << c.Name; }

class PhotoDistanceNoteTest : public testing::TestWithParam<PhotoNoteCase> {};

// A 4 x 3 picture is 34.616 mm wide in 35 mm terms: the distance is XSize * focal / 34.616.
TEST_P(PhotoDistanceNoteTest, SaysWhereTheCurrentSourcesDistanceCameFrom)
{
    const PhotoNoteCase& c = GetParam();
    const std::string dir = MakeTempDir("session-photo-note");
    TSession session;
    StartOnSphere(session);
    SelectSource(session, 3);
    OpenSourceFile(session, WritePng(dir, "photo.png", 4, 3));
    // The lens is put in by hand once the picture is in direction 3. XSize is set before the
    // switch is thrown, so the distance is worked out for the row's frame.
    session.Sources.SourceCameras[3].FocalLength35 = c.Focal35;
    TSourcePlacement placement = CurrentPlacement(session);
    placement.XSize = c.XSize;
    SetCurrentPlacement(session, placement);
    SetSourceDistanceFromPhoto(session, 3, c.FromPhoto);
    if (c.Shadow)
        EnterShadowMode(session);
    EXPECT_EQ(PhotoDistanceNote(session), c.Expected);
    // Following the photo and speaking about it are separate things: in ShadowMode the note is
    // empty although the distance still follows the lens. A distance out of range is still
    // followed too, with the warning added to the note.
    EXPECT_EQ(DistanceFollowsPhoto(session, 3), c.FromPhoto && c.Focal35 > 0);
    // Only the current source speaks.
    SelectSource(session, 0);
    // Selecting a direction also ends ShadowMode, so the note is empty here because direction 0
    // has no photo.
    EXPECT_EQ(PhotoDistanceNote(session), "");
}

// For "Lens", 2 * 28 / 34.616 is 1.62. The distance uses the unrounded lens while the text rounds
// it: 4 * 26.44 / 34.616 gives 3.06, where the printed 26.4 would give 3.05. "TooNear" comes to
// 0.81, below the limit of 1.05, and "TooFar" to about 1155.5, above 1000.
INSTANTIATE_TEST_SUITE_P(
    Session, PhotoDistanceNoteTest,
    testing::Values(PhotoNoteCase{"Lens", 28, true, 2, false, "distance 1.62 from the photo's 28 mm lens"},
                    PhotoNoteCase{"UnroundedLens", 26.44, true, 4, false,
                                  "distance 3.06 from the photo's 26.4 mm lens"},
                    PhotoNoteCase{"TooNear", 14, true, 2, false,
                                  "distance 0.81 from the photo's 14 mm lens, too near (at least 1.05)"},
                    PhotoNoteCase{"TooFar", 4000, true, 10, false,
                                  "distance 1155.54 from the photo's 4000 mm lens, too far (at most 1000)"},
                    PhotoNoteCase{"SwitchedOff", 28, false, 2, false, ""},
                    PhotoNoteCase{"NoLens", 0, true, 2, false, ""}, PhotoNoteCase{"ShadowMode", 28, true, 2, true, ""}),
    [](const testing::TestParamInfo<PhotoNoteCase>& row) { return std::string(row.param.Name); });

TEST(Session, StatusNamesTheCurrentDirectionsSource)
{
    const std::string dir = MakeTempDir("session-status-source");
    TSession session;
    StartOnSphere(session);
    SelectSource(session, 1);
    OpenSourceFile(session, WritePng(dir, "one.png", 8, 8));
    SelectSource(session, 4);
    OpenSourceFile(session, WritePng(dir, "four.png", 8, 8));
    // In turn: the direction made current and the panel's text then.
    const std::pair<int, const char*> steps[] = {
        {1, "Source: one.png"}, {0, "Source: "}, {4, "Source: four.png"}, {1, "Source: one.png"}};
    // Direction 1 comes round again after 4, which shows that names are kept for each direction
    // and not just for the picture opened last.
    for (const auto& [direction, text] : steps) {
        SelectSource(session, direction);
        EXPECT_EQ(StatusTexts(session)[2], text) << direction;
    }
    // Direction 1 is current after the loop, so it is the one reset; direction 4 must keep its
    // picture and name.
    SourceReset(session);
    EXPECT_EQ(StatusTexts(session)[2], "Source: ");
    SelectSource(session, 4);
    EXPECT_EQ(StatusTexts(session)[2], "Source: four.png");
    SelectSource(session, 1);
    EXPECT_EQ(StatusTexts(session)[2], "Source: ") << "the reset direction's picture is gone";
}

bool SameDirection(const TDirection& a, const TDirection& b)
{
    return a.HAxis == b.HAxis && a.VAxis == b.VAxis && a.DepthAxis == b.DepthAxis && a.HSign == b.HSign &&
           a.VSign == b.VSign && a.DepthSign == b.DepthSign;
}

// Sources opened one after another, and the same begun with StartSourceFile and taken by
// FinishSourceFiles: the same pictures (shared alike), names, order and error, at any threads.
struct PendingOpenCase {
    const char* Name;
    std::vector<std::pair<int, const char*>> Opens; // direction, file in the fixture folder
    const char* Error;                              // the file the error names, or ""
};

void PrintTo(const PendingOpenCase& c, std::ostream* os) { *os << c.Name; }

class PendingSourceTest : public testing::TestWithParam<std::tuple<PendingOpenCase, int>> {};

TEST_P(PendingSourceTest, TakesWhatOpeningAtOnceGives)
{
    // Both sessions get the same settings and the same starting direction. Session now opens each
    // file at once and serves as the measure for later, which starts them all and then finishes.
    const auto& [c, threads] = GetParam();
    const std::string dir = MakeTempDir("session-pending");
    WritePng(dir, "a.png", 8, 8);
    WritePng(dir, "b.png", 6, 4);
    WritePng(dir, "c.png", 5, 9);
    SaveBytes(dir + "/bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    TSession now, later;
    for (TSession* session : {&now, &later}) {
        StartOnSphere(*session);
        session->Settings.Threads = threads;
        SelectSource(*session, 5);
    }
    std::string nowError, laterError;
    // The first failing file ends this loop, so the files after it are not opened. Session later
    // has started them all the same, and must drop those behind the failure to end up equal.
    try {
        for (const auto& [direction, file] : c.Opens) {
            SelectSource(now, direction);
            OpenSourceFile(now, dir + "/" + file);
        }
    } catch (const TFileError& error) {
        nowError = error.what();
    }
    for (const auto& [direction, file] : c.Opens) {
        SelectSource(later, direction);
        // This stands outside a try block: starting an unreadable or absent file must not throw.
        // Its error waits for FinishSourceFiles.
        StartSourceFile(later, dir + "/" + file);
    }
    // Changing direction between start and finish checks that a picture goes to the direction it
    // was started for and not to the current one. Session now follows, because SourceFileName is
    // compared below and depends on the current direction.
    SelectSource(later, c.Opens.front().first);
    SelectSource(now, c.Opens.front().first);
    // Nothing is taken before FinishSourceFiles.
    for (int d = 0; d < kSourceCount; ++d) {
        // An unopened direction still has a picture object to point at; it is merely empty, so the
        // pointer can be followed without a test.
        EXPECT_TRUE(later.Sources.SourcePictures[std::size_t(d)]->Empty()) << d;
        EXPECT_EQ(later.Work.SourceNames[std::size_t(d)], "") << d;
    }
    EXPECT_TRUE(later.State.SourceOrder.empty());
    try {
        FinishSourceFiles(later);
    } catch (const TFileError& error) {
        laterError = error.what();
    }
    EXPECT_EQ(laterError, nowError);
    // An empty Error means that the row expects success, so its first character decides. The
    // failing file is looked for inside the message, because the wording around it is not fixed
    // here.
    if (*c.Error)
        EXPECT_NE(nowError.find(c.Error), std::string::npos) << nowError;
    else
        EXPECT_EQ(nowError, "");
    EXPECT_TRUE(later.PendingSources.empty());
    for (std::size_t d = 0; d < kSourceCount; ++d) {
        EXPECT_EQ(later.Sources.SourcePictures[d]->Width, now.Sources.SourcePictures[d]->Width) << d;
        EXPECT_EQ(later.Sources.SourcePictures[d]->Pixels, now.Sources.SourcePictures[d]->Pixels) << d;
        EXPECT_EQ(later.Sources.SourceThumbnails[d]->Pixels, now.Sources.SourceThumbnails[d]->Pixels) << d;
        EXPECT_EQ(later.Work.SourceNames[d], now.Work.SourceNames[d]) << d;
        // Equal pixels would hide a file that was decoded twice. Comparing the sharing of every
        // pair of directions also catches that, as well as a share that should have ended when a
        // direction got another picture.
        for (std::size_t e = 0; e < kSourceCount; ++e)
            EXPECT_EQ(later.Sources.SourcePictures[d].SharesWith(later.Sources.SourcePictures[e]),
                      now.Sources.SourcePictures[d].SharesWith(now.Sources.SourcePictures[e]))
                << d << " " << e;
    }
    EXPECT_EQ(later.State.SourceOrder, now.State.SourceOrder);
    EXPECT_EQ(later.Work.SourceFileName, now.Work.SourceFileName);
    FinishSourceFiles(later); // nothing left: no error again
}

// "OneFileTwiceIsShared" ends with b.png in direction 1 and a.png in 3, since the third open
// replaces the first. In "MissingInTheMiddle" a.png is kept and b.png dropped. In
// "UnreadableFirst" nothing is kept, not even c.png, which was started for the failing direction.
// Each row runs with one thread and with four, so the outcome may not depend on which decode ends
// first.
INSTANTIATE_TEST_SUITE_P(
    Session, PendingSourceTest,
    testing::Combine(
        testing::Values(
            PendingOpenCase{"Distinct", {{1, "a.png"}, {4, "b.png"}, {2, "c.png"}}, ""},
            PendingOpenCase{"OneFileTwiceIsShared", {{1, "a.png"}, {3, "a.png"}, {1, "b.png"}}, ""},
            PendingOpenCase{"ReplacedThenAgain", {{2, "a.png"}, {2, "b.png"}, {5, "a.png"}, {0, "b.png"}}, ""},
            PendingOpenCase{"MissingInTheMiddle", {{0, "a.png"}, {1, "missing.png"}, {2, "b.png"}}, "missing.png"},
            PendingOpenCase{"UnreadableFirst", {{3, "bad.png"}, {4, "a.png"}, {3, "c.png"}}, "bad.png"}),
        testing::Values(1, 4)),
    [](const testing::TestParamInfo<std::tuple<PendingOpenCase, int>>& row) {
        return std::string(std::get<0>(row.param).Name) + "_" + std::to_string(std::get<1>(row.param));
    });

TEST(Session, BakeTakesPendingSourcesAsOpenedOnes)
{
    const std::string dir = MakeTempDir("session-pending-bake");
    const std::string file = dir + "/photo.png";
    // Noise gives neighbouring pixels different colours, so a source that arrived shifted or
    // incomplete would change the baked layer.
    SaveBytes(file, EncodePngFixture(NoisePicture(64, 48, 5), false));
    for (const int threads : {1, 3}) {
        TSession now, later;
        for (TSession* session : {&now, &later}) {
            StartOnSphere(*session);
            session->Settings.Threads = threads;
            TextureSize(*session, 512);
            SelectSource(*session, 2);
        }
        OpenSourceFile(now, file);
        StartSourceFile(later, file);
        NullProgress progress;
        TextureBake(now, progress);
        // The bake itself has to take the pending source; there is no FinishSourceFiles call
        // before it.
        TextureBake(later, progress);
        EXPECT_TRUE(later.PendingSources.empty());
        // Two clear layers would also be equal, so this makes sure that something was painted.
        EXPECT_TRUE(AnyPixelSet(later.Textures[0]->Layer(2)));
        EXPECT_EQ(later.Textures[0]->Layer(2).Image.Pixels, now.Textures[0]->Layer(2).Image.Pixels) << threads;
        EXPECT_EQ(later.State.SourceOrder, now.State.SourceOrder);
    }
}

struct SelectCase {
    const char* Name;
    const char* Clicks; // in turn: 'S' EnterShadowMode, a digit SelectSource of that direction
    bool ExpectedShadow;
    std::int32_t ExpectedSoDir; // starts at 4
};

class SelectSourceTest : public testing::TestWithParam<SelectCase> {};

TEST_P(SelectSourceTest, ClicksInTurn)
{
    const SelectCase& c = GetParam();
    SCOPED_TRACE(c.Name);
    TSession session;
    // The string is walked one character at a time; a digit is turned into its direction by
    // subtracting '0'.
    for (const char* click = c.Clicks; *click; ++click) {
        if (*click == 'S')
            EnterShadowMode(session);
        else
            SelectSource(session, *click - '0');
    }
    EXPECT_EQ(session.State.ShadowMode, c.ExpectedShadow);
    EXPECT_EQ(session.Settings.SoDir, c.ExpectedSoDir);
    // CurrentDirection repeats what SoDir says, as a row of DirectionTable, and the two must
    // change together.
    EXPECT_TRUE(SameDirection(session.Settings.CurrentDirection, DirectionTable[std::size_t(c.ExpectedSoDir)]));
}

// Shadow mode and the direction are kept apart: entering the mode leaves SoDir alone. "S4" picks
// the direction that is already current and must still leave the mode, so the selection may not
// return early when the number is unchanged.
INSTANTIATE_TEST_SUITE_P(Session, SelectSourceTest,
                         testing::Values(SelectCase{"shadow alone leaves the direction", "S", true, 4},
                                         SelectCase{"shadow then a direction", "S2", false, 2},
                                         SelectCase{"a direction then shadow", "0S", true, 0},
                                         SelectCase{"shadow twice", "SS", true, 4},
                                         SelectCase{"two directions", "51", false, 1},
                                         SelectCase{"the direction already selected", "S4", false, 4}));

TEST(Session, SelectSourceSetsEveryDirectionsRow)
{
    for (int direction = 0; direction < 6; ++direction) {
        SCOPED_TRACE(direction);
        TSession session;
        // Start from another direction than the one under test, so the selection has something to
        // change: 0 starts from 1, the others from 0.
        session.Settings.SoDir = direction == 0 ? 1 : 0;
        session.Settings.CurrentDirection = DirectionTable[std::size_t(session.Settings.SoDir)];
        session.State.ShadowMode = true;
        SelectSource(session, direction);
        EXPECT_FALSE(session.State.ShadowMode);
        EXPECT_EQ(session.Settings.SoDir, direction);
        EXPECT_TRUE(SameDirection(session.Settings.CurrentDirection, DirectionTable[std::size_t(direction)]));
    }
}

TEST(Session, SelectSourceOfAnUnknownDirectionChangesNothing)
{
    for (const int direction : {-1, 6, 7, 100}) {
        SCOPED_TRACE(direction);
        TSession session;
        session.Settings.SoDir = 3;
        session.Settings.CurrentDirection = DirectionTable[3];
        // ShadowMode starts true here so that a selection which left the mode before checking its
        // argument would be noticed. The valid directions are 0 to 5, and the check has to come
        // before the first change.
        session.State.ShadowMode = true;
        EXPECT_THROW(SelectSource(session, direction), std::out_of_range);
        EXPECT_TRUE(session.State.ShadowMode);
        EXPECT_EQ(session.Settings.SoDir, 3);
        EXPECT_TRUE(SameDirection(session.Settings.CurrentDirection, DirectionTable[3]));
    }
}

class TextureSizeTest : public testing::TestWithParam<int> {};

TEST_P(TextureSizeTest, AlwaysReplacesTheTextures)
{
    const int width = GetParam();
    TSession session;
    StartOnSphere(session);
    // Gives the old texture a visible layer with one painted pixel, so that a texture which was
    // kept, or resized with its content, can be told from a new one. This matters most at 512,
    // where the width does not change.
    session.Textures[0]->Layer(2).Visible = true;
    session.Textures[0]->Layer(2).Image.Pixels[0] = 0xFF123456;
    TextureSize(session, width);
    EXPECT_EQ(session.Settings.TxWidth, width);
    ASSERT_EQ(session.Textures.size(), std::size_t(1));
    EXPECT_EQ(session.Textures[0]->Width(), width);
    EXPECT_TRUE(!session.Textures[0]->Layer(2).Visible && !AnyPixelSet(session.Textures[0]->Layer(2)))
        << "the baked layer is discarded";
    EXPECT_TRUE(session.Work.TextureDirty);
}

// The same size, larger, largest.
INSTANTIATE_TEST_SUITE_P(Session, TextureSizeTest, testing::Values(512, 1024, 2048));

TEST(Session, TextureResolutionKeepsTextures)
{
    TSession session;
    StartOnSphere(session);
    // The address identifies the texture object: if it is the same afterwards, the texture was not
    // rebuilt. The depth map's width is a setting for later bakes and has no say over the paint
    // already there.
    const TTxClass* texture = session.Textures[0].get();
    TextureResolution(session, 2048);
    EXPECT_EQ(session.Settings.DepthMapWidth, 2048);
    EXPECT_EQ(session.Textures[0].get(), texture);
    EXPECT_FALSE(session.Work.TextureDirty);
}

TEST(Session, RotationRebuildsCurrentObject)
{
    TSession session;
    StartOnSphere(session);
    const TTxClass* texture = session.Textures[0].get();
    SetRotation(session, 0, 90.0);
    EXPECT_EQ(session.Settings.RotateX, 90.0);
    // The first corner of the sphere is its pole (0, 0, 1); turned about X by 90 degrees it
    // lies on the y axis, and fitting keeps it at distance 1.
    const TDbl3D pole = session.Work.CurrentObject.Parts[0].Faces[0].Pos[0];
    // The sign of y is left open, since it depends on which way a positive angle turns. The
    // tolerance covers the rounding of the sine and cosine.
    EXPECT_TRUE(std::abs(std::abs(pole[1]) - 1.0) < 1e-9 && std::abs(pole[2]) < 1e-9)
        << pole[0] << " " << pole[1] << " " << pole[2];
    // The loaded object stays unturned. Every rotation can then start from it, so that turning
    // back to 0 gives the exact corner below instead of one with rounding from two turns.
    EXPECT_EQ(session.Work.LoadedObject.Parts[0].Faces[0].Pos[0], (TDbl3D{0.0, 0.0, 1.0}));
    EXPECT_TRUE(session.Work.ViewDirty && session.Work.MeshDirty);
    EXPECT_EQ(session.Textures[0].get(), texture);
    // Back to 0: the current object is the loaded one again.
    SetRotation(session, 0, 0.0);
    EXPECT_EQ(session.Work.CurrentObject.Parts[0].Faces[0].Pos[0], (TDbl3D{0.0, 0.0, 1.0}));
}

// The command line turns the object by all three angles at once; the window one spin edit at
// a time. Both must end on the same object, bit for bit.
TEST(Session, SetRotationsEqualsTheThreeSpinEdits)
{
    TSession byEdits, atOnce;
    StartOnSphere(byEdits);
    StartOnSphere(atOnce);
    // The objects in between, turned by (30, 0, 0) and (30, -45, 0), must leave no trace. If an
    // edit turned the result of the one before, rounding alone would break the comparison of bits.
    SetRotation(byEdits, 0, 30.0);
    SetRotation(byEdits, 1, -45.0);
    SetRotation(byEdits, 2, 170.0);
    SetRotations(atOnce, {30.0, -45.0, 170.0});
    EXPECT_EQ(atOnce.Settings.RotateY, -45.0);
    EXPECT_EQ(atOnce.Settings.RotateZ, 170.0);
    const std::vector<TObjFace>& a = byEdits.Work.CurrentObject.Parts[0].Faces;
    const std::vector<TObjFace>& b = atOnce.Work.CurrentObject.Parts[0].Faces;
    // Equal sizes are required before memcmp, which reads the first list's length from both.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(TObjFace)));
}

TEST(Session, OpenObjectResetsPlacementsKeepsPictures)
{
    const std::string dir = MakeTempDir("session-open");
    TSession session;
    StartOnSphere(session);
    OpenSourceFile(session, WritePng(dir, "source.png", 30, 10));
    EXPECT_EQ(session.Work.SourceFileName, "source.png");
    // A placement that differs from the default, so the reset by the new object can be seen. The
    // picture itself is 30 pixels wide and must stay in direction 4.
    session.Sources.SourcePlacements[4] = {0.5, 0.5, 1, 1};
    // Both flags are lowered by hand, so that what is seen below was raised by opening the object.
    session.Work.ViewDirty = session.Work.MeshDirty = false;
    const std::string obj = dir + "/three.obj";
    const std::string text = kThreePartObj;
    SaveBytes(obj, std::vector<std::uint8_t>(text.begin(), text.end()));
    NullProgress progress;
    const TLoadReport report = OpenObjectFile(session, obj, progress);
    EXPECT_FALSE(report.DefaultSphere);
    EXPECT_EQ(session.Work.CurrentObject.Count, 3);
    // One texture for each of the three parts, where the sphere had a single one.
    EXPECT_EQ(session.Textures.size(), std::size_t(3));
    EXPECT_EQ(session.Sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    EXPECT_EQ(session.Sources.SourcePictures[4]->Width, 30);
    EXPECT_EQ(session.Work.ObjectFileName, "three.obj");
    EXPECT_TRUE(session.Work.ViewDirty && session.Work.MeshDirty);

    // Loading without textures does all of that but the textures, which stay as they were.
    session.Sources.SourcePlacements[4] = {0.5, 0.5, 1, 1};
    session.Work.ViewDirty = session.Work.MeshDirty = false;
    // Taken after the first open, so this is a texture of the three-part object and must outlive
    // the second load.
    const TTxClass* texture = session.Textures[0].get();
    EXPECT_FALSE(LoadObjectFile(session, obj, progress).DefaultSphere);
    EXPECT_EQ(session.Work.CurrentObject.Count, 3);
    EXPECT_EQ(session.Textures[0].get(), texture);
    EXPECT_EQ(session.Sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    EXPECT_TRUE(session.Work.ViewDirty && session.Work.MeshDirty);
}

struct TextureOpenCase {
    const char* Name;
    const char* File;
    int Part;
    int Layer;
};

class TextureOpenTest : public testing::TestWithParam<TextureOpenCase> {};

TEST_P(TextureOpenTest, RefusesWhatItCannotLoad)
{
    const TextureOpenCase& c = GetParam();
    const std::string dir = MakeTempDir("session-texture-open");
    WritePng(dir, "good.png", 8, 8);
    // Four letters instead of an image: the file exists and can be opened, but no reader
    // recognises it.
    SaveBytes(dir + "/bad.png", {'n', 'o', 'p', 'e'});
    TSession session;
    StartOnSphere(session);
    session.Work.TextureFileName = "before.png";
    // The refusal must come before the first change: the file name, the dirty flag and every layer
    // are as they were.
    EXPECT_THROW(TextureOpen(session, dir + "/" + c.File, c.Part, c.Layer), TFileError);
    EXPECT_EQ(session.Work.TextureFileName, "before.png");
    EXPECT_FALSE(session.Work.TextureDirty);
    for (int i = 0; i < kLayerCount; ++i)
        EXPECT_FALSE(session.Textures[0]->Layer(i).Visible) << "layer " << i;

    // After a refusal the session still takes a good picture, even into another layer.
    TextureOpen(session, dir + "/good.png", 0, 3);
    EXPECT_TRUE(session.Textures[0]->Layer(3).Visible);
    EXPECT_EQ(session.Work.TextureFileName, "good.png");
}

// The sphere has one part, so part 1 is just past the end, and -1 is how a selection of nothing
// arrives. These rows use a readable picture, which leaves the index as the sole reason to refuse.
INSTANTIATE_TEST_SUITE_P(Session, TextureOpenTest,
                         testing::Values(TextureOpenCase{"NoSuchPart", "good.png", 1, 0},
                                         TextureOpenCase{"NoPartSelected", "good.png", -1, 0},
                                         TextureOpenCase{"NoSuchLayer", "good.png", 0, 7},
                                         TextureOpenCase{"NotAnImage", "bad.png", 0, 0},
                                         TextureOpenCase{"MissingFile", "missing.png", 0, 0}),
                         [](const testing::TestParamInfo<TextureOpenCase>& row) {
                             return std::string(row.param.Name);
                         });

TEST(Session, TextureOpenLoadsIntoOnePartAndLayer)
{
    const std::string dir = MakeTempDir("session-texture-layer");
    // A half-transparent red, written with alpha, so that a layer loaded as opaque would show in
    // the pixel values below.
    SaveBytes(dir + "/red.png", EncodePngFixture(TPicture32(10, 5, 0x80FF0000), true));
    const std::string obj = dir + "/three.obj";
    const std::string text = kThreePartObj;
    SaveBytes(obj, std::vector<std::uint8_t>(text.begin(), text.end()));
    for (const auto& [part, layer] : {std::pair{1, 6}, std::pair{0, 0}, std::pair{2, 3}}) {
        SCOPED_TRACE("part " + std::to_string(part) + ", layer " + std::to_string(layer));
        TSession session;
        ClampSettings(session.Settings);
        NullProgress progress;
        OpenObjectFile(session, obj, progress);
        TextureOpen(session, dir + "/red.png", part, layer);
        // Counts the visible layers over all parts, not just the one asked for. A picture that
        // landed in a second layer or in another part as well would make the sum 2.
        int visible = 0;
        for (const auto& texture : session.Textures)
            for (int i = 0; i < kLayerCount; ++i)
                visible += texture->Layer(i).Visible;
        EXPECT_EQ(visible, 1);
        // Stretched from 10 x 5 to the texture's size, alpha kept.
        const TPicture32& image = session.Textures[std::size_t(part)]->Layer(layer).Image;
        ASSERT_EQ(image.Width, session.Settings.TxWidth);
        // The picture has one colour, so stretching cannot change it, and the two opposite corners
        // show that it reaches across the whole texture.
        EXPECT_EQ(image.At(0, 0), 0x80FF0000u);
        EXPECT_EQ(image.At(image.Width - 1, image.Height - 1), 0x80FF0000u);
    }
}

// A layer that cannot be read says what the reader found, as opening the image as a source does.
TEST(Session, TextureOpenGivesTheReadersReason)
{
    const std::string dir = MakeTempDir("session-texture-reason");
    const std::string bad = dir + "/bad.png";
    SaveBytes(bad, {'n', 'o', 'p', 'e'});
    std::string expected;
    try {
        // If this call did not throw, expected would stay empty and the assertion below would stop
        // the test. The reason is taken from the reader and not spelled out here, so its wording
        // can change without touching this test.
        ReadImageFile(bad);
    } catch (const TFileError& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    TSession session;
    StartOnSphere(session);
    for (const std::string& file : {bad, dir + "/missing.png"}) {
        std::string message;
        try {
            TextureOpen(session, file, 0, 0);
        } catch (const TFileError& error) {
            message = error.what();
        }
        // rfind with position 0 looks at the beginning alone, so a result of 0 means that the
        // message starts with the file's path.
        EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << message;
        EXPECT_EQ(message.find("cannot be read as an image"), std::string::npos) << message;
        if (file == bad)
            EXPECT_EQ(message, expected);
        else
            EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    }
}

TEST(Session, BakesFollowTheMode)
{
    const std::string dir = MakeTempDir("session-bake");
    TSession session;
    // Set before StartOnSphere, so that the clamping there covers it.
    session.Settings.DepthMapWidth = 512;
    StartOnSphere(session);
    OpenSourceFile(session, WritePng(dir, "source.png", 16, 16));
    NullProgress progress;

    session.State.ShadowMode = true;
    session.Work.TextureFileName = "kept.png";
    TextureBake(session, progress);
    // Layer 4 is the one to watch because the session starts with direction 4 and the picture was
    // opened there.
    EXPECT_FALSE(session.Textures[0]->Layer(4).Visible) << "no bake in ShadowMode";
    EXPECT_EQ(session.Work.TextureFileName, "kept.png");
    TextureBakeShadow(session, progress);
    EXPECT_TRUE(session.Textures[0]->Layer(kShadowLayer).Visible);
    // Painting makes the texture differ from the file it was named after, so the name is cleared.
    // The refused bake above had to leave it.
    EXPECT_TRUE(session.Work.TextureFileName.empty());

    session.State.ShadowMode = false;
    // Empties the shadow layer baked above; otherwise the next check would see the old bake and
    // could not tell that a new one was refused.
    ResetTextures(session.Textures);
    TextureBakeShadow(session, progress);
    EXPECT_FALSE(session.Textures[0]->Layer(kShadowLayer).Visible) << "no shadow bake outside ShadowMode";
    // The same call that did nothing in ShadowMode now paints, so the mode alone made the
    // difference.
    TextureBake(session, progress);
    EXPECT_TRUE(session.Textures[0]->Layer(4).Visible);
    EXPECT_TRUE(AnyPixelSet(session.Textures[0]->Layer(4)));
    EXPECT_TRUE(session.Work.TextureDirty);
}

TEST(Session, FlipNeedsASourceOutsideShadowMode)
{
    const std::string dir = MakeTempDir("session-flip");
    TSession session;
    StartOnSphere(session);
    // With no picture there is nothing to turn, and the view must not be marked for a redraw
    // either.
    EXPECT_TRUE(CurrentSourceEmpty(session));
    SourceFlip(session, 0);
    EXPECT_FALSE(session.Work.ViewDirty);

    OpenSourceFile(session, WritePng(dir, "wide.png", 30, 10));
    // Lowered by hand, so that the flip is the one step that can raise it again.
    session.Work.ViewDirty = false;
    session.State.ShadowMode = true;
    SourceFlip(session, 0);
    EXPECT_EQ(session.Sources.SourcePictures[4]->Width, 30);
    EXPECT_FALSE(session.Work.ViewDirty);

    session.State.ShadowMode = false;
    SourceFlip(session, 0);
    // This flip exchanges the sides, 30 x 10 to 10 x 30. A picture that is not square is needed to
    // see it from the size.
    EXPECT_EQ(session.Sources.SourcePictures[4]->Width, 10);
    EXPECT_EQ(session.Sources.SourcePictures[4]->Height, 30);
    EXPECT_TRUE(session.Work.ViewDirty);

    SourceReset(session);
    EXPECT_TRUE(CurrentSourceEmpty(session));
    EXPECT_TRUE(session.Work.SourceFileName.empty());
}

TEST(Session, SourceSaveNamesTheFileWritten)
{
    const std::string dir = MakeTempDir("session-source-save");
    TSession session;
    StartOnSphere(session);
    const std::string path = dir + "/template.png";
    // No picture has been opened, yet a source can be saved, and the name follows the file
    // written.
    EXPECT_EQ(SourceSave(session, path), 0);
    EXPECT_EQ(session.Work.SourceFileName, "template.png");
    EXPECT_TRUE(session.State.SaveNotices.empty());
    // The first save left template.png in the folder, so the template save takes the next free
    // name instead of writing over it. It reports the name it chose by its return value, by
    // SourceFileName and by a save notice; the plain save leaves no notice.
    EXPECT_EQ(SourceSaveTemplate(session, path), dir + "/template_001.png");
    EXPECT_EQ(session.Work.SourceFileName, "template_001.png");
    EXPECT_FALSE(session.State.SaveNotices.empty());
    // A folder that does not exist: -1 with the writer's reason naming the file, and the name
    // stays.
    const std::string missing = dir + "/no/such/folder/t.png";
    std::string problem;
    // The two saves report failure differently: this one returns -1 and fills in the reason if a
    // string is given, the template save throws.
    EXPECT_EQ(SourceSave(session, missing, &problem), -1);
    EXPECT_NE(problem.find(missing), std::string::npos) << problem;
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
    EXPECT_EQ(session.Work.SourceFileName, "template_001.png");
    EXPECT_THROW(SourceSaveTemplate(session, missing), TFileError);
}

TEST(Session, OpenObjectWithoutFacesGivesTheSphereAndSaysWhy)
{
    const std::string dir = MakeTempDir("session-no-faces");
    TSession session;
    StartOnSphere(session);
    const std::string path = dir + "/cut.obj";
    // A single vertex line: the file can be read, but there is no face to show.
    SaveBytes(path, {'v', ' ', '0', ' ', '0', ' ', '0', '\n'});
    NullProgress progress;
    const TLoadReport report = OpenObjectFile(session, path, progress);
    EXPECT_TRUE(report.DefaultSphere);
    EXPECT_EQ(report.Read.Message, path + ": the file holds no faces");
    ASSERT_EQ(session.Work.CurrentObject.Parts.size(), 1u);
    // The fall-back is the usual sphere with 2048 faces, and the texture list matches its one
    // part, so the session stays usable after the failure.
    EXPECT_EQ(session.Work.CurrentObject.Parts[0].Faces.size(), 2048u);
    EXPECT_EQ(session.Textures.size(), 1u);
}

// A limit on the address space a little above what the process has mapped, for one test.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(rlim_t room)
    {
        getrlimit(RLIMIT_AS, &previous_);
        // The mapped size is read when the cap is built, so set-up work belongs before it:
        // whatever is mapped later uses up the room.
        std::ifstream status("/proc/self/status");
        std::uint64_t kilobytes = 0;
        // The label is seven characters long, so the number starts behind it. stoull skips the
        // blanks in front and stops at the unit after it.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                kilobytes = std::stoull(line.substr(7));
        rlimit cap = previous_;
        // The file counts in kilobytes and the limit in bytes. Only the soft limit is lowered; the
        // hard one stays as it was, so the destructor can raise the soft limit again without
        // special rights.
        cap.rlim_cur = rlim_t(kilobytes * 1024) + room;
        setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &previous_); }

private:
    rlimit previous_{};
};

TEST(Session, ObjectsTooLargeForMemoryAreRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no address-space limit to test against";
#endif
    const std::string dir = MakeTempDir("session-memory");
    TSession session;
    StartOnSphere(session);
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    // Every usemtl starts a new part, so 400 materials with one triangle each give 400 parts, and
    // each of them needs its own texture. The file stays small while the textures become large.
    for (int i = 0; i < 400; ++i)
        obj += "usemtl m" + std::to_string(i) + "\nf 1/1 2/2 3/3\n";
    const std::string path = dir + "/many.obj";
    SaveBytes(path, std::vector<std::uint8_t>(obj.begin(), obj.end()));
    NullProgress progress;
    {
        // 400 parts over half of each texture need 300 MiB at 512 even when each is packed.
        const AddressSpaceCap cap(rlim_t(300) << 20);
        const TLoadReport report = OpenObjectFile(session, path, progress);
        // A refused object ends like an unreadable one: the sphere with one texture, and a reason
        // that starts with the file's path.
        EXPECT_TRUE(report.DefaultSphere);
        EXPECT_EQ(report.Read.Message.rfind(path + ": 400 parts need ", 0), 0u) << report.Read.Message;
        EXPECT_EQ(session.Textures.size(), 1u);
    }
    // Without the cap it opens; a texture size too large for the memory then changes nothing.
    const TLoadReport report = OpenObjectFile(session, path, progress);
    ASSERT_FALSE(report.DefaultSphere) << report.Read.Message;
    EXPECT_EQ(session.Textures.size(), 400u);
    {
        const AddressSpaceCap cap(rlim_t(300) << 20);
        try {
            TextureSize(session, 2048);
            // Reached when the size was accepted without an exception, which has to count as a
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            // The object was opened earlier, so the message uses the short file name kept in the
            // session, where the load above names the full path.
            EXPECT_EQ(std::string(error.what()).rfind("many.obj: 400 parts need ", 0), 0u) << error.what();
        }
    }
    // Read after the cap has gone out of scope. The width in the settings and the textures must
    // still belong together: neither may change when the other cannot.
    EXPECT_EQ(session.Settings.TxWidth, 512);
    ASSERT_EQ(session.Textures.size(), 400u);
    EXPECT_EQ(session.Textures[0]->Width(), 512);
}

// --- Alignment steps -------------------------------------------------------------------------

constexpr int kPhotoWidth = 240;
constexpr int kPhotoHeight = 216;

// A session on scene with photographs from the given directions, each taken off the default
// placement as a photographer would frame it (30% wider, then moved and grown a little), on a
// lit backdrop with noise, under the mixed exposures, saved as PNG files in dir.

struct TAlignSession {
    TSession Session;
    // Both arrays are indexed by direction. Entries of directions that OpenPhotographs was not
    // given are not filled in and mean nothing.
    std::array<TSourcePlacement, kSourceCount> Truth;
    std::array<std::string, kSourceCount> Files;
};

// The object of kind as the session opens it.
TScene OpenScene(TSession& session, TSceneKind kind, const std::string& dir)
{
    // The sphere needs no file, as this already puts it in place; the other kinds are written to
    // dir and opened like a user's file.
    StartOnSphere(session);
    if (kind != TSceneKind::Sphere) {
        NullProgress progress;
        const std::string file = kind == TSceneKind::PartsObj ? WritePartsObj(dir) : WriteBumpySculptMap(dir);
        const TLoadReport report = OpenObjectFile(session, file, progress);
        EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
    }
    return {session.Work.CurrentObject, session.State.ObjectKind};
}

// A JPEG whose EXIF data gives the lens as a 35 mm equivalent focal length.
std::vector<std::uint8_t> PhotoJpeg(const TPicture32& picture, int focal35)
{
    // The single entry holds the focal length in whole millimetres, so a lens given this way
    // cannot have a fraction.
    ExifFixture exif;
    exif.ExifIfd = {{0xA405, 3, {std::uint32_t(focal35)}}};
    return WithApp1(EncodeJpegFixture(picture), EncodeExifFixture(exif));
}

// focal35 above 0: taken through that lens (the distance its field of view gives for the frame)
// and saved as a JPEG that says so; a distance given as well is where the camera stood instead,
// the EXIF data being wrong.
void OpenPhotographs(TAlignSession& run, const TScene& scene, const std::string& dir,
                     const std::vector<int>& directions, double distance = 0, int focal35 = 0)
{
    const TExposures exposures = MixedExposures();
    for (const int d : directions) {
        const auto i = std::size_t(d);
        TPhotoOptions options;
        options.Width = kPhotoWidth;
        options.Height = kPhotoHeight;
        // Square pixels, as a camera's.
        const double grow = 0.3, tallGrow = (1 + grow) * (kPhotoHeight - 1) / (kPhotoWidth - 1) - 1;
        // The shift depends on the direction: -0.025 for direction 0 and +0.025 for 5. It is not
        // zero for any whole d, so each photograph lies off the default placement.
        const double move = 0.01 * (d - 2.5);
        // The inner call widens the frame by 0.3 and its height by 1.3 * 215 / 239 - 1, about
        // 0.169. A 2 x 2 frame becomes 2.6 x 2.339, and 2.6 / 239 equals 2.339 / 215, so pixels
        // are as tall as wide. The outer call then moves it and grows both sides by the same small
        // share.
        options.Placement = MovedPlacement(MovedPlacement(DefaultPlacement(scene.Kind, d), 0, 0, grow, tallGrow), move,
                                           -0.8 * move, 0.005 * d, 0.005 * d);
        // The lens's distance depends on the frame's width, so it can be worked out only now that
        // the placement has its final size. A given distance takes precedence over the lens.
        // Without either it stays 0.
        options.Placement.Distance = focal35 > 0 && distance == 0
                                         ? PhotoDistance(options.Placement.XSize, focal35, kPhotoWidth, kPhotoHeight)
                                         : distance;
        options.Gains = exposures[i];
        options.LitBackdrop = true;
        options.Supersample = 2;
        options.Noise = 2;
        // Each direction gets its own seed, so the noise differs from one photograph to the next
        // and cannot be matched between them.
        options.Seed = unsigned(d + 1);
        run.Truth[i] = options.Placement;
        run.Files[i] = dir + "/photo" + std::to_string(d) + (focal35 > 0 ? ".jpg" : ".png");
        const TPicture32 photo = RenderPhoto(scene.Object, d, options).Picture;
        SaveBytes(run.Files[i], focal35 > 0 ? PhotoJpeg(photo, focal35) : EncodePngFixture(photo, false));
        // The photograph goes into the selected direction, so the last one in the list is current
        // afterwards. The placement it was taken from goes into Truth and not into the session:
        // alignment has to find it.
        SelectSource(run.Session, d);
        OpenSourceFile(run.Session, run.Files[i]);
    }
}

// The offsets within tolerance pixels of the picture's, the sizes within twice that.
::testing::AssertionResult NearPlacement(const TSourcePlacement& found, const TSourcePlacement& truth, int width,
                                         int height, double tolerance)
{
    // A frame spans width - 1 steps from the first pixel to the last, so this is the length of one
    // pixel: 2.6 / 239, about 0.011, for a frame 2.6 wide. The size errors are halved because a
    // size changes with both edges: each may be off by the tolerance.
    const double px = truth.XSize / (width - 1), py = truth.YSize / (height - 1);
    const double errors[4] = {
        std::abs(found.XOffset - truth.XOffset) / px, std::abs(found.YOffset - truth.YOffset) / py,
        std::abs(found.XSize - truth.XSize) / px / 2, std::abs(found.YSize - truth.YSize) / py / 2};
    // Written as not at most, so that a NaN fails too; a plain greater-than would let it pass.
    for (const double e : errors)
        if (!(e <= tolerance))
            return ::testing::AssertionFailure()
                   << "off by " << errors[0] << ", " << errors[1] << " pixels in the offsets and " << 2 * errors[2]
                   << ", " << 2 * errors[3] << " in the sizes";
    return ::testing::AssertionSuccess();
}

// Compares the bytes of the whole placement, the distance included, where a tolerance would hide a
// value that was computed again.
bool SamePlacement(const TSourcePlacement& a, const TSourcePlacement& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Throws TWorkCancelled at the given call of ProcessMessages (counting from 1); 0 never.
class TCancelAt final : public ProgressReporter {
public:
    explicit TCancelAt(int at) : at_(at) {}
    void SetMaximum(int maximum) override { Maximum = maximum; }
    // The checks sit in the reporter, so every test that hands one over also checks that the bar
    // stays within its maximum and moves forward.
    void SetPosition(int position) override
    {
        EXPECT_GE(position, position_) << "the bar went back";
        EXPECT_LE(position, Maximum);
        position_ = position;
    }
    int Position() const override { return position_; }
    void ProcessMessages() override
    {
        // The call is counted before the comparison, so the first call is number 1 and an at_ of 0
        // is not matched. Calls includes the call that throws.
        if (++Calls == at_)
            throw TWorkCancelled();
    }
    int Calls = 0;
    int Maximum = 0;

private:
    int at_;
    int position_ = 0;
};

// A bake cancelled while the source still decodes leaves the textures as they were and the
// source pending, to be taken whole later.
TEST(Session, BakeCancelledBesideADecodeLeavesTheSourcePending)
{
    const std::string dir = MakeTempDir("session-pending-cancel");
    const std::string file = dir + "/photo.png";
    SaveBytes(file, EncodePngFixture(NoisePicture(300, 200, 9), false));
    for (const int threads : {1, 3}) {
        // Call 1 comes before any work has been done and call 3 a little later, so the bake is
        // stopped at two points.
        for (const int at : {1, 3}) {
            TSession session;
            StartOnSphere(session);
            session.Settings.Threads = threads;
            TextureSize(session, 512);
            SelectSource(session, 2);
            StartSourceFile(session, file);
            TCancelAt cancel(at);
            EXPECT_THROW(TextureBake(session, cancel), TWorkCancelled);
            // The cancel must neither drop the decode nor take the picture halfway, which the next
            // two checks and the finish below confirm.
            EXPECT_EQ(session.PendingSources.size(), 1u);
            EXPECT_TRUE(session.Sources.SourcePictures[2]->Empty());
            EXPECT_FALSE(AnyPixelSet(session.Textures[0]->Layer(2))) << threads << " " << at;
            FinishSourceFiles(session);
            EXPECT_EQ(session.Sources.SourcePictures[2]->Width, 300);
            // SourceNames keeps the full path; the short name is shown through SourceFileName.
            EXPECT_EQ(session.Work.SourceNames[2], file);
        }
    }
}

struct AlignAllCase {
    const char* Name;
    TSceneKind Scene;
    std::vector<int> Directions;
    bool KeepAspect;
};

void PrintTo(const AlignAllCase& c, std::ostream* os) { *os << c.Name; }

class SessionAlignAll : public testing::TestWithParam<AlignAllCase> {};

// Align All gives every direction the placement the alignment passes give it, one after the
// other, and those lie where the photographs were taken from.
TEST_P(SessionAlignAll, TakesThePlacementsTheAlignmentFindsForEveryLoadedSource)
{
    const AlignAllCase& c = GetParam();
    const std::string dir = MakeTempDir("session-align");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, c.Scene, dir);
    OpenPhotographs(run, scene, dir, c.Directions);
    run.Session.Settings.AlignKeepAspect = c.KeepAspect;
    // A copy from before the alignment: it feeds the passes called by hand and shows later which
    // placements were left alone.
    const TSources before = run.Session.Sources;

    // The passes called by hand, as the step should call them.
    TAlignOptions options;
    options.KeepAspect = c.KeepAspect;
    NullProgress quiet;
    std::array<TOutline, kSourceCount> outlines;
    std::array<TAlignment, kSourceCount> start;
    for (const int d : c.Directions) {
        const auto i = std::size_t(d);
        outlines[i] = FindOutline(*before.SourcePictures[i]);
        // The outline pass looks at one direction at a time. If it fails, the expected values
        // below would be worthless, so the test stops there.
        start[i] = AlignToOutline(scene.Object, d, outlines[i], options, quiet);
        ASSERT_TRUE(start[i].Found) << d << ": " << start[i].Problem;
    }
    // The colour pass compares pictures with each other and so needs at least two. With a single
    // one the outline's placement is final.
    const std::array<TAlignment, kSourceCount> expected =
        c.Directions.size() >= 2 ? RefineByColour(scene.Object, before, outlines, start, options, quiet) : start;

    // With 0 nothing is cancelled; the class is used for its checks on the bar.
    TCancelAt progress(0);
    run.Session.Work.ViewDirty = false;
    const TAlignReport report = SourceAlignAll(run.Session, progress);
    // The message behind << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();
    EXPECT_TRUE(run.Session.Work.ViewDirty);
    EXPECT_EQ(progress.Position(), progress.Maximum);
    for (int d = 0; d < kSourceCount; ++d) {
        SCOPED_TRACE("direction " + std::to_string(d));
        const auto i = std::size_t(d);
        const TSourcePlacement& now = run.Session.Sources.SourcePlacements[i];
        const bool given = std::find(c.Directions.begin(), c.Directions.end(), d) != c.Directions.end();
        EXPECT_EQ(report.Tried[i], given);
        if (!given) {
            // Directions without a picture keep their placement to the last bit, even though the
            // others were moved.
            EXPECT_TRUE(SamePlacement(now, before.SourcePlacements[i]));
            continue;
        }
        EXPECT_TRUE(report.Results[i].Found);
        // The session must give the same bits as the passes above, so the order of the passes and
        // the options handed to them have to agree.
        EXPECT_TRUE(SamePlacement(now, expected[i].Placement));
        EXPECT_EQ(report.Results[i].Score, expected[i].Score);
        EXPECT_GT(report.Results[i].Score, 0.5);
        EXPECT_LE(report.Results[i].Score, 1.0);
        // Agreement with the passes does not show that they are right. This compares with the
        // frame the photograph was rendered from, to one and a half pixels.
        EXPECT_TRUE(NearPlacement(now, run.Truth[i], kPhotoWidth, kPhotoHeight, 1.5));
    }
}

// One row has a single picture and so ends with the outline pass. The parts row lets width and
// height change separately, where the others keep the picture's aspect.
INSTANTIATE_TEST_SUITE_P(Session, SessionAlignAll,
                         testing::Values(AlignAllCase{"SphereOneSide", TSceneKind::Sphere, {1}, true},
                                         AlignAllCase{"SphereFourSides", TSceneKind::Sphere, {0, 1, 4, 5}, true},
                                         AlignAllCase{
                                             "PartsObjThreeSidesStretching", TSceneKind::PartsObj, {2, 3, 5}, false},
                                         AlignAllCase{"BumpySculptTwoSides", TSceneKind::BumpySculpt, {1, 4}, true}),
                         [](const testing::TestParamInfo<AlignAllCase>& row) { return std::string(row.param.Name); });

TEST(SessionAlign, APictureWithoutAnOutlineIsNamedAndKeepsItsPlacement)
{
    const std::string dir = MakeTempDir("session-align-problem");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::Sphere, dir);
    OpenPhotographs(run, scene, dir, {1, 4});
    // Direction 2 gets a blank picture, direction 3 one of noise.
    const std::string blank = WritePng(dir, "blank.png", 120, 90);
    TPicture32 noise(120, 90);
    std::uint32_t state = 12345;
    for (TPixel32& pixel : noise.Pixels) {
        // A small generator whose product wraps at 32 bits, which is defined for unsigned numbers.
        // The same start gives the same picture in each run. The low bits of such a generator
        // repeat quickly, so the upper 24 become the colour, and the alpha is set to full.
        state = state * 1664525u + 1013904223u;
        pixel = 0xFF000000u | (state >> 8);
    }
    const std::string noisy = dir + "/noise.png";
    SaveBytes(noisy, EncodePngFixture(noise, false));
    // Unlike the default of (-1, -1, 2, 2) in each value, so a placement that was reset cannot
    // pass for one that was kept.
    const TSourcePlacement kept{-1.25, -0.5, 2.5, 1.75};
    for (const auto& [d, file] : {std::pair{2, blank}, std::pair{3, noisy}}) {
        SelectSource(run.Session, d);
        OpenSourceFile(run.Session, file);
        SetCurrentPlacement(run.Session, kept);
    }

    NullProgress progress;
    const TAlignReport all = SourceAlignAll(run.Session, progress);
    // Two failures in one run: the first bad picture may not stop the alignment. The problems are
    // listed by direction, 2 before 3.
    ASSERT_EQ(all.Problems.size(), 2u);
    EXPECT_EQ(all.Problems[0].rfind(blank + ": ", 0), 0u) << all.Problems[0];
    EXPECT_EQ(all.Problems[1].rfind(noisy + ": ", 0), 0u) << all.Problems[1];
    // The report's text is the file's path followed by the direction's own problem, so a user can
    // tell which picture is meant.
    EXPECT_EQ(all.Problems[0], blank + ": " + all.Results[2].Problem);
    EXPECT_GT(all.Results[2].Problem.size(), 5u);
    for (const int d : {2, 3}) {
        EXPECT_TRUE(all.Tried[std::size_t(d)]);
        EXPECT_FALSE(all.Results[std::size_t(d)].Found);
        EXPECT_TRUE(SamePlacement(run.Session.Sources.SourcePlacements[std::size_t(d)], kept)) << d;
    }
    // The others are aligned all the same.
    for (const int d : {1, 4})
        EXPECT_TRUE(NearPlacement(run.Session.Sources.SourcePlacements[std::size_t(d)], run.Truth[std::size_t(d)], 240,
                                  kPhotoHeight, 1.5))
            << d;

    // Align to Outline on the blank one says the same and changes nothing.
    SelectSource(run.Session, 2);
    const TSources before = run.Session.Sources;
    const TAlignReport one = SourceAlign(run.Session, progress);
    // Exactly one message: the noisy picture in direction 3 is not looked at when direction 2 is
    // aligned alone.
    EXPECT_EQ(one.Problems, std::vector<std::string>{all.Problems[0]});
    for (int d = 0; d < kSourceCount; ++d)
        EXPECT_TRUE(SamePlacement(run.Session.Sources.SourcePlacements[std::size_t(d)],
                                  before.SourcePlacements[std::size_t(d)]));
}

TEST(SessionAlign, AlignToOutlineMovesOnlyTheCurrentDirection)
{
    const std::string dir = MakeTempDir("session-align-one");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::Sphere, dir);
    OpenPhotographs(run, scene, dir, {0, 3});
    const TSources before = run.Session.Sources;

    NullProgress progress;
    SelectSource(run.Session, 3);
    // The camera's distance is the user's: alignment finds the frame and keeps it.
    SetSourceDistance(run.Session, 3, 20.0);
    const TAlignReport report = SourceAlign(run.Session, progress);
    EXPECT_TRUE(report.Problems.empty());
    EXPECT_EQ(run.Session.Sources.SourcePlacements[3].Distance, 20.0);
    // Tried marks the one direction that was looked at. Direction 0 holds a photograph too and is
    // left out.
    EXPECT_EQ(report.Tried, (std::array<bool, kSourceCount>{false, false, false, true, false, false}));
    EXPECT_TRUE(NearPlacement(run.Session.Sources.SourcePlacements[3], run.Truth[3], kPhotoWidth, kPhotoHeight, 1.5));
    EXPECT_TRUE(SamePlacement(run.Session.Sources.SourcePlacements[0], before.SourcePlacements[0]));

    // An empty source or the shadow layer: nothing is tried.
    SelectSource(run.Session, 5);
    // Direction 5 is empty, so the list stays all false: having nothing to do is not reported as a
    // problem.
    EXPECT_EQ(SourceAlign(run.Session, progress).Tried, (std::array<bool, kSourceCount>{}));
    SelectSource(run.Session, 0);
    EnterShadowMode(run.Session);
    // Direction 0 does have a photograph, so it is ShadowMode that holds the alignment back.
    EXPECT_EQ(SourceAlign(run.Session, progress).Tried, (std::array<bool, kSourceCount>{}));
    EXPECT_TRUE(SamePlacement(run.Session.Sources.SourcePlacements[0], before.SourcePlacements[0]));
    // Without any source Align All has nothing to do.
    SourceResetAll(run.Session);
    const TAlignReport none = SourceAlignAll(run.Session, progress);
    EXPECT_EQ(none.Tried, (std::array<bool, kSourceCount>{}));
    EXPECT_TRUE(none.Problems.empty());
}

// Photographs taken through a camera near the object line up once the sources are given its
// distance: the silhouette laid over each is the one that camera sees.
TEST(SessionAlign, AlignAllLaysTheSilhouetteTheSourcesCamerasSee)
{
    const std::string dir = MakeTempDir("session-align-camera");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::Sphere, dir);
    constexpr double kDistance = 2.5;
    OpenPhotographs(run, scene, dir, {1, 2}, kDistance);
    // These photographs carry no lens, so the distance has to be set for each source before
    // aligning. The frame is searched for with that camera's outline, and the distance must come
    // back unchanged.
    for (const int d : {1, 2})
        SetSourceDistance(run.Session, d, kDistance);
    NullProgress progress;
    const TAlignReport report = SourceAlignAll(run.Session, progress);
    EXPECT_TRUE(report.Problems.empty());
    for (const int d : {1, 2}) {
        const TSourcePlacement& now = run.Session.Sources.SourcePlacements[std::size_t(d)];
        EXPECT_EQ(now.Distance, kDistance);
        // The tolerance is one pixel, tighter than in the tests without a camera distance.
        EXPECT_TRUE(NearPlacement(now, run.Truth[std::size_t(d)], kPhotoWidth, kPhotoHeight, 1.0)) << d;
    }
}

// With From the Photo on, every change of the frame takes the distance the lens gives for it:
// typed placements, Align to Outline and Align All alike; off, the distance stays put.
TEST(SessionAlign, ADistanceFromThePhotoFollowsTheFrameAlignmentFinds)
{
    const std::string dir = MakeTempDir("session-align-photo");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::Sphere, dir);
    // A long lens: about 6 object radii away for these frames.
    constexpr int kFocal35 = 80;
    OpenPhotographs(run, scene, dir, {1, 2}, 0, kFocal35);
    // The distance the lens gives for any frame. It grows in proportion to the frame's width, so a
    // frame 3 wide puts the camera 1.2 times as far away as one 2.5 wide.
    const auto lensDistance = [](const TSourcePlacement& p) {
        return PhotoDistance(p.XSize, kFocal35, kPhotoWidth, kPhotoHeight);
    };
    for (const int d : {1, 2}) {
        const auto i = std::size_t(d);
        // Opening a photograph with a lens does not set the distance by itself; it takes the
        // switch.
        EXPECT_EQ(run.Session.Sources.SourcePlacements[i].Distance, 0) << "off at first";
        SetSourceDistanceFromPhoto(run.Session, d, true);
        EXPECT_TRUE(DistanceFollowsPhoto(run.Session, d));
        EXPECT_DOUBLE_EQ(run.Session.Sources.SourcePlacements[i].Distance,
                         lensDistance(run.Session.Sources.SourcePlacements[i]));
    }
    // Direction 2 is current, as the last one opened. The copy still holds the distance of the old
    // frame, and SetCurrentPlacement has to replace it with that of the new width.
    TSourcePlacement typed = CurrentPlacement(run.Session);
    typed.XSize = 2.5;
    SetCurrentPlacement(run.Session, typed);
    EXPECT_DOUBLE_EQ(CurrentPlacement(run.Session).Distance, lensDistance(typed));

    NullProgress progress;
    ASSERT_TRUE(SourceAlign(run.Session, progress).Problems.empty());
    const TSourcePlacement aligned = CurrentPlacement(run.Session);
    // Shows that the alignment changed the width, so the distance checked next really had to be
    // worked out again.
    EXPECT_NE(aligned.XSize, typed.XSize);
    EXPECT_DOUBLE_EQ(aligned.Distance, lensDistance(aligned));
    EXPECT_TRUE(NearPlacement(aligned, run.Truth[2], kPhotoWidth, kPhotoHeight, 1.5));

    // Written past SetCurrentPlacement, so each stored distance no longer fits its frame. Align
    // All has to put both right for both directions.
    run.Session.Sources.SourcePlacements[1].XSize = 3;
    run.Session.Sources.SourcePlacements[2].XSize = 3;
    ASSERT_TRUE(SourceAlignAll(run.Session, progress).Problems.empty());
    for (const int d : {1, 2}) {
        const TSourcePlacement& now = run.Session.Sources.SourcePlacements[std::size_t(d)];
        EXPECT_DOUBLE_EQ(now.Distance, lensDistance(now)) << d;
        // The frame found differs a little from the true one and the distance moves with its
        // width, so two percent are allowed here.
        EXPECT_NEAR(now.Distance, run.Truth[std::size_t(d)].Distance, 0.02 * now.Distance) << d;
    }

    // Off, the distance stays as it was through the next changes, and may be typed.
    const double kept = run.Session.Sources.SourcePlacements[2].Distance;
    SetSourceDistanceFromPhoto(run.Session, 2, false);
    EXPECT_FALSE(DistanceFollowsPhoto(run.Session, 2));
    typed = CurrentPlacement(run.Session);
    typed.XSize += 0.5;
    SetCurrentPlacement(run.Session, typed);
    // The same widening that changed the distance above leaves it alone once the switch is off.
    EXPECT_EQ(CurrentPlacement(run.Session).Distance, kept);
    SetSourceDistance(run.Session, 2, 9.5);
    EXPECT_EQ(CurrentPlacement(run.Session).Distance, 9.5);
    // Direction 6 is one past the last, and the switch refuses it as SelectSource does.
    EXPECT_THROW(SetSourceDistanceFromPhoto(run.Session, 6, true), std::out_of_range);
}

// Near an object whose outline the distance shapes, the search follows the lens's distance, so
// the silhouette it lays is the one the camera saw and the distance comes out as the camera's;
// a picture without a lens leaves the distance alone.
TEST(SessionAlign, ALensNearTheObjectGivesTheCamerasDistance)
{
    const std::string dir = MakeTempDir("session-align-lens");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::PartsObj, dir);
    // About 2.5 object units away for these frames.
    OpenPhotographs(run, scene, dir, {1}, 0, 31);
    SetSourceDistanceFromPhoto(run.Session, 1, true);
    SelectSource(run.Session, 1);
    NullProgress progress;
    const TAlignReport report = SourceAlign(run.Session, progress);
    ASSERT_TRUE(report.Problems.empty()) << report.Problems[0];
    const TSourcePlacement& aligned = run.Session.Sources.SourcePlacements[1];
    // The distance follows from the width of the frame, so being within 0.3 percent means that the
    // width was found just as closely.
    EXPECT_NEAR(aligned.Distance, run.Truth[1].Distance, 0.003 * run.Truth[1].Distance);

    OpenPhotographs(run, scene, dir, {2}, 2.5);
    SetSourceDistance(run.Session, 2, 2.5);
    // Direction 2 was saved without a lens. The switch can be thrown, but there is nothing to
    // follow, so the distance set by hand stays.
    SetSourceDistanceFromPhoto(run.Session, 2, true);
    EXPECT_FALSE(DistanceFollowsPhoto(run.Session, 2));
    EXPECT_EQ(run.Session.Sources.SourcePlacements[2].Distance, 2.5);
}

// With Align Refines Distance a lens a tenth off, as a rounded or cropped focal length gives
// it, is mended by the outline: the distance comes within a few percent of the camera's and
// stays with the frame instead of following the lens. Off, the lens's distance is taken.
TEST(SessionAlign, RefiningTheDistanceMendsALensATenthOff)
{
    const std::string dir = MakeTempDir("session-align-refine");
    for (const bool refine : {false, true}) {
        SCOPED_TRACE(refine ? "refining" : "following the lens");
        TAlignSession run;
        const TScene scene = OpenScene(run.Session, TSceneKind::PartsObj, dir);
        // 31 mm puts the camera about 2.5 units away for the frame; the EXIF data says 34.
        constexpr double kDistance = 2.5;
        // Both values are given: the picture is rendered from 2.5 away while its EXIF data names a
        // lens that puts the camera farther off.
        OpenPhotographs(run, scene, dir, {1}, kDistance, 34);
        SetSourceDistanceFromPhoto(run.Session, 1, true);
        run.Session.Settings.AlignRefinesDistance = refine;
        NullProgress progress;
        const TAlignReport report = SourceAlign(run.Session, progress);
        ASSERT_TRUE(report.Problems.empty()) << report.Problems[0];
        const TSourcePlacement& aligned = run.Session.Sources.SourcePlacements[1];
        EXPECT_EQ(report.Results[1].DistanceRefined, refine);
        // A refined distance has to stop following the lens; otherwise the next change of the
        // frame would overwrite it with the wrong value.
        EXPECT_EQ(DistanceFollowsPhoto(run.Session, 1), !refine);
        if (refine)
            EXPECT_NEAR(aligned.Distance, kDistance, 0.03 * kDistance);
        else
            EXPECT_DOUBLE_EQ(aligned.Distance, PhotoDistance(aligned.XSize, 34, kPhotoWidth, kPhotoHeight));
        // Makes sure that the lens really is wrong enough for the test to mean something. It gives
        // about 2.5 * 34 / 31 = 2.74, off by 0.24. That is more than the 0.2 asked for here and
        // far outside the 0.075 allowed for the refined distance.
        EXPECT_GT(std::abs(PhotoDistance(aligned.XSize, 34, kPhotoWidth, kPhotoHeight) - kDistance), 0.08 * kDistance);
    }
}

// A cancel at any step, the silhouettes' or the refinement's, leaves every placement as it was.
TEST(SessionAlign, ACancelAnywhereLeavesEveryPlacement)
{
    const std::string dir = MakeTempDir("session-align-cancel");
    TAlignSession run;
    const TScene scene = OpenScene(run.Session, TSceneKind::Sphere, dir);
    OpenPhotographs(run, scene, dir, {1, 2, 4});
    const TSources before = run.Session.Sources;
    // A full run that only counts the calls, so that the cancel points below can be chosen from
    // the beginning, the middle and the end.
    TCancelAt count(0);
    SourceAlignAll(run.Session, count);
    ASSERT_GE(count.Calls, 4);
    // The counting run has moved the placements, so they are put back before the cancelled runs
    // are compared with them.
    run.Session.Sources.SourcePlacements = before.SourcePlacements;
    for (const int at : {1, 2, count.Calls / 2, count.Calls - 1, count.Calls}) {
        SCOPED_TRACE("cancelled at call " + std::to_string(at) + " of " + std::to_string(count.Calls));
        TCancelAt progress(at);
        // The last call is among the points, so the placements may be stored only once no further
        // cancel can come. Storing them one by one as they are found would fail here.
        EXPECT_THROW(SourceAlignAll(run.Session, progress), TWorkCancelled);
        for (int d = 0; d < kSourceCount; ++d)
            EXPECT_TRUE(SamePlacement(run.Session.Sources.SourcePlacements[std::size_t(d)],
                                      before.SourcePlacements[std::size_t(d)]))
                << d;
    }
}

// Bake All: what it bakes, in which order, and that it paints what the single bakes paint.

std::string WriteColouredPng(const std::string& dir, int direction)
{
    const std::string path = dir + "/source" + std::to_string(direction) + ".png";
    // Each direction has its own colour, and neither channel leaves its byte: for direction 5 red
    // is 0x2A * 6 = 0xFC and blue 0x90 - 0x55 = 0x3B. A layer baked from the wrong source would
    // therefore differ.
    const TPixel32 colour = 0xFF000000 | TPixel32(0x2A * (direction + 1)) << 16 | TPixel32(0x90 - 0x11 * direction);
    SaveBytes(path, EncodePngFixture(TPicture32(12, 12, colour), false));
    return path;
}

struct BakeAllCase {
    const char* Name;
    // In turn: a digit opens a picture for that direction, 'r' resets the current source, 'R'
    // every source, 'S' bakes the shadow, 'T' resets the textures, 'W' sets the texture size, 'L'
    // loads a picture into the shadow layer.
    const char* Steps;
    std::vector<int> Expected;
};

class BakeAllLayersTest : public testing::TestWithParam<BakeAllCase> {};

TEST_P(BakeAllLayersTest, FollowsTheOrderTheSourcesWereGiven)
{
    const BakeAllCase& c = GetParam();
    const std::string dir = MakeTempDir("session-bake-all-order");
    TSession session;
    session.Settings.DepthMapWidth = 512;
    StartOnSphere(session);
    NullProgress progress;
    for (const char* step = c.Steps; *step; ++step) {
        if (*step >= '0' && *step <= '5') {
            SelectSource(session, *step - '0');
            OpenSourceFile(session, WriteColouredPng(dir, *step - '0'));
        } else if (*step == 'r') {
            SourceReset(session);
        } else if (*step == 'R') {
            SourceResetAll(session);
        } else if (*step == 'S') {
            // The shadow is baked in ShadowMode alone. Selecting the direction that is already
            // current then ends the mode without changing the direction.
            EnterShadowMode(session);
            TextureBakeShadow(session, progress);
            SelectSource(session, session.Settings.SoDir);
        } else if (*step == 'T') {
            TextureReset(session);
        } else if (*step == 'W') {
            // The width stays the same, yet the textures are replaced and their layers emptied.
            TextureSize(session, 512);
        } else if (*step == 'L') {
            TextureOpen(session, WriteColouredPng(dir, 0), 0, kShadowLayer);
        }
    }
    EXPECT_EQ(BakeAllLayers(session), c.Expected);
}

// A source given again moves to the end: 3053 gives 0, 5, 3. In 241r the reset hits direction 1,
// the one opened last. The shadow comes last whenever it was baked, even before a source was
// opened. A new size empties the layer but the shadow is still wanted, while a texture reset or a
// picture loaded over it takes it off the list.
INSTANTIATE_TEST_SUITE_P(Session, BakeAllLayersTest,
                         testing::Values(BakeAllCase{"Nothing", "", {}},
                                         BakeAllCase{"InTheOrderGiven", "305", {3, 0, 5}},
                                         BakeAllCase{"GivenAgainGoesLast", "3053", {0, 5, 3}},
                                         BakeAllCase{"ResetLeavesTheOrder", "241r", {2, 4}},
                                         BakeAllCase{"ResetAll", "24R", {}},
                                         BakeAllCase{"ShadowLast", "S1", {1, kShadowLayer}},
                                         BakeAllCase{"ShadowOnItsOwn", "S", {kShadowLayer}},
                                         BakeAllCase{"ShadowSurvivesTheSize", "2SW", {2, kShadowLayer}},
                                         BakeAllCase{"ShadowGoneWithTheReset", "2ST", {2}},
                                         BakeAllCase{"ShadowReplacedByAPicture", "2SL", {2}}),
                         [](const testing::TestParamInfo<BakeAllCase>& row) { return std::string(row.param.Name); });

// Records a run of progress: how often the maximum was set and whether the bar ever went back.
class TProgressRecord final : public ProgressReporter {
public:
    void SetMaximum(int maximum) override
    {
        Maximum = maximum;
        ++MaximumCalls;
    }
    void SetPosition(int position) override
    {
        // Both flags keep their value once raised, so a single step back or beyond the maximum in
        // a long run is still known at the end. A position above 0 before the maximum was set
        // counts as beyond.
        WentBack = WentBack || position < position_;
        Beyond = Beyond || position > Maximum;
        position_ = position;
    }
    int Position() const override { return position_; }
    void ProcessMessages() override { ++Calls; }
    int Maximum = 0;
    int MaximumCalls = 0;
    int Calls = 0;
    bool WentBack = false;
    bool Beyond = false;

private:
    int position_ = 0;
};

bool SameLayer(const TTxClass& a, const TTxClass& b, int layer)
{
    const TTextureLayer& x = a.Layer(layer);
    const TTextureLayer& y = b.Layer(layer);
    // The weights are compared as well as the colours, since later results depend on both even
    // where the pixels look alike.
    return x.Visible == y.Visible && x.Image.Pixels == y.Image.Pixels && x.Weight == y.Weight;
}

TEST(Session, BakeAllPaintsWhatEachBakePaintsInOneRun)
{
    const std::string dir = MakeTempDir("session-bake-all");
    TSession all, single;
    // Both sessions get the same sources in the same order, so a difference at the end can come
    // only from the way they were baked.
    for (TSession* s : {&all, &single}) {
        s->Settings.DepthMapWidth = 512;
        s->Settings.TxWidth = 512;
        StartOnSphere(*s);
        for (const int d : {4, 1, 3}) {
            SelectSource(*s, d);
            OpenSourceFile(*s, WriteColouredPng(dir, d));
        }
    }
    NullProgress quiet;
    EnterShadowMode(single);
    TextureBakeShadow(single, quiet);
    EnterShadowMode(all);
    TextureBakeShadow(all, quiet);
    // Empties the layers, so that the shadow compared at the end is painted by Bake All and not
    // left from here. The reset also takes the shadow off the list, which is why the flag is set
    // again by hand.
    TextureReset(all);
    all.State.ShadowBaked = true; // as after Texture > Size: baked before, the layer empty now
    for (const int d : {4, 1, 3}) {
        // Selecting the direction also ends ShadowMode, in which the bake would do nothing.
        SelectSource(single, d);
        TextureBake(single, quiet);
    }

    // Direction 2 has no picture and ShadowMode is on, a state in which a single bake paints
    // nothing. Bake All has to work from the list of sources and then put back both the direction
    // and the mode.
    SelectSource(all, 2);
    EnterShadowMode(all);
    all.Work.TextureFileName = "old.png";
    TProgressRecord progress;
    TextureBakeAll(all, progress);
    EXPECT_TRUE(all.State.ShadowMode) << "the mode stays";
    EXPECT_EQ(all.Settings.SoDir, 2) << "the direction stays";
    EXPECT_TRUE(all.Work.TextureFileName.empty());
    EXPECT_TRUE(all.Work.TextureDirty);
    EXPECT_EQ(progress.MaximumCalls, 1) << "one bar for the whole run";
    EXPECT_FALSE(progress.WentBack);
    EXPECT_FALSE(progress.Beyond);
    EXPECT_EQ(progress.Position(), progress.Maximum);
    // The layers are compared one by one, the shadow and the empty ones included. The single
    // session baked its shadow first and Bake All bakes it last, so the result may not depend on
    // that order.
    for (int layer = 0; layer < kLayerCount; ++layer)
        EXPECT_TRUE(SameLayer(*all.Textures[0], *single.Textures[0], layer)) << "layer " << layer;
    EXPECT_TRUE(AnyPixelSet(all.Textures[0]->Layer(1)));
    EXPECT_FALSE(all.Textures[0]->Layer(0).Visible) << "a direction without a source is not baked";
}

TEST(Session, BakeAllStopsAtACancelAndDoesNothingWithoutWork)
{
    const std::string dir = MakeTempDir("session-bake-all-cancel");
    TSession session;
    session.Settings.DepthMapWidth = 512;
    StartOnSphere(session);
    TProgressRecord none;
    TextureBakeAll(session, none);
    // Not even the opening call is made when the list is empty.
    EXPECT_EQ(none.Calls, 0) << "nothing to bake, no bar";
    EXPECT_FALSE(TexturesHoldPaint(session));

    for (const int d : {0, 5}) {
        SelectSource(session, d);
        OpenSourceFile(session, WriteColouredPng(dir, d));
    }
    SelectSource(session, 0);
    TProgressRecord first;
    TextureBake(session, first);
    // One bake's calls are counted first, because the cancel point below is worked out from them.
    // At least two are needed for a call inside the second bake that is not also its end.
    ASSERT_GE(first.Calls, 2);
    TextureReset(session);
    TProgressRecord count;
    TextureBakeAll(session, count);
    // With 10 calls for one bake this would be 1 + 10 + 10 + 1 = 22. The sources stay in the list
    // through the texture reset, so both directions are baked again.
    EXPECT_EQ(count.Calls, 2 * first.Calls + 2) << "both bakes' calls, one to begin and one to end";
    EXPECT_TRUE(TexturesHoldPaint(session));
    // Packing changes how the layers are stored, so the question whether there is paint may not be
    // answered from the unpacked pixels alone.
    session.Textures[0]->Pack();
    EXPECT_TRUE(TexturesHoldPaint(session)) << "a packed texture's paint counts";
    TextureReset(session);
    EXPECT_FALSE(TexturesHoldPaint(session));
    // The first call of the second bake: the first is done, the second has painted nothing.
    TCancelAt cancel(1 + first.Calls + 1);
    EXPECT_THROW(TextureBakeAll(session, cancel), TWorkCancelled);
    // A cancel undoes nothing that was finished: direction 0 keeps its paint while layer 5 stays
    // clear.
    EXPECT_TRUE(AnyPixelSet(session.Textures[0]->Layer(0))) << "the first direction was baked before the cancel";
    EXPECT_FALSE(AnyPixelSet(session.Textures[0]->Layer(5))) << "the second was not";
}

} // namespace
