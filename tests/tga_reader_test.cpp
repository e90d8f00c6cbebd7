/*
 * Checks DecodeTga() in two ways: on sample files whose PNG twins supply the expected pixels, and
 * on tiny files assembled in memory. For the second kind a test changes a few fields of TTgaParts,
 * Build() turns them into bytes, and the decoded image or the caught error text is compared with a
 * table entry. ErrorOf() turns a refusal into a string so that it can be compared like a value.
 * The corpus tests find their files through CorpusPairs() or by fixed name, and one cuts them
 * short to find where the pixel data ends. The tests share no mutable state, so their order does
 * not matter.
 */
#include "imageio/tga_reader.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "imageio/png_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The parts of a TGA file, assembled by Build(); the defaults make a valid 2 x 1 24-bit image.
struct TTgaParts {
    // Bit 3 marks run-length coding, so 9, 10 and 11 are the packed forms of 1 (colour-mapped), 2
    // (true-colour) and 3 (grey).
    std::uint8_t ImageType = 2;
    std::uint8_t ColourMapType = 0;
    std::uint16_t MapFirst = 0;
    std::uint16_t MapLength = 0;
    std::uint8_t MapEntryBits = 0;
    std::uint16_t Width = 2;
    std::uint16_t Height = 1;
    std::uint8_t PixelBits = 24;
    std::uint8_t Descriptor = 0;
    Bytes Id;
    Bytes Map;
    // Pixels are stored blue first: these six bytes are two pixels that decode to red 0x30 and red
    // 0x60.
    Bytes Pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    bool Footer = false;
    bool Extension = false; // an extension area before the footer
    Bytes AuthorField;      // the 41 bytes at offset 2 of the extension area (zero-padded)
    // Reaches the file only when Extension is set, as the last byte of that area.
    std::uint8_t AttributesType = 0;
    std::uint32_t ExtensionOffset = 0; // 0: where Build() puts the extension area
};

// Writes header, ID, colour map, pixels, extension area and footer in file order. Nothing is
// checked for consistency: sizes in the header come from their own fields, not from the vectors,
// which is how the error tests make files that contradict themselves.
Bytes Build(const TTgaParts& p)
{
    Bytes out;
    // The length has a single byte, so an Id must stay within 255 bytes; 256 would be written as
    // 0.
    out.push_back(std::uint8_t(p.Id.size()));
    out.push_back(p.ColourMapType);
    out.push_back(p.ImageType);
    AppendLE16(out, p.MapFirst);
    AppendLE16(out, p.MapLength);
    out.push_back(p.MapEntryBits);
    // The two zero words are the image origin. They must be present to bring the header to its
    // fixed 18 bytes.
    AppendLE16(out, 0);
    AppendLE16(out, 0);
    AppendLE16(out, p.Width);
    AppendLE16(out, p.Height);
    out.push_back(p.PixelBits);
    out.push_back(p.Descriptor);
    out.insert(out.end(), p.Id.begin(), p.Id.end());
    out.insert(out.end(), p.Map.begin(), p.Map.end());
    out.insert(out.end(), p.Pixels.begin(), p.Pixels.end());
    std::uint32_t extensionOffset = 0;
    if (p.Extension) {
        // Must be taken before the area is appended, so that it points at the area's first byte:
        // 18 + 6 = 24 for the default image.
        extensionOffset = std::uint32_t(out.size());
        Bytes area(495, 0);
        // The area starts with its own size, low byte first: 495 is 0x01ef, giving 0xef then 0x01.
        area[0] = 495 & 0xff;
        area[1] = 495 >> 8;
        // The cap of 41 keeps a long author from spilling into the fields after it; a short one
        // leaves the zeros already there as padding.
        std::copy_n(p.AuthorField.begin(), std::min<std::size_t>(p.AuthorField.size(), 41), area.begin() + 2);
        area[494] = p.AttributesType;
        out.insert(out.end(), area.begin(), area.end());
    }
    if (p.Footer) {
        // With neither an explicit offset nor an extension area this writes 0, which means that
        // the file has no such area.
        AppendLE32(out, p.ExtensionOffset != 0 ? p.ExtensionOffset : extensionOffset);
        AppendLE32(out, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        // sizeof counts the terminating zero, which belongs to the signature: 4 + 4 + 18 makes the
        // footer 26 bytes.
        out.insert(out.end(), signature, signature + sizeof signature);
    }
    return out;
}

// Copies by iterator, so zero bytes inside the string survive and no terminator is added.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An empty result means the file decoded. Only TFileError is caught; any other exception escapes
// and fails the calling test.
std::string ErrorOf(const Bytes& file)
{
    try {
        DecodeTga(file, "tex.tga");
    } catch (const TFileError& e) {
        return e.what();
    }
    return "";
}

struct TPair {
    std::string Png;
    std::string Tga;
};

// Reads one pair per line, PNG name first, skipping blank lines and those starting with '#'. If
// the list cannot be opened the result is empty rather than an error.
std::vector<TPair> CorpusPairs()
{
    std::ifstream in(CorpusPath("tga/pairs.txt"));
    std::vector<TPair> pairs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Fields are split at whitespace, so file names cannot contain spaces.
        std::istringstream fields(line);
        TPair pair;
        fields >> pair.Png >> pair.Tga;
        pairs.push_back(pair);
    }
    return pairs;
}

TDecodedImage DecodeCorpusTga(const std::string& name) { return DecodeTga(LoadBytes(CorpusPath("tga/" + name)), name); }

// Pixels transparent in both may differ in colour; everything else must be identical.
TEST(TgaCorpus, EveryPairMatchesItsPng)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const std::vector<TPair> pairs = CorpusPairs();
    // Without this count a missing or shortened list would let the loop below pass while comparing
    // little or nothing.
    ASSERT_EQ(pairs.size(), 20u);
    for (const TPair& pair : pairs) {
        SCOPED_TRACE(pair.Tga);
        const TDecodedImage png = DecodePng(LoadBytes(CorpusPath("tga/" + pair.Png)), pair.Png);
        const TDecodedImage tga = DecodeCorpusTga(pair.Tga);
        ExpectPixelsLike(png, tga, TPixelCompare::Exact, pair.Tga);
        EXPECT_EQ(tga.HasAlpha, png.HasAlpha);
    }
}

TEST(TgaCorpus, ConformanceFilesNameTheirAuthor)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    for (const char* name : {"ctc16.tga", "ucm8.tga", "utc32.tga", "cbw8.tga"})
        EXPECT_EQ(DecodeCorpusTga(name).Author, "Ricky True") << name;
    // These carry a footer whose extension offset is zero.
    for (const char* name : {"rgb24_top_left.tga", "monochrome16_top_left_rle.tga"})
        EXPECT_EQ(DecodeCorpusTga(name).Author, "") << name;
}

// Every prefix up to some length is refused and every longer one reads with the full file's
// pixels: the pixel data is complete exactly from that length on, whatever follows it.
TEST(TgaCorpus, TruncatedPrefixesAreRefusedUntilThePixelDataIsComplete)
{
    for (const TPair& pair : CorpusPairs()) {
        SCOPED_TRACE(pair.Tga);
        const Bytes file = LoadBytes(CorpusPath("tga/" + pair.Tga));
        const TDecodedImage full = DecodeTga(file, pair.Tga);
        // The full size doubles as the mark for "no prefix has decoded yet"; the first success
        // replaces it with that prefix's length.
        std::size_t firstReadable = file.size();
        ForEachPrefix(file, [&](std::span<const std::uint8_t> prefix) {
            const std::size_t n = prefix.size();
            try {
                const TDecodedImage image = DecodeTga(prefix, pair.Tga);
                if (firstReadable == file.size())
                    firstReadable = n;
                // A failed ASSERT leaves only the lambda, so the remaining prefixes are still
                // tried.
                ASSERT_EQ(image.Rgba, full.Rgba) << "prefix of " << n << " bytes";
                // The footer is found at the very end of a file, so a cut file has lost it and
                // gives no author, even if the extension area itself survived the cut.
                EXPECT_EQ(image.Author, "");
            } catch (const TFileError& e) {
                // Once a prefix has decoded, firstReadable is below the full size and any later
                // refusal fails here. This relies on prefixes arriving in order of increasing
                // length.
                ASSERT_EQ(firstReadable, file.size())
                    << "prefix of " << n << " bytes refused after a shorter one read: " << e.what();
                ASSERT_EQ(std::string(e.what()).rfind(pair.Tga + ": ", 0), 0u) << e.what();
            }
        });
        // Uncompressed files: the pixel data ends where the header says.
        if ((file[2] & 8) == 0) {
            // Bytes 5 and 6 hold the number of map entries and byte 7 their bits, rounded up to
            // whole bytes: 15 bits give (15 + 7) / 8 = 2. Multiplying by byte 1, the map type,
            // drops the term when it is 0.
            const std::size_t mapBytes = std::size_t(file[5] | (file[6] << 8)) * ((file[7] + 7u) / 8u) * file[1];
            const std::size_t end =
                18 + file[0] + mapBytes + std::size_t(full.Width) * full.Height * ((file[16] + 7u) / 8u);
            EXPECT_EQ(firstReadable, end);
        } else {
            // The length of packed data cannot be worked out from the header, so only bounds are
            // checked: beyond the 18-byte header and no later than the start of the 26-byte
            // footer.
            EXPECT_GT(firstReadable, 18u);
            EXPECT_LE(firstReadable, file.size() - 26);
        }
    }
}

// The field has a fixed length of 41 bytes and need not end in a zero, so both ways of ending it
// are covered.
TEST(TgaAuthor, ReadsTheFieldUpToItsFirstZeroByte)
{
    struct Case {
        const char* what;
        Bytes field;
        std::string expected;
    };
    // The explicit length 10 keeps the zero inside "MIREL\0JUNK"; built from the literal alone,
    // the string would stop at MIREL and the case would test nothing.
    const std::vector<Case> cases = {
        {"name then zeros", Text("MIREL PROJECT"), "MIREL PROJECT"},
        {"text after the first zero is not part of it", Text(std::string("MIREL\0JUNK", 10)), "MIREL"},
        {"trailing spaces are kept", Text("MIREL PROJECT  "), "MIREL PROJECT  "},
        {"a field with no zero byte is all 41 bytes", Text(std::string(41, 'A')), std::string(41, 'A')},
        {"an empty field", Bytes{}, ""},
    };
    for (const Case& c : cases) {
        TTgaParts parts;
        parts.Footer = true;
        parts.Extension = true;
        parts.AuthorField = c.field;
        const TDecodedImage image = DecodeTga(Build(parts), "tex.tga");
        EXPECT_EQ(image.Author, c.expected) << c.what;
        EXPECT_EQ(image.Width, 2) << c.what;
    }
}

// A bad extension area must cost only the author, never the image, so each case also checks
// pixels.
TEST(TgaAuthor, IsEmptyWithoutAUsableExtensionArea)
{
    struct Case {
        const char* what;
        bool footer;
        bool extension;
        std::uint32_t extensionOffset;
    };
    const std::vector<Case> cases = {
        {"no footer", false, true, 0},
        {"footer without extension area", true, false, 0},
        {"extension offset past the end of the file", true, false, 0x7fffffff},
        {"extension offset inside the header", true, false, 4},
        // 18 bytes of header and 6 of pixels put the footer at 24: an author field at 22 would run into it.
        {"extension area overlapping the footer", true, false, 20},
    };
    for (const Case& c : cases) {
        TTgaParts parts;
        parts.Footer = c.footer;
        parts.Extension = c.extension;
        // Build() writes this only when Extension is set, so only the first case has the text in
        // its file, with no footer leading to it.
        parts.AuthorField = Text("MIREL PROJECT");
        parts.ExtensionOffset = c.extensionOffset;
        const TDecodedImage image = DecodeTga(Build(parts), "tex.tga");
        EXPECT_EQ(image.Author, "") << c.what;
        // The picture itself is still read.
        EXPECT_EQ(image.Pixel(0, 0)[0], 0x30) << c.what;
        // The second pixel's first stored byte, 0x40, is its blue and so comes last of the three
        // colours.
        EXPECT_EQ(image.Pixel(1, 0)[2], 0x40) << c.what;
    }
}

// Small images of each pixel kind and orientation, with the RGBA they must give (rows top first).
TEST(TgaPixels, EachKindAndOrientationDecodes)
{
    struct Case {
        const char* what;
        TTgaParts parts;
        Bytes expected;
        // False goes with 255 in every expected alpha byte, including images that store an alpha
        // channel of nothing but zeros.
        bool hasAlpha;
    };
    // In the descriptor, 0x20 means the top row comes first, 0x10 means right to left, and the low
    // four bits count attribute bits: 0x28 is top first with 8 of them, 0x21 with 1.
    auto parts = [](std::uint8_t type, std::uint8_t bits, std::uint8_t descriptor, std::uint16_t width,
                    std::uint16_t height, Bytes pixels) {
        TTgaParts p;
        p.ImageType = type;
        p.PixelBits = bits;
        p.Descriptor = descriptor;
        p.Width = width;
        p.Height = height;
        p.Pixels = std::move(pixels);
        return p;
    };
    // The length counts entries, not bytes. Pixel values are looked up relative to the first
    // index: with first = 256, the stored bytes 0x01, 0x01 are index 257 and select the second
    // entry.
    auto mapped = [](TTgaParts p, std::uint16_t first, std::uint8_t entryBits, Bytes map, std::size_t length) {
        p.ColourMapType = 1;
        p.MapFirst = first;
        p.MapEntryBits = entryBits;
        p.MapLength = std::uint16_t(length);
        p.Map = std::move(map);
        return p;
    };
    // Five-bit channels are spread over the full range, so 31 gives 255, 16 gives 132 and 1 gives
    // 8. In packed data the top bit of a packet's first byte marks a run and the low seven bits
    // hold the count less one: 0x82 repeats one pixel 3 times, 0x02 is followed by 3 separate
    // pixels. Packets fill rows in stored order and flipping comes afterwards, so in the
    // bottom-origin run the lone raw pixel, stored last, ends up at the right of the top row.
    std::vector<Case> cases = {
        {"24-bit, bottom-up rows are flipped",
         parts(2, 24, 0x00, 1, 2, {1, 2, 3, 4, 5, 6}),
         {6, 5, 4, 255, 3, 2, 1, 255},
         false},
        {"24-bit, top origin", parts(2, 24, 0x20, 1, 2, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 255, 6, 5, 4, 255}, false},
        {"24-bit, right-to-left", parts(2, 24, 0x30, 2, 1, {1, 2, 3, 4, 5, 6}), {6, 5, 4, 255, 3, 2, 1, 255}, false},
        {"32-bit with alpha", parts(2, 32, 0x28, 2, 1, {1, 2, 3, 0, 4, 5, 6, 200}), {3, 2, 1, 0, 6, 5, 4, 200}, true},
        {"32-bit, descriptor without attribute bits still carries alpha",
         parts(2, 32, 0x20, 2, 1, {1, 2, 3, 0, 4, 5, 6, 9}),
         {3, 2, 1, 0, 6, 5, 4, 9},
         true},
        {"32-bit whose alpha is zero everywhere is opaque",
         parts(2, 32, 0x28, 2, 1, {1, 2, 3, 0, 4, 5, 6, 0}),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        // 0x7c00 red, 0x03e0 green, 0x0001 darkest blue, 0x8000 black with the attribute bit.
        {"15-bit has no alpha",
         parts(2, 15, 0x20, 3, 1, {0x00, 0xfc, 0xe0, 0x03, 0x01, 0x00}),
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 8, 255},
         false},
        {"16-bit with an attribute bit",
         parts(2, 16, 0x21, 2, 1, {0x00, 0x7c, 0x00, 0x80}),
         {255, 0, 0, 0, 0, 0, 0, 255},
         true},
        {"16-bit without attribute bits ignores the top bit",
         parts(2, 16, 0x20, 2, 1, {0x00, 0x7c, 0x00, 0x80}),
         {255, 0, 0, 255, 0, 0, 0, 255},
         false},
        {"16-bit whose attribute bits are all clear is opaque",
         parts(2, 16, 0x21, 2, 1, {0x00, 0x7c, 0x10, 0x42}),
         {255, 0, 0, 255, 132, 132, 132, 255},
         false},
        {"8-bit grey", parts(3, 8, 0x20, 2, 1, {0, 77}), {0, 0, 0, 255, 77, 77, 77, 255}, false},
        {"16-bit grey with alpha", parts(3, 16, 0x28, 2, 1, {77, 0, 99, 128}), {77, 77, 77, 0, 99, 99, 99, 128}, true},
        {"colour map with a first-entry index",
         mapped(parts(1, 8, 0x20, 2, 1, {10, 11}), 10, 24, {1, 2, 3, 4, 5, 6}, 2),
         {3, 2, 1, 255, 6, 5, 4, 255},
         false},
        {"colour map of 32-bit entries carries alpha",
         mapped(parts(1, 8, 0x20, 2, 1, {1, 0}), 0, 32, {1, 2, 3, 0, 4, 5, 6, 70}, 2),
         {6, 5, 4, 70, 3, 2, 1, 0},
         true},
        {"colour map of 16-bit entries, 16-bit indices",
         mapped(parts(1, 16, 0x20, 2, 1, {0x01, 0x01, 0x00, 0x01}), 256, 16, {0x00, 0x7c, 0xe0, 0x03}, 2),
         {0, 255, 0, 255, 255, 0, 0, 255},
         false},
        {"colour map before true-colour pixels is skipped",
         mapped(parts(2, 24, 0x20, 1, 1, {1, 2, 3}), 0, 24, {9, 9, 9}, 1),
         {3, 2, 1, 255},
         false},
        {"an empty colour map before true-colour pixels",
         mapped(parts(2, 24, 0x20, 1, 1, {1, 2, 3}), 0, 0, {}, 0),
         {3, 2, 1, 255},
         false},
        // A raw packet of 3 crossing from the first row into the second, then a run of 1.
        {"RLE packets cross row ends",
         parts(10, 24, 0x20, 2, 2, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x80, 4, 4, 4}),
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255},
         false},
        {"RLE run spanning rows, bottom origin",
         parts(10, 24, 0x00, 2, 2, {0x82, 5, 6, 7, 0x00, 1, 2, 3}),
         {7, 6, 5, 255, 3, 2, 1, 255, 7, 6, 5, 255, 7, 6, 5, 255},
         false},
        {"RLE grey",
         parts(11, 8, 0x20, 3, 1, {0x81, 40, 0x00, 90}),
         {40, 40, 40, 255, 40, 40, 40, 255, 90, 90, 90, 255},
         false},
        {"RLE colour-mapped",
         mapped(parts(9, 8, 0x20, 3, 1, {0x82, 1}), 0, 24, {0, 0, 0, 10, 20, 30}, 2),
         {30, 20, 10, 255, 30, 20, 10, 255, 30, 20, 10, 255},
         false},
        {"RLE right-to-left", parts(10, 24, 0x30, 2, 1, {0x01, 1, 2, 3, 4, 5, 6}), {6, 5, 4, 255, 3, 2, 1, 255}, false},
    };
    // Added separately because the helper takes no ID. The text is 26 bytes, so the pixel starts
    // at 18 + 26 = 44; a reader that ignored the ID would return its letters as colour.
    TTgaParts withId = parts(2, 24, 0x20, 1, 1, {1, 2, 3});
    withId.Id = Text("an image ID of some length");
    cases.push_back({"image ID is skipped", withId, {3, 2, 1, 255}, false});

    for (const Case& c : cases) {
        const TDecodedImage image = DecodeTga(Build(c.parts), "tex.tga");
        EXPECT_EQ(image.Rgba, c.expected) << c.what;
        EXPECT_EQ(image.HasAlpha, c.hasAlpha) << c.what;
    }
}

// The extension area's attributes type overrides the descriptor; zero (a blank area) does not.
TEST(TgaPixels, AttributesTypeDecidesAlpha)
{
    struct Case {
        std::uint8_t bits;
        std::uint8_t descriptor;
        Bytes pixels;
        std::uint8_t attributesType;
        Bytes expected;
        bool hasAlpha;
    };
    // Two pixels in stored order, with alpha 0 and 128, so that dropped, kept and premultiplied
    // alpha all give different results.
    const Bytes bgra = {10, 20, 30, 0, 40, 50, 60, 128};
    // Types 1 and 2 discard alpha although the descriptor announces it, while 3 keeps it although
    // the descriptor announces none. For type 4 colours are divided by alpha: 50 * 255 / 128 =
    // 99.6 gives 100, and a pixel of alpha 0 becomes all zeros, as there is nothing to divide by.
    // In the 16-bit rows, 0xfc00 is red with the top bit set and 0x001f is blue with it clear.
    const std::vector<Case> cases = {
        {32, 0x28, bgra, 0, {30, 20, 10, 0, 60, 50, 40, 128}, true},
        {32, 0x28, bgra, 1, {30, 20, 10, 255, 60, 50, 40, 255}, false},
        {32, 0x28, bgra, 2, {30, 20, 10, 255, 60, 50, 40, 255}, false},
        {32, 0x20, bgra, 3, {30, 20, 10, 0, 60, 50, 40, 128}, true},
        // Premultiplied: 60 at alpha 128 is 120 straight, rounded.
        {32, 0x28, bgra, 4, {0, 0, 0, 0, 120, 100, 80, 128}, true},
        {16, 0x20, {0x00, 0xfc, 0x1f, 0x00}, 3, {255, 0, 0, 255, 0, 0, 255, 0}, true},
        {16, 0x21, {0x00, 0xfc, 0x1f, 0x00}, 2, {255, 0, 0, 255, 0, 0, 255, 255}, false},
    };
    for (const Case& c : cases) {
        TTgaParts parts;
        parts.PixelBits = c.bits;
        parts.Descriptor = c.descriptor;
        parts.Pixels = c.pixels;
        // Both are needed: the attributes byte lies in the extension area, which is reached
        // through the offset in the footer.
        parts.Footer = true;
        parts.Extension = true;
        parts.AttributesType = c.attributesType;
        const TDecodedImage image = DecodeTga(Build(parts), "tex.tga");
        // The casts make the values print as numbers; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(image.Rgba, c.expected) << int(c.bits) << "-bit, attributes type " << int(c.attributesType);
        EXPECT_EQ(image.HasAlpha, c.hasAlpha) << int(c.bits) << "-bit, attributes type " << int(c.attributesType);
    }
}

TEST(TgaErrors, BadFilesAreRefusedWithTheProblemNamed)
{
    struct Case {
        const char* what;
        TTgaParts parts;
        // Either the whole text or just a telling part of it, since it is searched for inside the
        // error.
        std::string message;
    };
    // Starts from the valid 2 x 1 image, so whatever the change sets is the only reason for a
    // refusal.
    auto with = [](auto change) {
        TTgaParts p;
        change(p);
        return p;
    };
    const std::vector<Case> cases = {
        {"run packet past the image", with([](TTgaParts& p) {
             p.ImageType = 10;
             // A run of 3 for an image of 2 pixels. Its one pixel value is complete, so the data
             // itself is not short.
             p.Pixels = {0x82, 1, 2, 3};
         }),
         "tex.tga: RLE packet runs past the end of the image"},
        {"raw packet past the image", with([](TTgaParts& p) {
             p.ImageType = 10;
             // The first packet leaves room for one pixel and the second brings two, with all
             // their bytes present, so the image limit is what must stop it.
             p.Pixels = {0x00, 1, 2, 3, 0x01, 1, 2, 3, 4, 5, 6};
         }),
         "tex.tga: RLE packet runs past the end of the image"},
        {"raw packet past the data", with([](TTgaParts& p) {
             p.ImageType = 10;
             // Two raw pixels need 6 bytes and only 4 follow.
             p.Pixels = {0x01, 1, 2, 3, 4};
         }),
         "tex.tga: RLE packet runs past the end of the file"},
        {"run packet past the data", with([](TTgaParts& p) {
             p.ImageType = 10;
             // The run fits the image, but just one of the three bytes of its pixel value is
             // there.
             p.Pixels = {0x00, 1, 2, 3, 0x80, 4};
         }),
         "tex.tga: RLE packet runs past the end of the file"},
        {"raw pixels cut short", with([](TTgaParts& p) { p.Pixels.pop_back(); }),
         "tex.tga: the file ends inside the pixel data"},
        {"unknown image type", with([](TTgaParts& p) { p.ImageType = 32; }), "image type 32"},
        {"no image data", with([](TTgaParts& p) { p.ImageType = 0; }), "image type 0"},
        {"unsupported depth", with([](TTgaParts& p) { p.PixelBits = 20; }), "20 bits"},
        {"grey of 24 bits", with([](TTgaParts& p) { p.ImageType = 3; }), "24 bits"},
        {"colour-mapped without a map", with([](TTgaParts& p) {
             p.ImageType = 1;
             p.PixelBits = 8;
             p.Pixels = {0, 0};
         }),
         "no colour map"},
        {"index outside the colour map", with([](TTgaParts& p) {
             p.ImageType = 1;
             p.PixelBits = 8;
             p.ColourMapType = 1;
             // Index 4 is the only valid one; 3 falls below the first entry, so this covers the
             // lower bound of the lookup.
             p.MapFirst = 4;
             p.MapLength = 1;
             p.MapEntryBits = 24;
             p.Map = {1, 2, 3};
             p.Pixels = {4, 3};
         }),
         "tex.tga: colour index 3 lies outside the colour map"},
        {"colour map entries of an undefined size", with([](TTgaParts& p) {
             p.ImageType = 1;
             p.PixelBits = 8;
             p.ColourMapType = 1;
             p.MapLength = 2;
             p.MapEntryBits = 8;
             p.Map = {1, 2};
             p.Pixels = {0, 1};
         }),
         "colour map entries of 8 bits are not supported"},
        {"colour map cut short", with([](TTgaParts& p) {
             // The image type stays true-colour, so the map would only be skipped, yet its 600
             // missing bytes must still be noticed.
             p.ColourMapType = 1;
             p.MapLength = 200;
             p.MapEntryBits = 24;
             p.Pixels.clear();
         }),
         "colour map"},
        {"empty image", with([](TTgaParts& p) {
             p.Width = 0;
             // Zero width needs no pixel bytes, so clearing them leaves the size itself as the
             // only thing wrong.
             p.Pixels.clear();
         }),
         "empty"},
    };
    for (const Case& c : cases) {
        // If the file decodes after all, the string is empty and both checks below fail.
        const std::string error = ErrorOf(Build(c.parts));
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": got \"" << error << "\"";
        EXPECT_EQ(error.rfind("tex.tga: ", 0), 0u) << c.what;
    }
}

TEST(TgaErrors, HugeImagesAreRefusedBeforeAllocating)
{
    // 65535 x 65535 is over the pixel limit; an RLE file could claim it with a few bytes.
    for (std::uint8_t type : {std::uint8_t(2), std::uint8_t(10)}) {
        TTgaParts parts;
        parts.ImageType = type;
        // 65535 * 65535 is 4294836225, which just fits in 32 unsigned bits, but four bytes for
        // each pixel do not, so the limit has to be applied without 32-bit overflow.
        parts.Width = 65535;
        parts.Height = 65535;
        parts.Pixels.assign(64, 0x7f);
        const std::string error = ErrorOf(Build(parts));
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
    // Within the limit but far too short for its size: refused from the header alone.
    TTgaParts parts;
    parts.ImageType = 10;
    parts.Width = 16384;
    parts.Height = 16384;
    // 0xff is a valid run of 128 pixels, the most one packet can hold. The image has 268435456
    // pixels and so needs at least 2097152 packets, which is why four bytes can be refused before
    // any packet is read.
    parts.Pixels = {0xff, 1, 2, 3};
    EXPECT_NE(ErrorOf(Build(parts)).find("the file ends inside the pixel data"), std::string::npos);
}

} // namespace
