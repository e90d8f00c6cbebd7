#include "imageio/psd_writer.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bake/layered_texture.h"
#include "imageio/psd_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads big-endian fields and refuses to step past the end, so a wrong length in the file
// fails the test instead of reading nonsense.
class Cursor {
public:
    explicit Cursor(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return bytes_.size() - pos_; }
    const std::uint8_t* Take(std::size_t n)
    {
        if (n > Left())
            throw std::runtime_error("read past the end at " + std::to_string(pos_));
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }
    unsigned U8() { return *Take(1); }
    unsigned U16()
    {
        const std::uint8_t* p = Take(2);
        return (unsigned(p[0]) << 8) | p[1];
    }
    std::uint32_t U32()
    {
        const std::uint32_t high = U16();
        return (high << 16) | U16();
    }
    std::string Text(std::size_t n)
    {
        const std::uint8_t* p = Take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }

private:
    const Bytes& bytes_;
    std::size_t pos_ = 0;
};

// PackBits decoding of one row that must fill exactly width bytes from exactly size bytes.
Bytes UnpackRow(const std::uint8_t* data, std::size_t size, std::size_t width)
{
    Bytes row;
    std::size_t at = 0;
    while (at < size) {
        const int header = std::int8_t(data[at++]);
        if (header >= 0) {
            if (size - at < std::size_t(header) + 1)
                throw std::runtime_error("literal packet runs past the row");
            row.insert(row.end(), data + at, data + at + header + 1);
            at += std::size_t(header) + 1;
        } else if (header > -128) {
            if (at >= size)
                throw std::runtime_error("repeat packet without its byte");
            row.insert(row.end(), std::size_t(1 - header), data[at++]);
        } else {
            throw std::runtime_error("the no-op header -128 is never written");
        }
    }
    if (row.size() != width)
        throw std::runtime_error("row holds " + std::to_string(row.size()) + " bytes, not " + std::to_string(width));
    return row;
}

// Channel data as layers and the merged image store it: method 1, counts, rows. Returns one
// plane per channel.
std::vector<Bytes> ReadPlanes(Cursor& in, int channels, std::size_t width, std::size_t height,
                              std::vector<std::vector<unsigned>>* rowCounts = nullptr)
{
    std::vector<std::vector<unsigned>> counts(static_cast<std::size_t>(channels), std::vector<unsigned>(height, 0));
    for (auto& channel : counts)
        for (unsigned& count : channel)
            count = in.U16();
    std::vector<Bytes> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (std::size_t y = 0; y < height; ++y) {
            const unsigned n = counts[std::size_t(c)][y];
            const Bytes row = UnpackRow(in.Take(n), n, width);
            planes[std::size_t(c)].insert(planes[std::size_t(c)].end(), row.begin(), row.end());
        }
    if (rowCounts)
        *rowCounts = counts;
    return planes;
}

struct ParsedLayer {
    std::string Name;
    std::uint32_t Top, Left, Bottom, Right;
    std::vector<int> ChannelIds;
    std::string BlendSignature, BlendKey;
    unsigned Opacity, Clipping, Flags, Filler;
    std::uint32_t ExtraLength, MaskLength, BlendingLength;
    std::vector<Bytes> Planes; // transparency, red, green, blue
    std::vector<std::vector<unsigned>> RowCounts;
};

struct ParsedPsd {
    std::uint32_t Width = 0, Height = 0;
    std::uint32_t LayerInfoLength = 0;
    std::vector<ParsedLayer> Layers;
    std::vector<Bytes> Merged; // red, green, blue
};

// Walks the whole file, checking every fixed field and every length on the way.
ParsedPsd ParsePsd(const Bytes& file)
{
    ParsedPsd psd;
    Cursor in(file);
    EXPECT_EQ(in.Text(4), "8BPS");
    EXPECT_EQ(in.U16(), 1u);
    EXPECT_EQ(in.Text(6), std::string(6, '\0'));
    EXPECT_EQ(in.U16(), 3u);
    psd.Height = in.U32();
    psd.Width = in.U32();
    EXPECT_EQ(in.U16(), 8u);
    EXPECT_EQ(in.U16(), 3u);
    EXPECT_EQ(in.U32(), 0u); // colour mode data

    const std::uint8_t* resourceBytes = in.Take(32);
    const Bytes resources(resourceBytes, resourceBytes + 32);
    const Bytes expectedResources = {0,    0,    0, 28, '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                                     0x01, 0x2C, 0, 0,  0,   1,   0,   1,   0x01, 0x2C, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(resources, expectedResources);

    const std::uint32_t sectionLength = in.U32();
    const std::size_t sectionStart = in.Pos();
    psd.LayerInfoLength = in.U32();
    const std::size_t infoStart = in.Pos();
    EXPECT_EQ(sectionLength, psd.LayerInfoLength + 8);
    const unsigned count = in.U16();
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 0x8000u) << "a negative count would mark the merged image as transparent";
    std::vector<std::vector<std::uint32_t>> lengths(count);
    for (unsigned i = 0; i < count; ++i) {
        ParsedLayer layer;
        layer.Top = in.U32();
        layer.Left = in.U32();
        layer.Bottom = in.U32();
        layer.Right = in.U32();
        const unsigned channels = in.U16();
        EXPECT_EQ(channels, 4u);
        for (unsigned c = 0; c < channels; ++c) {
            layer.ChannelIds.push_back(std::int16_t(in.U16()));
            lengths[i].push_back(in.U32());
        }
        layer.BlendSignature = in.Text(4);
        layer.BlendKey = in.Text(4);
        layer.Opacity = in.U8();
        layer.Clipping = in.U8();
        layer.Flags = in.U8();
        layer.Filler = in.U8();
        layer.ExtraLength = in.U32();
        const std::size_t extraStart = in.Pos();
        layer.MaskLength = in.U32();
        layer.BlendingLength = in.U32();
        const unsigned nameLength = in.U8();
        layer.Name = in.Text(nameLength);
        while (in.Pos() - extraStart < layer.ExtraLength)
            EXPECT_EQ(in.U8(), 0u) << "name pad";
        EXPECT_EQ(in.Pos() - extraStart, layer.ExtraLength);
        psd.Layers.push_back(std::move(layer));
    }
    for (unsigned i = 0; i < count; ++i) {
        ParsedLayer& layer = psd.Layers[i];
        for (std::size_t c = 0; c < lengths[i].size(); ++c) {
            const std::size_t start = in.Pos();
            EXPECT_EQ(in.U16(), 1u) << "PackBits";
            std::vector<std::vector<unsigned>> counts;
            layer.Planes.push_back(ReadPlanes(in, 1, psd.Width, psd.Height, &counts)[0]);
            layer.RowCounts.push_back(counts[0]);
            EXPECT_EQ(in.Pos() - start, lengths[i][c]) << layer.Name << " channel " << c;
        }
    }
    EXPECT_LE(in.Pos() - infoStart, psd.LayerInfoLength);
    while (in.Pos() - infoStart < psd.LayerInfoLength)
        EXPECT_EQ(in.U8(), 0u) << "layer information pad";
    EXPECT_EQ(in.U32(), 0u); // global layer mask
    EXPECT_EQ(in.Pos() - sectionStart, sectionLength);

    EXPECT_EQ(in.U16(), 1u) << "merged image PackBits";
    psd.Merged = ReadPlanes(in, 3, psd.Width, psd.Height);
    EXPECT_EQ(in.Left(), 0u) << "bytes after the merged image";
    return psd;
}

Bytes Plane(const TPicture32& picture, int shift)
{
    Bytes plane;
    for (const TPixel32 pixel : picture.Pixels)
        plane.push_back(std::uint8_t(pixel >> shift));
    return plane;
}

// A texture whose layers in `visible` hold noise: fully transparent pixels with a colour of their
// own, and partial alpha. Hidden layers are opaque green, which no file may show.
TTxClass MakeTexture(int width, const std::vector<int>& visible, unsigned seed = 1)
{
    TTxClass texture(width);
    std::mt19937 random(seed);
    for (int i = 0; i < kLayerCount; ++i)
        texture.Layer(i).Image = TPicture32(width, width, 0xFF00FF00);
    for (const int i : visible) {
        TTextureLayer& layer = texture.Layer(i);
        for (TPixel32& pixel : layer.Image.Pixels) {
            const unsigned kind = random() % 4;
            pixel = kind == 0 ? 0x00FFFFFFu : kind == 1 ? (TPixel32(random()) & 0x00FFFFFFu) : TPixel32(random());
        }
        layer.Visible = true;
    }
    return texture;
}

TEST(PackBits, EncodesRowsPacketByPacket)
{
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
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes row;
        const std::size_t width = random() % 700;
        while (row.size() < width) {
            const std::size_t run = random() % 3 == 0 ? random() % 300 + 1 : random() % 5 + 1;
            row.insert(row.end(), std::min(run, width - row.size()), std::uint8_t(random() % 3));
        }
        Bytes packed;
        PackBitsRow(row, packed);
        ASSERT_EQ(UnpackRow(packed.data(), packed.size(), row.size()), row);
        // Walk the packets: repeats of 4 to 128; literals of at most 128 with no four equal bytes
        // in them, and a literal followed by another literal only when it is full.
        std::size_t at = 0;
        int previousLiteral = 0;
        Bytes literalTail;
        while (at < packed.size()) {
            const int header = std::int8_t(packed[at++]);
            if (header < 0) {
                EXPECT_GE(1 - header, 4);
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

TEST(PsdWriter, NamesAndOrdersTheLayersBottomFirst)
{
    struct Case {
        std::vector<int> visible;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{}, {"Base"}},
        {{0, 1, 2, 3, 4, 5, 6}, {"Base", "0", "1", "2", "3", "4", "5", "Shadow"}},
        {{6, 2}, {"Base", "2", "Shadow"}},
        {{5}, {"Base", "5"}},
    };
    for (const Case& c : cases) {
        const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(MakeTexture(32, c.visible), false, "t.psd"));
        std::vector<std::string> names;
        for (const ParsedLayer& layer : psd.Layers)
            names.push_back(layer.Name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(PsdWriter, WritesEveryLayerRecordField)
{
    const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(MakeTexture(48, {0, 3, 6}), true, "t.psd"));
    EXPECT_EQ(psd.Width, 48u);
    EXPECT_EQ(psd.Height, 48u);
    EXPECT_EQ(psd.LayerInfoLength % 2, 0u);
    const std::uint32_t extraLengths[] = {16, 12, 12, 16}; // "Base", "0", "3", "Shadow"
    ASSERT_EQ(psd.Layers.size(), 4u);
    for (std::size_t i = 0; i < psd.Layers.size(); ++i) {
        const ParsedLayer& layer = psd.Layers[i];
        SCOPED_TRACE(layer.Name);
        EXPECT_EQ(layer.Top, 0u);
        EXPECT_EQ(layer.Left, 0u);
        EXPECT_EQ(layer.Bottom, 48u);
        EXPECT_EQ(layer.Right, 48u);
        EXPECT_EQ(layer.ChannelIds, (std::vector<int>{-1, 0, 1, 2}));
        EXPECT_EQ(layer.BlendSignature, "8BIM");
        EXPECT_EQ(layer.BlendKey, "norm");
        EXPECT_EQ(layer.Opacity, 255u);
        EXPECT_EQ(layer.Clipping, 0u);
        EXPECT_EQ(layer.Flags, 0u);
        EXPECT_EQ(layer.Filler, 0u);
        EXPECT_EQ(layer.ExtraLength, extraLengths[i]);
        EXPECT_EQ(layer.MaskLength, 0u);
        EXPECT_EQ(layer.BlendingLength, 0u);
    }
}

TEST(PsdWriter, StoresTheBaseAndEachLayerUnchanged)
{
    for (const bool withGrid : {false, true}) {
        SCOPED_TRACE(withGrid ? "grid" : "no grid");
        TTxClass texture = MakeTexture(64, {1, 6}, 3);
        texture.BaseColour = 0xFF204060;
        const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, withGrid, "t.psd"));
        ASSERT_EQ(psd.Layers.size(), 3u);
        const TPicture32 base = BuildBaseImage(texture, withGrid);
        const TPicture32* pictures[] = {&base, &texture.Layer(1).Image, &texture.Layer(6).Image};
        for (std::size_t i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(psd.Layers[i].Planes[std::size_t(c)], Plane(*pictures[i], 24 - 8 * c))
                    << psd.Layers[i].Name << " channel " << c;
        // The grid belongs to the base only: the base differs with it, the direction layer not.
        const TPicture32 plainBase = BuildBaseImage(texture, false);
        EXPECT_EQ(psd.Layers[0].Planes[1] == Plane(plainBase, 16), !withGrid);
    }
}

TEST(PsdWriter, MergesTheVisibleLayersIntoTheComposite)
{
    for (const bool withGrid : {false, true}) {
        const TTxClass texture = MakeTexture(64, {0, 2, 6}, 4);
        const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, withGrid, "t.psd"));
        const TPicture32 composite = ComposeTexture(texture, withGrid);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(psd.Merged[std::size_t(c)], Plane(composite, 16 - 8 * c)) << "channel " << c;
    }
    // Fully transparent pixels carry a colour in their layer but leave the merged image alone.
    TTxClass texture(16);
    texture.Layer(3).Image = TPicture32(16, 16, 0x00123456);
    texture.Layer(3).Visible = true;
    const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, false, "t.psd"));
    ASSERT_EQ(psd.Layers.size(), 2u);
    EXPECT_EQ(psd.Layers[1].Planes[1], Bytes(256, 0x12));
    EXPECT_EQ(psd.Layers[1].Planes[0], Bytes(256, 0x00));
    for (const Bytes& plane : psd.Merged)
        EXPECT_EQ(plane, Bytes(256, 0xFF));
}

TEST(PsdWriter, CompressesA256ByteRowIntoTwoRepeats)
{
    TTxClass texture(256);
    texture.BaseColour = 0xFF0080FF;
    const Bytes file = EncodeLayeredTexture(texture, false, "t.psd");
    const ParsedPsd psd = ParsePsd(file);
    ASSERT_EQ(psd.Layers.size(), 1u);
    for (const auto& counts : psd.Layers[0].RowCounts)
        EXPECT_EQ(counts, std::vector<unsigned>(256, 4));
    // A: 26, B: 4, C: 32; then the section length, layer info length, count and one record
    // (18 + 24 + 16 + 16): the transparency channel starts with method 1 and 256 row counts of 4,
    // then its rows "81 FF 81 FF".
    const std::size_t channelStart = 26 + 4 + 32 + 4 + 4 + 2 + 74;
    const std::size_t firstRow = channelStart + 2 + 512;
    ASSERT_GT(file.size(), firstRow + 4);
    EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(firstRow), file.begin() + std::ptrdiff_t(firstRow + 4)),
              (Bytes{0x81, 0xFF, 0x81, 0xFF}));
}

TEST(PsdWriter, ReadsBackThroughThePsdReader)
{
    for (const bool withGrid : {false, true}) {
        const TTxClass texture = MakeTexture(64, {1, 4, 6}, 5);
        const TDecodedImage image = DecodePsd(EncodeLayeredTexture(texture, withGrid, "t.psd"), "t.psd");
        ASSERT_EQ(image.Width, 64);
        ASSERT_EQ(image.Height, 64);
        EXPECT_EQ(ToPicture32(image).Pixels, ComposeTexture(texture, withGrid).Pixels);
    }
}

TEST(PsdWriter, KeepsVersionOneAndShortRowCountsAt2048)
{
    const TTxClass texture = MakeTexture(2048, {6}, 6);
    const Bytes file = EncodeLayeredTexture(texture, true, "big.psd");
    ASSERT_GT(file.size(), 6u);
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(file[5], 1);
    const ParsedPsd psd = ParsePsd(file);
    EXPECT_EQ(psd.Width, 2048u);
    ASSERT_EQ(psd.Layers.size(), 2u);
    EXPECT_EQ(psd.Layers[1].Planes[0], Plane(texture.Layer(6).Image, 24));
}

TEST(PsdWriter, WritesTheFileOrReportsFailure)
{
    const std::string dir = MakeTempDir("psd-writer");
    const TTxClass texture = MakeTexture(32, {2}, 8);
    ASSERT_TRUE(WriteLayeredTexture(texture, dir + "/a.psd", true));
    EXPECT_EQ(LoadBytes(dir + "/a.psd"), EncodeLayeredTexture(texture, true, "a.psd"));

    const std::string missing = dir + "/no-such-folder/b.psd";
    EXPECT_FALSE(WriteLayeredTexture(texture, missing, true));
    try {
        WriteLayeredTextureFile(texture, missing, true);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

} // namespace
