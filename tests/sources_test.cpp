#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "test_support.h"
#include "bake/sources.h"

namespace {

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
        EXPECT_TRUE(sources.SourcePictures[std::size_t(d)].Empty());
        const TPicture32& thumbnail = sources.SourceThumbnails[std::size_t(d)];
        ASSERT_EQ(thumbnail.Width, 256);
        ASSERT_EQ(thumbnail.Height, 256);
        EXPECT_EQ(std::count(thumbnail.Pixels.begin(), thumbnail.Pixels.end(), 0x00FFFFFFu), 256 * 256);
        EXPECT_EQ(sources.SourcePlacements[std::size_t(d)], (TSourcePlacement{-1, -1, 2, 2}));
    }
}

TEST(Sources, DefaultPlacementByObjectKind)
{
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
    EXPECT_EQ(sources.SourcePictures[3].Width, 4);
}

TEST(Sources, OpenKeepsTheFullPictureAndStretchesTheThumbnail)
{
    const std::string dir = MakeTempDir("sources-open");
    const TPicture32 picture = Numbered(300, 100);
    SaveBytes(dir + "/wide.png", EncodePngFixture(picture, true));
    SaveBytes(dir + "/wide.bmp", EncodeBmpFixture(picture));

    TSources sources;
    sources.SourcePlacements[1] = {0.5, 0.25, 1, 3};
    OpenSourceImage(sources, 1, dir + "/wide.png");
    ASSERT_EQ(sources.SourcePictures[1].Width, 300);
    ASSERT_EQ(sources.SourcePictures[1].Height, 100);
    EXPECT_EQ(sources.SourcePictures[1].Pixels, picture.Pixels); // alpha kept exactly
    const TPicture32& thumbnail = sources.SourceThumbnails[1];
    ASSERT_EQ(thumbnail.Width, 256);
    ASSERT_EQ(thumbnail.Height, 256);
    EXPECT_EQ(thumbnail.At(0, 0), picture.At(0, 0));
    EXPECT_EQ(thumbnail.At(255, 255), picture.At(299, 99));
    EXPECT_EQ(sources.SourcePlacements[1], (TSourcePlacement{0.5, 0.25, 1, 3}));

    // A file without alpha is opaque.
    OpenSourceImage(sources, 2, dir + "/wide.bmp");
    for (TPixel32 p : sources.SourcePictures[2].Pixels)
        ASSERT_EQ(p >> 24, 255u);

    // A file that cannot be read leaves the source as it was.
    EXPECT_THROW(OpenSourceImage(sources, 1, dir + "/missing.png"), TFileError);
    EXPECT_EQ(sources.SourcePictures[1].Width, 300);
}

TEST(Sources, FlipsCarryAlphaAlong)
{
    TSources sources;
    const TPicture32 picture = Numbered(300, 100);
    sources.SourcePictures[0] = picture;

    FlipSource(sources, 0, TFlip::Rotate90);
    const TPicture32& turned = sources.SourcePictures[0];
    ASSERT_EQ(turned.Width, 100);
    ASSERT_EQ(turned.Height, 300);
    // The first column is the first row read from right to left.
    for (int y = 0; y < 300; ++y)
        ASSERT_EQ(turned.At(0, y), picture.At(299 - y, 0));
    EXPECT_EQ(sources.SourceThumbnails[0].At(0, 0), turned.At(0, 0));

    sources.SourcePictures[0] = picture;
    FlipSource(sources, 0, TFlip::Horizontal);
    EXPECT_EQ(sources.SourcePictures[0].At(0, 5), picture.At(299, 5));
    FlipSource(sources, 0, TFlip::Vertical);
    EXPECT_EQ(sources.SourcePictures[0].At(0, 0), picture.At(299, 99));

    // Four turns give the picture back.
    sources.SourcePictures[0] = picture;
    for (int i = 0; i < 4; ++i)
        FlipSource(sources, 0, TFlip::Rotate90);
    EXPECT_EQ(sources.SourcePictures[0].Pixels, picture.Pixels);

    TSources empty;
    FlipSource(empty, 4, TFlip::Rotate90);
    EXPECT_TRUE(empty.SourcePictures[4].Empty());
}

TEST(Sources, NudgeAndResetStayWithinTheLimits)
{
    TSources sources;
    NudgePlacement(sources, 4, false, 6.5, -2);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{5, -3, 2, 2}));
    NudgePlacement(sources, 4, true, 9, -2.5);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{5, -3, 10, 0}));
    NudgePlacement(sources, 4, false, -20, -20);
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{-5, -5, 10, 0}));

    sources.SourcePictures[4] = Numbered(8, 8);
    ResetSource(sources, 4, TObjectKind::Mesh);
    EXPECT_TRUE(sources.SourcePictures[4].Empty());
    EXPECT_EQ(sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    EXPECT_EQ(sources.SourceThumbnails[4].At(17, 200), 0x00FFFFFFu);
}
