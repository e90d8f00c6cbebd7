#include <gtest/gtest.h>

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

TEST(Textures, ComposeBlendsVisibleLayersInOrder)
{
    TTxClass texture(512);
    // No visible layer, and a visible layer that was only cleared: plain white.
    texture.Layer(0).Visible = true;
    TPicture32 composite = ComposeTexture(texture, false);
    EXPECT_EQ(std::count(composite.Pixels.begin(), composite.Pixels.end(), 0xFFFFFFFFu), 512 * 512);

    texture.Layer(0).Image.At(1, 1) = 0xFF102030; // opaque: replaces
    texture.Layer(0).Image.At(2, 1) = 0x00102030; // transparent: leaves
    texture.Layer(3).Image.At(3, 1) = 0x80000000; // half black over white
    texture.Layer(3).Visible = true;
    texture.Layer(5).Image.At(1, 1) = 0xFF00FF00; // hidden: no effect
    texture.Layer(6).Image.At(1, 1) = 0xFF0000FF; // the shadow layer lies on top
    texture.Layer(6).Visible = true;
    texture.Layer(2).Image.At(4, 1) = 0xFFABCDEF;
    texture.Layer(2).Visible = true;
    texture.Layer(4).Image.At(4, 1) = 0x40000000;
    texture.Layer(4).Visible = true;
    composite = ComposeTexture(texture, false);
    EXPECT_EQ(composite.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(composite.At(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(composite.At(3, 1), 0xFF7F7F7Fu); // 255 * 127 / 255
    // 0xAB, 0xCD, 0xEF under black at alpha 64: c * 191 / 255, rounded.
    EXPECT_EQ(composite.At(4, 1), JoinPixel(255, 128, 154, 179));
}
