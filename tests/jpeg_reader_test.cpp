#include "imageio/jpeg_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <jpeglib.h>

#include "image_fixtures.h"
#include "imageio/exif_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using Sample = std::array<std::uint8_t, 4>;

// A 16 x 16 image of four flat 8 x 8 blocks (top left, top right, bottom left, bottom right).
Bytes FourBlocks(const std::array<Sample, 4>& blocks, int components)
{
    Bytes samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const Sample& s = blocks[std::size_t((y / 8) * 2 + x / 8)];
            samples.insert(samples.end(), s.begin(), s.begin() + components);
        }
    return samples;
}

// Offset of the first marker segment of this type (0xc0 for SOF0, ...), or 0 if there is none.
std::size_t FindSegment(const Bytes& jpeg, std::uint8_t type)
{
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        if (jpeg[at] != 0xff)
            return 0;
        if (jpeg[at + 1] == type)
            return at;
        if (jpeg[at + 1] == 0xda) // scan data follows; no parsing past it
            return 0;
        at += 2 + ((std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    return 0;
}

bool HasAdobeMarker(const Bytes& jpeg) { return FindSegment(jpeg, 0xee) != 0; }

// Compares each quarter of the image (for a 16 x 16 fixture, each 8 x 8 block) with its colour.
::testing::AssertionResult BlocksMatch(const TDecodedImage& image, const std::array<Sample, 4>& expected, int tolerance)
{
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const Sample& want =
                expected[std::size_t((y >= image.Height / 2 ? 2 : 0) + (x >= image.Width / 2 ? 1 : 0))];
            const std::uint8_t* got = image.Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(got[c]) - int(want[std::size_t(c)])) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": expected "
                           << int(want[std::size_t(c)]) << ", decoded " << int(got[c]);
            if (got[3] != 255)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") alpha " << int(got[3]);
        }
    return ::testing::AssertionSuccess();
}

// Stored CMYK blocks used by both CMYK cases; what they mean depends on the Adobe marker.
const std::array<Sample, 4> kCmykBlocks = {
    {{255, 255, 255, 255}, {255, 0, 255, 255}, {200, 150, 100, 128}, {90, 30, 250, 0}}};

struct ColourCase {
    const char* label;
    JpegFixtureOptions options;
    std::array<Sample, 4> blocks; // in the input colour space
    std::array<Sample, 4> expected;
    bool adobe; // whether the fixture must carry the APP14 marker
};

const ColourCase kColourCases[] = {
    {"rgb as YCbCr",
     {3, JCS_RGB, JCS_YCbCr},
     {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 40}}},
     {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 40}}},
     false},
    {"rgb stored as RGB",
     {3, JCS_RGB, JCS_RGB},
     {{{255, 0, 0}, {10, 250, 128}, {0, 0, 0}, {200, 120, 40}}},
     {{{255, 0, 0}, {10, 250, 128}, {0, 0, 0}, {200, 120, 40}}},
     true},
    {"progressive rgb",
     {3, JCS_RGB, JCS_YCbCr, 100, true},
     {{{255, 255, 255}, {30, 60, 90}, {128, 128, 128}, {200, 120, 40}}},
     {{{255, 255, 255}, {30, 60, 90}, {128, 128, 128}, {200, 120, 40}}},
     false},
    {"grey",
     {1, JCS_GRAYSCALE, JCS_GRAYSCALE},
     {{{0}, {85}, {170}, {255}}},
     {{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
     false},
    // Stored inverted, as image editors write CMYK: R = C * K / 255 on the stored values.
    {"cmyk with Adobe marker",
     {4, JCS_CMYK, JCS_CMYK},
     kCmykBlocks,
     {{{255, 255, 255}, {255, 0, 255}, {100, 75, 50}, {0, 0, 0}}},
     true},
    {"ycck with Adobe marker",
     {4, JCS_CMYK, JCS_YCCK},
     kCmykBlocks,
     {{{255, 255, 255}, {255, 0, 255}, {100, 75, 50}, {0, 0, 0}}},
     true},
    // No marker: the values are ink amounts, R = (255 - C) * (255 - K) / 255.
    {"cmyk without Adobe marker",
     {4, JCS_CMYK, JCS_CMYK, 100, false, false},
     kCmykBlocks,
     {{{0, 0, 0}, {0, 0, 0}, {27, 52, 77}, {165, 225, 5}}},
     false},
};

TEST(JpegReaderColours, FlatBlocksDecodeToTheirColours)
{
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.label);
        const Bytes jpeg = EncodeJpegFixture(16, 16, FourBlocks(c.blocks, c.options.Components), c.options);
        ASSERT_EQ(HasAdobeMarker(jpeg), c.adobe) << "the fixture is not what the case describes";
        const TDecodedImage image = DecodeJpeg(jpeg, "blocks.jpg");
        ASSERT_EQ(image.Width, 16);
        ASSERT_EQ(image.Height, 16);
        EXPECT_FALSE(image.HasAlpha);
        // Quality 100 with no chroma subsampling keeps a flat block within the colour
        // conversion's rounding.
        EXPECT_TRUE(BlocksMatch(image, c.expected, 2));
    }
}

TEST(JpegReaderColours, OddSizeWithSubsampledChromaKeepsAFlatColour)
{
    // Partial MCUs at the right and bottom edges, 2x2 chroma: a flat picture stays flat.
    const int width = 13, height = 7;
    Bytes samples;
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), {40, 160, 220});
    JpegFixtureOptions options;
    options.Quality = 90;
    options.FullChroma = false;
    const TDecodedImage image = DecodeJpeg(EncodeJpegFixture(width, height, samples, options), "odd.jpg");
    ASSERT_EQ(image.Width, width);
    ASSERT_EQ(image.Height, height);
    const Sample colour = {40, 160, 220};
    EXPECT_TRUE(BlocksMatch(image, {colour, colour, colour, colour}, 2));
}

Bytes RgbFixture(bool progressive = false)
{
    JpegFixtureOptions options;
    options.Progressive = progressive;
    return EncodeJpegFixture(16, 16, FourBlocks({{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}}, 3), options);
}

// A comment segment between the scan and EOI: every row is decoded before the cut, so only
// reading on to EOI notices that the file is short.
Bytes CommentAfterScan()
{
    Bytes jpeg = RgbFixture();
    // Without its EOI; erase, as GCC warns of a huge fill for a resize it cannot see shrink.
    jpeg.erase(jpeg.end() - 2, jpeg.end());
    jpeg.insert(jpeg.end(), {0xff, 0xfe, 0x00, 0x0a, 't', 'r', 'a', 'i', 'l', 'i', 'n', 'g', 0xff, 0xd9});
    return jpeg;
}

// A read past a prefix's end is one that AddressSanitizer reports (see ForEachPrefix); libjpeg's
// grey fill for a short file must not pass as a picture.
TEST(JpegReaderTruncation, EveryPrefixIsRefused)
{
    std::vector<std::pair<std::string, Bytes>> fixtures;
    for (const ColourCase& c : kColourCases)
        fixtures.emplace_back(c.label,
                              EncodeJpegFixture(16, 16, FourBlocks(c.blocks, c.options.Components), c.options));
    fixtures.emplace_back("comment after the scan", CommentAfterScan());
    for (const auto& [label, jpeg] : fixtures) {
        SCOPED_TRACE(label);
        ASSERT_NO_THROW(DecodeJpeg(jpeg, "whole.jpg"));
        ForEachPrefix(jpeg, [](std::span<const std::uint8_t> prefix) {
            EXPECT_THROW(DecodeJpeg(prefix, "cut.jpg"), TFileError) << "prefix of " << prefix.size() << " bytes";
        });
    }
}

Bytes WithSize(Bytes jpeg, std::uint8_t sofType, std::uint32_t width, std::uint32_t height)
{
    const std::size_t sof = FindSegment(jpeg, sofType);
    if (sof == 0)
        throw std::runtime_error("fixture without the expected SOF marker");
    jpeg[sof + 5] = std::uint8_t(height >> 8);
    jpeg[sof + 6] = std::uint8_t(height);
    jpeg[sof + 7] = std::uint8_t(width >> 8);
    jpeg[sof + 8] = std::uint8_t(width);
    return jpeg;
}

// A progressive file's coefficients for 65500 x 65500 pixels would take about 25 GB; refusing
// with our message shows that nothing was allocated for them first.
TEST(JpegReaderLimits, ImagesAbovePixelLimitAreRefusedBeforeDecoding)
{
    struct Case {
        bool progressive;
        std::uint32_t width, height;
    };
    const Case cases[] = {{false, 16385, 16384}, {false, 20000, 13422}, {true, 65500, 65500}, {true, 16384, 16385}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes jpeg = WithSize(RgbFixture(c.progressive), c.progressive ? 0xc2 : 0xc0, c.width, c.height);
        try {
            DecodeJpeg(jpeg, "huge.jpg");
            ADD_FAILURE() << "decoded an image above the limit";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("huge.jpg: ", 0), 0u) << message;
            EXPECT_NE(message.find("too large"), std::string::npos) << message;
        }
    }
}

TEST(JpegReaderLimits, LargeSizeWithinLimitFailsOnlyForMissingData)
{
    // The same patch within the limit gets past the size check and is refused for its data.
    try {
        DecodeJpeg(WithSize(RgbFixture(), 0xc0, 4096, 4096), "short.jpg");
        ADD_FAILURE() << "decoded an image whose data covers a corner of it";
    } catch (const TFileError& e) {
        EXPECT_EQ(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// A progressive file written by hand: one DC scan of the first component, every DC difference
// zero with a one-bit Huffman code, so all samples decode to 128. sampling holds each
// component's h and v factor as 0xhv.
Bytes OneScanProgressive(std::uint16_t width, std::uint16_t height, const std::vector<std::uint8_t>& sampling)
{
    auto segment = [](Bytes& out, std::uint8_t marker, const Bytes& body) {
        out.insert(out.end(), {0xff, marker, std::uint8_t((body.size() + 2) >> 8), std::uint8_t(body.size() + 2)});
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes jpeg = {0xff, 0xd8};
    Bytes dqt = {0x00};
    dqt.resize(65, 1);
    segment(jpeg, 0xdb, dqt);
    Bytes sof = {8,
                 std::uint8_t(height >> 8),
                 std::uint8_t(height),
                 std::uint8_t(width >> 8),
                 std::uint8_t(width),
                 std::uint8_t(sampling.size())};
    int maxH = 1, maxV = 1;
    for (std::size_t i = 0; i < sampling.size(); ++i) {
        sof.insert(sof.end(), {std::uint8_t(i + 1), sampling[i], 0});
        maxH = std::max(maxH, sampling[i] >> 4);
        maxV = std::max(maxV, sampling[i] & 15);
    }
    segment(jpeg, 0xc2, sof);
    Bytes dht = {0x00, 1};
    dht.resize(17, 0);
    dht.push_back(0); // the one code, "0", means a difference of category 0
    segment(jpeg, 0xc4, dht);
    segment(jpeg, 0xda, {1, 1, 0x00, 0, 0, 0});
    // One bit for each block of the first component in a non-interleaved scan.
    const auto blocks = [](int size, int factor, int maxFactor) {
        return ((size * factor + maxFactor - 1) / maxFactor + 7) / 8;
    };
    const std::size_t count =
        std::size_t(blocks(width, sampling[0] >> 4, maxH)) * std::size_t(blocks(height, sampling[0] & 15, maxV));
    jpeg.resize(jpeg.size() + (count + 7) / 8, 0);
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

TEST(JpegReaderLimits, ProgressiveCoefficientMemoryIsBounded)
{
    const std::vector<std::uint8_t> sampling = {0x11, 0x44, 0x44, 0x44};
    // The construction is sound: a small one decodes, all samples 128 as plain CMYK.
    const TDecodedImage small = DecodeJpeg(OneScanProgressive(64, 64, sampling), "small.jpg");
    ASSERT_EQ(small.Width, 64);
    ASSERT_EQ(small.Height, 64);
    const Sample grey = {63, 63, 63};
    EXPECT_TRUE(BlocksMatch(small, {grey, grey, grey, grey}, 1));

    // 16384 x 16384 within the pixel limit from 33 KB, but its three large components keep
    // 1.5 GiB of coefficients.
    try {
        DecodeJpeg(OneScanProgressive(16384, 16384, sampling), "coefficients.jpg");
        ADD_FAILURE() << "decoded a file whose coefficients exceed the memory budget";
    } catch (const TFileError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("coefficients.jpg: ", 0), 0u) << message;
        EXPECT_NE(message.find("coefficient memory"), std::string::npos) << message;
    }
}

Bytes TwoComponentFixture()
{
    JpegFixtureOptions options;
    options.Components = 2;
    options.Input = JCS_UNKNOWN;
    options.Stored = JCS_UNKNOWN;
    Bytes samples(16 * 16 * 2, 100);
    return EncodeJpegFixture(16, 16, samples, options);
}

// The scan data stops a few bytes in and EOI follows: the file is not short, its scan is.
Bytes ScanCutShort()
{
    Bytes jpeg = RgbFixture();
    const std::size_t sos = FindSegment(jpeg, 0xda);
    if (sos == 0)
        throw std::runtime_error("fixture without SOS");
    const std::size_t dataStart = sos + 2 + ((std::size_t(jpeg[sos + 2]) << 8) | jpeg[sos + 3]);
    jpeg.resize(dataStart + 4);
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

Bytes FirstHalf(const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)); }

Bytes PseudoRandomAfterSoi(std::size_t count)
{
    Bytes bytes = {0xff, 0xd8};
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(std::uint8_t(state >> 24));
    }
    return bytes;
}

TEST(JpegReaderErrors, BrokenFilesAreRefusedNamingTheFile)
{
    struct Case {
        std::string name;
        Bytes bytes;
        std::string problem; // empty: any message
    };
    const std::vector<Case> cases = {
        {"empty.jpg", {}, "Empty input file"},
        {"gif.jpg", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Not a JPEG file"},
        {"textures/soi.jpg", {0xff, 0xd8}, "the file ends inside the image data"},
        {"noimage.jpg", {0xff, 0xd8, 0xff, 0xd9}, "contains no image"},
        {"half.jpg", FirstHalf(RgbFixture()), "the file ends inside the image data"},
        {"scan.jpg", ScanCutShort(), "premature end of data segment"},
        {"zero.jpg", WithSize(RgbFixture(), 0xc0, 0, 16), "Empty JPEG image"},
        {"two.jpg", TwoComponentFixture(), "unsupported JPEG colour layout (2 components)"},
        {"noise.jpg", PseudoRandomAfterSoi(600), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodeJpeg(c.bytes, c.name);
            ADD_FAILURE() << "decoded a broken file";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.name + ": ", 0), 0u) << message;
            EXPECT_GT(message.size(), c.name.size() + 2) << "no problem named";
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

// EXIF data no camera writes: cut short, looping, absurd or oversized. The picture decodes as
// without it and the camera data holds only what the data sound enough to read says.
struct HostileExifCase {
    std::string name;
    Bytes payload;
    int orientation;
    double focalLength35;
};

std::string HostileExifName(const ::testing::TestParamInfo<HostileExifCase>& info) { return info.param.name; }

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifPointerTag = 0x8769;
constexpr std::uint16_t kFocalLengthTag = 0x920A;
constexpr std::uint16_t kFocalLength35Tag = 0xA405;
constexpr std::uint16_t kPlaneXTag = 0xA20E;
constexpr std::uint16_t kPlaneUnitTag = 0xA210;

// Bytes at offset of a TIFF structure (after "Exif\0\0") set to a little-endian value.
Bytes Patched(Bytes payload, std::size_t offset, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        payload.at(6 + offset + std::size_t(i)) = std::uint8_t(value >> (8 * i));
    return payload;
}

Bytes ManyEntries(int count)
{
    ExifFixture exif;
    for (int i = 0; i < count; ++i)
        exif.Ifd0.push_back({std::uint16_t(0x9000 + i % 16), 3, {1}});
    exif.Ifd0.push_back({kOrientationTag, 3, {8}});
    return EncodeExifFixture(exif);
}

std::vector<HostileExifCase> HostileExifCases()
{
    const Bytes orientation3 = EncodeExifFixture({false, {{kOrientationTag, 3, {3}}}, {}});
    const Bytes withFocal = EncodeExifFixture({false, {{kOrientationTag, 3, {3}}}, {{kFocalLength35Tag, 3, {26}}}});
    Bytes truncatedIfd = withFocal;
    truncatedIfd.resize(6 + 8 + 2 + 12 + 5);
    Bytes notExif = {'E', 'x', 'i', 'f', 0, 0, 'X', 'Y', 1, 2, 3, 4, 5, 6, 7, 8};
    return {
        {"HeaderOnly", {'E', 'x', 'i', 'f', 0, 0}, 1, 0},
        {"NoTiffHeader", notExif, 1, 0},
        {"IfdCutShort", truncatedIfd, 3, 0},
        // IFD0's next-IFD offset pointing back at IFD0.
        {"NextIfdLoopsToItself", Patched(orientation3, 8 + 2 + 12, 8, 4), 3, 0},
        // The EXIF pointer names IFD0 itself, and a second pointer in the EXIF IFD names it again.
        {"ExifPointerLoopsToIfd0",
         EncodeExifFixture({false, {{kOrientationTag, 3, {3}}, {kExifPointerTag, 4, {8}}}, {}}), 3, 0},
        {"ExifIfdPointsBack",
         EncodeExifFixture(
             {false, {{kOrientationTag, 3, {3}}}, {{kExifPointerTag, 4, {8}}, {kFocalLength35Tag, 3, {26}}}}),
         3, 26},
        {"EntryCountPastTheEnd", Patched(orientation3, 8, 0xFFFF, 2), 3, 0},
        {"ValueOffsetPastTheEnd",
         Patched(EncodeExifFixture({false, {}, {{kFocalLengthTag, 5, {50, 1}}, {kPlaneXTag, 5, {10, 1}}}}),
                 8 + 2 + 12 + 4 + 2 + 8, 0x7FFFFFF0, 4),
         1, 0},
        {"CountPastTheEnd", EncodeExifFixture({false, {{kOrientationTag, 3, {6}, 0x40000000}}, {}}), 1, 0},
        {"ThousandsOfEntries", ManyEntries(4000), 8, 0},
        {"OrientationZero", EncodeExifFixture({false, {{kOrientationTag, 3, {0}}}, {}}), 1, 0},
        {"OrientationNine", EncodeExifFixture({true, {{kOrientationTag, 3, {9}}}, {}}), 1, 0},
        {"OrientationAsText", EncodeExifFixture({false, {{kOrientationTag, 2, {'6', 0}}}, {}}), 1, 0},
        {"OrientationWithoutValue", EncodeExifFixture({false, {{kOrientationTag, 3, {}}}, {}}), 1, 0},
        {"FocalLength35Absurd", EncodeExifFixture({false, {}, {{kFocalLength35Tag, 3, {65535}}}}), 1, 0},
        {"FocalLengthOverZero",
         EncodeExifFixture({false, {}, {{kFocalLengthTag, 5, {50, 0}}, {kPlaneXTag, 5, {10, 1}}}}), 1, 0},
        {"ResolutionOverZero",
         EncodeExifFixture({false, {}, {{kFocalLengthTag, 5, {50, 1}}, {kPlaneXTag, 5, {10, 0}}}}), 1, 0},
        {"ResolutionZero", EncodeExifFixture({false, {}, {{kFocalLengthTag, 5, {50, 1}}, {kPlaneXTag, 5, {0, 1}}}}), 1,
         0},
        {"UnknownResolutionUnit",
         EncodeExifFixture(
             {false, {}, {{kFocalLengthTag, 5, {50, 1}}, {kPlaneXTag, 5, {4, 1}}, {kPlaneUnitTag, 3, {7}}}}),
         1, 0},
        // 16 pixels at a millionth of a pixel an inch: a sensor kilometres wide.
        {"SensorAbsurd", EncodeExifFixture({false, {}, {{kFocalLengthTag, 5, {50, 1}}, {kPlaneXTag, 5, {1, 1000000}}}}),
         1, 0},
    };
}

class JpegReaderHostileExif : public ::testing::TestWithParam<HostileExifCase> {};

TEST_P(JpegReaderHostileExif, DecodesThePictureAndReadsOnlyWhatIsSound)
{
    const HostileExifCase& c = GetParam();
    const Bytes plain = RgbFixture();
    const TDecodedImage expected = DecodeJpeg(plain, "plain.jpg");
    const TDecodedImage image = DecodeJpeg(WithApp1(plain, c.payload), "hostile.jpg");
    EXPECT_EQ(image.Width, expected.Width);
    EXPECT_EQ(image.Height, expected.Height);
    EXPECT_TRUE(image.Rgba == expected.Rgba);
    EXPECT_EQ(image.Camera.Orientation, c.orientation);
    EXPECT_EQ(image.Camera.FocalLength35, c.focalLength35);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegReaderHostileExif, ::testing::ValuesIn(HostileExifCases()), HostileExifName);

TEST(JpegReaderHostileExifSegment, App1RunningPastTheEndIsRefusedAsTheFileIs)
{
    // A segment whose length runs past the end of the file: refused by the decoder, never read.
    Bytes bytes = WithApp1(RgbFixture(), EncodeExifFixture({false, {{kOrientationTag, 3, {6}}}, {}}));
    bytes.resize(30);
    EXPECT_TRUE(FindExifPayload(bytes).empty());
    EXPECT_THROW(DecodeJpeg(bytes, "cut.jpg"), TFileError);
}

} // namespace
