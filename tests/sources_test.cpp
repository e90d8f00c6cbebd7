/*
 * Exercises the picture sources held by TSources, one per direction 0 to 5, through the free
 * functions that open, flip, place, measure and reset them. A direction indexes parallel arrays of
 * pictures, thumbnails, placements, turns and camera data, so a test usually changes one index and
 * then checks that the arrays still agree there. Pictures are generated in memory, and tests of
 * opening first encode them into files in a temporary folder. Directions that open the same
 * unchanged file hold one shared picture, which the tests check through SharesWith and by counting
 * large allocations. Once the distance is set to follow the photo, opening, sizing, flipping and
 * resetting the placement each work it out again.
 */
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_tracker.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "bake/sources.h"

namespace {

// Two of the four bytes are x and y themselves, so pixels within a 256 by 256 area all differ and
// a misplaced one shows. The casts wrap: column 256 repeats column 0, since 256 * 7 is also a
// multiple of 256. Alpha varies from pixel to pixel as well, so losing it is noticed.
TPicture32 Numbered(int width, int height)
{
    TPicture32 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) =
                JoinPixel(std::uint8_t(x * 7 + y), std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y));
    return picture;
}

} // namespace

TEST(Sources, StartEmptyWithTheMeshPlacement)
{
    const TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        EXPECT_TRUE(sources.SourcePictures[std::size_t(d)]->Empty());
        const TPicture32& thumbnail = *sources.SourceThumbnails[std::size_t(d)];
        ASSERT_EQ(thumbnail.Width, 256);
        ASSERT_EQ(thumbnail.Height, 256);
        // Alpha is the top byte, so this value is fully transparent white. The count covers the
        // whole thumbnail, not just a sample.
        EXPECT_EQ(std::count(thumbnail.Pixels.begin(), thumbnail.Pixels.end(), 0x00FFFFFFu), 256 * 256);
        // The values are x offset, y offset, x size and y size, with the camera distance as a
        // fifth that is 0 when left out.
        EXPECT_EQ(sources.SourcePlacements[std::size_t(d)], (TSourcePlacement{-1, -1, 2, 2}));
    }
}

TEST(Sources, DefaultPlacementByObjectKind)
{
    // These are 255/128 and -127/128, both exact in binary, so comparing for equality is sound. An
    // axis starting at o ends at o + s = 1, while one starting at -1 ends at 127/128.
    const double s = 1.9921875, o = -0.9921875;
    struct Case {
        TObjectKind kind;
        int direction;
        TSourcePlacement placement;
    };
    const Case cases[] = {
        {TObjectKind::Mesh, 2, {-1, -1, 2, 2}},
        {TObjectKind::SculptMap, 5, {-1, -1, 2, 2}},
        {TObjectKind::TaggedSculptMap, 0, {-1, -1, s, s}},
        {TObjectKind::TaggedSculptMap, 1, {-1, -1, s, s}},
        {TObjectKind::TaggedSculptMap, 2, {o, o, s, s}},
        {TObjectKind::TaggedSculptMap, 3, {-1, -1, s, s}},
        {TObjectKind::TaggedSculptMap, 4, {-1, -1, s, s}},
        {TObjectKind::TaggedSculptMap, 5, {o, -1, s, s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultPlacement(c.kind, c.direction), c.placement) << int(c.kind) << " " << c.direction;
    // Directions run from 0 to kSourceCount - 1, which is 5, so 6 is the first index refused.
    EXPECT_THROW(DefaultPlacement(TObjectKind::Mesh, 6), std::out_of_range);

    // Opening another object resets the placements and keeps the pictures.
    TSources sources;
    sources.SourcePictures[3] = Numbered(4, 4);
    for (int d = 0; d < kSourceCount; ++d)
        ResetPlacement(sources, d, TObjectKind::TaggedSculptMap);
    EXPECT_EQ(sources.SourcePlacements[5], (TSourcePlacement{o, -1, s, s}));
    for (int d = 0; d < kSourceCount; ++d)
        ResetPlacement(sources, d, TObjectKind::Mesh);
    EXPECT_EQ(sources.SourcePlacements[5], (TSourcePlacement{-1, -1, 2, 2}));
    EXPECT_EQ(sources.SourcePictures[3]->Width, 4);
}

TEST(Sources, OpenKeepsTheFullPictureAndStretchesTheThumbnail)
{
    const std::string dir = MakeTempDir("sources-open");
    const TPicture32 picture = Numbered(300, 100);
    SaveBytes(dir + "/wide.png", EncodePngFixture(picture, true));
    SaveBytes(dir + "/wide.bmp", EncodeBmpFixture(picture));

    TSources sources;
    // A placement unlike any default, so the check after opening can tell a kept placement from a
    // reset one.
    sources.SourcePlacements[1] = {0.5, 0.25, 1, 3};
    OpenSourceImage(sources, 1, dir + "/wide.png");
    ASSERT_EQ(sources.SourcePictures[1]->Width, 300);
    ASSERT_EQ(sources.SourcePictures[1]->Height, 100);
    EXPECT_EQ(sources.SourcePictures[1]->Pixels, picture.Pixels); // alpha kept exactly
    const TPicture32& thumbnail = *sources.SourceThumbnails[1];
    ASSERT_EQ(thumbnail.Width, 256);
    ASSERT_EQ(thumbnail.Height, 256);
    EXPECT_EQ(thumbnail.At(0, 0), picture.At(0, 0));
    // The thumbnail is 256 by 256 whatever the picture's shape, so 300 by 100 is squeezed across
    // and stretched down. Its last pixel (255, 255) must then come from the picture's last pixel
    // (299, 99), without a border.
    EXPECT_EQ(thumbnail.At(255, 255), picture.At(299, 99));
    EXPECT_EQ(sources.SourcePlacements[1], (TSourcePlacement{0.5, 0.25, 1, 3}));

    // A file without alpha is opaque.
    OpenSourceImage(sources, 2, dir + "/wide.bmp");
    for (TPixel32 p : sources.SourcePictures[2]->Pixels)
        ASSERT_EQ(p >> 24, 255u);

    // A file that cannot be read leaves the source as it was.
    EXPECT_THROW(OpenSourceImage(sources, 1, dir + "/missing.png"), TFileError);
    // The failed open must throw before it replaces anything; the width of 300 is still that of
    // the PNG opened above.
    EXPECT_EQ(sources.SourcePictures[1]->Width, 300);
}

TEST(Sources, FlipsCarryAlphaAlong)
{
    TSources sources;
    const TPicture32 picture = Numbered(300, 100);
    sources.SourcePictures[0] = picture;

    // A quarter turn counter-clockwise: width and height swap, and the top right pixel (299, 0)
    // lands at the top left.
    FlipSource(sources, 0, TFlip::Rotate90);
    const TPicture32& turned = *sources.SourcePictures[0];
    ASSERT_EQ(turned.Width, 100);
    ASSERT_EQ(turned.Height, 300);
    // The first column is the first row read from right to left.
    for (int y = 0; y < 300; ++y)
        ASSERT_EQ(turned.At(0, y), picture.At(299 - y, 0));
    // The picture was assigned directly, which made no thumbnail, so this match shows that
    // FlipSource builds the thumbnail from the turned picture.
    EXPECT_EQ(sources.SourceThumbnails[0]->At(0, 0), turned.At(0, 0));

    sources.SourcePictures[0] = picture;
    FlipSource(sources, 0, TFlip::Horizontal);
    EXPECT_EQ(sources.SourcePictures[0]->At(0, 5), picture.At(299, 5));
    // Works on the picture already mirrored by the line before, so both axes are now reversed and
    // (0, 0) holds the original (299, 99).
    FlipSource(sources, 0, TFlip::Vertical);
    EXPECT_EQ(sources.SourcePictures[0]->At(0, 0), picture.At(299, 99));

    // Four turns give the picture back.
    sources.SourcePictures[0] = picture;
    for (int i = 0; i < 4; ++i)
        FlipSource(sources, 0, TFlip::Rotate90);
    EXPECT_EQ(sources.SourcePictures[0]->Pixels, picture.Pixels);

    TSources empty;
    FlipSource(empty, 4, TFlip::Rotate90);
    EXPECT_TRUE(empty.SourcePictures[4]->Empty());
}

// Runs of flips, each as its turn (mirror, then quarter turns counter-clockwise) would give it.
struct TurnCase {
    std::vector<TFlip> Flips;
    // The number of quarter turns, 0 to 3, then whether the picture is mirrored left to right
    // first. The order matters: a mirror followed by one turn is not the same as one turn followed
    // by a mirror.
    TSourceTurn Turn;
};

class SourceTurnTest : public testing::TestWithParam<TurnCase> {};

TEST_P(SourceTurnTest, AnyRunOfFlipsIsOneTurnOfTheFreshPicture)
{
    const TurnCase& c = GetParam();
    TSources flipped;
    // Unequal sides let the width tell an odd number of quarter turns from an even one. The pixel
    // lists alone have 21 entries either way.
    const TPicture32 picture = Numbered(7, 3);
    flipped.SourcePictures[2] = picture;
    TSourceTurn turn;
    for (const TFlip flip : c.Flips) {
        FlipSource(flipped, 2, flip);
        // Folds the flips into one turn without touching pixels, alongside the real flips. The two
        // must agree after the loop, or the turn stored with a source would no longer describe its
        // picture.
        turn = AfterFlip(turn, flip);
    }
    EXPECT_EQ(flipped.SourceTurns[2], turn);
    EXPECT_EQ(turn, c.Turn);

    TSources turned;
    turned.SourcePictures[2] = picture;
    // Applies the expected turn in one step to an unflipped copy, so the pixels themselves prove
    // that the short form equals the whole run.
    TurnSource(turned, 2, c.Turn);
    ASSERT_EQ(turned.SourcePictures[2]->Width, flipped.SourcePictures[2]->Width);
    EXPECT_EQ(turned.SourcePictures[2]->Pixels, flipped.SourcePictures[2]->Pixels);
    EXPECT_EQ(turned.SourceTurns[2], c.Turn);
}

using enum TFlip;
// A mirror applied after q quarter turns equals a mirror followed by -q turns, so Rotate90 then
// Horizontal gives 3 turns and a mirror. Vertical is Horizontal plus two turns. The last row goes
// {1, no}, {1, yes}, {2, yes}, {2, no}, {3, no}, so its two mirrors cancel.
INSTANTIATE_TEST_SUITE_P(Sources, SourceTurnTest,
                         testing::Values(TurnCase{{}, {0, false}}, TurnCase{{Rotate90}, {1, false}},
                                         TurnCase{{Rotate90, Rotate90, Rotate90}, {3, false}},
                                         TurnCase{{Horizontal}, {0, true}}, TurnCase{{Vertical}, {2, true}},
                                         TurnCase{{Rotate90, Horizontal}, {3, true}},
                                         TurnCase{{Horizontal, Rotate90}, {1, true}},
                                         TurnCase{{Rotate90, Vertical}, {1, true}},
                                         TurnCase{{Vertical, Horizontal}, {2, false}},
                                         TurnCase{{Rotate90, Vertical, Rotate90, Horizontal, Rotate90}, {3, false}}));

TEST(Sources, OpeningOrResettingForgetsTheTurn)
{
    const std::string dir = MakeTempDir("sources-turn");
    SaveBytes(dir + "/a.png", EncodePngFixture(Numbered(5, 4), false));
    TSources sources;
    OpenSourceImage(sources, 1, dir + "/a.png");
    FlipSource(sources, 1, TFlip::Vertical);
    // Reading the file again brings back unflipped pixels, so a turn kept from before would
    // describe a picture no longer there.
    OpenSourceImage(sources, 1, dir + "/a.png");
    EXPECT_EQ(sources.SourceTurns[1], TSourceTurn{});
    FlipSource(sources, 1, TFlip::Rotate90);
    ResetSource(sources, 1, TObjectKind::Mesh);
    EXPECT_EQ(sources.SourceTurns[1], TSourceTurn{});
    // An empty source has nothing to turn.
    FlipSource(sources, 1, TFlip::Rotate90);
    EXPECT_EQ(sources.SourceTurns[1], TSourceTurn{});
}

TEST(Sources, NudgeAndResetStayWithinTheLimits)
{
    TSources sources;
    // With false the amounts move the offsets, which are held within -5 to 5: -1 + 6.5 = 5.5
    // becomes 5, and -1 - 2 = -3 stands.
    NudgePlacement(sources, 4, false, 6.5, -2);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{5, -3, 2, 2}));
    // With true the amounts change the sizes, which are held within 0 to 10: 2 + 9 = 11 becomes
    // 10, and 2 - 2.5 = -0.5 becomes 0.
    NudgePlacement(sources, 4, true, 9, -2.5);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{5, -3, 10, 0}));
    // Checks the lower offset limit: 5 - 20 and -3 - 20 both stop at -5, and the sizes stay as
    // they were.
    NudgePlacement(sources, 4, false, -20, -20);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{-5, -5, 10, 0}));

    sources.SourcePictures[4] = Numbered(8, 8);
    ResetSource(sources, 4, TObjectKind::Mesh);
    EXPECT_TRUE(sources.SourcePictures[4]->Empty());
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    EXPECT_EQ(sources.SourceThumbnails[4]->At(17, 200), 0x00FFFFFFu);
}

namespace {

namespace fs = std::filesystem;

// Big enough that only a whole picture's pixels reach its size: the thumbnail and the file's
// bytes stay below it.
constexpr int kShareWidth = 400, kShareHeight = 300;
// At four bytes a pixel this is 480,000 bytes, against 262,144 for a 256 by 256 thumbnail. Making
// the picture smaller could let other buffers reach the threshold and upset the counts.
constexpr std::size_t kPictureBytes = std::size_t(kShareWidth) * kShareHeight * sizeof(TPixel32);

// What a bitmap of Numbered reads back as: opaque.
TPicture32 OpaqueNumbered()
{
    TPicture32 picture = Numbered(kShareWidth, kShareHeight);
    // Fills the alpha byte alone; the colours stay those of Numbered. Without this a decoded
    // bitmap would differ from its expected picture in alpha.
    for (TPixel32& pixel : picture.Pixels)
        pixel |= 0xFF000000u;
    return picture;
}

struct ShareCase {
    const char* Name;
    // Makes what the second open reads, given the folder holding "a.bmp"; returns its path.
    std::function<std::string(const std::string& dir)> Second;
    bool Shared;
    bool Rewritten; // the second file holds the picture upside down
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShareCase. It prints the row's name in place of the bytes of the struct.
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.Name; }

class SourceSharingTest : public testing::TestWithParam<ShareCase> {};

// A second direction given the same file, unchanged, holds the first one's picture; any other
// file, or the same file changed since, is decoded again.
TEST_P(SourceSharingTest, OneFileIsDecodedOnceForEveryDirection)
{
    const ShareCase& c = GetParam();
    const std::string dir = MakeTempDir("sources-share");
    const TPicture32 picture = OpaqueNumbered();
    SaveBytes(dir + "/a.bmp", EncodeBmpFixture(picture));
    TSources sources;
    OpenSourceImage(sources, 0, dir + "/a.bmp");
    // Runs before counting starts, because Rewrite builds whole pictures of its own that would
    // otherwise be counted as decodes.
    const std::string second = c.Second(dir);

    std::size_t decoded = 0;
    {
        // Lives just for the second open. The braces keep the later copy into expected, itself as
        // large as a picture, out of the count.
        const TLargestAllocation allocations(kPictureBytes);
        OpenSourceImage(sources, 3, second);
        decoded = allocations.Count();
    }
    EXPECT_EQ(sources.SourcePictures[3].SharesWith(sources.SourcePictures[0]), c.Shared);
    EXPECT_EQ(sources.SourceThumbnails[3].SharesWith(sources.SourceThumbnails[0]), c.Shared);
    // Checks the work as well as the result: a second decode that was thrown away in favour of the
    // shared picture would still be counted.
    EXPECT_EQ(decoded, c.Shared ? 0u : 1u) << "pictures allocated by the second open";
    TPicture32 expected = picture;
    if (c.Rewritten)
        for (int y = 0; y < kShareHeight; ++y)
            for (int x = 0; x < kShareWidth; ++x)
                expected.At(x, y) = picture.At(x, kShareHeight - 1 - y);
    EXPECT_TRUE(sources.SourcePictures[3]->Pixels == expected.Pixels);
    // Must hold for the rewritten file too: direction 0 keeps the pixels it read, although the
    // file now holds others.
    EXPECT_TRUE(sources.SourcePictures[0]->Pixels == picture.Pixels) << "the first direction changed";
}

std::string Rewrite(const std::string& dir)
{
    TPicture32 flipped(kShareWidth, kShareHeight);
    const TPicture32 picture = OpaqueNumbered();
    for (int y = 0; y < kShareHeight; ++y)
        for (int x = 0; x < kShareWidth; ++x)
            flipped.At(x, y) = picture.At(x, kShareHeight - 1 - y);
    const std::string path = dir + "/a.bmp";
    // Read before the file is saved, since saving replaces the time that the first open saw.
    const auto before = fs::last_write_time(path);
    SaveBytes(path, EncodeBmpFixture(flipped)); // the same size, so only the time tells
    // A rewrite straight after the first save could get the same time on a file system with coarse
    // times. Moving it a full second on makes the change visible there too.
    fs::last_write_time(path, before + std::chrono::seconds(1));
    return path;
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceSharingTest,
                         testing::Values(ShareCase{"TheSamePath", [](const std::string& dir) { return dir + "/a.bmp"; },
                                                   true, false},
                                         ShareCase{"ThroughALinkAndADot",
                                                   [](const std::string& dir) {
                                                       fs::create_directory(dir + "/sub");
                                                       fs::create_symlink(dir + "/a.bmp", dir + "/sub/link.bmp");
                                                       // Reaches a.bmp through dot segments and a symbolic
                                                       // link, so sharing must go by the file the path
                                                       // leads to and not by its text.
                                                       return dir + "/sub/../sub/./link.bmp";
                                                   },
                                                   true, false},
                                         ShareCase{"ACopy",
                                                   [](const std::string& dir) {
                                                       fs::copy_file(dir + "/a.bmp", dir + "/b.bmp");
                                                       return dir + "/b.bmp";
                                                   },
                                                   false, false},
                                         // Another name may read differently (its extension chooses the reader).
                                         ShareCase{"AHardLinkOfAnotherName",
                                                   [](const std::string& dir) {
                                                       // A hard link has the same bytes and the same write
                                                       // time as a.bmp, so the name is the one thing that
                                                       // can set the two apart.
                                                       fs::create_hard_link(dir + "/a.bmp", dir + "/c.bmp");
                                                       return dir + "/c.bmp";
                                                   },
                                                   false, false},
                                         ShareCase{"RewrittenSince", Rewrite, false, true}),
                         [](const testing::TestParamInfo<ShareCase>& param) { return std::string(param.param.Name); });

} // namespace

TEST(Sources, AFlipOrAResetLeavesTheSharedPictureToTheOthers)
{
    const std::string dir = MakeTempDir("sources-share-flip");
    const TPicture32 picture = OpaqueNumbered();
    SaveBytes(dir + "/a.bmp", EncodeBmpFixture(picture));
    TSources sources;
    for (int d : {0, 1})
        OpenSourceImage(sources, d, dir + "/a.bmp");
    ASSERT_TRUE(sources.SourcePictures[1].SharesWith(sources.SourcePictures[0]));

    // The flip has to give direction 0 a picture of its own. Turning the shared pixels in place
    // would mirror direction 1 as well.
    FlipSource(sources, 0, TFlip::Horizontal);
    EXPECT_FALSE(sources.SourcePictures[0].SharesWith(sources.SourcePictures[1]));
    EXPECT_TRUE(sources.SourcePictures[1]->Pixels == picture.Pixels);
    EXPECT_EQ(sources.SourcePictures[0]->At(0, 0), picture.At(kShareWidth - 1, 0));
    // The flipped picture is no longer the file's: the next open shares the unflipped one.
    OpenSourceImage(sources, 2, dir + "/a.bmp");
    EXPECT_TRUE(sources.SourcePictures[2].SharesWith(sources.SourcePictures[1]));
    EXPECT_TRUE(sources.SourcePictures[2]->Pixels == picture.Pixels);
    // Opening again drops the flipped picture and goes back to sharing, so a flip does not cut a
    // direction off from the others for good.
    OpenSourceImage(sources, 0, dir + "/a.bmp");
    EXPECT_TRUE(sources.SourcePictures[0].SharesWith(sources.SourcePictures[1]));

    // Now no direction holds the file's picture, so the open below has to decode it once more.
    ResetAllSources(sources, TObjectKind::Mesh);
    std::size_t decoded = 0;
    {
        const TLargestAllocation allocations(kPictureBytes);
        OpenSourceImage(sources, 5, dir + "/a.bmp");
        decoded = allocations.Count();
    }
    EXPECT_EQ(decoded, 1u) << "a reset source still counted as the file's";
    EXPECT_TRUE(sources.SourcePictures[5]->Pixels == picture.Pixels);
}

namespace {

// An object reaching 1.4 towards direction 5's camera (+Z) and 0.3 towards direction 2's (-Z).
TOBJStates ReachingObject() { return OnePart({Face({0, 0, 1.4}, {1, 0, -0.3}, {0, 1, 0})}); }

struct TDistanceCase {
    const char* Name;
    int Direction;
    // 0 stands for a camera far away and is allowed although it lies below the least distance.
    double Distance;
    bool Allowed;
    const char* Says; // a piece of the message when refused
};

class SourceDistance : public ::testing::TestWithParam<TDistanceCase> {};

} // namespace

TEST_P(SourceDistance, AllowsFarAwayAndCamerasClearOfTheObject)
{
    const TDistanceCase& c = GetParam();
    const TOBJStates object = ReachingObject();
    const std::string problem = SourceDistanceProblem(object, c.Direction, c.Distance);
    TSources sources;
    // A marker that no row asks for, so a refused call that still wrote its distance would be
    // caught.
    sources.SourcePlacements[std::size_t(c.Direction)].Distance = 7;
    if (c.Allowed) {
        EXPECT_EQ(problem, "");
        SetSourceDistance(sources, object, c.Direction, c.Distance);
        EXPECT_EQ(sources.SourcePlacements[std::size_t(c.Direction)].Distance, c.Distance);
    } else {
        EXPECT_NE(problem.find("direction " + std::to_string(c.Direction)), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.Says), std::string::npos) << problem;
        // Each refusal names the upper limit, also when the distance is negative or not a number,
        // so the message tells what would be accepted.
        EXPECT_NE(problem.find("1000"), std::string::npos) << problem;
        // The setter refuses the same distances that SourceDistanceProblem reports, and it throws
        // before it changes the placement.
        EXPECT_THROW(SetSourceDistance(sources, object, c.Direction, c.Distance), std::invalid_argument);
        EXPECT_EQ(sources.SourcePlacements[std::size_t(c.Direction)].Distance, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceDistance,
    ::testing::Values(TDistanceCase{"FarAway", 5, 0, true, ""},
                      TDistanceCase{"JustClearOfTheNearestCorner", 5, 1.46, true, ""},
                      TDistanceCase{"AtTheNearestCorner", 5, 1.4, false, "reaches 1.4"},
                      TDistanceCase{"WithinTheClearance", 5, 1.449, false, "from 1.45 to 1000"},
                      // The object reaches only 0.3 towards -Z, but no object reaches less than 1 as loaded.
                      TDistanceCase{"LeastDistanceOnAShallowSide", 2, 1.05, true, ""},
                      TDistanceCase{"BelowTheLeastDistance", 2, 1.0, false, "from 1.05 to 1000"},
                      TDistanceCase{"Farthest", 2, 1000, true, ""},
                      TDistanceCase{"BeyondTheFarthest", 2, 1000.5, false, "too far"},
                      TDistanceCase{"Negative", 5, -3, false, "negative"},
                      TDistanceCase{"NotANumber", 5, std::numeric_limits<double>::quiet_NaN(), false, "not a number"},
                      TDistanceCase{"Infinite", 5, std::numeric_limits<double>::infinity(), false, "too far"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Sources, ExtentTowardsEachCamera)
{
    const TOBJStates object = ReachingObject();
    // The extent is the furthest a corner reaches from the origin along the axis towards the
    // camera. No corner has a negative x or y, which gives 0 for directions 0 and 4.
    const double expected[kSourceCount] = {0, 1, 0.3, 1, 0, 1.4}; // -Y, +X, -Z, +Y, -X, +Z
    for (int d = 0; d < kSourceCount; ++d)
        EXPECT_DOUBLE_EQ(ExtentTowards(object, d), expected[d]) << d;
    // The nearest corner at 1.4 plus a clearance of 0.05.
    EXPECT_DOUBLE_EQ(SourceDistanceRange(object, 5).Min, 1.45);
    // The object does not reach towards direction 4 at all, so the general least distance applies
    // instead of one drawn from its corners.
    EXPECT_DOUBLE_EQ(SourceDistanceRange(object, 4).Min, kMinSourceDistance);
    // An object without corners reaches nowhere and gives 0, not a leftover starting value of the
    // search.
    EXPECT_EQ(ExtentTowards(TOBJStates(), 1), 0);
}

TEST(Sources, PlacementEditsKeepTheDistance)
{
    TSources sources;
    sources.SourcePlacements[3].Distance = 4.5;
    // 2 + 20 is cut to 10 and 2 - 20 to 0. Clamping must leave the distance beside them alone.
    NudgePlacement(sources, 3, true, 20, -20); // clamped sizes
    NudgePlacement(sources, 3, false, 0.25, 0.5);
    EXPECT_EQ(sources.SourcePlacements[3], (TSourcePlacement{-0.75, -0.5, 10, 0, 4.5}));
    // Unlike a nudge, a reset clears the distance along with the offsets and sizes.
    ResetPlacement(sources, 3, TObjectKind::Mesh);
    EXPECT_EQ(sources.SourcePlacements[3].Distance, 0);
}

namespace {

// The distance is xSize * focal35 / w, where w is the picture's width scaled so that its diagonal
// is the 43.27 mm of a 35 mm frame. For 4000 by 3000 the diagonal is 5000, so w = 43.27 * 4 / 5 =
// 34.616 and 2 * 26 / 34.616 = 1.5022. An unknown focal length or a width of 0 gives 0.
struct PhotoDistanceCase {
    double xSize;
    double focal35;
    int width;
    int height;
    double distance;
};

class PhotoDistanceTest : public ::testing::TestWithParam<PhotoDistanceCase> {};

TEST_P(PhotoDistanceTest, FollowsTheFieldOfViewAcrossThePictureWidth)
{
    const PhotoDistanceCase& c = GetParam();
    EXPECT_NEAR(PhotoDistance(c.xSize, c.focal35, c.width, c.height), c.distance, 1e-6);
}

// A 4:3 phone picture at 26 mm (34.616 mm wide in 35 mm terms); a square one; a 3:2 picture at
// 50 mm, which spans the 36 mm of a full frame's width, so D = 2 * 50 / 36 nearly; no lens known.
INSTANTIATE_TEST_SUITE_P(KnownCases, PhotoDistanceTest,
                         ::testing::Values(PhotoDistanceCase{2, 26, 4000, 3000, 1.5021955165},
                                           PhotoDistanceCase{2.4, 50, 1000, 1000, 3.9220158883},
                                           PhotoDistanceCase{2, 50, 3000, 2000, 2.7775604926},
                                           PhotoDistanceCase{2, 0, 3000, 2000, 0},
                                           PhotoDistanceCase{2, 50, 0, 2000, 0}));

// A 4 x 3 JPEG taken at 28 mm (35 mm equivalent), held as orientation says.
std::string PhotoFile(const std::string& dir, int orientation)
{
    // The orientation is part of the name, so photos held differently are separate files within
    // one folder.
    const std::string path = dir + "/photo-" + std::to_string(orientation) + ".jpg";
    ExifFixture exif;
    // In Exif, 0x0112 is the orientation and 0xA405 the focal length in 35 mm terms; type 3 is a
    // 16-bit number. The first belongs in the main directory and the second in the Exif one.
    exif.Ifd0 = {{0x0112, 3, {std::uint32_t(orientation)}}};
    exif.ExifIfd = {{0xA405, 3, {28}}};
    SaveBytes(path, WithApp1(EncodeJpegFixture(PatternPicture(4, 3)), EncodeExifFixture(exif)));
    return path;
}

} // namespace

TEST(Sources, OpenTurnsAJpegUprightByItsOrientation)
{
    const std::string dir = MakeTempDir("sources-orientation");
    TSources sources;
    OpenSourceImage(sources, 0, PhotoFile(dir, 1));
    // A copy of the decoded pixels serves as the reference. JPEG is lossy, so comparing with
    // PatternPicture itself could fail although the turn is right.
    const TPicture32 stored = *sources.SourcePictures[0];
    ASSERT_EQ(stored.Width, 4);
    ASSERT_EQ(stored.Height, 3);
    // Turned a quarter clockwise: the stored bottom left corner comes to the top left.
    OpenSourceImage(sources, 1, PhotoFile(dir, 6));
    const TPicture32& turned = *sources.SourcePictures[1];
    ASSERT_EQ(turned.Width, 3);
    ASSERT_EQ(turned.Height, 4);
    // The turned pixel (0, 0) comes from the stored (0, 2), the bottom left, and the turned (2, 3)
    // from the stored (3, 0), the top right.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(turned.At(x, y), stored.At(y, 2 - x)) << x << "," << y;
    // The camera data keeps the orientation as the file gave it, although the picture itself is
    // already upright.
    EXPECT_EQ(sources.SourceCameras[1].Orientation, 6);
    EXPECT_EQ(sources.SourceCameras[1].FocalLength35, 28);
    // The thumbnail is made from the upright picture.
    EXPECT_EQ(sources.SourceThumbnails[1]->At(0, 0), turned.At(0, 0));
}

TEST(Sources, DistanceFromThePhotoFollowsThePictureAndThePlacement)
{
    const std::string dir = MakeTempDir("sources-photo-distance");
    TSources sources;
    // Off, as at first: opening the photo leaves the distance alone.
    OpenSourceImage(sources, 2, PhotoFile(dir, 1));
    EXPECT_EQ(sources.SourcePlacements[2].Distance, 0);

    // Turning this on takes effect at once for the photo already open, without opening it again.
    SetDistanceFromPhoto(sources, 2, true);
    // The diagonal of 4 by 3 is 5, so the width is 34.616 mm and the distance 56 / 34.616, about
    // 1.618.
    const double wide = 2 * 28 / (43.27 * 4 / 5); // XSize 2 across the 4 x 3 picture
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, wide, 1e-9);
    NudgePlacement(sources, 2, true, 1, 0); // XSize 3
    // The distance grows in proportion to XSize: 3 in place of 2 gives 1.5 times as much.
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, 1.5 * wide, 1e-9);
    NudgePlacement(sources, 2, false, 0.5, 0); // offsets only
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, 1.5 * wide, 1e-9);
    // A quarter turn makes the picture 3 x 4: narrower in 35 mm terms, so the camera stood further.
    FlipSource(sources, 2, TFlip::Rotate90);
    // XSize is still 3, while the width across is now 43.27 * 3 / 5 = 25.962 mm, so the distance
    // is 84 / 25.962, about 3.236.
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, 3 * 28 / (43.27 * 3 / 5), 1e-9);
    // XSize returns to 2, but the picture stays turned and the distance still follows the photo.
    // It is therefore worked out anew and not cleared to 0.
    ResetPlacement(sources, 2, TObjectKind::Mesh);
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, 2 * 28 / (43.27 * 3 / 5), 1e-9);

    // Another direction given the same file shares its camera data.
    SetDistanceFromPhoto(sources, 4, true);
    // Direction 2 holds this file turned, with another distance. Direction 4 gets the unturned 4
    // by 3 picture and so the first distance.
    OpenSourceImage(sources, 4, PhotoFile(dir, 1));
    EXPECT_NEAR(sources.SourcePlacements[4].Distance, wide, 1e-9);

    // Turned off, the distance stays; a picture without a focal length changes nothing either.
    SetDistanceFromPhoto(sources, 2, false);
    // XSize becomes 3 again, which would have raised the distance by half while it still followed
    // the photo.
    NudgePlacement(sources, 2, true, 1, 0);
    EXPECT_NEAR(sources.SourcePlacements[2].Distance, 2 * 28 / (43.27 * 3 / 5), 1e-9);
    SaveBytes(dir + "/plain.jpg", EncodeJpegFixture(PatternPicture(4, 3)));
    // Direction 4 still follows its photo, so this marker would be overwritten if a missing focal
    // length were taken as a distance of 0.
    sources.SourcePlacements[4].Distance = 7;
    OpenSourceImage(sources, 4, dir + "/plain.jpg");
    EXPECT_EQ(sources.SourcePlacements[4].Distance, 7);
    EXPECT_EQ(sources.SourceCameras[4].FocalLength35, 0);
    // Resetting the whole source drops the camera data too, where resetting just the placement
    // above kept it in use.
    ResetSource(sources, 2, TObjectKind::Mesh);
    EXPECT_EQ(sources.SourceCameras[2].FocalLength35, 0);
}
