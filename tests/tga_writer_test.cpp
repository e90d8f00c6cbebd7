/*
 * Checks EncodeTga against bytes written out by hand, then against DecodeTga as a second opinion.
 * A test makes a TPicture32, takes its settings from Options, encodes to memory and cuts the
 * result up: the header from the front, the extension area and footer from the back, the pixel
 * data from what lies between. The three size constants steer that cutting, so a wrong one fails
 * several tests at once.
 */
#include "imageio/tga_writer.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/tga_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeader = 19; // 18 header bytes and the one-byte image ID
constexpr std::size_t kExtension = 495;
constexpr std::size_t kFooter = 26;

// Low byte first, as TGA stores numbers: 0x2C, 0x01 reads as 300. There is no range check, so at +
// 1 must lie inside b.
unsigned Get16(const Bytes& b, std::size_t at) { return unsigned(b[at]) | (unsigned(b[at + 1]) << 8); }

std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | (std::uint32_t(Get16(b, at + 2)) << 16); }

// The author and the leap day are spelled out again in the extension area test, and the author in
// the read-back test, so they change together. A fixed date keeps the encoded bytes the same from
// day to day.
TTgaOptions Options(bool withAlpha, bool rle, const std::string& jobName = "tex")
{
    TTgaOptions options;
    options.WithAlpha = withAlpha;
    options.Rle = rle;
    options.Author = "MIREL PROJECT Ver.3.0";
    options.JobName = jobName;
    options.Date = TTgaDate{2024, 2, 29};
    return options;
}

// Runs of equal colours of many lengths, so RLE meets repeats, literals and row ends.
TPicture32 RunsPicture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    TPicture32 picture(width, height);
    TPixel32 colour = 0;
    int left = 0;
    for (TPixel32& pixel : picture.Pixels) {
        if (left == 0) {
            colour = TPixel32(random());
            // About half the runs are 1 to 3 pixels long, the rest 1 to 150, so some pass the 128
            // pixels one packet holds. A first draw of 170 gives 170 % 3 + 1 = 3 or 170 % 150 + 1
            // = 21.
            left = int(random() % 200) % (random() % 2 ? 3 : 150) + 1;
        }
        pixel = colour;
        --left;
    }
    return picture;
}

TEST(TgaWriter, WritesTheHeaderForEachKindOfImage)
{
    struct Case {
        bool withAlpha, rle;
        std::uint8_t type, depth, descriptor;
    };
    const Case cases[] = {
        {false, true, 10, 24, 0x20},
        {false, false, 2, 24, 0x20},
        {true, true, 2, 32, 0x28}, // 32 bits are never compressed
        {true, false, 2, 32, 0x28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.rle ? " rle" : " raw"));
        const Bytes file = EncodeTga(TPicture32(300, 2, 0xFF102030), Options(c.withAlpha, c.rle), "t.tga");
        // The leading 1 is the length of the image ID, which is the closing 0. The width 300 is
        // 0x012C, so both bytes of its field are in play and a swapped order would show.
        const Bytes expected = {1, 0, c.type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 2, 0, c.depth, c.descriptor, 0};
        ASSERT_GE(file.size(), kHeader);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + kHeader), expected);
    }
}

TEST(TgaWriter, StoresUncompressedPixelsTopRowFirst)
{
    TPicture32 picture(2, 2);
    // Sixteen different bytes, so a swapped channel or row shows. 0x01020304 goes out as blue 4,
    // green 3, red 2 and, with alpha, 1.
    picture.Pixels = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    struct Case {
        bool withAlpha;
        Bytes pixels;
    };
    const Case cases[] = {
        {false, {4, 3, 2, 8, 7, 6, 12, 11, 10, 16, 15, 14}},
        {true, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
    };
    for (const Case& c : cases) {
        const Bytes file = EncodeTga(picture, Options(c.withAlpha, false), "t.tga");
        // An exact size leaves no room for padding or another block: without alpha 19 + 12 + 495 +
        // 26 = 552 bytes.
        ASSERT_EQ(file.size(), kHeader + c.pixels.size() + kExtension + kFooter);
        EXPECT_EQ(Bytes(file.begin() + kHeader, file.begin() + std::ptrdiff_t(kHeader + c.pixels.size())), c.pixels);
    }
}

TEST(TgaWriter, WritesTheExtensionAreaAndFooterFieldByField)
{
    struct Case {
        std::string jobName;
        std::string storedJob;
    };
    const std::string long50(50, 'j');
    const Case cases[] = {{"tex_001", "tex_001"}, {long50, std::string(40, 'j')}, {"", ""}};
    for (const Case& c : cases) {
        for (const bool withAlpha : {false, true}) {
            const Bytes file = EncodeTga(TPicture32(5, 3, 0xFFABCDEF), Options(withAlpha, true, c.jobName), "t.tga");
            ASSERT_GE(file.size(), kHeader + kExtension + kFooter);
            // Counted from the end, since the pixel data differs in length: with alpha 15 pixels
            // take 60 bytes and the area starts at 79; without, three rows of one 4-byte packet
            // take 12 and it starts at 31.
            const std::size_t extension = file.size() - kFooter - kExtension;

            // Starts as zeros and gets just the fields below, so the comparison also demands zeros
            // elsewhere, such as after a shortened job name: 40 letters from 379 leave byte 419 as
            // the terminator.
            Bytes expected(kExtension, 0);
            expected[0] = 495 & 0xFF;
            expected[1] = 495 >> 8;
            std::memcpy(&expected[2], "MIREL PROJECT Ver.3.0", 21);
            const unsigned date[6] = {2, 29, 2024, 0, 0, 0};
            for (int i = 0; i < 6; ++i) {
                expected[367 + 2 * std::size_t(i)] = std::uint8_t(date[i]);
                expected[368 + 2 * std::size_t(i)] = std::uint8_t(date[i] >> 8);
            }
            std::memcpy(&expected[379], c.storedJob.data(), c.storedJob.size());
            const std::uint8_t aspect[4] = {0x10, 0x27, 0x10, 0x27}; // 10000 / 10000
            std::memcpy(&expected[474], aspect, 4);
            EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(extension), file.end() - kFooter), expected);

            EXPECT_EQ(Get32(file, file.size() - kFooter), extension);
            EXPECT_EQ(Get32(file, file.size() - kFooter + 4), 0u);
            EXPECT_EQ(std::string(file.end() - 18, file.end()), std::string("TRUEVISION-XFILE.\0", 18));
        }
    }
}

TEST(TgaWriter, DatesTheFileTodayUnlessTold)
{
    TTgaOptions options = Options(false, true);
    options.Date.reset();
    // Taken on both sides of the encoding, so a midnight that falls in between does not fail the
    // test.
    const TTgaDate before = TodayDate();
    const Bytes file = EncodeTga(TPicture32(1, 1, 0xFF000000), options, "t.tga");
    const TTgaDate after = TodayDate();
    const std::size_t at = file.size() - kFooter - kExtension + 367;
    const TTgaDate written{int(Get16(file, at + 4)), int(Get16(file, at)), int(Get16(file, at + 2))};
    auto same = [](const TTgaDate& a, const TTgaDate& b) {
        return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
    };
    EXPECT_TRUE(same(written, before) || same(written, after))
        << written.Year << "-" << written.Month << "-" << written.Day;
    // If the encoder and TodayDate shared a mistake, such as a year of 124, they would still agree
    // with each other; this catches it.
    EXPECT_GE(written.Year, 2024);
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_EQ(file[at + i], 0) << "time field byte " << i;
}

// The packets of a 24-bit RLE file: header byte, then one pixel (repeat) or n pixels (literal).
TEST(TgaWriter, CompressesEachRowIntoRepeatAndLiteralPackets)
{
    constexpr TPixel32 A = 0xFF112233, B = 0xFF445566, C = 0xFF778899;
    const Bytes a = {0x33, 0x22, 0x11}, b = {0x66, 0x55, 0x44}, c = {0x99, 0x88, 0x77};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    std::vector<TPixel32> distinct129;
    Bytes distinctBytes;
    for (int i = 0; i < 129; ++i) {
        // Neighbours differ in blue alone, and 129 of them are one more than a packet holds: 128 x
        // 3 = 384 bytes go into the first, the last pixel into a second.
        distinct129.push_back(0xFF000000u | TPixel32(i));
        distinctBytes.insert(distinctBytes.end(), {std::uint8_t(i), 0, 0});
    }
    struct Case {
        const char* what;
        int width;
        std::vector<TPixel32> pixels;
        Bytes packets;
    };
    // The top bit of a packet's header marks a repeat and the other seven hold the count less one:
    // 0x81 is a run of 2, 0xFF a run of 128, 0x7F 128 literal pixels. So 130 equal pixels become
    // 0xFF and 0x81.
    const Case cases[] = {
        {"one pixel", 1, {A}, cat({{0x00}, a})},
        {"two different", 2, {A, B}, cat({{0x01}, a, b})},
        {"two equal", 2, {A, A}, cat({{0x81}, a})},
        {"a pair inside", 4, {A, B, B, C}, cat({{0x00}, a, {0x81}, b, {0x00}, c})},
        {"run then one", 4, {A, A, A, B}, cat({{0x82}, a, {0x00}, b})},
        {"alpha is not compared", 2, {0x00112233, A}, cat({{0x81}, a})},
        {"130 equal", 130, std::vector<TPixel32>(130, A), cat({{0xFF}, a, {0x81}, a})},
        {"129 different", 129, distinct129,
         cat({{0x7F},
              Bytes(distinctBytes.begin(), distinctBytes.begin() + 384),
              {0x00},
              Bytes(distinctBytes.begin() + 384, distinctBytes.end())})},
        {"runs stop at the row end", 2, {A, A, A, A}, cat({{0x81}, a, {0x81}, a})},
        {"literals stop at the row end", 2, {A, B, C, A}, cat({{0x01}, a, b, {0x01}, c, a})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TPicture32 picture(k.width, int(k.pixels.size()) / k.width);
        picture.Pixels = k.pixels;
        const Bytes file = EncodeTga(picture, Options(false, true), "t.tga");
        ASSERT_EQ(file.size(), kHeader + k.packets.size() + kExtension + kFooter);
        EXPECT_EQ(Bytes(file.begin() + kHeader, file.end() - std::ptrdiff_t(kExtension + kFooter)), k.packets);
    }
}

TEST(TgaWriter, ReadsBackThroughTheTgaReader)
{
    struct Case {
        int width, height;
        bool withAlpha, rle;
    };
    for (const Case c :
         {Case{1, 1, false, true}, Case{300, 7, false, true}, Case{129, 5, false, false}, Case{64, 64, true, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const TPicture32 picture = RunsPicture(c.width, c.height, unsigned(c.width + c.height));
        const TDecodedImage image = DecodeTga(EncodeTga(picture, Options(c.withAlpha, c.rle), "t.tga"), "t.tga");
        ASSERT_EQ(image.Width, c.width);
        ASSERT_EQ(image.Height, c.height);
        EXPECT_EQ(image.Author, "MIREL PROJECT Ver.3.0");
        const TPicture32 back = ToPicture32(image);
        for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
            // 24 bits have no room for alpha, and the pixels come back opaque: 0x12345678 must
            // return as 0xFF345678.
            const TPixel32 expected = c.withAlpha ? picture.Pixels[i] : (picture.Pixels[i] | 0xFF000000u);
            ASSERT_EQ(back.Pixels[i], expected) << i;
        }
    }
}

TEST(TgaWriter, RefusesWhatItCannotWriteNamingTheFile)
{
    // An empty picture, then a side of 65536 each way, one more than a 16-bit size field can hold.
    for (const TPicture32& picture : {TPicture32(), TPicture32(65536, 1), TPicture32(1, 65536)}) {
        try {
            EncodeTga(picture, Options(false, true), "dir/out.tga");
            ADD_FAILURE() << "no error for " << picture.Width << "x" << picture.Height;
        } catch (const TFileError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("dir/out.tga: ", 0), 0u) << error.what();
        }
    }
    // The largest side a TGA holds is still written.
    EXPECT_NO_THROW(EncodeTga(TPicture32(65535, 1), Options(false, true), "wide.tga"));
}

} // namespace
