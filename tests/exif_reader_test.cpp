/*
 * Checks that camera data written as EXIF bytes comes back as the right orientation, focal lengths
 * and sensor width. The table cases insert the bytes into a JPEG as an APP1 segment and decode the
 * whole picture, so finding the segment and parsing its tags are tested together. Other tests
 * cover a JPEG without EXIF, one with a second APP1 segment, and data cut short, which goes
 * straight to the parser.
 */
#include "imageio/exif_reader.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imageio/jpeg_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kFocalLength = 0x920A;
constexpr std::uint16_t kFocalLength35 = 0xA405;
constexpr std::uint16_t kPixelX = 0xA002;
constexpr std::uint16_t kPixelY = 0xA003;
constexpr std::uint16_t kPlaneX = 0xA20E;
// ApsCInCentimetres leaves this out, and its expected 53.394 holds only if the X density serves
// for the height too: 4000 / 2542.37 = 1.5733 cm.
constexpr std::uint16_t kPlaneY = 0xA20F;
// The cases use 2 for inches, 3 for centimetres and 4 for millimetres. TagBeforeSensor omits it
// and still expects 36 mm, so a missing unit must count as inches.
constexpr std::uint16_t kPlaneUnit = 0xA210;

struct Case {
    std::string name;
    // Byte order first (true is big-endian), then the entries of the main directory, then those of
    // the EXIF one. An entry is tag, TIFF type and values; a rational takes two values, so {425,
    // 100} is 4.25.
    ExifFixture exif;
    int orientation;
    double focalLength;
    double focalLength35Tag;
    // Millimetres, from pixel width over density: 6000 * 254 / 360 is 4233.33 pixels an inch, and
    // 6000 / 4233.33 * 25.4 = 36. It stays 0 without a density.
    double sensorWidth;
    // The tag wins over the sensor: TagBeforeSensor expects 28, though its sensor would give about
    // 50. Without the tag, the focal length is scaled by 43.27 over the sensor's diagonal, as in
    // 35 * 43.27 / 28.364 = 53.394.
    double focalLength35;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class ExifCameraDataTest : public ::testing::TestWithParam<Case> {};

// A 16 x 16 JPEG with the case's EXIF data, read as a source would be.
TEST_P(ExifCameraDataTest, ReadsTheCameraFromTheJpeg)
{
    const Case& c = GetParam();
    const Bytes jpeg = WithApp1(EncodeJpegFixture(PatternPicture(16, 16)), EncodeExifFixture(c.exif));
    const TCameraData camera = DecodeJpeg(jpeg, "photo.jpg").Camera;
    EXPECT_EQ(camera.Orientation, c.orientation);
    EXPECT_NEAR(camera.FocalLength, c.focalLength, 1e-9);
    EXPECT_NEAR(camera.FocalLength35Tag, c.focalLength35Tag, 1e-9);
    EXPECT_NEAR(camera.SensorWidth, c.sensorWidth, 1e-3);
    EXPECT_NEAR(camera.FocalLength35, c.focalLength35, 1e-3);
}

// Sensors: a full frame of 6000 x 4000 pixels at 6000 / (36 / 25.4) pixels an inch; an APS-C one
// of 23.6 x 15.733 mm given in pixels a centimetre; a phone's 4.8 mm square one for the 16 x 16
// picture itself when the data has no pixel dimensions.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExifCameraDataTest,
    ::testing::Values(
        Case{"PhoneLittleEndian",
             {false, {{kOrientation, 3, {6}}}, {{kFocalLength, 5, {425, 100}}, {kFocalLength35, 3, {26}}}},
             6,
             4.25,
             26,
             0,
             26},
        Case{"PhoneBigEndian",
             {true, {{kOrientation, 3, {8}}}, {{kFocalLength, 5, {425, 100}}, {kFocalLength35, 3, {26}}}},
             8,
             4.25,
             26,
             0,
             26},
        Case{"FullFrameInInches",
             {false,
              {},
              {{kFocalLength, 5, {50, 1}},
               {kPixelX, 4, {6000}},
               {kPixelY, 3, {4000}},
               {kPlaneX, 5, {6000 * 254, 360}},
               {kPlaneY, 5, {4000 * 254, 240}},
               {kPlaneUnit, 3, {2}}}},
             1,
             50,
             0,
             36,
             50 * 43.27 / std::hypot(36.0, 24.0)},
        Case{"ApsCInCentimetres",
             {true,
              {},
              {{kFocalLength, 5, {35, 1}},
               {kPixelX, 3, {6000}},
               {kPixelY, 3, {4000}},
               {kPlaneX, 5, {600000, 236}},
               {kPlaneUnit, 3, {3}}}},
             1,
             35,
             0,
             23.6,
             53.394},
        Case{"PictureSizeWithoutPixelDimensions",
             {false, {}, {{kFocalLength, 5, {4, 1}}, {kPlaneX, 5, {16, 4}}, {kPlaneUnit, 3, {4}}}},
             1,
             4,
             0,
             4.0,
             4 * 43.27 / std::hypot(4.0, 4.0)},
        Case{"TagBeforeSensor",
             {false,
              {},
              {{kFocalLength, 5, {50, 1}},
               {kFocalLength35, 3, {28}},
               {kPixelX, 4, {6000}},
               {kPixelY, 4, {4000}},
               {kPlaneX, 5, {6000 * 254, 360}}}},
             1,
             50,
             28,
             36,
             28},
        Case{"OrientationOnly", {false, {{kOrientation, 3, {3}}}, {}}, 3, 0, 0, 0, 0},
        Case{"NothingOfTheCamera", {false, {{0x010F, 2, {'A', 'c', 'm', 'e', 0}}}, {}}, 1, 0, 0, 0, 0}),
    CaseName);

TEST(ExifCameraData, JpegWithoutExifHasTheDefaults)
{
    const TCameraData camera = DecodeJpeg(EncodeJpegFixture(PatternPicture(16, 16)), "plain.jpg").Camera;
    EXPECT_EQ(camera.Orientation, 1);
    EXPECT_EQ(camera.FocalLength, 0);
    EXPECT_EQ(camera.FocalLength35, 0);
}

TEST(ExifCameraData, FindsTheExifSegmentAmongOthers)
{
    const Bytes exif = EncodeExifFixture({false, {{kOrientation, 3, {5}}}, {}});
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'x'};
    // An XMP APP1 segment before the EXIF one, as some editors write them.
    const Bytes jpeg = WithApp1(WithApp1(EncodeJpegFixture(PatternPicture(8, 8)), exif), xmp);
    const std::span<const std::uint8_t> payload = FindExifPayload(jpeg);
    // Must stop the test on a mismatch, because std::equal below takes its length from payload
    // alone and could read past the end of exif.
    ASSERT_EQ(payload.size(), exif.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), exif.begin()));
    EXPECT_EQ(DecodeJpeg(jpeg, "two.jpg").Camera.Orientation, 5);
}

TEST(ExifCameraData, EveryPrefixOfTheDataIsReadSafely)
{
    const Bytes exif =
        EncodeExifFixture({true, {{kOrientation, 3, {6}}}, {{kFocalLength, 5, {425, 100}}, {kFocalLength35, 3, {26}}}});
    ForEachPrefix(exif, [&](std::span<const std::uint8_t> prefix) {
        const TCameraData camera = ReadExifCameraData(prefix, 16, 16);
        // Whatever survives the cut is what was written, never a value made up.
        EXPECT_TRUE(camera.Orientation == 1 || camera.Orientation == 6);
        // A rational's eight bytes lie outside its directory entry, so a cut can keep the entry
        // and lose the value; the result must then be 0.
        EXPECT_TRUE(camera.FocalLength == 0 || camera.FocalLength == 4.25);
        EXPECT_TRUE(camera.FocalLength35 == 0 || camera.FocalLength35 == 26);
    });
    // Without this, a reader that returned only defaults would pass the prefix checks.
    EXPECT_EQ(ReadExifCameraData(exif, 16, 16).FocalLength35, 26);
}

} // namespace
