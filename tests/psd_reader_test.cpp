/*
 * Tests DecodePsd in two ways: on corpus files from disk, compared with PNG references or expected
 * to be refused, and on small documents assembled in memory. The in-memory path starts from a
 * PsdHeader whose defaults describe a valid image; a test changes a few fields, encodes sample
 * planes with RawData or PackBitsFromPlanes, and joins both with PsdFile. Decoded results are
 * compared as interleaved RGBA bytes, while refusals go through ErrorOf and are matched by a
 * fragment of the message. Some tests patch or cut the finished bytes at computed offsets, so they
 * depend on the exact layout PsdFile writes.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_tracker.h"
#include "imageio/png_reader.h"
#include "imageio/psd_reader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The defaults give a valid 2 x 1 RGB image with 8 bits per channel. A refusal test can therefore
// change one field and know that the error comes from that field.
struct PsdHeader {
    std::uint32_t Version = 1;
    std::uint32_t Channels = 3;
    std::uint32_t Width = 2;
    std::uint32_t Height = 1;
    std::uint32_t Depth = 8;
    std::uint32_t Mode = 3;
    Bytes LayerSection; // contents of the layer and mask section
};

// A whole file: header, empty colour mode data, one small image resource (so skipping by length is
// exercised), the layer section, then imageData, which starts with its compression field.
Bytes PsdFile(const PsdHeader& header, const Bytes& imageData)
{
    // The header takes 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes. SectionsThatDoNotFit counts on
    // this size to find the layer section's length field.
    Bytes out = {'8', 'B', 'P', 'S'};
    AppendBE16(out, header.Version);
    out.insert(out.end(), 6, 0);
    AppendBE16(out, header.Channels);
    // Height is stored before width; swapped, the default 2 x 1 fixture would be read as 1 x 2.
    AppendBE32(out, header.Height);
    AppendBE32(out, header.Width);
    AppendBE16(out, header.Depth);
    AppendBE16(out, header.Mode);
    AppendBE32(out, 0);
    // Signature (4), id (2), empty name padded to an even length (2), data length (4) and two data
    // bytes make 14 bytes. Changing this size moves everything behind it, including the offset
    // patched in SectionsThatDoNotFit.
    const Bytes resource = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD};
    AppendBE32(out, std::uint32_t(resource.size()));
    Append(out, resource);
    AppendBE32(out, std::uint32_t(header.LayerSection.size()));
    Append(out, header.LayerSection);
    Append(out, imageData);
    return out;
}

// A layer section whose layer info holds only the layer count (no layer records are needed to
// carry the transparency flag).
Bytes LayerSectionWithCount(std::int16_t count)
{
    Bytes out;
    AppendBE32(out, 2);
    // The sign is the transparency flag, and the cast keeps its bit pattern: -1 is written as FF
    // FF.
    AppendBE16(out, std::uint16_t(count));
    AppendBE32(out, 0); // global layer mask
    return out;
}

// The 16-bit layout: empty layer info, then the count inside an Lr16 block.
Bytes Lr16SectionWithCount(std::int16_t count)
{
    // Offsets in the 24-byte result: layer info length at 0, global mask length at 4, signature
    // and key at 8, block length at 16, count at 20. SectionsThatDoNotFit patches byte 19, the low
    // byte of the block length.
    Bytes out;
    AppendBE32(out, 0);
    AppendBE32(out, 0);
    Append(out, {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'});
    AppendBE32(out, 4);
    AppendBE16(out, std::uint16_t(count));
    // Two padding bytes bring the block's contents to the 4 bytes its length announces.
    AppendBE16(out, 0);
    return out;
}

// Channel planes of samples (8 or 16 bits each), stored raw.
using Planes = std::vector<std::vector<std::uint32_t>>;

// Both from and count are in samples, not bytes, so a 16-bit row comes out at twice count bytes,
// high byte first. The caller must keep from + count within the plane, because the indexing is not
// checked.
Bytes PlaneRowBytes(const std::vector<std::uint32_t>& plane, std::size_t from, std::size_t count, int depth)
{
    Bytes out;
    for (std::size_t i = from; i < from + count; ++i) {
        if (depth == 16)
            AppendBE16(out, plane[i]);
        else
            out.push_back(std::uint8_t(plane[i]));
    }
    return out;
}

Bytes RawData(const Planes& planes, int depth)
{
    Bytes out;
    // Compression 0 means raw: the samples follow at once, with no row byte counts, one whole
    // plane after another.
    AppendBE16(out, 0);
    for (const auto& plane : planes)
        Append(out, PlaneRowBytes(plane, 0, plane.size(), depth));
    return out;
}

// PackBits with runs for repeats of three or more and literals otherwise.
Bytes PackRow(const Bytes& row)
{
    // Trace for {7, 7, 7, 7, 9}: the run of 4 gives FD 07, then the lone 9 gives the literal 00
    // 09. An empty row gives no bytes.
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        // A run stops at 128 because 257 - 129 would be 128, the header of a packet that does
        // nothing. A longer repeat goes on in the next packet.
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(std::uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // The literal ends just before three equal bytes, at 128 bytes or at the end of the row.
        // It takes at least one byte, since three equal bytes at i were handled above; so literal
        // - 1 is never negative and the outer loop moves on.
        std::size_t literal = 0;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
                 row[i + literal] == row[i + literal + 2]))
            ++literal;
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + literal));
        i += literal;
    }
    return out;
}

// PackBits image data from already packed rows, channel after channel.
Bytes PackBitsData(const std::vector<Bytes>& packedRows)
{
    Bytes out;
    // Compression 1 puts the byte counts of all rows of all channels before the first packed byte.
    // The rows are copied without a check, which lets the refusal tests pass in broken packets
    // whose byte count is still right.
    AppendBE16(out, 1);
    for (const Bytes& row : packedRows)
        AppendBE16(out, std::uint32_t(row.size()));
    for (const Bytes& row : packedRows)
        Append(out, row);
    return out;
}

// Cuts each plane into rows of width samples and packs every row on its own, so no packet crosses
// a row end. At 16 bits the packer sees 2 * width bytes and treats high and low bytes alike. The
// width must not be zero, or the row loop would not end for a plane with samples.
Bytes PackBitsFromPlanes(const Planes& planes, std::size_t width, int depth)
{
    std::vector<Bytes> rows;
    for (const auto& plane : planes)
        for (std::size_t y = 0; y * width < plane.size(); ++y)
            rows.push_back(PackRow(PlaneRowBytes(plane, y * width, width, depth)));
    return PackBitsData(rows);
}

// Turns a refusal into text that a test can search. Only TFileError is caught, so any other
// exception escapes and fails the test; a successful decode gives a text that matches none of the
// expected fragments.
std::string ErrorOf(const Bytes& file, const std::string& name = "x.psd")
{
    try {
        DecodePsd(file, name);
    } catch (const TFileError& e) {
        return e.what();
    }
    return "(no error)";
}

Bytes PixelsOf(const TDecodedImage& image) { return image.Rgba; }

// ---- the shared corpus ----

std::string CorpusPsd(const std::string& file) { return CorpusPath("psd/" + file); }

// Gives names without folder or extension, so one stem serves both the .psd and its reference
// .png. The sort is needed because directory_iterator promises no order. Subfolders are not
// entered.
std::vector<std::string> CorpusPsdNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CorpusPath("psd")))
        if (entry.path().extension() == ".psd")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasReference(const std::string& stem) { return fs::exists(CorpusPsd("reference/" + stem + ".png")); }

TEST(PsdCorpus, EveryFileWithAReferenceMatchesIt)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    // Counts the files really compared, so that a corpus folder without its references fails at
    // the end instead of passing with nothing checked.
    int compared = 0;
    for (const std::string& stem : CorpusPsdNames()) {
        if (!HasReference(stem))
            continue;
        SCOPED_TRACE(stem);
        const std::string pngName = CorpusPsd("reference/" + stem + ".png");
        const TDecodedImage expected = DecodePng(LoadBytes(pngName), pngName);
        const TDecodedImage actual = DecodePsd(LoadBytes(CorpusPsd(stem + ".psd")), stem + ".psd");
        ASSERT_EQ(actual.Width, expected.Width);
        ASSERT_EQ(actual.Height, expected.Height);
        EXPECT_EQ(actual.HasAlpha, expected.HasAlpha);
        // This must stop the test rather than just record a failure, because the loop below
        // indexes both buffers with the same i.
        ASSERT_EQ(actual.Rgba.size(), expected.Rgba.size());
        int mismatches = 0;
        for (std::size_t i = 0; i < actual.Rgba.size(); ++i) {
            const int ours = actual.Rgba[i];
            const int theirs = expected.Rgba[i];
            // Setting the two low bits of i gives the index of the alpha byte in the same pixel:
            // samples 4 to 7 all lead to 7.
            const std::uint8_t alpha = actual.Rgba[i | 3];
            // The reference tool un-mattes partly transparent colours in floating point and then
            // truncates, which can land one below the exact quotient (white 255 at alpha 4 comes
            // out 254); alpha itself and every other sample must match exactly.
            const bool unmatted = (i & 3) != 3 && alpha != 0 && alpha != 255;
            // The tolerance is one-sided: 255 here against 254 in the reference passes for an
            // un-matted colour, 254 against 255 does not.
            const bool ok = ours == theirs || (unmatted && theirs == ours - 1);
            // The count rises only for a bad sample, and details stop after five, so a wholly
            // wrong image does not flood the log.
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): " << ours
                              << " but the reference has " << theirs;
        }
        EXPECT_EQ(mismatches, 0);
        ++compared;
    }
    EXPECT_GE(compared, 14) << "the corpus references were not found";
}

TEST(PsdCorpus, UnsupportedFilesAreRefusedNamingTheProblem)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* File;
        const char* Problem;
    };
    const Case cases[] = {
        {"4x4_1bit_bitmap.psd", "bitmap images are not supported"},
        {"4x4_8bit_duotone.psd", "duotone images are not supported"},
        {"4x4_8bit_index_color.psd", "indexed-colour images are not supported"},
        {"4x4_8bit_lab.psd", "Lab images are not supported"},
        {"32bit5x5.psd", "32-bit float images are not supported"},
        {"4x4_32bit_rgb.psd", "32-bit float images are not supported"},
    };
    std::set<std::string> refused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string message = ErrorOf(LoadBytes(CorpusPsd(c.File)), c.File);
        // With position 0, rfind can match only at the start, so this checks that the message
        // opens with the file name.
        EXPECT_EQ(message.rfind(std::string(c.File) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.Problem), std::string::npos) << message;
        // Keeps the full file name, extension included, which is why the loop below adds ".psd" to
        // each stem before looking it up. A new corpus file needs a reference or a row in the
        // table, or this test fails.
        refused.insert(c.File);
    }
    // Every corpus file is either compared with its reference or listed here.
    for (const std::string& stem : CorpusPsdNames())
        EXPECT_TRUE(HasReference(stem) || refused.count(stem + ".psd")) << stem << ".psd is not checked";
}

TEST(PsdCorpus, EveryTruncatedPrefixIsRefused)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    for (const std::string& stem : CorpusPsdNames()) {
        SCOPED_TRACE(stem);
        const Bytes file = LoadBytes(CorpusPsd(stem + ".psd"));
        // Accepted prefixes are counted and only the first length is kept, so a faulty file gives
        // one failure with a length to start from, not one failure for each prefix. A decodable
        // corpus file with spare bytes behind its image data would fail here, since the reader
        // ignores such bytes.
        int accepted = 0;
        std::size_t firstAccepted = 0;
        ForEachPrefix(file, [&](std::span<const std::uint8_t> prefix) {
            try {
                DecodePsd(prefix, stem + ".psd");
                if (accepted++ == 0)
                    firstAccepted = prefix.size();
            } catch (const TFileError&) {}
        });
        EXPECT_EQ(accepted, 0) << "a prefix of " << firstAccepted << " of " << file.size() << " bytes was read";
    }
}

// ---- decoding, on fixtures built here ----

struct DecodeCase {
    const char* Name;
    PsdHeader Header;
    // One vector per channel in file order, colours first and then any extra channel, each with
    // its rows top first. Values are at the header's depth, so they go up to 65535 at 16 bits.
    Planes Samples;
    bool PackBits;
    // Four interleaved bytes per pixel, reduced to 8 bits whatever the depth of the fixture. Alpha
    // is 255 throughout when ExpectedAlpha is false.
    Bytes ExpectedRgba;
    bool ExpectedAlpha;
};

// The cases pin down when a channel becomes alpha: there must be one beyond the colours, and the
// layer count must be negative, whether it stands in the layer info or in an Lr16 block. Otherwise
// the extra channel is dropped and the image is opaque.
TEST(PsdDecode, FixturesGiveTheirPixels)
{
    auto rgb = [](std::uint32_t w, std::uint32_t h, std::uint32_t channels, Bytes layers = {}) {
        PsdHeader header;
        header.Width = w;
        header.Height = h;
        header.Channels = channels;
        header.LayerSection = std::move(layers);
        return header;
    };
    // Samples of a deep fixture come back divided by 257 and truncated: 65535 gives 255, 65534
    // (254.996) gives 254 and 32768 (127.5) gives 127.
    auto deep = [](PsdHeader header) {
        header.Depth = 16;
        return header;
    };
    // Changes only the mode, so the channel count given to rgb must already be 1, or 2 with alpha.
    auto grey = [](PsdHeader header) {
        header.Mode = 1;
        return header;
    };
    // Un-matting computes 255 - (255 - stored) * 255 / alpha. A stored 128 at alpha 128 gives 255
    // - 253.008 = 1.99, truncated to 1; at alpha 0 the stored colour is kept. The 16-bit case
    // shows why the order matters: blue 40000 at alpha 32768 un-mattes to about 14465.8, which is
    // 56 after division by 257, while reducing both to 8 bits first (155 and 127) would give 54.
    const DecodeCase cases[] = {
        {"raw RGB, planar, rows top first",
         rgb(2, 2, 3),
         {{1, 2, 3, 4}, {10, 20, 30, 40}, {100, 110, 120, 130}},
         false,
         {1, 10, 100, 255, 2, 20, 110, 255, 3, 30, 120, 255, 4, 40, 130, 255},
         false},
        {"PackBits RGB with runs and literals",
         rgb(5, 1, 3),
         {{7, 7, 7, 7, 9}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
         true,
         {7, 1, 0, 255, 7, 2, 0, 255, 7, 3, 0, 255, 7, 4, 0, 255, 9, 5, 0, 255},
         false},
        {"greyscale fills all three colours",
         grey(rgb(2, 1, 1)),
         {{0, 200}},
         false,
         {0, 0, 0, 255, 200, 200, 200, 255},
         false},
        {"16 bits round down: v / 257",
         deep(rgb(3, 1, 3)),
         {{65535, 65534, 257}, {256, 0, 32768}, {514, 513, 771}},
         true,
         {255, 0, 2, 255, 254, 0, 1, 255, 1, 127, 3, 255},
         false},
        {"an extra channel without a transparency flag is ignored",
         rgb(1, 1, 4, LayerSectionWithCount(2)),
         {{50}, {60}, {70}, {0}},
         false,
         {50, 60, 70, 255},
         false},
        {"an extra channel with no layer section is ignored",
         rgb(1, 1, 4),
         {{50}, {60}, {70}, {0}},
         false,
         {50, 60, 70, 255},
         false},
        {"a negative layer count makes it alpha, un-matted from white",
         rgb(4, 1, 4, LayerSectionWithCount(-1)),
         // stored = colour * a + 255 * (1 - a): black at a=128 is 127; 191 at a=128 is 127.5 -> 127
         {{127, 255, 200, 10}, {191, 128, 0, 0}, {255, 255, 255, 100}, {128, 128, 0, 255}},
         true,
         {0, 127, 255, 128, 255, 1, 255, 128, 200, 0, 255, 0, 10, 0, 100, 255},
         true},
        {"a negative layer count with only colour channels stays opaque",
         rgb(1, 1, 3, LayerSectionWithCount(-1)),
         {{50}, {60}, {70}},
         false,
         {50, 60, 70, 255},
         false},
        {"greyscale with alpha",
         grey(rgb(2, 1, 2, LayerSectionWithCount(-3))),
         {{127, 9}, {128, 0}},
         false,
         {0, 0, 0, 128, 9, 9, 9, 0},
         true},
        {"16-bit transparency from the Lr16 block, un-matted at 16 bits",
         deep(rgb(1, 1, 4, Lr16SectionWithCount(-1))),
         {{32767}, {65535}, {40000}, {32768}},
         true,
         {0, 255, 56, 127},
         true},
        {"a positive Lr16 count is no transparency",
         deep(rgb(1, 1, 4, Lr16SectionWithCount(1))),
         {{32767}, {65535}, {40000}, {32768}},
         false,
         {127, 255, 155, 255},
         false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Depth and width come from the header under test, so the encoded samples agree with what
        // the header announces.
        const int depth = int(c.Header.Depth);
        const Bytes data =
            c.PackBits ? PackBitsFromPlanes(c.Samples, c.Header.Width, depth) : RawData(c.Samples, depth);
        const TDecodedImage image = DecodePsd(PsdFile(c.Header, data), "x.psd");
        EXPECT_EQ(image.Width, int(c.Header.Width));
        EXPECT_EQ(image.Height, int(c.Header.Height));
        EXPECT_EQ(image.HasAlpha, c.ExpectedAlpha);
        EXPECT_EQ(PixelsOf(image), c.ExpectedRgba);
    }
}

TEST(PsdDecode, TrailingBytesAfterTheImageDataAreIgnored)
{
    // Three planes of two samples need 6 bytes, and two more are added behind them. The planes 1
    // 2, 3 4 and 5 6 must still come back as the pixels 1 3 5 and 2 4 6.
    Bytes file = PsdFile(PsdHeader{}, RawData({{1, 2}, {3, 4}, {5, 6}}, 8));
    file.insert(file.end(), {0xde, 0xad});
    EXPECT_EQ(PixelsOf(DecodePsd(file, "x.psd")), (Bytes{1, 3, 5, 255, 2, 4, 6, 255}));
}

// ---- refusals ----

TEST(PsdRefuse, HeadersThatCannotBeRead)
{
    struct Case {
        const char* Name;
        PsdHeader Header;
        std::uint32_t Compression;
        const char* Problem;
    };
    // Applies one change to a fresh valid header, so each row of the table differs from a readable
    // file only in what its lambda sets.
    auto with = [](auto change) {
        PsdHeader header;
        change(header);
        return header;
    };
    const Case cases[] = {
        {"bitmap", with([](PsdHeader& h) {
             // Depth 1 goes with bitmap mode, and the message must still name the mode. The "1-bit
             // RGB" row checks the same depth in a colour mode, where the depth itself is the
             // problem.
             h.Mode = 0;
             h.Depth = 1;
         }),
         0, "bitmap images are not supported; save it as RGB"},
        {"indexed", with([](PsdHeader& h) { h.Mode = 2; }), 0,
         "indexed-colour images are not supported; save it as RGB"},
        {"CMYK", with([](PsdHeader& h) {
             // Four channels make this a complete CMYK header, so a missing channel cannot be the
             // reason for the refusal.
             h.Mode = 4;
             h.Channels = 4;
         }),
         0, "CMYK images are not supported; save it as RGB"},
        {"multichannel", with([](PsdHeader& h) { h.Mode = 7; }), 0, "multichannel images are not supported"},
        {"duotone", with([](PsdHeader& h) { h.Mode = 8; }), 0, "duotone images are not supported"},
        {"Lab", with([](PsdHeader& h) { h.Mode = 9; }), 0, "Lab images are not supported"},
        {"unknown mode", with([](PsdHeader& h) { h.Mode = 5; }), 0, "colour mode 5 is not valid"},
        {"32-bit float", with([](PsdHeader& h) { h.Depth = 32; }), 0, "32-bit float images are not supported"},
        {"odd depth", with([](PsdHeader& h) { h.Depth = 7; }), 0, "a depth of 7 bits"},
        {"1-bit RGB", with([](PsdHeader& h) { h.Depth = 1; }), 0, "a depth of 1 bits"},
        {"PSB", with([](PsdHeader& h) { h.Version = 2; }), 0, "(PSB) files are not supported"},
        {"unknown version", with([](PsdHeader& h) { h.Version = 3; }), 0, "unknown PSD version 3"},
        {"no channels", with([](PsdHeader& h) { h.Channels = 0; }), 0, "channel count 0"},
        {"57 channels", with([](PsdHeader& h) { h.Channels = 57; }), 0, "channel count 57"},
        {"RGB with two channels", with([](PsdHeader& h) { h.Channels = 2; }), 0, "needs 3 channels"},
        {"zero width", with([](PsdHeader& h) { h.Width = 0; }), 0, "empty"},
        {"zero height", with([](PsdHeader& h) { h.Height = 0; }), 0, "empty"},
        {"ZIP", PsdHeader{}, 2, "ZIP-compressed image data is not supported"},
        {"ZIP with prediction", PsdHeader{}, 3, "ZIP-compressed image data is not supported"},
        {"unknown compression", PsdHeader{}, 9, "compression 9 is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes data;
        AppendBE16(data, c.Compression);
        // The default image needs only 2 * 1 * 3 = 6 sample bytes, so 64 leave no shortage of data
        // to be reported in place of the header or compression problem.
        data.insert(data.end(), 64, 0);
        const std::string message = ErrorOf(PsdFile(c.Header, data), "tex.psd");
        EXPECT_EQ(message.rfind("tex.psd: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.Problem), std::string::npos) << message;
    }
}

TEST(PsdRefuse, SectionsThatDoNotFit)
{
    Bytes badSignature = PsdFile(PsdHeader{}, RawData({{1, 2}, {3, 4}, {5, 6}}, 8));
    // Index 3 is the last letter of the signature, which becomes 8BPX.
    badSignature[3] = 'X';

    // The layer section's length field claims more than the file holds.
    Bytes longLayers = PsdFile(PsdHeader{}, RawData({{1, 2}, {3, 4}, {5, 6}}, 8));
    // Header (26), colour mode length (4), resources length (4) and the one resource (14) put the
    // layer section's length at offset 48.
    const std::size_t layerLengthAt = 26 + 4 + 4 + 14;
    // This is the high byte of a big-endian length, so a length of 0 becomes 0x7f000000, about 2.1
    // billion.
    longLayers[layerLengthAt] = 0x7f;

    PsdHeader innerTooLong;
    innerTooLong.LayerSection = {0, 0, 0, 9, 0xff, 0xff}; // layer info of 9 bytes in a 6-byte section

    PsdHeader lr16TooLong;
    lr16TooLong.LayerSection = Lr16SectionWithCount(-1);
    // Byte 19 is the low byte of the block length, which grows from 4 to 40 while only 4 bytes are
    // left in the section.
    lr16TooLong.LayerSection[19] = 40; // Lr16 block length past the section

    struct Case {
        const char* Name;
        Bytes File;
        const char* Problem;
    };
    const Case cases[] = {
        {"signature", badSignature, "not a PSD file"},
        {"layer section past the end", longLayers, "the file ends inside the layer and mask section"},
        {"layer info past its section", PsdFile(innerTooLong, RawData({{1, 2}, {3, 4}, {5, 6}}, 8)),
         "layer info runs past"},
        {"Lr16 block past its section", PsdFile(lr16TooLong, RawData({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 8)),
         "Lr16 layer block runs past"},
        {"raw data one byte short", PsdFile(PsdHeader{}, RawData({{1, 2}, {3, 4}, {5}}, 8)),
         "ends inside the image data"},
        // An unused extra channel must be there too.
        {"raw extra channel missing",
         PsdFile(
             [] {
                 PsdHeader h;
                 // Four channels of two samples need 8 bytes, and the three planes supply 6.
                 // Nothing marks the fourth channel as transparency, yet its absence is an error.
                 h.Channels = 4;
                 return h;
             }(),
             RawData({{1, 2}, {3, 4}, {5, 6}}, 8)),
         "ends inside the image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string message = ErrorOf(c.File);
        EXPECT_NE(message.find(c.Problem), std::string::npos) << message;
    }
}

TEST(PsdRefuse, PackBitsRowsMustFillTheirRowExactly)
{
    // Three channels of a 4-pixel row; the first channel's packed row is replaced.
    const Bytes good = PackRow({1, 2, 3, 4});
    struct Case {
        const char* Name;
        // Used as it stands, with a byte count that matches its size, so the fault is in the
        // packets and not in the count table.
        Bytes FirstRow;
        const char* Problem;
    };
    // A header byte h above 128 repeats the next byte 257 - h times: 0xfb gives 6 and 0xfe gives
    // 3. A header below 128 copies h + 1 bytes, so {3, 1, 2} asks for 4 and has 2. In the last two
    // rows the next channel's bytes follow directly, so a decoder that looked only for the end of
    // the file would read into them unnoticed.
    const Case cases[] = {
        {"a run overruns the row", {0xfb, 9}, "overruns its row"},                      // 6 bytes into 4
        {"a literal overruns the row", {4, 1, 2, 3, 4, 5}, "overruns its row"},         // 5 bytes into 4
        {"a second packet after the row is full", {0xfd, 1, 0, 7}, "overruns its row"}, // 4 + 1
        {"the row ends early", {0xfe, 1}, "shorter than its row"},                      // 3 of 4
        {"an empty row", {}, "too few to fill its row"},
        {"one byte for a 4-byte row", {0xfd}, "too few to fill its row"},
        {"a literal longer than the row's byte count", {3, 1, 2}, "literal runs past its row's byte count"},
        {"a run without its value", {0xff, 1, 0xfd}, "run runs past its row's byte count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PsdHeader header;
        header.Width = 4;
        const std::string message = ErrorOf(PsdFile(header, PackBitsData({c.FirstRow, good, good})));
        EXPECT_NE(message.find(c.Problem), std::string::npos) << message;
        // The broken row is the first one stored, so the message must point to channel 0, row 0.
        EXPECT_NE(message.find("channel 0, row 0"), std::string::npos) << message;
    }

    // No-op packets (128) are allowed anywhere, the control case for the table above.
    PsdHeader header;
    header.Width = 4;
    // Between the two no-op bytes, FD 06 repeats 6 four times and fills the red row. Green and
    // blue both come from the good row, 1 to 4.
    const TDecodedImage image = DecodePsd(PsdFile(header, PackBitsData({{0x80, 0xfd, 6, 0x80}, good, good})), "x.psd");
    EXPECT_EQ(PixelsOf(image), (Bytes{6, 1, 1, 255, 6, 2, 2, 255, 6, 3, 3, 255, 6, 4, 4, 255}));
}

TEST(PsdRefuse, PackBitsByteCountsMustFitTheFile)
{
    PsdHeader header;
    header.Width = 4;
    const Bytes good = PackRow({1, 2, 3, 4});
    Bytes file = PsdFile(header, PackBitsData({good, good, good}));
    // Without its last byte the file still has a complete count table, but the final packed row is
    // one byte short.
    EXPECT_NE(ErrorOf(Bytes(file.begin(), file.end() - 1)).find("ends inside the PackBits image data"),
              std::string::npos);
    // Each good row packs to 5 bytes (03 01 02 03 04), so the rows take the last 15 and the count
    // table ends just before them. Cutting one byte earlier leaves 5 of the table's 6 bytes.
    const std::size_t countsEnd = file.size() - 3 * good.size();
    EXPECT_NE(
        ErrorOf(Bytes(file.begin(), file.begin() + std::ptrdiff_t(countsEnd - 1))).find("PackBits row byte counts"),
        std::string::npos);
}

TEST(PsdRefuse, OversizedImagesBeforeAllocating)
{
    struct Case {
        const char* Name;
        std::uint32_t Width;
        std::uint32_t Height;
        std::uint32_t Compression;
        const char* Problem;
    };
    // The first row guards the size arithmetic: 0xffffffff squared wraps to 1 in 32 bits and would
    // look tiny. At 16384 x 16384 there are 268435456 pixels, and 4 bytes for each make the 1 GiB.
    // With PackBits that size also needs 16384 * 3 counts of 2 bytes, 98304 in all, against the 32
    // bytes supplied.
    const Case cases[] = {
        {"4G x 4G", 0xffffffff, 0xffffffff, 0, "too large"},
        {"one pixel over the limit", 16384, 16385, 1, "too large"},
        {"a long thin image over the limit", std::uint32_t(kMaxImagePixels + 1), 1, 0, "too large"},
        // Within the limit, but a few bytes of data cannot hold it: refused before 1 GiB is allocated.
        {"at the limit, raw, no data", 16384, 16384, 0, "ends inside the image data"},
        {"at the limit, PackBits, no counts", 16384, 16384, 1, "PackBits row byte counts"},
        {"a long row whose PackBits rows are empty", std::uint32_t(kMaxImagePixels), 1, 1, "too few to fill its row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PsdHeader header;
        header.Width = c.Width;
        header.Height = c.Height;
        Bytes data;
        AppendBE16(data, c.Compression);
        // For the one-row PackBits image these zeros read as three row counts of 0, so the table
        // is complete but every row is empty.
        data.insert(data.end(), 32, 0);
        const Bytes file = PsdFile(header, data);
        // Declared after the file is built, and read before the expectations run, so that the
        // figure covers the decoding and not the work around it.
        const TLargestAllocation allocations;
        const std::string message = ErrorOf(file);
        const std::size_t largest = allocations.Bytes();
        EXPECT_NE(message.find(c.Problem), std::string::npos) << message;
        // The bound is 1 MiB, far below the pixel buffer of any size in the table that is within
        // the limit.
        EXPECT_LT(largest, std::size_t(1) << 20);
    }
}

} // namespace
