/*
 * Checks the layered PSD writer by encoding small textures in memory and taking the bytes apart
 * again. MakeTexture builds seeded noise, EncodeLayeredTexture writes it, and ParsePsd exposes the
 * layer records, channel planes and merged image for comparison with the source pictures.
 * BuildBaseImage and ComposeTexture supply the expected base and composite, so they must get the
 * same grid setting as the encoder. One test decodes through DecodePsd instead, and two look at
 * raw bytes of the file.
 */
#include "bake/layered_texture.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/psd_reader.h"
#include "psd_parse.h"
#include "test_support.h"

namespace {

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
            // A quarter of the pixels are transparent white, a quarter transparent with a random
            // colour, and half random in all four bytes. The seed fixes the sequence, so a failure
            // can be repeated.
            const unsigned kind = random() % 4;
            pixel = kind == 0 ? 0x00FFFFFFu : kind == 1 ? (TPixel32(random()) & 0x00FFFFFFu) : TPixel32(random());
        }
        layer.Visible = true;
    }
    return texture;
}

TEST(LayeredTexture, NamesAndOrdersTheLayersBottomFirst)
{
    struct Case {
        std::vector<int> visible;
        std::vector<std::string> names;
    };
    // Base is expected even when no layer is visible. {6, 2} shows that the order in the file
    // follows the layer index and not the order in which layers were switched on.
    const Case cases[] = {
        {{}, {"Base"}},
        {{0, 1, 2, 3, 4, 5, 6}, {"Base", "0", "1", "2", "3", "4", "5", "Shadow"}},
        {{6, 2}, {"Base", "2", "Shadow"}},
        {{5}, {"Base", "5"}},
    };
    for (const Case& c : cases) {
        const ParsedPsd psd =
            ParsePsd(EncodeLayeredTexture(MakeTexture(32, c.visible), PlainComposeOptions(false), "t.psd"));
        std::vector<std::string> names;
        for (const ParsedLayer& layer : psd.Layers)
            names.push_back(layer.Name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(LayeredTexture, WritesEveryLayerRecordField)
{
    const ParsedPsd psd =
        ParsePsd(EncodeLayeredTexture(MakeTexture(48, {0, 3, 6}), PlainComposeOptions(true), "t.psd"));
    EXPECT_EQ(psd.Width, 48u);
    EXPECT_EQ(psd.Height, 48u);
    // The PSD format rounds the layer info section up to an even length.
    EXPECT_EQ(psd.LayerInfoLength % 2, 0u);
    // Four bytes of mask length, four of blending length, then the name with its length byte,
    // padded to a multiple of four. "Base" takes 5 bytes, padded to 8, so 16; "0" takes 2, padded
    // to 4, so 12.
    const std::uint32_t extraLengths[] = {16, 12, 12, 16}; // "Base", "0", "3", "Shadow"
    ASSERT_EQ(psd.Layers.size(), 4u);
    for (std::size_t i = 0; i < psd.Layers.size(); ++i) {
        const ParsedLayer& layer = psd.Layers[i];
        SCOPED_TRACE(layer.Name);
        EXPECT_EQ(layer.Top, 0u);
        EXPECT_EQ(layer.Left, 0u);
        EXPECT_EQ(layer.Bottom, 48u);
        EXPECT_EQ(layer.Right, 48u);
        // -1 is the transparency channel; 0, 1 and 2 are red, green and blue. The plane indices
        // used in the other tests follow this order.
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

TEST(LayeredTexture, StoresTheBaseAndEachLayerUnchanged)
{
    for (const bool withGrid : {false, true}) {
        SCOPED_TRACE(withGrid ? "grid" : "no grid");
        TTxClass texture = MakeTexture(64, {1, 6}, 3);
        texture.BaseColour = 0xFF204060;
        const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, PlainComposeOptions(withGrid), "t.psd"));
        ASSERT_EQ(psd.Layers.size(), 3u);
        const TPicture32 base = BuildBaseImage(texture, withGrid);
        // Bottom first, to match the order of psd.Layers.
        const TPicture32* pictures[] = {&base, &texture.Layer(1).Image, &texture.Layer(6).Image};
        // Channel c sits 24 - 8 * c bits up in a pixel: 24 for alpha, then 16, 8 and 0 for red,
        // green and blue.
        for (std::size_t i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(psd.Layers[i].Planes[std::size_t(c)], Plane(*pictures[i], 24 - 8 * c))
                    << psd.Layers[i].Name << " channel " << c;
        // The grid belongs to the base only: the base differs with it, the direction layer not.
        const TPicture32 plainBase = BuildBaseImage(texture, false);
        // Plane 1 is red, hence the shift of 16. It must equal the plain base exactly when no grid
        // was asked for, which proves that the grid really reached the file.
        EXPECT_EQ(psd.Layers[0].Planes[1] == Plane(plainBase, 16), !withGrid);
    }
}

TEST(LayeredTexture, MergesTheVisibleLayersIntoTheComposite)
{
    for (const bool withGrid : {false, true}) {
        const TTxClass texture = MakeTexture(64, {0, 2, 6}, 4);
        const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, PlainComposeOptions(withGrid), "t.psd"));
        const TPicture32 composite = ComposeTexture(texture, PlainComposeOptions(withGrid));
        // The merged image is compared in three planes without alpha, so the shifts start at 16
        // for red and not at 24.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(psd.Merged[std::size_t(c)], Plane(composite, 16 - 8 * c)) << "channel " << c;
    }
    // Fully transparent pixels carry a colour in their layer but leave the merged image alone.
    TTxClass texture(16);
    // Alpha is 0 and red is 0x12. The layer must keep that red in all 16 * 16 = 256 pixels, while
    // the merged planes stay at the 0xFF of the base beneath.
    texture.Layer(3).Image = TPicture32(16, 16, 0x00123456);
    texture.Layer(3).Visible = true;
    const ParsedPsd psd = ParsePsd(EncodeLayeredTexture(texture, PlainComposeOptions(false), "t.psd"));
    ASSERT_EQ(psd.Layers.size(), 2u);
    EXPECT_EQ(psd.Layers[1].Planes[1], Bytes(256, 0x12));
    EXPECT_EQ(psd.Layers[1].Planes[0], Bytes(256, 0x00));
    for (const Bytes& plane : psd.Merged)
        EXPECT_EQ(plane, Bytes(256, 0xFF));
}

TEST(LayeredTexture, CompressesA256ByteRowIntoTwoRepeats)
{
    TTxClass texture(256);
    // One colour throughout makes each channel row a single repeated byte. A PackBits repeat
    // covers at most 128 bytes, so 256 need two pairs, four bytes in all.
    texture.BaseColour = 0xFF0080FF;
    const Bytes file = EncodeLayeredTexture(texture, PlainComposeOptions(false), "t.psd");
    const ParsedPsd psd = ParsePsd(file);
    ASSERT_EQ(psd.Layers.size(), 1u);
    for (const auto& counts : psd.Layers[0].RowCounts)
        EXPECT_EQ(counts, std::vector<unsigned>(256, 4));
    // A: 26, B: 4, C: 32; then the section length, layer info length, count and one record
    // (18 + 24 + 16 + 16): the transparency channel starts with method 1 and 256 row counts of 4,
    // then its rows "81 FF 81 FF".
    const std::size_t channelStart = 26 + 4 + 32 + 4 + 4 + 2 + 74;
    // The 2 bytes are the compression method and the 512 are 256 row counts of two bytes each.
    // With channelStart at 146, the first row begins at byte 660.
    const std::size_t firstRow = channelStart + 2 + 512;
    // Has to stop the test when the file is too short, since the iterators below would otherwise
    // run past its end.
    ASSERT_GT(file.size(), firstRow + 4);
    // 0x81 is -127 as a signed byte, which PackBits reads as 128 copies of the next byte. That
    // byte is 0xFF because the base is opaque.
    EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(firstRow), file.begin() + std::ptrdiff_t(firstRow + 4)),
              (Bytes{0x81, 0xFF, 0x81, 0xFF}));
}

// Encoder and reader must agree on the flattened picture: every decoded pixel, alpha included, has
// to equal ComposeTexture's result for the same options.
TEST(LayeredTexture, ReadsBackThroughThePsdReader)
{
    for (const bool withGrid : {false, true}) {
        const TTxClass texture = MakeTexture(64, {1, 4, 6}, 5);
        const TDecodedImage image =
            DecodePsd(EncodeLayeredTexture(texture, PlainComposeOptions(withGrid), "t.psd"), "t.psd");
        ASSERT_EQ(image.Width, 64);
        ASSERT_EQ(image.Height, 64);
        EXPECT_EQ(ToPicture32(image).Pixels, ComposeTexture(texture, PlainComposeOptions(withGrid)).Pixels);
    }
}

TEST(LayeredTexture, KeepsVersionOneAndShortRowCountsAt2048)
{
    const TTxClass texture = MakeTexture(2048, {6}, 6);
    const Bytes file = EncodeLayeredTexture(texture, PlainComposeOptions(true), "big.psd");
    ASSERT_GT(file.size(), 6u);
    // The version is a big-endian 16-bit number after the four-byte signature, so 0 and 1 mean
    // version 1, the one that stores row counts in two bytes.
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(file[5], 1);
    const ParsedPsd psd = ParsePsd(file);
    EXPECT_EQ(psd.Width, 2048u);
    ASSERT_EQ(psd.Layers.size(), 2u);
    // Noise hardly compresses, so the alpha plane of the one visible layer tests long rows at full
    // size. Layer 0 in the file is the base, which puts this one at index 1.
    EXPECT_EQ(psd.Layers[1].Planes[0], Plane(texture.Layer(6).Image, 24));
}

} // namespace
