#include <algorithm>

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
