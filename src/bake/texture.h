#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/picture.h"

// The texture of one object part: seven layers of W x W pixels (0 to 5 the source directions,
// 6 the shadow layer), each with a Visible flag, over an opaque base colour. Texel (x, y) is
// column x and row y, row 0 on top; a texture coordinate (u, v) lies at (u * W, v * W).

inline constexpr int kLayerCount = 7;
inline constexpr int kShadowLayer = 6;
inline constexpr TPixel32 kClearTexel = 0x00FFFFFF; // transparent white
inline constexpr TPixel32 kWhite = 0xFFFFFFFF;

struct TTextureLayer {
    bool Visible = false;
    TPicture32 Image;
};

class TTxClass {
public:
    // Seven cleared, hidden layers of width x width pixels and an opaque white base.
    explicit TTxClass(int width);

    int Width() const { return width_; }
    TTextureLayer& Layer(int i) { return layers_.at(std::size_t(i)); }
    const TTextureLayer& Layer(int i) const { return layers_.at(std::size_t(i)); }

    TPixel32 BaseColour = kWhite;

private:
    int width_;
    std::array<TTextureLayer, kLayerCount> layers_;
};

// The texture set: one texture per part of the current object, in part order.
using TTextures = std::vector<std::unique_ptr<TTxClass>>;

// Frees every texture, then creates partCount textures of txWidth x txWidth (none for 0 or less).
void CreateTextures(TTextures& textures, int partCount, int txWidth);
void FreeTextures(TTextures& textures);

// Fills layer i with transparent white and hides it.
void ClearLayer(TTxClass& texture, int i);
void ClearAllLayers(TTxClass& texture);
// Clears every layer of every texture (Texture > Reset).
void ResetTextures(TTextures& textures);

// The layer that commands act on: the shadow layer in shadow mode, else the direction soDir.
int CurrentLayerIndex(bool shadowMode, int soDir);
void SetCurrentLayerVisible(TTextures& textures, int layerIndex, bool visible);
// True when at least one texture shows the layer; false for an empty set.
bool IsCurrentLayerVisible(const TTextures& textures, int layerIndex);

// Red for multiples of 8, blue for other multiples of 4, black for other even numbers, grey else.
TPixel32 GridLineColour(int i);

// A new picture of the texture's size in its base colour, with the 32 x 32 cell grid when
// withGrid (the setting MeshTexure) is on.
TPicture32 BuildBaseImage(const TTxClass& texture, bool withGrid);

// Draws over onto below (same size) with straight-alpha blending; below stays as opaque as it was.
void BlendOver(TPicture32& below, const TPicture32& over);

// The base image with every visible layer blended over it in layer order: opaque.
TPicture32 ComposeTexture(const TTxClass& texture, bool withGrid);
