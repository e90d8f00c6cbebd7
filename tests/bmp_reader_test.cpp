/*
 * Exercises DecodeBmp along two routes: over the files of a picture corpus on disk, and over small
 * files that Build assembles in memory from a TBmpParts. The corpus tests run from three tables,
 * for the g/, b/ and q/ folders, which pair a file name with the reference PNG, the error text or
 * the outcome expected of it. ReadableSuiteFiles turns the g/ and q/ tables into the input of the
 * two truncation tests, so a new table entry is covered there as well. Corpus tests must start
 * with the skip macro, ahead of any folder or file access. The in-memory tests need no corpus and
 * state their expected RGBA bytes or message directly.
 */
#include "imageio/bmp_reader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "imageio/png_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string SuitePath(const std::string& relative) { return CorpusPath("bmpsuite/" + relative); }

// Lists the names that end in exactly ".bmp", compared case-sensitively, so other files in the
// folder do not count towards the table sizes. A missing folder makes directory_iterator throw,
// which is why callers skip first when there is no corpus.
std::set<std::string> BmpFilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SuitePath(folder)))
        if (entry.path().extension() == ".bmp")
            names.insert(entry.path().filename().string());
    return names;
}

// The relative path doubles as the name handed to DecodeBmp, so an error for b/badrle.bmp starts
// with "b/badrle.bmp: ". The test of the bad files depends on that prefix.
TDecodedImage DecodeSuiteFile(const std::string& relative)
{
    return DecodeBmp(LoadBytes(SuitePath(relative)), relative);
}

// Takes the name without its extension, as the tables store it. The expected pixels come from the
// project's own PNG decoder, so a change in DecodePng can make the BMP tests fail too.
TDecodedImage Reference(const std::string& name)
{
    return DecodePng(LoadBytes(SuitePath("reference/" + name + ".png")), name + ".png");
}

// g/: each file and the reference image it must match (the suite shares references between
// files that encode the same picture).
const std::map<std::string, std::string> kGoodFiles = {
    {"pal1.bmp", "pal1"},           {"pal1bg.bmp", "pal1bg"},
    {"pal1wb.bmp", "pal1"},         {"pal4.bmp", "pal4"},
    {"pal4gs.bmp", "pal4gs"},       {"pal4rle.bmp", "pal4"},
    {"pal8-0.bmp", "pal8"},         {"pal8.bmp", "pal8"},
    {"pal8gs.bmp", "pal8gs"},       {"pal8nonsquare.bmp", "pal8nonsquare-e"},
    {"pal8os2.bmp", "pal8"},        {"pal8rle.bmp", "pal8"},
    {"pal8topdown.bmp", "pal8"},    {"pal8v4.bmp", "pal8"},
    {"pal8v5.bmp", "pal8"},         {"pal8w124.bmp", "pal8w124"},
    {"pal8w125.bmp", "pal8w125"},   {"pal8w126.bmp", "pal8w126"},
    {"rgb16-565.bmp", "rgb16-565"}, {"rgb16-565pal.bmp", "rgb16-565"},
    {"rgb16.bmp", "rgb16"},         {"rgb16bfdef.bmp", "rgb16"},
    {"rgb24.bmp", "rgb24"},         {"rgb24pal.bmp", "rgb24"},
    {"rgb32.bmp", "rgb24"},         {"rgb32bf.bmp", "rgb24"},
    {"rgb32bfdef.bmp", "rgb24"},
};

TEST(BmpCorpus, GoodFilesMatchTheirReferences)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    // Compares counts, not names: it catches a file added to the folder without an entry. As an
    // ASSERT it ends the test before a long list of follow-on failures.
    ASSERT_EQ(BmpFilesIn("g").size(), kGoodFiles.size()) << "a file in g/ has no entry here";
    for (const auto& [file, reference] : kGoodFiles) {
        SCOPED_TRACE(file);
        const TDecodedImage image = DecodeSuiteFile("g/" + file);
        ExpectPixelsLike(Reference(reference), image, TPixelCompare::Exact, file);
        // Checked apart from the pixels because the flag is a result of its own. It also covers
        // the 32-bit files here, whose fourth byte must not turn into transparency.
        EXPECT_FALSE(image.HasAlpha);
    }
}

// b/: each file and why it must be refused, so a reader that trips over something incidental
// does not pass.
const std::map<std::string, std::string> kBadFiles = {
    {"badbitcount.bmp", "30000 bits per pixel"},
    {"badbitssize.bmp", "image data (2129587950 bytes) runs past the end of the file"},
    {"baddens1.bmp", "pixel density"},
    {"baddens2.bmp", "pixel density"},
    {"badfilesize.bmp", "shorter (1086 bytes) than its header says"},
    {"badheadersize.bmp", "header size 66"},
    {"badpalettesize.bmp", "palette of 305402420 colours does not fit"},
    {"badplanes.bmp", "30000 planes"},
    {"badrle.bmp", "RLE run passes the end of a row"},
    {"badrle4.bmp", "RLE run passes the end of a row"},
    {"badrle4bis.bmp", "RLE delta moves past the end of the image"},
    {"badrle4ter.bmp", "RLE delta moves past the end of the image"},
    {"badrlebis.bmp", "RLE delta moves past the end of the image"},
    {"badrleter.bmp", "RLE delta moves past the end of the image"},
    {"badwidth.bmp", "width -127"},
    {"pal8badindex.bmp", "colour index 103 lies outside the palette of 101 colours"},
    {"reallybig.bmp", "than its header says"},
    {"rgb16-880.bmp", "colour mask is empty"},
    {"rletopdown.bmp", "cannot be top-down"},
    {"shortfile.bmp", "shorter (273 bytes)"},
};

// A refusal has to satisfy two checks: the message starts with the file's name, and it contains
// the table's text. The table may therefore hold just the telling part of a message, such as
// "width -127".
TEST(BmpCorpus, BadFilesAreRefusedForTheirFault)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    ASSERT_EQ(BmpFilesIn("b").size(), kBadFiles.size()) << "a file in b/ has no entry here";
    for (const auto& [file, fault] : kBadFiles) {
        try {
            DecodeSuiteFile("b/" + file);
            // Reached when the decoder returns instead of throwing. The failure is not fatal, so
            // the remaining files are still tried; an exception of another type is not caught here
            // and ends the test as a failure.
            ADD_FAILURE() << file << " was read";
        } catch (const TFileError& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match at 0 and nowhere else, so this is a
            // starts-with test.
            EXPECT_EQ(message.rfind("b/" + file + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(fault), std::string::npos) << message;
        }
    }
}

TEST(BmpCorpus, AHugeImageIsRefusedBeforeAllocating)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    // reallybig.bmp with its size field corrected: only the pixel limit stops it.
    Bytes file = LoadBytes(SuitePath("b/reallybig.bmp"));
    // The true length goes into the size field, the four bytes at offset 2, so the file no longer
    // counts as shorter than it claims. The bytes are copied in the host's order, which has to be
    // little-endian to suit the format.
    const auto size = std::uint32_t(file.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&size), 4, file.begin() + 2);
    // Offset 34 is the 14-byte file header plus 20 bytes into the info header. Zero leaves the
    // image size unstated, so the stated size cannot be the cause of the refusal in place of the
    // pixel limit.
    std::fill_n(file.begin() + 34, 4, 0); // biSizeImage
    try {
        DecodeBmp(file, "reallybig.bmp");
        ADD_FAILURE() << "read";
    } catch (const TFileError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// Selects the check that a q/ file gets. Refused and ReadsAsIs use no reference image; the other
// three differ in how strictly the pixels are compared with it.
enum class TOutcome {
    Refused,
    Matches,
    // For a reference with transparent pixels where the decoded image is opaque: the comparison is
    // limited to the pixels that are opaque in the reference.
    MatchesWhereOpaque,
    WithinOne,
    // Falls to the default branch of the switch, which checks nothing but the width of 127.
    ReadsAsIs
};

// Reference is a name without extension and stays blank where no comparison is made. HasAlpha has
// a default, so the entries for opaque files can leave it out.
struct TQuestionable {
    TOutcome Outcome;
    std::string Reference;
    bool HasAlpha = false;
};

// q/: what this reader does with each questionable file.
const std::map<std::string, TQuestionable> kQuestionableFiles = {
    {"pal1huffmsb.bmp", {TOutcome::Refused, ""}}, // OS/2 Huffman coding
    {"pal1p1.bmp", {TOutcome::Matches, "pal1p1"}},
    {"pal2.bmp", {TOutcome::Matches, "pal2"}},
    {"pal2color.bmp", {TOutcome::Matches, "pal2color"}},
    // Pixels the RLE data skips are transparent.
    {"pal4rlecut.bmp", {TOutcome::Matches, "pal4rlecut", true}},
    {"pal4rletrns.bmp", {TOutcome::Matches, "pal4rletrns", true}},
    {"pal8rlecut.bmp", {TOutcome::Matches, "pal8rlecut", true}},
    {"pal8rletrns.bmp", {TOutcome::Matches, "pal8rletrns", true}},
    {"pal8offs.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2-hs.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2-sz.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2sp.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2v2-16.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2v2-40sz.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2v2-sz.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8os2v2.bmp", {TOutcome::Matches, "pal8"}},
    {"pal8oversizepal.bmp", {TOutcome::Matches, "pal8"}},
    {"rgb16-231.bmp", {TOutcome::Matches, "rgb16-231"}},
    {"rgb16-3103.bmp", {TOutcome::Matches, "rgb16-3103"}},
    // The top bit of a BI_RGB 16-bit pixel is unused, so the file is opaque; its reference shows
    // the bit as transparency.
    {"rgb16faketrns.bmp", {TOutcome::MatchesWhereOpaque, "rgb16faketrns"}},
    {"rgb24jpeg.bmp", {TOutcome::Refused, ""}},
    {"rgb24png.bmp", {TOutcome::Refused, ""}},
    {"rgb24rle24.bmp", {TOutcome::Refused, ""}},
    {"rgb24largepal.bmp", {TOutcome::Matches, "rgb24"}},
    {"rgb24lprof.bmp", {TOutcome::Matches, "rgb24"}},
    {"rgb24prof.bmp", {TOutcome::Matches, "rgb24"}},
    // Its colour profile swaps the channels; profiles are not applied.
    {"rgb24prof2.bmp", {TOutcome::ReadsAsIs, ""}},
    {"rgb32-111110.bmp", {TOutcome::WithinOne, "rgb24"}},
    {"rgb32-7187.bmp", {TOutcome::Matches, "rgb32-7187"}},
    {"rgb32-xbgr.bmp", {TOutcome::Matches, "rgb24"}},
    {"rgb32fakealpha.bmp", {TOutcome::Matches, "rgb24"}},
    {"rgb32h52.bmp", {TOutcome::Matches, "rgb24"}},
    {"rgba16-1924.bmp", {TOutcome::Matches, "rgba16-1924", true}},
    {"rgba16-4444.bmp", {TOutcome::Matches, "rgba16-4444", true}},
    {"rgba16-5551.bmp", {TOutcome::Matches, "rgba16-5551", true}},
    {"rgba32-1.bmp", {TOutcome::Matches, "rgba32", true}},
    {"rgba32-1010102.bmp", {TOutcome::Matches, "rgba32-1010102", true}},
    {"rgba32-2.bmp", {TOutcome::Matches, "rgba32", true}},
    {"rgba32-61754.bmp", {TOutcome::Matches, "rgba32-61754", true}},
    {"rgba32-81284.bmp", {TOutcome::Matches, "rgba32-81284", true}},
    {"rgba32abf.bmp", {TOutcome::Matches, "rgba32", true}},
    {"rgba32h56.bmp", {TOutcome::Matches, "rgba32", true}},
    {"rgba64.bmp", {TOutcome::Refused, ""}},
};

TEST(BmpCorpus, QuestionableFilesAreReadOrRefusedAsDecided)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    ASSERT_EQ(BmpFilesIn("q").size(), kQuestionableFiles.size()) << "a file in q/ has no entry here";
    for (const auto& [file, expected] : kQuestionableFiles) {
        SCOPED_TRACE(file);
        if (expected.Outcome == TOutcome::Refused) {
            // No particular message is demanded of these files, unlike those in b/; a TFileError
            // is enough. The continue below matters, as a refused file has no image to check.
            EXPECT_THROW(DecodeSuiteFile("q/" + file), TFileError);
            continue;
        }
        const TDecodedImage image = DecodeSuiteFile("q/" + file);
        // Holds for each file that is read, whatever its comparison. For rgb16faketrns.bmp it is
        // what shows that the top bit was not taken as alpha, since the pixel comparison passes
        // over the reference's transparent pixels.
        EXPECT_EQ(image.HasAlpha, expected.HasAlpha);
        switch (expected.Outcome) {
        case TOutcome::Matches:
            ExpectPixelsLike(Reference(expected.Reference), image, TPixelCompare::Exact, file);
            break;
        case TOutcome::MatchesWhereOpaque:
            ExpectPixelsLike(Reference(expected.Reference), image, TPixelCompare::OpaqueInRef, file);
            break;
        case TOutcome::WithinOne:
            ExpectPixelsLike(Reference(expected.Reference), image, TPixelCompare::WithinOne, file);
            break;
        default:
            EXPECT_EQ(image.Width, 127);
            break;
        }
    }
}

// Writes least significant byte first by shifting, whatever the host's byte order: 273 (0x111)
// becomes 11 01 00 00 in hex. The caller must make sure that four bytes are there.
void PutU32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

// Returns paths with their folder, ready for SuitePath: all of the g/ table and the q/ entries
// that are not Refused. The truncation tests need files whose full length decodes.
std::vector<std::string> ReadableSuiteFiles()
{
    std::vector<std::string> files;
    for (const auto& [file, reference] : kGoodFiles)
        files.push_back("g/" + file);
    for (const auto& [file, expected] : kQuestionableFiles)
        if (expected.Outcome != TOutcome::Refused)
            files.push_back("q/" + file);
    return files;
}

TEST(BmpCorpus, TruncatedPrefixesAreRefused)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    for (const std::string& file : ReadableSuiteFiles()) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadBytes(SuitePath(file));
        // Files whose size field is smaller than the file say nothing about where it ends.
        const std::uint32_t declared = std::uint32_t(bytes[2]) | (std::uint32_t(bytes[3]) << 8) |
                                       (std::uint32_t(bytes[4]) << 16) | (std::uint32_t(bytes[5]) << 24);
        // The test is for equality, so a file whose field names more bytes than it has is left out
        // as well. With an exact field, any cut leaves the prefix shorter than its header says.
        if (declared != bytes.size())
            continue;
        ForEachPrefix(bytes, [&](std::span<const std::uint8_t> prefix) {
            ASSERT_THROW(DecodeBmp(prefix, file), TFileError) << "prefix of " << prefix.size() << " bytes";
        });
    }
}

// With the size fields rewritten to fit each prefix the reader must find the cut itself: every
// prefix up to some length is refused and every longer one reads with the full file's pixels.
TEST(BmpCorpus, PrefixesWithConsistentSizeFieldsAreRefusedUntilThePixelsAreComplete)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    for (const std::string& file : ReadableSuiteFiles()) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadBytes(SuitePath(file));
        // The complete file's decoding is the yardstick: any prefix that reads at all must give
        // these same pixels and the same alpha flag.
        const TDecodedImage full = DecodeBmp(bytes, file);
        const std::size_t headerSize = std::size_t(bytes[14]) | (std::size_t(bytes[15]) << 8);
        // The full length doubles as "no prefix has been read yet". That does not clash with the
        // final check: if the last row ends exactly at the end of the file, no shorter prefix
        // reads, and the full length is the expected answer.
        std::size_t firstReadable = bytes.size();
        // The first lambda edits the prefix in place, the second decodes the edited bytes. The
        // logic around firstReadable relies on the prefixes arriving in growing length.
        ForEachPrefix(
            bytes,
            [&](std::span<std::uint8_t> prefix) {
                // The size field covers bytes 2 to 5, so it can be rewritten once six bytes are
                // present.
                if (prefix.size() >= 6)
                    PutU32(prefix.data() + 2, std::uint32_t(prefix.size()));
                // The image size sits 20 bytes into the info header, hence at least 24 bytes of
                // header, and at bytes 34 to 37 of the file, hence at least 38 bytes of prefix. In
                // a shorter header those positions hold other data.
                if (headerSize >= 24 && prefix.size() >= 38)
                    PutU32(prefix.data() + 34, 0); // biSizeImage: unknown
            },
            [&](std::span<const std::uint8_t> prefix) {
                const std::size_t n = prefix.size();
                try {
                    const TDecodedImage image = DecodeBmp(prefix, file);
                    if (firstReadable == bytes.size())
                        firstReadable = n;
                    ASSERT_EQ(image.Rgba, full.Rgba) << "prefix of " << n << " bytes";
                    ASSERT_EQ(image.HasAlpha, full.HasAlpha) << "prefix of " << n << " bytes";
                } catch (const TFileError& e) {
                    // Once a prefix has been read, firstReadable differs from the full length, and
                    // a refusal of any longer prefix fails here.
                    ASSERT_EQ(firstReadable, bytes.size())
                        << "prefix of " << n << " bytes refused after a shorter one read: " << e.what();
                    ASSERT_EQ(std::string(e.what()).rfind(file + ": ", 0), 0u) << e.what();
                }
            });
        // Compression is 16 bytes into the info header, at offset 30 of the file, so a header
        // under 20 bytes has none and counts as uncompressed. The low byte is enough to recognise
        // 1 and 2, the two RLE types.
        const std::uint32_t compression = headerSize >= 20 ? bytes[30] : 0;
        if (compression != 1 && compression != 2) {
            // Uncompressed: readable once the last row is there, with or without its padding.
            const std::size_t offset = std::size_t(bytes[10]) | (std::size_t(bytes[11]) << 8);
            // A 12-byte header has 16-bit width and height, which puts the bit count at offset 24;
            // in the longer headers it is at 28.
            const int bits = headerSize == 12 ? bytes[24] : bytes[28];
            // Rounds the row up to whole bytes, and the next line rounds up to a multiple of four.
            // At width 127, 24 bits give 381 bytes and a stride of 384, while 1 bit gives 16 bytes
            // and a stride of 16.
            const std::size_t rowBytes = (std::size_t(full.Width) * bits + 7) / 8;
            const std::size_t stride = (rowBytes + 3) / 4 * 4;
            EXPECT_EQ(firstReadable, offset + stride * (full.Height - 1) + rowBytes);
        }
    }
}

// The parts of a BMP file, assembled by Build(); the defaults make a valid 2 x 1 24-bit image.
struct TBmpParts {
    // A value of 12 makes Build write the short header with 16-bit sizes; any other value writes
    // the 40-byte fields and then cuts or extends the header to this length.
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 2;
    // Positive stores the bottom row first, negative the top row first.
    std::int32_t Height = 1;
    std::uint16_t Bits = 24;
    std::uint32_t Compression = 0;
    // Zero gives no count, and the reader then takes the palette from the space between header and
    // pixels.
    std::uint32_t ColoursUsed = 0;
    std::array<std::uint32_t, 4> Masks = {0, 0, 0, 0}; // in the header when it has room for them
    int MasksAfterHeader = 0;                          // how many follow a 40-byte header
    Bytes Palette;                                     // as stored: 3 or 4 bytes an entry
    // One row of two pixels: six bytes of colour and two of padding to reach a multiple of four.
    Bytes Pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    std::int32_t DensityX = 2835;
};

// The length and the pixel offset are worked out from the parts, so a case that changes one field
// still gets a consistent file. With the defaults the pixels start at 14 + 40 = 54 and the file is
// 62 bytes long. Only the fields in TBmpParts can be made wrong.
Bytes Build(const TBmpParts& p)
{
    Bytes header;
    AppendLE32(header, p.HeaderSize);
    if (p.HeaderSize == 12) {
        AppendLE16(header, unsigned(p.Width));
        AppendLE16(header, unsigned(p.Height));
        AppendLE16(header, 1);
        AppendLE16(header, p.Bits);
    } else {
        AppendLE32(header, std::uint32_t(p.Width));
        AppendLE32(header, std::uint32_t(p.Height));
        AppendLE16(header, 1);
        AppendLE16(header, p.Bits);
        AppendLE32(header, p.Compression);
        AppendLE32(header, std::uint32_t(p.Pixels.size()));
        AppendLE32(header, std::uint32_t(p.DensityX));
        AppendLE32(header, 2835);
        AppendLE32(header, p.ColoursUsed);
        AppendLE32(header, 0);
        for (std::uint32_t mask : p.Masks)
            AppendLE32(header, mask);
        // The fields so far take 40 bytes and the masks 16 more. Resizing then decides which masks
        // remain: a size of 40 drops them all, 52 keeps the three colour masks without alpha, and
        // 108 or 124 keeps all four and fills the rest with zeros.
        header.resize(p.HeaderSize, 0);
    }
    // These masks are added after the resize, so they survive a 40-byte header. They become part
    // of the header's length here, which moves the pixel offset with them: three masks without a
    // palette give 14 + 52 = 66.
    for (int i = 0; i < p.MasksAfterHeader; ++i)
        AppendLE32(header, p.Masks[std::size_t(i)]);
    const std::size_t offset = 14 + header.size() + p.Palette.size();
    Bytes out = {'B', 'M'};
    AppendLE32(out, std::uint32_t(offset + p.Pixels.size()));
    AppendLE32(out, 0);
    AppendLE32(out, std::uint32_t(offset));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), p.Palette.begin(), p.Palette.end());
    out.insert(out.end(), p.Pixels.begin(), p.Pixels.end());
    return out;
}

// Palette entries (blue, green, red, reserved) for indices 0..3: black, red, green, blue.
const Bytes kFourColours = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};

// Builds a paletted RLE8 image with four colours, so index 4 and above lie outside the palette.
// The encoded rows run from the bottom up. RLE4 cases start from this too and then change Bits and
// Compression.
TBmpParts Rle8(Bytes data, std::int32_t width = 4, std::int32_t height = 2)
{
    TBmpParts p;
    p.Bits = 8;
    p.Compression = 1;
    p.Width = width;
    p.Height = height;
    p.ColoursUsed = 4;
    p.Palette = kFourColours;
    p.Pixels = std::move(data);
    return p;
}

TEST(BmpPixels, EachLayoutDecodes)
{
    struct Case {
        const char* what;
        TBmpParts parts;
        Bytes expected; // RGBA, rows top first
        bool hasAlpha;
    };
    // Applies a change to the default parts, so each case spells out just what sets it apart.
    auto with = [](auto change) {
        TBmpParts p;
        change(p);
        return p;
    };
    constexpr std::uint8_t k = 0; // padding
    const Bytes black = {0, 0, 0, 255}, red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    const Bytes none = {0, 0, 0, 0};
    auto row = [](std::initializer_list<Bytes> pixels) {
        Bytes out;
        for (const Bytes& p : pixels)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The RLE8 images are four wide and two high, with the bottom row encoded first. In the delta
    // case, a red pixel leaves the position at column 1, the delta (2, 1) moves it to column 3 of
    // the row above, and a green pixel lands there. The pixels passed over stay transparent, which
    // sets the alpha flag.
    const std::vector<Case> cases = {
        {"24-bit bottom-up",
         with([](TBmpParts& p) {
             p.Height = 2;
             p.Width = 1;
             p.Pixels = {1, 2, 3, k, 4, 5, 6, k};
         }),
         {6, 5, 4, 255, 3, 2, 1, 255},
         false},
        {"24-bit top-down",
         with([](TBmpParts& p) {
             p.Height = -2;
             p.Width = 1;
             p.Pixels = {1, 2, 3, k, 4, 5, 6, k};
         }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"24-bit, last row without its padding",
         with([](TBmpParts& p) { p.Pixels = {1, 2, 3, 4, 5, 6}; }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"1-bit, most significant bit first", with([](TBmpParts& p) {
             p.Bits = 1;
             p.Width = 3;
             p.Palette = kFourColours;
             p.Palette.resize(8);
             p.Pixels = {0b10100000, k, k, k};
         }),
         row({red, black, red}), false},
        {"2-bit", with([](TBmpParts& p) {
             p.Bits = 2;
             p.Width = 4;
             p.Palette = kFourColours;
             p.Pixels = {0b00011011, k, k, k};
         }),
         row({black, red, green, blue}), false},
        {"4-bit, palette smaller than 16 colours", with([](TBmpParts& p) {
             // The nibbles are read high first: 0x31 0x20 gives 3, 1, 2, and the fourth nibble
             // lies beyond the width.
             p.Bits = 4;
             p.Width = 3;
             p.ColoursUsed = 4;
             p.Palette = kFourColours;
             p.Pixels = {0x31, 0x20, k, k};
         }),
         row({blue, red, green}), false},
        {"8-bit, no count: the palette is what fits before the pixels", with([](TBmpParts& p) {
             p.Bits = 8;
             p.Width = 2;
             p.Palette = kFourColours;
             p.Pixels = {3, 2, k, k};
         }),
         row({blue, green}), false},
        {"OS/2 1.x header, three-byte palette entries", with([](TBmpParts& p) {
             p.HeaderSize = 12;
             p.Bits = 8;
             p.Palette = {0, 0, 0, 0, 0, 255, 0, 255, 0};
             p.Pixels = {2, 1, k, k};
         }),
         row({green, red}), false},
        {"16-bit BI_RGB: 5-5-5, the top bit unused", with([](TBmpParts& p) {
             // The first pixel is 0xfc00: the top bit is set and ignored, and red is 31 of 31. The
             // second is 0x4210, 16 in each channel, and 16 * 255 / 31 rounds to 132.
             p.Bits = 16;
             p.Pixels = {0x00, 0xfc, 0x10, 0x42};
         }),
         row({red, {132, 132, 132, 255}}), false},
        {"16-bit 5-6-5 bitfields", with([](TBmpParts& p) {
             p.Bits = 16;
             p.Compression = 3;
             p.Masks = {0xf800, 0x07e0, 0x001f, 0};
             p.MasksAfterHeader = 3;
             p.Pixels = {0xe0, 0x07, 0x20, 0x00}; // all green; green 1 of 63 rounds to 4
         }),
         row({green, {0, 4, 0, 255}}), false},
        {"32-bit BI_RGB: the fourth byte is not alpha",
         with([](TBmpParts& p) {
             p.Bits = 32;
             p.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
         }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"32-bit BI_RGB with a V5 header's alpha mask: still not alpha",
         with([](TBmpParts& p) {
             p.HeaderSize = 124;
             p.Bits = 32;
             p.Masks = {0xff0000, 0xff00, 0xff, 0xff000000};
             p.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
         }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"32-bit bitfields after a 40-byte header: no alpha mask",
         with([](TBmpParts& p) {
             p.Bits = 32;
             p.Compression = 3;
             p.Masks = {0xff, 0xff00, 0xff0000, 0};
             p.MasksAfterHeader = 3;
             p.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
         }),
         {1, 2, 3, 255, 4, 5, 6, 255},
         false},
        {"32-bit alpha bitfields after a 40-byte header",
         with([](TBmpParts& p) {
             p.Bits = 32;
             p.Compression = 6;
             p.Masks = {0xff0000, 0xff00, 0xff, 0xff000000};
             p.MasksAfterHeader = 4;
             p.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
         }),
         {3, 2, 1, 0, 6, 5, 4, 128},
         true},
        {"32-bit bitfields, 52-byte header: no alpha mask",
         with([](TBmpParts& p) {
             // The alpha mask set below never reaches the file, because a 52-byte header ends
             // after the third mask.
             p.HeaderSize = 52;
             p.Bits = 32;
             p.Compression = 3;
             p.Masks = {0xff0000, 0xff00, 0xff, 0xff000000};
             p.Pixels = {1, 2, 3, 0, 4, 5, 6, 128};
         }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"32-bit bitfields, V4 header with an alpha mask",
         with([](TBmpParts& p) {
             // Bytes 10, 1, 2, 3 form the value 0x0302010a, so the masks pick red 3, green 2, blue
             // 1 and alpha 10.
             p.HeaderSize = 108;
             p.Bits = 32;
             p.Compression = 3;
             p.Masks = {0xff000000, 0xff0000, 0xff00, 0xff};
             p.Pixels = {10, 1, 2, 3, 20, 4, 5, 6};
         }),
         {3, 2, 1, 10, 6, 5, 4, 20},
         true},
        {"32-bit bitfields, V4 header with an alpha mask that is zero",
         with([](TBmpParts& p) {
             p.HeaderSize = 108;
             p.Bits = 32;
             p.Compression = 3;
             p.Masks = {0xff000000, 0xff0000, 0xff00, 0};
             p.Pixels = {10, 1, 2, 3, 20, 4, 5, 6};
         }),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"RLE8 runs and a padded literal run", Rle8({0x01, 1, 0x00, 0x03, 2, 3, 1, 0, 0x00, 0x00, 0x04, 3, 0x00, 0x01}),
         row({blue, blue, blue, blue, red, green, blue, red}), false},
        {"RLE8 delta: skipped pixels are transparent black", Rle8({0x01, 1, 0x00, 0x02, 2, 1, 0x01, 2, 0x00, 0x01}),
         row({none, none, none, green, red, none, none, none}), true},
        {"RLE8 early end of line and of bitmap", Rle8({0x01, 3, 0x00, 0x00, 0x02, 1, 0x00, 0x01}),
         row({red, red, none, none, blue, none, none, none}), true},
        {"RLE8 without an end-of-bitmap marker once every row is done",
         Rle8({0x04, 1, 0x00, 0x00, 0x04, 2, 0x00, 0x00}), row({green, green, green, green, red, red, red, red}),
         false},
        {"RLE4 runs alternate their two colours, literal runs are nibbles", with([](TBmpParts& p) {
             // The run 0x03 0x12 alternates the nibbles to 1, 2, 1. The literal run of three then
             // takes the nibbles 3, 2, 1 from 0x32 0x10, and its two bytes need no padding.
             p = Rle8({0x03, 0x12, 0x00, 0x03, 0x32, 0x10, 0x00, 0x01}, 6, 1);
             p.Bits = 4;
             p.Compression = 2;
         }),
         row({red, green, red, blue, green, red}), false},
    };
    for (const Case& c : cases) {
        try {
            const TDecodedImage image = DecodeBmp(Build(c.parts), "tex.bmp");
            EXPECT_EQ(image.Rgba, c.expected) << c.what;
            EXPECT_EQ(image.HasAlpha, c.hasAlpha) << c.what;
        } catch (const TFileError& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(BmpErrors, BadFilesAreRefusedWithTheProblemNamed)
{
    struct Case {
        const char* what;
        TBmpParts parts;
        std::string message;
    };
    auto with = [](auto change) {
        TBmpParts p;
        change(p);
        return p;
    };
    // Uses a 40-byte header followed by three masks, so the fourth array element is never written.
    // The cases built from it break one rule each: 0xf800 and 0x0fe0 share bit 11, 0x0ee0 has a
    // hole at bit 8, and 0x1f0000 lies above 16 bits.
    auto masks = [](std::array<std::uint32_t, 4> m, std::uint16_t bits = 16) {
        TBmpParts p;
        p.Bits = bits;
        p.Compression = 3;
        p.Masks = m;
        p.MasksAfterHeader = 3;
        return p;
    };
    const std::vector<Case> cases = {
        {"index outside the palette", with([](TBmpParts& p) {
             p.Bits = 8;
             p.ColoursUsed = 2;
             p.Palette = Bytes(kFourColours.begin(), kFourColours.begin() + 8);
             p.Pixels = {1, 2, 0, 0};
         }),
         "tex.bmp: colour index 2 lies outside the palette of 2 colours"},
        {"RLE index outside the palette", Rle8({0x02, 7, 0x00, 0x01}), "colour index 7 lies outside the palette"},
        {"RLE run past the end of a row", Rle8({0x05, 1, 0x00, 0x01}), "tex.bmp: an RLE run passes the end of a row"},
        {"RLE literal run past the end of a row", Rle8({0x03, 1, 0x00, 0x03, 1, 1, 1, 0, 0x00, 0x01}),
         "an RLE run passes the end of a row"},
        {"RLE delta past the image", Rle8({0x00, 0x02, 5, 0, 0x00, 0x01}),
         "an RLE delta moves past the end of the image"},
        {"RLE data past the last row", Rle8({0x00, 0x00, 0x00, 0x00, 0x01, 1, 0x00, 0x01}),
         "RLE data runs past the end of the image"},
        {"RLE data that stops without an end", Rle8({0x04, 1, 0x00, 0x00}), "ends before the end-of-bitmap marker"},
        {"RLE literal run cut short", Rle8({0x00, 0x04, 1, 1}), "the file ends inside an RLE literal run"},
        {"top-down RLE", with([](TBmpParts& p) {
             p = Rle8({0x00, 0x01});
             p.Height = -2;
         }),
         "cannot be top-down"},
        {"RLE8 with 4-bit pixels", with([](TBmpParts& p) {
             p = Rle8({0x00, 0x01});
             p.Bits = 4;
         }),
         "RLE8 compression with 4 bits"},
        {"pixel data cut short", with([](TBmpParts& p) { p.Height = 2; }), "the file ends inside the pixel data"},
        {"an empty colour mask", masks({0xf800, 0, 0x1f, 0}), "a colour mask is empty"},
        {"overlapping colour masks", masks({0xf800, 0x0fe0, 0x1f, 0}), "the colour masks overlap"},
        {"a colour mask with a gap", masks({0xf000, 0x0ee0, 0x1f, 0}), "not one run of bits"},
        {"a colour mask wider than the pixel", masks({0x1f0000, 0x7e0, 0x1f, 0}), "does not fit in 16-bit pixels"},
        {"bitfields with 24-bit pixels", masks({0xff0000, 0xff00, 0xff, 0}, 24), "bitfields with 24 bits"},
        {"no palette for an 8-bit image", with([](TBmpParts& p) {
             p.Bits = 8;
             p.Pixels = {0, 0, 0, 0};
         }),
         "no palette"},
        {"negative pixel density", with([](TBmpParts& p) { p.DensityX = -1; }), "pixel density"},
        {"zero height", with([](TBmpParts& p) { p.Height = 0; }), "empty"},
        {"unknown header size", with([](TBmpParts& p) { p.HeaderSize = 100; }), "header size 100"},
        {"unknown compression", with([](TBmpParts& p) { p.Compression = 11; }), "compression type 11"},
    };
    for (const Case& c : cases) {
        // Stays blank if the file is decoded, and then both checks below fail and name the case.
        std::string message;
        try {
            DecodeBmp(Build(c.parts), "tex.bmp");
        } catch (const TFileError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": got \"" << message << "\"";
        EXPECT_EQ(message.rfind("tex.bmp: ", 0), 0u) << c.what;
    }
}

TEST(BmpErrors, FilesThatAreNotBmpAreRefused)
{
    // The second entry has the right signature and nothing after it, so the length must be checked
    // before the header is read. The last two have enough bytes for a header size but the wrong
    // first two characters.
    const std::vector<Bytes> files = {
        {},
        {'B', 'M'},
        {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
        {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Bytes& file : files)
        EXPECT_THROW(DecodeBmp(file, "tex.bmp"), TFileError) << file.size() << " bytes";
}

} // namespace
