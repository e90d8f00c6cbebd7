#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/picture.h"
#include "imageio/thread_pool.h"

// The texture of one object part: seven layers of W x W pixels (0 to 5 the source directions,
// 6 the shadow layer), each with a Visible flag, over an opaque base colour. Texel (x, y) is
// column x and row y, row 0 on top; a texture coordinate (u, v) lies at (u * W, v * W).
// A layer's pixels are allocated, filled with the clear texel, when the layer is first used:
// a bake writes one layer of seven, and an untouched layer costs no memory.

inline constexpr int kLayerCount = 7;
inline constexpr int kShadowLayer = 6;
inline constexpr TPixel32 kClearTexel = 0x00FFFFFF; // transparent white
inline constexpr TPixel32 kWhite = 0xFFFFFFFF;

struct TTextureLayer {
    bool Visible = false;
    TPicture32 Image;
    // How much each texel counts when the directions are blended by angle, one byte per texel
    // (0..255 for 0..1) in the order of Image's pixels. Empty for a layer no direction bake has
    // painted (a loaded picture, a cleared layer): its alpha stands in for the weight then.
    std::vector<std::uint8_t> Weight;
};

// The weight of texel i of a layer: its Weight byte, or its alpha when it has no weights.
inline std::uint8_t TexelWeight(const TTextureLayer& layer, std::size_t i)
{
    return layer.Weight.empty() ? std::uint8_t(layer.Image.Pixels[i] >> 24) : layer.Weight[i];
}

class TTxClass {
public:
    // Seven cleared, hidden layers of width x width pixels and an opaque white base.
    explicit TTxClass(int width);

    int Width() const { return width_; }
    // Layer i (0..6; std::out_of_range else), its pixels allocated and cleared on the first call
    // for it, read or write alike. The first call for a layer must not run beside another call
    // for the same texture; the parallel passes take their layer before they spread out.
    TTextureLayer& Layer(int i);
    const TTextureLayer& Layer(int i) const;

    // The Visible flag of layer i, without allocating it.
    bool LayerVisible(int i) const { return layers_.at(std::size_t(i)).Visible; }
    void SetLayerVisible(int i, bool visible) { layers_.at(std::size_t(i)).Visible = visible; }
    // Whether layer i holds pixels of its own yet; false means every texel is the clear texel.
    bool LayerAllocated(int i) const { return allocated_.at(std::size_t(i)); }
    // Hides layer i and gives its memory back, its weights' too: it reads as cleared again.
    void ReleaseLayer(int i);

    TPixel32 BaseColour = kWhite;
    // 1 for every texel a face of the part covers, as the last direction bake found them; empty
    // until a direction bake runs. Filling unseen texels reads it.
    std::vector<std::uint8_t> Covered;

private:
    int width_;
    // Mutable: allocating on first read does not change what the texture holds.
    mutable std::array<TTextureLayer, kLayerCount> layers_;
    mutable std::array<bool, kLayerCount> allocated_{};
};

// The texture set: one texture per part of the current object, in part order.
using TTextures = std::vector<std::unique_ptr<TTxClass>>;

// Frees every texture, then creates partCount textures of txWidth x txWidth (none for 0 or less).
void CreateTextures(TTextures& textures, int partCount, int txWidth);
void FreeTextures(TTextures& textures);

// Makes every texel of layer i transparent white, drops its weights and hides it (the memory is
// given back).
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
// withGrid (the setting MeshTexure) is on. Rows spread over parallel's threads.
TPicture32 BuildBaseImage(const TTxClass& texture, bool withGrid, TParallel parallel = {});

// Draws over onto below (same size) with straight-alpha blending; below stays as opaque as it was.
void BlendOver(TPicture32& below, const TPicture32& over, TParallel parallel = {});

// The base image with every visible layer blended over it in layer order: opaque. Visible layers
// never written are skipped, as their clear texels would leave the picture as it is.
TPicture32 ComposeTexture(const TTxClass& texture, bool withGrid, TParallel parallel = {});

// Rows first .. last - 1 of ComposeTexture's picture into rows (last - first rows of the
// texture's width): for writers that take the composite a band at a time.
void ComposeTextureRows(const TTxClass& texture, bool withGrid, int first, int last, TPixel32* rows);
