#include "imageio/png_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "json_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The corpus references are JSON arrays of integers from 0 to 65535; nothing else is accepted,
// so a damaged reference fails loudly instead of comparing against nonsense.
std::vector<int> ParseIntArray(std::string_view text)
{
    const TJson array = ParseJson(text);
    if (array.Kind != TJson::TKind::Array)
        throw std::runtime_error("JSON array expected");
    std::vector<int> values;
    values.reserve(array.Items.size());
    for (const TJson& item : array.Items) {
        if (item.Kind != TJson::TKind::Number || !(item.Number >= 0 && item.Number <= 65535) ||
            item.Number != std::floor(item.Number))
            throw std::runtime_error("item " + std::to_string(values.size()) + " is no sample from 0 to 65535");
        values.push_back(int(item.Number));
    }
    return values;
}

std::vector<int> LoadIntArray(const std::string& path) { return ParseIntArray(AsText(LoadBytes(path))); }

TEST(PngReferenceParser, ReadsArraysAndRefusesMalformedText)
{
    EXPECT_EQ(ParseIntArray("[]"), std::vector<int>{});
    EXPECT_EQ(ParseIntArray(" [ 0,\n 255 ,65535]\n"), (std::vector<int>{0, 255, 65535}));
    for (const char* bad : {"", "[", "[1,]", "[1 2]", "[-1]", "[1.5]", "[65536]", "[1] x", "{}"})
        EXPECT_THROW(ParseIntArray(bad), std::runtime_error) << bad;
}

std::vector<std::string> SuiteNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusPath("pngsuite/png")))
        if (entry.path().extension() == ".png")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SuiteFile(const std::string& name) { return CorpusPath("pngsuite/png/" + name + ".png"); }

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at)
{
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

// What the file itself says about alpha: an alpha colour type or a tRNS chunk before IDAT.
bool FileCarriesAlpha(const Bytes& png)
{
    const int colourType = png.at(25);
    if (colourType == 4 || colourType == 6)
        return true;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = BigEndian32(png, at);
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        if (type == "tRNS")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        at += 12 + std::size_t(length);
    }
    return false;
}

// libpng's png_set_scale_16: the nearest 8-bit value to v / 257.
int Scale16(int v) { return (v * 255 + 32895) >> 16; }

// The first differing sample, for a readable failure instead of thousands of lines.
::testing::AssertionResult SamplesEqual(const std::vector<int>& expected, const std::vector<std::uint8_t>& actual,
                                        int width)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "expected " << expected.size() << " samples, decoded " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            const std::size_t pixel = i / 4;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % std::size_t(width) << ", " << pixel / std::size_t(width) << ") channel "
                   << i % 4 << ": expected " << expected[i] << ", decoded " << int(actual[i]);
        }
    return ::testing::AssertionSuccess();
}

TEST(PngReaderCorpus, ValidFilesDecodeToTheirReferencePixels)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    int checked = 0;
    for (const std::string& name : SuiteNames()) {
        if (name[0] == 'x')
            continue;
        SCOPED_TRACE(name);
        const Bytes file = LoadBytes(SuiteFile(name));
        TDecodedImage image;
        ASSERT_NO_THROW(image = DecodePng(file, name + ".png"));
        EXPECT_EQ(image.Width, int(BigEndian32(file, 16)));
        EXPECT_EQ(image.Height, int(BigEndian32(file, 20)));
        EXPECT_EQ(image.HasAlpha, FileCarriesAlpha(file));

        std::vector<int> expected = LoadIntArray(CorpusPath("pngsuite/json/" + name + ".json"));
        // NAME.json of a 16-bit file holds the 16-bit samples; reducing them the way libpng's
        // scale_16 does gives our exact expectation. The NAME_to8.json files keep the high byte
        // for colour images and use yet another reduction for grey ones, so they can only agree
        // within one.
        if (file.at(24) == 16) {
            const std::string to8Path = CorpusPath("pngsuite/json/" + name + "_to8.json");
            std::transform(expected.begin(), expected.end(), expected.begin(), Scale16);
            if (std::filesystem::exists(to8Path)) {
                const std::vector<int> to8 = LoadIntArray(to8Path);
                ASSERT_EQ(to8.size(), image.Rgba.size());
                for (std::size_t i = 0; i < to8.size(); ++i)
                    ASSERT_LE(std::abs(to8[i] - int(image.Rgba[i])), 1) << "sample " << i;
            }
        }
        EXPECT_TRUE(SamplesEqual(expected, image.Rgba, image.Width));
        ++checked;
    }
    // The suite has 161 valid files; a missing folder must not pass as an empty loop.
    EXPECT_EQ(checked, 161);
}

TEST(PngReaderCorpus, CorruptFilesAreRefusedNamingTheFile)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    int checked = 0;
    for (const std::string& name : SuiteNames()) {
        if (name[0] != 'x')
            continue;
        SCOPED_TRACE(name);
        const Bytes file = LoadBytes(SuiteFile(name));
        try {
            DecodePng(file, name + ".png");
            ADD_FAILURE() << "decoded a corrupt file";
        } catch (const TFileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(name + ".png: ", 0), 0u) << e.what();
        }
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

// A read past a prefix's end is one that AddressSanitizer reports (see ForEachPrefix).
TEST(PngReaderCorpus, EveryPrefixOfAValidFileIsRefused)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    // RGB, interlaced palette, grey with tRNS, 16-bit RGBA, interlaced 1-bit grey.
    for (const char* name : {"basn2c08", "basi3p08", "tbbn0g04", "basn6a16", "basi0g01"}) {
        SCOPED_TRACE(name);
        const Bytes file = LoadBytes(SuiteFile(name));
        ASSERT_NO_THROW(DecodePng(file, "whole.png"));
        ForEachPrefix(file, [](std::span<const std::uint8_t> prefix) {
            EXPECT_THROW(DecodePng(prefix, "cut.png"), TFileError) << "prefix of " << prefix.size() << " bytes";
        });
    }
}

void AppendChunk(Bytes& out, const char* type, const Bytes& payload)
{
    AppendBE32(out, std::uint32_t(payload.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    const uLong crc = crc32(0L, out.data() + typeAt, uInt(out.size() - typeAt));
    AppendBE32(out, std::uint32_t(crc));
}

// A PNG with these header fields whose one IDAT chunk is rows (each led by its filter type)
// compressed; chunksBeforeIdat go between IHDR and IDAT.
Bytes BuildPng(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
               const Bytes& rows, const Bytes& chunksBeforeIdat = {})
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    AppendBE32(ihdr, width);
    AppendBE32(ihdr, height);
    ihdr.insert(ihdr.end(), {bitDepth, colourType, 0, 0, 0});
    AppendChunk(png, "IHDR", ihdr);
    png.insert(png.end(), chunksBeforeIdat.begin(), chunksBeforeIdat.end());
    Bytes packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, rows.data(), uLong(rows.size()));
    packed.resize(packedSize);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

// A well-formed 8-bit RGB PNG of the given size whose image data is a few zero rows: enough
// for libpng to accept the header, far too little for the image.
Bytes PngWithSize(std::uint32_t width, std::uint32_t height) { return BuildPng(width, height, 8, 2, Bytes(64, 0)); }

// Sizes whose RGBA buffer or libpng row buffers would be gigabytes: allocating first would
// throw std::bad_alloc or abort under the sanitizers, not give an TFileError.
TEST(PngReaderLimits, OversizedImagesAreRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t width, height;
        const char* problem;
    };
    const Case cases[] = {
        {16385, 16384, "too large"},     {1, (1u << 28) + 1, "too large"}, {1u << 24, 17, "too large"},
        {(1u << 24) + 1, 1, "too wide"}, {1u << 28, 1, "too wide"},        {0x7fffffff, 0x7fffffff, "too wide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        try {
            DecodePng(PngWithSize(c.width, c.height), "huge.png");
            ADD_FAILURE() << "decoded an oversized image";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("huge.png: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            // Named once, not "huge.png: huge.png: ...".
            EXPECT_EQ(message.find("huge.png", 1), std::string::npos) << message;
        }
    }
}

TEST(PngReaderLimits, SizesAtTheLimitsAreOnlyShortOfData)
{
    // The same construction within the limits passes the header and fails on the missing
    // rows, so the cases above are refused for their size alone.
    struct Case {
        std::uint32_t width, height;
    };
    for (const Case c : {Case{4096, 4096}, Case{1u << 24, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        try {
            DecodePng(PngWithSize(c.width, c.height), "short.png");
            ADD_FAILURE() << "decoded an image with most of its rows missing";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("too large"), std::string::npos) << message;
            EXPECT_EQ(message.find("too wide"), std::string::npos) << message;
            // Refused from the chunk lengths alone, before the picture is allocated.
            EXPECT_NE(message.find("the image data is too short for a " + std::to_string(c.width) + " x "),
                      std::string::npos)
                << message;
        }
    }
}

// A text chunk that claims almost 2 GiB right after the header, in a file of a few dozen bytes.
Bytes HugeTextChunk()
{
    Bytes png = PngWithSize(1, 1);
    png.resize(33); // signature and IHDR
    AppendBE32(png, 0x7ffffff0);
    png.insert(png.end(), {'t', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'x'});
    return png;
}

TEST(PngReaderCorpus, MessagesNameTheFileAndTheProblem)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const Bytes good = LoadBytes(SuiteFile("basn2c08"));
    Bytes badCrc = good;
    badCrc[29] ^= 0x01; // the IHDR CRC
    struct Case {
        std::string name;
        Bytes bytes;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"textures/tex.png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "bad signature"},
        {"x.png", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
         "the file ends inside the image data"},
        {"crc.png", badCrc, "CRC error"},
        {"empty.png", Bytes{}, "bad signature"},
        {"text.png", HugeTextChunk(), "the file ends inside the image data"},
        // libpng's generic IHDR error carries the field it found wrong.
        {"xc9n2c08.png", LoadBytes(SuiteFile("xc9n2c08")), "Invalid IHDR data (Invalid color type in IHDR)"},
        {"xd9n2c08.png", LoadBytes(SuiteFile("xd9n2c08")), "Invalid IHDR data (Invalid bit depth in IHDR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodePng(c.bytes, c.name);
            ADD_FAILURE() << "decoded a broken file";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.name + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

// Spot checks that do not depend on the JSON references: a palette image with tRNS keeps its
// alpha values, a 16-bit grey sample rounds rather than truncates.
TEST(PngReaderPixels, CraftedImagesKeepExactValues)
{
    {
        Bytes chunks;
        AppendChunk(chunks, "PLTE", {10, 20, 30, 40, 50, 60});
        AppendChunk(chunks, "tRNS", {136});
        // Two rows of two 8-bit indices, each row led by filter type 0.
        const Bytes png = BuildPng(2, 2, 8, 3, {0, 0, 1, 0, 1, 0}, chunks);
        const TDecodedImage image = DecodePng(png, "palette.png");
        ASSERT_EQ(image.Width, 2);
        ASSERT_EQ(image.Height, 2);
        EXPECT_TRUE(image.HasAlpha);
        const std::vector<std::uint8_t> expected = {10, 20, 30, 136, 40, 50, 60, 255, 40, 50, 60, 255, 10, 20, 30, 136};
        EXPECT_EQ(image.Rgba, expected);
    }
    {
        // Samples where rounding v / 257 and keeping the high byte disagree: 0x10ff is 16.93,
        // 0xf000 is 239.07, 0x0081 is 0.502.
        const Bytes png = BuildPng(3, 1, 16, 0, {0, 0x10, 0xff, 0xf0, 0x00, 0x00, 0x81});
        const TDecodedImage image = DecodePng(png, "grey16.png");
        EXPECT_FALSE(image.HasAlpha);
        const std::vector<std::uint8_t> expected = {17, 17, 17, 255, 239, 239, 239, 255, 1, 1, 1, 255};
        EXPECT_EQ(image.Rgba, expected);
    }
}

} // namespace
