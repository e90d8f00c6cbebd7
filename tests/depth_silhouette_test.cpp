#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "imageio/image_reader.h"
#include "object/object_loader.h"
#include "test_support.h"
#include "view/depth_silhouette.h"

namespace {} // namespace

TEST(DepthSilhouette, GreyInsideTransparentOutside)
{
    const TOBJStates sphere = DefaultSphere();
    for (int direction = 0; direction < 6; ++direction) {
        const TPicture32 picture = RenderDepthImage(sphere, direction, 128);
        ASSERT_EQ(picture.Width, kViewDepthImageSize);
        ASSERT_EQ(picture.Height, kViewDepthImageSize);
        EXPECT_EQ(picture.At(0, 0), 0x00FFFFFFu);
        EXPECT_EQ(picture.At(254, 254), 0x00FFFFFFu);
        // The sphere's nearest point faces the source in the middle: the lightest grey.
        const TPixel32 centre = picture.At(127, 127);
        EXPECT_EQ(centre >> 24, 136u) << direction;
        std::uint8_t a, r, g, b;
        SplitPixel(centre, a, r, g, b);
        EXPECT_EQ(r, g);
        EXPECT_EQ(g, b);
        EXPECT_GE(r, 225) << direction;
        for (TPixel32 p : picture.Pixels) {
            ASSERT_TRUE(p == 0x00FFFFFFu || (p >> 24) == 136u);
            if (p >> 24) {
                ASSERT_LE((p >> 16) & 0xFF, 230u);
            }
        }
        // Nearer the rim the surface lies deeper: darker.
        SplitPixel(picture.At(127, 20), a, r, g, b);
        EXPECT_EQ(a, 136);
        EXPECT_LT(r, 200);
    }
}

TEST(DepthSilhouette, LargeTemplatesClampTheGrey)
{
    const TPicture32 picture = RenderDepthImage(DefaultSphere(), 4, 1024);
    ASSERT_EQ(picture.Width, 2047);
    std::uint32_t lightest = 0;
    for (TPixel32 p : picture.Pixels)
        if (p >> 24)
            lightest = std::max(lightest, (p >> 16) & 0xFF);
    EXPECT_EQ(lightest, 230u);
}

TEST(DepthSilhouette, SavesTheTemplateWithItsAlpha)
{
    const std::string dir = MakeTempDir("silhouette");
    const TOBJStates sphere = DefaultSphere();
    std::string notices;
    ASSERT_EQ(WriteSourceTemplate(dir + "/side.png", sphere, 1, 128, false, notices), dir + "/side.png");
    const TDecodedImage png = ReadImageFile(dir + "/side.png");
    EXPECT_EQ(png.Width, 255);
    EXPECT_EQ(png.Pixel(0, 0)[3], 0);
    EXPECT_EQ(png.Pixel(127, 127)[3], 136);
    EXPECT_TRUE(notices.empty());

    EXPECT_EQ(WriteSourceTemplate(dir + "/side.png", sphere, 1, 128, false, notices), dir + "/side_001.png");
    EXPECT_NE(notices.find("side_001.png"), std::string::npos) << notices;
    ASSERT_EQ(WriteSourceTemplate(dir + "/side.tga", sphere, 1, 200, false, notices), dir + "/side.tga");
    EXPECT_EQ(ReadImageFile(dir + "/side.tga").Width, 399);
    EXPECT_THROW(WriteSourceTemplate(dir + "/no/such/folder/side.png", sphere, 1, 128, false, notices), TFileError);
}

namespace {

struct TLensCase {
    const char* Name;
    int Direction;
    double Distance;
};

class LensSilhouette : public ::testing::TestWithParam<TLensCase> {};

} // namespace

// A sphere of radius 0.5 through a camera at D has an outline of radius 0.5 D / sqrt(D^2 - 0.25)
// on the plane through the centre, about the middle of the template; its nearest point keeps its
// grey, since the grey tells the depth along the axis as without a lens.
TEST_P(LensSilhouette, OutlineOfTheSphereAsTheCameraSeesIt)
{
    const TLensCase& c = GetParam();
    TOBJStates small = DefaultSphere();
    for (TObjFace& face : small.Parts[0].Faces)
        for (TDbl3D& corner : face.Pos)
            for (double& x : corner)
                x *= 0.5;
    const int half = 128;
    const TPicture32 flat = RenderDepthImage(small, c.Direction, half);
    const TPicture32 lens = RenderDepthImage(small, c.Direction, half, c.Distance);
    ASSERT_EQ(lens.Width, 2 * half - 1);
    const double d = c.Distance;
    const double radius = 0.5 * d / std::sqrt(d * d - 0.25) * half; // in pixels
    std::size_t inside = 0;
    for (TPixel32 p : lens.Pixels)
        inside += (p >> 24) == 136;
    const double expected = 3.14159265358979 * radius * radius;
    EXPECT_NEAR(double(inside), expected, 0.01 * expected) << "radius " << radius;
    // Just inside the outline opaque, just beyond it clear, on the four axes.
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const auto at = [&](double r) { return lens.At(half - 1 + int(dx * r), half - 1 + int(dy * r)) >> 24; };
        EXPECT_EQ(at(radius - 2), 136u) << dx << "," << dy;
        EXPECT_EQ(at(radius + 2), 0u) << dx << "," << dy;
    }
    const int g0 = int((flat.At(half - 1, half - 1) >> 8) & 0xFF), g = int((lens.At(half - 1, half - 1) >> 8) & 0xFF);
    EXPECT_NEAR(g, g0, 1);
}

INSTANTIATE_TEST_SUITE_P(Distances, LensSilhouette,
                         ::testing::Values(TLensCase{"Nearest", 5, 1.05}, TLensCase{"Near", 1, 1.6},
                                           TLensCase{"Middle", 2, 3}, TLensCase{"Far", 0, 20}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(DepthSilhouette, TheTemplateKeepsItsSquareThroughALens)
{
    // Through a lens at 1.5 the unit sphere's outline (radius 1.34) overfills the template.
    const TPicture32 picture = RenderDepthImage(DefaultSphere(), 3, 64, 1.5);
    EXPECT_EQ(picture.Width, 127);
    EXPECT_EQ(picture.At(0, 63) >> 24, 136u);
    EXPECT_EQ(picture.At(126, 63) >> 24, 136u);
    EXPECT_EQ(picture.At(0, 0) >> 24, 0u); // corner at radius 1.41
    const std::string dir = MakeTempDir("lens-template");
    std::string notices;
    const std::string written = WriteSourceTemplate(dir + "/lens.png", DefaultSphere(), 3, 64, false, notices, 1.5);
    const TDecodedImage png = ReadImageFile(written);
    for (int y = 0; y < 127; ++y)
        for (int x = 0; x < 127; ++x)
            ASSERT_EQ(png.Pixel(x, y)[3], picture.At(x, y) >> 24) << x << "," << y;
}

// The default sphere's faces meet at a seam whose shared corners differ in their last bits;
// through a lens they must still leave no line of clear pixels between them.
TEST(DepthSilhouette, NoCrackOpensThroughALens)
{
    const TOBJStates sphere = DefaultSphere();
    for (int direction = 0; direction < 6; ++direction)
        for (double distance : {1.1, 1.5, 2.0}) {
            const TPicture32 picture = RenderDepthImage(sphere, direction, 128, distance);
            const double radius = distance / std::sqrt(distance * distance - 1) * 128;
            int clear = 0;
            for (int y = 0; y < picture.Height; ++y)
                for (int x = 0; x < picture.Width; ++x)
                    clear += std::hypot(x - 127, y - 127) < radius - 3 && (picture.At(x, y) >> 24) == 0;
            EXPECT_EQ(clear, 0) << "direction " << direction << ", distance " << distance;
        }
}
