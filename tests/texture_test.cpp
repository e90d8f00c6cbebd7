#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bake/texture.h"

TEST(Textures, CreateGivesClearedHiddenLayersPerPart)
{
    TTextures textures;
    CreateTextures(textures, 3, 512);
    ASSERT_EQ(textures.size(), 3u);
    for (const auto& texture : textures) {
        EXPECT_EQ(texture->Width(), 512);
        EXPECT_EQ(texture->BaseColour, 0xFFFFFFFFu);
        for (int i = 0; i < kLayerCount; ++i) {
            const TTextureLayer& layer = texture->Layer(i);
            EXPECT_FALSE(layer.Visible);
            ASSERT_EQ(layer.Image.Width, 512);
            ASSERT_EQ(layer.Image.Height, 512);
            EXPECT_EQ(std::count(layer.Image.Pixels.begin(), layer.Image.Pixels.end(), kClearTexel), 512 * 512);
        }
    }
    // A new size discards what was there.
    textures[0]->Layer(2).Visible = true;
    CreateTextures(textures, 1, 1024);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0]->Width(), 1024);
    EXPECT_FALSE(textures[0]->Layer(2).Visible);
    CreateTextures(textures, 0, 512);
    EXPECT_TRUE(textures.empty());
}

TEST(Textures, CurrentLayerVisibility)
{
    TTextures textures;
    EXPECT_FALSE(IsCurrentLayerVisible(textures, 3));
    SetCurrentLayerVisible(textures, 3, true);
    ResetTextures(textures);

    CreateTextures(textures, 2, 512);
    EXPECT_EQ(CurrentLayerIndex(false, 4), 4);
    EXPECT_EQ(CurrentLayerIndex(true, 4), kShadowLayer);
    SetCurrentLayerVisible(textures, CurrentLayerIndex(true, 2), true);
    EXPECT_TRUE(textures[0]->Layer(6).Visible);
    EXPECT_TRUE(textures[1]->Layer(6).Visible);
    EXPECT_FALSE(textures[1]->Layer(2).Visible);
    textures[0]->Layer(6).Visible = false;
    EXPECT_TRUE(IsCurrentLayerVisible(textures, 6));
    textures[1]->Layer(6).Visible = false;
    EXPECT_FALSE(IsCurrentLayerVisible(textures, 6));

    // Hiding keeps the pixels; a reset clears them.
    textures[1]->Layer(1).Image.At(3, 3) = 0xFF123456;
    SetCurrentLayerVisible(textures, 1, false);
    EXPECT_EQ(textures[1]->Layer(1).Image.At(3, 3), 0xFF123456u);
    ResetTextures(textures);
    EXPECT_EQ(textures[1]->Layer(1).Image.At(3, 3), kClearTexel);
}

TEST(Textures, GridLinesAndColours)
{
    EXPECT_EQ(GridLineColour(0), 0xFFFF0000u);
    EXPECT_EQ(GridLineColour(8), 0xFFFF0000u);
    EXPECT_EQ(GridLineColour(4), 0xFF0000FFu);
    EXPECT_EQ(GridLineColour(2), 0xFF000000u);
    EXPECT_EQ(GridLineColour(1), 0xFF7F7F7Fu);

    TTxClass texture(512);
    const TPicture32 grid = BuildBaseImage(texture, true);
    struct Case {
        int line;
        TPixel32 colour;
    };
    const Case lines[] = {{0, 0xFFFF0000},  {511, 0xFFFF0000}, {127, 0xFFFF0000}, {128, 0xFFFF0000},
                          {63, 0xFF0000FF}, {64, 0xFF0000FF},  {31, 0xFF000000},  {32, 0xFF000000},
                          {15, 0xFF7F7F7F}, {16, 0xFF7F7F7F},  {495, 0xFF7F7F7F}, {496, 0xFF7F7F7F}};
    for (const Case& c : lines) {
        // Away from crossings a column shows its own colour; so does a row.
        EXPECT_EQ(grid.At(c.line, 200), c.colour) << "column " << c.line;
        EXPECT_EQ(grid.At(200, c.line), c.colour) << "row " << c.line;
    }
    // Between lines the base colour; where lines cross, the later (row y = d*i) one wins.
    EXPECT_EQ(grid.At(20, 20), 0xFFFFFFFFu);
    EXPECT_EQ(grid.At(17, 200), 0xFFFFFFFFu);
    EXPECT_EQ(grid.At(64, 16), GridLineColour(4));
    EXPECT_EQ(grid.At(16, 128), GridLineColour(8));
    EXPECT_EQ(grid.At(127, 64), GridLineColour(4));
    int lineCount = 0;
    for (int x = 0; x < 512; ++x)
        lineCount += grid.At(x, 200) != 0xFFFFFFFFu;
    EXPECT_EQ(lineCount, 64);

    const TPicture32 plain = BuildBaseImage(texture, false);
    EXPECT_EQ(std::count(plain.Pixels.begin(), plain.Pixels.end(), 0xFFFFFFFFu), 512 * 512);
}

// Packing keeps what a texture holds, bit for bit, in less memory: a layer with runs and noise,
// one without weights, Covered, and layers never written; each unpacks on its own, a copy of a
// packed texture is packed too, and threads that read one packed texture at once all see it whole.
TEST(Textures, PackKeepsEveryBitAndUnpacksWhenUsed)
{
    const int w = 64;
    TTxClass texture(w);
    TTextureLayer& painted = texture.Layer(2);
    painted.Visible = true;
    painted.Weight.assign(std::size_t(w) * w, 0);
    unsigned seed = 7;
    for (std::size_t i = 0; i < painted.Image.Pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // A run of transparent texels, then noise, then runs of two, three and four equal texels.
        const std::size_t x = i % std::size_t(w);
        painted.Image.Pixels[i] = x < 20   ? 0x00000000u
                                  : x < 40 ? (seed | 0xFF000000u)
                                           : 0xFF000000u | TPixel32(x / (x % 4 + 2));
        painted.Weight[i] = std::uint8_t(x < 20 ? 0 : seed >> 24);
    }
    texture.Layer(kShadowLayer).Image.At(5, 9) = 0x80112233; // no weights
    texture.Covered().assign(std::size_t(w) * w, 0);
    std::fill_n(texture.Covered().begin() + 100, 700, std::uint8_t(1));
    const TTxClass before = texture;
    const std::size_t held = texture.HeldBytes();

    texture.Pack();
    EXPECT_TRUE(texture.Packed());
    EXPECT_LT(texture.HeldBytes(), held * 2 / 3);
    EXPECT_TRUE(texture.LayerAllocated(2));
    EXPECT_FALSE(texture.LayerAllocated(0));
    EXPECT_TRUE(texture.LayerVisible(2));

    const TTxClass copy = texture;
    EXPECT_TRUE(copy.Packed());
    EXPECT_EQ(texture.Layer(kShadowLayer).Image.Pixels, before.Layer(kShadowLayer).Image.Pixels);
    EXPECT_TRUE(texture.Layer(kShadowLayer).Weight.empty());
    EXPECT_TRUE(texture.Packed()); // layer 2 and Covered still are
    EXPECT_EQ(texture.Layer(2).Image.Pixels, before.Layer(2).Image.Pixels);
    EXPECT_EQ(texture.Layer(2).Weight, before.Layer(2).Weight);
    EXPECT_EQ(texture.Layer(2).Image.Width, w);
    EXPECT_EQ(texture.Covered(), before.Covered());
    EXPECT_FALSE(texture.Packed());
    EXPECT_EQ(texture.Layer(0).Image.Pixels, std::vector<TPixel32>(std::size_t(w) * w, kClearTexel));

    std::vector<std::thread> readers;
    std::atomic<int> whole{0};
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            whole += copy.Layer(2).Image.Pixels == before.Layer(2).Image.Pixels && copy.Covered() == before.Covered();
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(whole, 8);

    // A released layer drops what was packed of it.
    TTxClass released = before;
    released.Pack();
    released.ReleaseLayer(2);
    EXPECT_FALSE(released.LayerAllocated(2));
    EXPECT_EQ(released.Layer(2).Image.Pixels, std::vector<TPixel32>(std::size_t(w) * w, kClearTexel));
    EXPECT_TRUE(released.Layer(2).Weight.empty());
}
