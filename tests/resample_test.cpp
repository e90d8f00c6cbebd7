#include "imageio/resample.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace {

// Every pixel different, alpha included, so a wrong source pixel cannot go unnoticed.
TPicture32 NumberedPicture(int width, int height)
{
    TPicture32 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) =
                JoinPixel(std::uint8_t(10 + x + 7 * y), std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y));
    return picture;
}

int Channel(TPixel32 pixel, int shift) { return int((pixel >> shift) & 0xFF); }

TEST(ResampleNearest, TakesThePixelUnderEachTargetCentre)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        std::vector<int> columns, rows;
    };
    const Case cases[] = {
        {4, 1, 2, 1, {1, 3}, {0}},
        {4, 2, 8, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1}},
        {3, 3, 2, 5, {0, 2}, {0, 0, 1, 2, 2}},
        {1, 1, 3, 2, {0, 0, 0}, {0, 0}},
        {5, 4, 1, 1, {2}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const TPicture32 source = NumberedPicture(c.sourceWidth, c.sourceHeight);
        const TPicture32 result = ResampleNearest(source, c.width, c.height);
        ASSERT_EQ(result.Width, c.width);
        ASSERT_EQ(result.Height, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(result.At(x, y), source.At(c.columns[std::size_t(x)], c.rows[std::size_t(y)]))
                    << x << "," << y;
    }
}

TEST(ResampleNearest, StretchesA300By100PictureTo256Square)
{
    const TPicture32 source = NumberedPicture(300, 100);
    const TPicture32 result = ResampleNearest(source, 256, 256);
    ASSERT_EQ(result.Width, 256);
    ASSERT_EQ(result.Height, 256);
    EXPECT_EQ(result.At(0, 0), source.At(0, 0));
    EXPECT_EQ(result.At(255, 255), source.At(299, 99));
    EXPECT_EQ(result.At(128, 128), source.At(150, 50));
}

TEST(Resample, KeepsAPictureOfTheRequestedSizeAsItIs)
{
    const TPicture32 source = NoisePicture(13, 7, 1);
    EXPECT_EQ(ResampleNearest(source, 13, 7).Pixels, source.Pixels);
    EXPECT_EQ(ResampleLanczos3(source, 13, 7).Pixels, source.Pixels);
}

TEST(Resample, GivesAnEmptyPictureForAnEmptySourceOrSize)
{
    const TPicture32 source = NoisePicture(4, 4, 2);
    struct Case {
        const TPicture32* picture;
        int width, height;
    };
    const TPicture32 empty;
    const Case cases[] = {{&empty, 4, 4}, {&source, 0, 4}, {&source, 4, 0}, {&source, -1, 3}};
    for (const Case& c : cases) {
        EXPECT_TRUE(ResampleNearest(*c.picture, c.width, c.height).Empty());
        EXPECT_TRUE(ResampleLanczos3(*c.picture, c.width, c.height).Empty());
    }
}

struct SizeCase {
    int sourceWidth, sourceHeight, width, height;
};

const SizeCase kSizes[] = {
    {7, 5, 64, 64}, {100, 50, 64, 64}, {300, 2, 17, 9}, {1, 1, 5, 3}, {64, 64, 7, 64}, {2, 40, 40, 2}, {9, 9, 8, 10},
};

TEST(ResampleLanczos3, KeepsAUniformPictureUniform)
{
    for (const TPixel32 colour : {TPixel32(0xFF336699), TPixel32(0x88FF0080), TPixel32(0x01020304)})
        for (const SizeCase& c : kSizes) {
            SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                         std::to_string(c.width) + "x" + std::to_string(c.height));
            const TPicture32 result =
                ResampleLanczos3(TPicture32(c.sourceWidth, c.sourceHeight, colour), c.width, c.height);
            ASSERT_EQ(result.Width, c.width);
            ASSERT_EQ(result.Height, c.height);
            for (const TPixel32 pixel : result.Pixels)
                ASSERT_EQ(pixel, colour);
        }
}

// A transparent white half next to an opaque red half: filtered straight, the white would bleed
// into the red as pink; filtered premultiplied, every pixel that has any alpha is pure red.
TEST(ResampleLanczos3, FiltersColoursPremultipliedByAlpha)
{
    for (const SizeCase& c : kSizes) {
        if (c.sourceWidth < 2)
            continue;
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        TPicture32 source(c.sourceWidth, c.sourceHeight, 0x00FFFFFF);
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int x = c.sourceWidth / 2; x < c.sourceWidth; ++x)
                source.At(x, y) = 0xFFFF0000;
        const TPicture32 result = ResampleLanczos3(source, c.width, c.height);
        int partial = 0;
        for (const TPixel32 pixel : result.Pixels) {
            const int alpha = Channel(pixel, 24);
            if (alpha == 0) {
                ASSERT_EQ(pixel, 0u);
            } else {
                ASSERT_EQ(pixel & 0x00FFFFFF, 0x00FF0000u);
            }
            partial += alpha > 0 && alpha < 255;
        }
        // The edge is filtered, not cut: some pixels are partly transparent.
        if (c.width != c.sourceWidth && c.width > 2) {
            EXPECT_GT(partial, 0);
        }
    }
}

TEST(ResampleLanczos3, ResamplesAlphaWithTheColours)
{
    // Alpha 0 and 136 as a source template carries them: both survive away from the edge.
    TPicture32 source(20, 20, 0x00FFFFFF);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            source.At(x, y) = 0x88646464;
    const TPicture32 result = ResampleLanczos3(source, 40, 30);
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(result.At(0, y), 0u);
        EXPECT_EQ(result.At(12, y), 0u);
        EXPECT_EQ(result.At(28, y), 0x88646464u);
        EXPECT_EQ(result.At(39, y), 0x88646464u);
        // Across the edge alpha rises from 0 to 136, with the filter's small ringing around it.
        EXPECT_GT(Channel(result.At(20, y), 24), 20);
        EXPECT_LT(Channel(result.At(20, y), 24), 116);
    }
}

// A ramp of 5 per source pixel, enlarged and reduced: away from the edges Lanczos-3 follows a
// straight line closely, so the values show that target pixel centres land where they should
// (half a source pixel off would be 2.5 off) and that both axes are filtered the right way round.
TEST(ResampleLanczos3, AlignsPixelCentresOnBothAxes)
{
    for (const SizeCase& c :
         {SizeCase{40, 30, 80, 45}, SizeCase{30, 40, 45, 80}, SizeCase{48, 48, 16, 96}, SizeCase{48, 36, 96, 12}}) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        TPicture32 source(c.sourceWidth, c.sourceHeight);
        for (int y = 0; y < c.sourceHeight; ++y)
            for (int x = 0; x < c.sourceWidth; ++x)
                source.At(x, y) = JoinPixel(255, std::uint8_t(5 * x), std::uint8_t(5 * y), 77);
        const TPicture32 result = ResampleLanczos3(source, c.width, c.height);
        const double sx = double(c.sourceWidth) / c.width, sy = double(c.sourceHeight) / c.height;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const double u = (x + 0.5) * sx - 0.5, v = (y + 0.5) * sy - 0.5;
                const TPixel32 pixel = result.At(x, y);
                EXPECT_EQ(Channel(pixel, 24), 255);
                EXPECT_EQ(Channel(pixel, 0), 77);
                // Within three source pixels (more when shrinking) of an edge the ramp is cut off.
                if (u > 3 * std::max(1.0, sx) && u < c.sourceWidth - 1 - 3 * std::max(1.0, sx)) {
                    EXPECT_NEAR(Channel(pixel, 16), 5 * u, 1.0) << x << "," << y;
                }
                if (v > 3 * std::max(1.0, sy) && v < c.sourceHeight - 1 - 3 * std::max(1.0, sy)) {
                    EXPECT_NEAR(Channel(pixel, 8), 5 * v, 1.0) << x << "," << y;
                }
            }
    }
}

// Columns 255, 0, 0 repeated, reduced by 3: a kernel widened to the reduction averages them to
// about 85; a kernel left at radius 3 would mostly see the middle 0 of each group.
TEST(ResampleLanczos3, WidensTheKernelWhenShrinking)
{
    TPicture32 source(96, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 96; ++x)
            source.At(x, y) = x % 3 == 0 ? 0xFFFFFFFF : 0xFF000000;
    const TPicture32 result = ResampleLanczos3(source, 32, 6);
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(Channel(result.At(x, 3), 16), 85, 3) << x;
}

TEST(ResampleLanczos3, ClampsOvershootOfTheNegativeLobes)
{
    // A hard black-to-white step rings past 0 and 255 beside the edge; unclamped, those values
    // would wrap around to the other end of the byte.
    TPicture32 source(8, 1, 0xFF000000);
    for (int x = 4; x < 8; ++x)
        source.At(x, 0) = 0xFFFFFFFF;
    const TPicture32 result = ResampleLanczos3(source, 64, 1);
    for (int x = 0; x < 64; ++x) {
        const double u = (x + 0.5) / 8 - 0.5; // the edge lies at u = 3.5
        if (u < 3.0) {
            EXPECT_LT(Channel(result.At(x, 0), 16), 100) << x;
        }
        if (u > 4.0) {
            EXPECT_GT(Channel(result.At(x, 0), 16), 155) << x;
        }
    }
}

} // namespace
