/*
 * Checks the PSD writer from both ends: PackBitsRow against exact packets and against its packing
 * rules on random rows, and EncodeLayeredDocument by parsing its output back. UnpackRow and
 * ParsePsd do the reading, so the writer's output is judged by separate decoding code. The
 * parameterized test at the end covers picture sizes that must be refused with an error naming the
 * document.
 */
#include "imageio/psd_writer.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "psd_parse.h"

namespace {

TEST(PackBits, EncodesRowsPacketByPacket)
{
    // Counts up from 0, so neighbouring bytes differ and no repeat can form.
    auto seq = [](int n) {
        Bytes b;
        for (int i = 0; i < n; ++i)
            b.push_back(std::uint8_t(i));
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Bytes s128 = seq(128), s130 = seq(130);
    struct Case {
        const char* what;
        Bytes row;
        Bytes packed;
    };
    // A repeat of n has the header 257 - n (4 gives FD, 128 gives 81) and a literal of n has n - 1
    // (128 gives 7F). Repeats start at four equal bytes, so what is left after a full repeat of
    // 128 decides the next packet: 131 leaves three bytes, a literal, and 132 leaves four, a
    // repeat.
    const Case cases[] = {
        {"empty row", {}, {}},
        {"one byte", {5}, {0x00, 5}},
        {"three different", {1, 2, 3}, {0x02, 1, 2, 3}},
        {"three equal stay literal", {7, 7, 7}, {0x02, 7, 7, 7}},
        {"four equal repeat", {7, 7, 7, 7}, {0xFD, 7}},
        {"repeat between literals", {1, 7, 7, 7, 7, 2}, {0x00, 1, 0xFD, 7, 0x00, 2}},
        {"three then four", {9, 9, 9, 8, 8, 8, 8}, {0x02, 9, 9, 9, 0xFD, 8}},
        {"128 equal", Bytes(128, 3), {0x81, 3}},
        {"129 equal: the last is a literal", Bytes(129, 3), {0x81, 3, 0x00, 3}},
        {"131 equal", Bytes(131, 3), {0x81, 3, 0x02, 3, 3, 3}},
        {"132 equal", Bytes(132, 3), {0x81, 3, 0xFD, 3}},
        {"256 equal: two repeats", Bytes(256, 0xAB), {0x81, 0xAB, 0x81, 0xAB}},
        {"128 different: one literal", s128, cat({{0x7F}, s128})},
        {"130 different: closed at 128", s130,
         cat({{0x7F}, Bytes(s130.begin(), s130.begin() + 128), {0x01, 128, 129}})},
        {"literal closed before a repeat", cat({s128, Bytes(4, 200)}), cat({{0x7F}, s128, {0xFD, 200}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out = {0xEE}; // appended, not replaced
        PackBitsRow(c.row, out);
        EXPECT_EQ(out, cat({{0xEE}, c.packed}));
    }
}

TEST(PackBits, KeepsItsRulesOnRandomRows)
{
    // The fixed seed gives the same rows on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes row;
        const std::size_t width = random() % 700;
        while (row.size() < width) {
            // About a third of the runs are 1 to 300 long, to cross the 128 limit, and the rest
            // are 1 to 5, around the threshold of four. With only three byte values, neighbouring
            // runs often merge into longer ones.
            const std::size_t run = random() % 3 == 0 ? random() % 300 + 1 : random() % 5 + 1;
            row.insert(row.end(), std::min(run, width - row.size()), std::uint8_t(random() % 3));
        }
        Bytes packed;
        PackBitsRow(row, packed);
        ASSERT_EQ(UnpackRow(packed.data(), packed.size(), row.size()), row);
        // Walk the packets: repeats of 4 to 128; literals of at most 128 with no four equal bytes
        // in them, and a literal followed by another literal only when it is full.
        std::size_t at = 0;
        // Size of the literal directly before the current packet, or 0 at the start and after a
        // repeat.
        int previousLiteral = 0;
        // Joins the bytes of literals that follow each other, so four equal bytes split across two
        // packets are found too. A repeat clears it.
        Bytes literalTail;
        while (at < packed.size()) {
            // Read as signed: FD is -3, a repeat of 1 - (-3) = 4.
            const int header = std::int8_t(packed[at++]);
            if (header < 0) {
                EXPECT_GE(1 - header, 4);
                // Steps over the single byte that is repeated.
                ++at;
                previousLiteral = 0;
                literalTail.clear();
                continue;
            }
            const int n = header + 1;
            EXPECT_TRUE(previousLiteral == 0 || previousLiteral == 128)
                << "literal after a literal of " << previousLiteral;
            literalTail.insert(literalTail.end(), packed.begin() + std::ptrdiff_t(at),
                               packed.begin() + std::ptrdiff_t(at + std::size_t(n)));
            for (std::size_t i = 3; i < literalTail.size(); ++i)
                ASSERT_FALSE(literalTail[i] == literalTail[i - 1] && literalTail[i] == literalTail[i - 2] &&
                             literalTail[i] == literalTail[i - 3])
                    << "four equal bytes left in literals";
            at += std::size_t(n);
            previousLiteral = n;
        }
    }
}

// The generic document: the named pictures as given, bottom first, and the merged picture.
TEST(PsdWriter, StoresTheNamedPicturesAsGiven)
{
    TPicture32 bottom(8, 8, 0xFF102030), top(8, 8, 0x80405060), merged(8, 8, 0xFF0A0B0C);
    // One fully transparent white pixel in top shows that colours are stored as given even where
    // alpha is 0.
    top.At(3, 4) = 0x00FFFFFF;
    const TPsdLayer layers[] = {{"Bottom", &bottom}, {"a longer layer name", &top}};
    const ParsedPsd psd = ParsePsd(EncodeLayeredDocument(layers, merged, "d.psd"));
    EXPECT_EQ(psd.Width, 8u);
    EXPECT_EQ(psd.Height, 8u);
    ASSERT_EQ(psd.Layers.size(), 2u);
    EXPECT_EQ(psd.Layers[0].Name, "Bottom");
    EXPECT_EQ(psd.Layers[1].Name, "a longer layer name");
    const TPicture32* pictures[] = {&bottom, &top};
    // Planes come as transparency, red, green, blue, and the shift 24 - 8 * c walks the pixel the
    // same way, from alpha at 24 down to blue at 0.
    for (std::size_t i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(psd.Layers[i].Planes[std::size_t(c)], Plane(*pictures[i], 24 - 8 * c))
                << psd.Layers[i].Name << " channel " << c;
    // The merged picture has no transparency plane, so its shifts start at 16: red 0A, green 0B,
    // blue 0C.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(psd.Merged[std::size_t(c)], Plane(merged, 16 - 8 * c)) << "channel " << c;
}

struct RefusalCase {
    const char* Name;
    // LayerWidth serves as both sides of the layer, which is therefore always square; only the
    // merged picture can be oblong.
    int MergedWidth, MergedHeight, LayerWidth;
};

class PsdWriterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PsdWriterRefusal, ThrowsNamingTheDocument)
{
    const RefusalCase& c = GetParam();
    const TPicture32 merged(c.MergedWidth, c.MergedHeight), layer(c.LayerWidth, c.LayerWidth);
    const TPsdLayer layers[] = {{"Base", &layer}};
    try {
        EncodeLayeredDocument(layers, merged, "named.psd");
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        // The message must open with the name passed to EncodeLayeredDocument.
        EXPECT_EQ(std::string(error.what()).rfind("named.psd: ", 0), 0u) << error.what();
    }
}

// The last argument names each test after its row. GoogleTest allows only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(PsdWriter, PsdWriterRefusal,
                         testing::Values(RefusalCase{"Empty", 0, 0, 0}, RefusalCase{"NotSquare", 8, 4, 8},
                                         RefusalCase{"LayerOfAnotherSize", 8, 8, 4}),
                         [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.Name); });

} // namespace
