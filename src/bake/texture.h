#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imageio/picture.h"
#include "base/thread_pool.h"

// The texture of one object part: seven layers of W x W pixels (0 to 5 the source directions,
// 6 the shadow layer), each with a Visible flag, over an opaque base colour. Texel (x, y) is
// column x and row y, row 0 on top; a texture coordinate (u, v) lies at (u * W, v * W).
// A layer's pixels are allocated, filled with the clear texel, when the layer is first used:
// a bake writes one layer of seven, and an untouched layer costs no memory. An object of many
// small parts keeps the textures it is not working on packed (runs of equal texels stored once),
// unpacked again when they are next used.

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

// The weight byte of a texel a direction bake painted but saw only beyond the limit angle (edge
// on); every texel seen within it weighs more, and 0 means not painted.
inline constexpr std::uint8_t kEdgeOnWeight = 1;

// The weight of texel i of a layer: its Weight byte, or its alpha when it has no weights.
inline std::uint8_t TexelWeight(const TTextureLayer& layer, std::size_t i)
{
    return layer.Weight.empty() ? std::uint8_t(layer.Image.Pixels[i] >> 24) : layer.Weight[i];
}

// Runs of equal values stored once: what a packed texture keeps of an array.
template <class T> struct TPackedRuns {
    // Each entry a run length n, with kRun set for n copies of the next value, else n values as
    // they are.
    static constexpr std::uint32_t kRun = 0x80000000u;
    std::vector<std::uint32_t> Counts;
    std::vector<T> Values;
    std::size_t Size = 0; // the values unpacked
};

// A layer's pixels packed: the alphas as runs of bytes and the colours as runs of three bytes, as
// a painted layer's alphas are mostly 255 or 0 where its colours vary from texel to texel.
struct TPackedPixels {
    struct TRgb {
        std::uint8_t R, G, B;
        bool operator==(const TRgb&) const = default;
    };
    TPackedRuns<std::uint8_t> Alpha;
    TPackedRuns<TRgb> Colour;
};

// One layer packed, for a keeper of layers (the undo history) that wants them small.
struct TPackedLayer {
    bool Visible = false;
    TPackedPixels Pixels;
    TPackedRuns<std::uint8_t> Weight;

    // Every texel the clear texel and no weight above 0: what a layer never written reads as.
    bool Clear() const;
    std::size_t Bytes() const;
};

class TTxClass {
public:
    // Seven cleared, hidden layers of width x width pixels and an opaque white base.
    explicit TTxClass(int width);

    int Width() const { return width_; }
    // Layer i (0..6; std::out_of_range else), its pixels allocated and cleared on the first call
    // for it, or unpacked after Pack, read or write alike. The first call for a layer must not run
    // beside another call for the same texture (the parallel passes take their layer before they
    // spread out); the unpacking after Pack may, so readers can share a packed texture.
    TTextureLayer& Layer(int i);
    const TTextureLayer& Layer(int i) const;

    // The Visible flag of layer i, without allocating it.
    bool LayerVisible(int i) const { return layers_.at(std::size_t(i)).Visible; }
    void SetLayerVisible(int i, bool visible) { layers_.at(std::size_t(i)).Visible = visible; }
    // Whether layer i holds pixels of its own yet (packed or not); false means every texel is the
    // clear texel.
    bool LayerAllocated(int i) const { return allocated_.at(std::size_t(i)); }
    // Hides layer i and gives its memory back, its weights' too: it reads as cleared again.
    void ReleaseLayer(int i);

    // 1 for every texel a face of the part covers, as the last direction bake found them; empty
    // until a direction bake runs. Filling unseen texels reads it. Unpacked after Pack as Layer.
    std::vector<std::uint8_t>& Covered();
    const std::vector<std::uint8_t>& Covered() const;

    // Packs every allocated layer, its weights and Covered, so that the texture holds little
    // memory until it is next used; what it holds does not change. Must not run beside any other
    // call for this texture.
    void Pack() const;
    // A packed copy of layer i, which must be allocated; the texture does not change.
    TPackedLayer PackedLayer(int i) const;
    // Layer i becomes layer, packed as it is (its width must be the texture's).
    void SetPackedLayer(int i, TPackedLayer&& layer);
    // Whether anything is packed now.
    bool Packed() const { return packedBits_.Bits.load(std::memory_order_acquire) != 0; }
    // The bytes the texture holds now beside its fixed size: pixels, weights, Covered, packed or not.
    std::size_t HeldBytes() const;

    TPixel32 BaseColour = kWhite;

private:
    static constexpr unsigned kCoveredBit = 1u << kLayerCount;
    // Unpacks what bit stands for unless another thread has.
    void Unpack(unsigned bit) const;

    // A mutex and a flag set that a copy of the texture does not share: a copy gets its own.
    struct TUnpackLock {
        std::mutex Mutex;
        TUnpackLock() = default;
        TUnpackLock(const TUnpackLock&) {}
        TUnpackLock& operator=(const TUnpackLock&) { return *this; }
    };
    struct TPackedBits {
        std::atomic<unsigned> Bits{0}; // bit i: layer i packed; kCoveredBit: Covered packed
        TPackedBits() = default;
        TPackedBits(const TPackedBits& other) : Bits(other.Bits.load()) {}
        TPackedBits& operator=(const TPackedBits& other)
        {
            Bits.store(other.Bits.load());
            return *this;
        }
    };

    int width_;
    // Mutable: allocating on first read, packing and unpacking do not change what the texture holds.
    mutable std::array<TTextureLayer, kLayerCount> layers_;
    mutable std::array<bool, kLayerCount> allocated_{};
    mutable std::vector<std::uint8_t> covered_;
    mutable std::array<TPackedPixels, kLayerCount> packedPixels_;
    mutable std::array<TPackedRuns<std::uint8_t>, kLayerCount> packedWeights_;
    mutable TPackedRuns<std::uint8_t> packedCovered_;
    mutable TPackedBits packedBits_;
    mutable TUnpackLock lock_;
};

// read(texture)'s result, the texture packed again afterwards when it was packed before: for a
// reader that walks a whole set, so that the set never stands unpacked all at once.
template <class Read> decltype(auto) ReadPacked(const TTxClass& texture, Read&& read)
{
    struct TRepack {
        const TTxClass& Texture;
        bool Packed;
        ~TRepack()
        {
            if (Packed)
                Texture.Pack();
        }
    } repack{texture, texture.Packed()};
    return read(texture);
}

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
// Rows first .. last - 1 of BuildBaseImage's picture into rows (last - first rows of the
// texture's width), for composites made a band at a time.
void BaseImageRows(const TTxClass& texture, bool withGrid, int first, int last, TPixel32* rows);

// Straight-alpha "over" of one texel: each colour channel round((f a + b (255 - a)) / 255), halves
// to even, a the alpha of over; below keeps its alpha.
inline TPixel32 BlendTexel(TPixel32 below, TPixel32 over)
{
    const unsigned a = over >> 24;
    if (a == 0)
        return below;
    if (a == 255)
        return (below & 0xFF000000u) | (over & 0x00FFFFFFu);
    TPixel32 result = below & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double fc = double((over >> shift) & 0xFF), bc = double((below >> shift) & 0xFF);
        result |= TPixel32(std::nearbyint((fc * a + bc * (255 - a)) / 255)) << shift;
    }
    return result;
}
