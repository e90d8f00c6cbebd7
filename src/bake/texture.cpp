#include "bake/texture.h"

#include <cmath>

TTxClass::TTxClass(int width) : width_(width)
{
    for (TTextureLayer& layer : layers_)
        layer.Image = TPicture32(width, width, kClearTexel);
}

void CreateTextures(TTextures& textures, int partCount, int txWidth)
{
    FreeTextures(textures);
    for (int i = 0; i < partCount; ++i)
        textures.push_back(std::make_unique<TTxClass>(txWidth));
}

void FreeTextures(TTextures& textures) { textures.clear(); }

void ClearLayer(TTxClass& texture, int i)
{
    TTextureLayer& layer = texture.Layer(i);
    std::fill(layer.Image.Pixels.begin(), layer.Image.Pixels.end(), kClearTexel);
    layer.Visible = false;
}

void ClearAllLayers(TTxClass& texture)
{
    for (int i = 0; i < kLayerCount; ++i)
        ClearLayer(texture, i);
}

void ResetTextures(TTextures& textures)
{
    for (auto& texture : textures)
        ClearAllLayers(*texture);
}

int CurrentLayerIndex(bool shadowMode, int soDir) { return shadowMode ? kShadowLayer : soDir; }

void SetCurrentLayerVisible(TTextures& textures, int layerIndex, bool visible)
{
    for (auto& texture : textures)
        texture->Layer(layerIndex).Visible = visible;
}

bool IsCurrentLayerVisible(const TTextures& textures, int layerIndex)
{
    for (const auto& texture : textures)
        if (texture->Layer(layerIndex).Visible)
            return true;
    return false;
}

TPixel32 GridLineColour(int i)
{
    if (i % 8 == 0)
        return 0xFFFF0000;
    if (i % 4 == 0)
        return 0xFF0000FF;
    if (i % 2 == 0)
        return 0xFF000000;
    return 0xFF7F7F7F;
}

TPicture32 BuildBaseImage(const TTxClass& texture, bool withGrid)
{
    const int w = texture.Width();
    TPicture32 image(w, w, texture.BaseColour);
    if (!withGrid)
        return image;
    const int d = w / 32;
    auto column = [&](int x, TPixel32 colour) {
        if (x >= 0 && x < w)
            for (int y = 0; y < w; ++y)
                image.At(x, y) = colour;
    };
    auto row = [&](int y, TPixel32 colour) {
        if (y >= 0 && y < w)
            for (int x = 0; x < w; ++x)
                image.At(x, y) = colour;
    };
    for (int i = 1; i <= 32; ++i) {
        column(d * i - 1, GridLineColour(i));
        row(d * i - 1, GridLineColour(i));
    }
    for (int i = 0; i <= 31; ++i) {
        column(d * i, GridLineColour(i));
        row(d * i, GridLineColour(i));
    }
    return image;
}

void BlendOver(TPicture32& below, const TPicture32& over)
{
    const std::size_t n = std::min(below.Pixels.size(), over.Pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const TPixel32 f = over.Pixels[i];
        const unsigned a = f >> 24;
        if (a == 0)
            continue;
        if (a == 255) {
            below.Pixels[i] = (below.Pixels[i] & 0xFF000000u) | (f & 0x00FFFFFFu);
            continue;
        }
        const TPixel32 b = below.Pixels[i];
        TPixel32 result = b & 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double fc = double((f >> shift) & 0xFF), bc = double((b >> shift) & 0xFF);
            const double c = std::nearbyint((fc * a + bc * (255 - a)) / 255);
            result |= TPixel32(c) << shift;
        }
        below.Pixels[i] = result;
    }
}

TPicture32 ComposeTexture(const TTxClass& texture, bool withGrid)
{
    TPicture32 image = BuildBaseImage(texture, withGrid);
    for (int i = 0; i < kLayerCount; ++i)
        if (texture.Layer(i).Visible)
            BlendOver(image, texture.Layer(i).Image);
    return image;
}
