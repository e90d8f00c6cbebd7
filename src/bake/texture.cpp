/*
 * Stores a part's texture layers and coverage, either as plain arrays or packed into runs, and
 * builds the base image with its grid. A layer gets its pixels on first use; Pack turns plain data
 * into runs and frees the arrays, and Layer or Covered unpacks them again on demand. The bits in
 * packedBits_ say which form holds the data, and a mutex lets several readers ask for the same
 * packed layer. PackedLayer and SetPackedLayer carry layers out and in while packed. The base
 * image is computed row by row from tables of the grid lines, so bands of it can be filled
 * independently.
 */
#include "bake/texture.h"

#include "base/uninit_vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace {

// The n values get(0), get(1), ... as runs.
template <class T, class Get> TPackedRuns<T> PackRuns(std::size_t n, Get&& get)
{
    // Runs shorter than this stay among the literal values: a count costs as much as a few values.
    constexpr std::size_t kShortestRun = 4;
    // Counts has one entry per stretch. With the kRun flag it is a run of that length with one
    // entry in Values; without it, that many separate values follow. 5 5 5 5 5 7 8 becomes Counts
    // {kRun | 5, 2} and Values {5, 7, 8}.
    TPackedRuns<T> packed;
    packed.Size = n;
    std::size_t literalStart = 0;
    // Room for every value at once, given back by the shrink at the end: no growth step by step.
    packed.Values.reserve(n);
    // Writes the pending values from literalStart up to end as one literal stretch. It leaves
    // literalStart alone, so a caller that goes on packing must move it.
    auto flushLiterals = [&](std::size_t end) {
        if (end > literalStart) {
            packed.Counts.push_back(std::uint32_t(end - literalStart));
            const std::size_t at = packed.Values.size();
            packed.Values.resize(at + (end - literalStart));
            T* out = packed.Values.data() + at;
            for (std::size_t k = literalStart; k < end; ++k)
                *out++ = get(k);
        }
    };
    for (std::size_t i = 0; i < n;) {
        // An index may be asked for several times, here, in the search for the run's end and when
        // literals are written, so get must return the same value each time.
        const T value = get(i);
        std::size_t j = i + 1;
        // Stopping at kRun - 1 keeps the length out of the flag bit; a longer run goes on as a
        // further entry.
        while (j < n && get(j) == value && j - i < TPackedRuns<T>::kRun - 1)
            ++j;
        if (j - i >= kShortestRun) {
            flushLiterals(i);
            packed.Counts.push_back(TPackedRuns<T>::kRun | std::uint32_t(j - i));
            packed.Values.push_back(value);
            literalStart = j;
        } else if (i - literalStart + (j - i) >= TPackedRuns<T>::kRun - 1) {
            // Literals are written out before their count could reach the flag bit, and the short
            // stretch at i begins the next batch.
            flushLiterals(i);
            literalStart = i;
        }
        i = j;
    }
    // Writes the literals left after the last run; when the values end in a run there are none.
    flushLiterals(n);
    packed.Counts.shrink_to_fit();
    packed.Values.shrink_to_fit();
    return packed;
}

template <class T> TPackedRuns<T> PackRuns(const std::vector<T>& values)
{
    return PackRuns<T>(values.size(), [&values](std::size_t i) { return values[i]; });
}

// put(i, value) for i = 0 .. Size - 1 in order; the runs are emptied.
template <class T, class Put> void UnpackRuns(TPackedRuns<T>& packed, Put&& put)
{
    // next walks the stored values and at the unpacked ones; a run moves next by one and at by its
    // whole length.
    std::size_t next = 0, at = 0;
    for (const std::uint32_t count : packed.Counts) {
        const std::size_t n = count & ~TPackedRuns<T>::kRun;
        if (count & TPackedRuns<T>::kRun) {
            const T value = packed.Values[next++];
            for (std::size_t k = 0; k < n; ++k)
                put(at++, value);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                put(at++, packed.Values[next++]);
        }
    }
    // Drops the runs once their values are out, so the data is not held in both forms.
    packed = {};
}

template <class T> void UnpackRuns(TPackedRuns<T>& packed, std::vector<T>& values)
{
    values.resize(packed.Size);
    UnpackRuns(packed, [&values](std::size_t i, T value) { values[i] = value; });
}

// Alpha and colour are packed apart so that changes in one do not break up runs in the other:
// eight texels of one colour with alternating alpha still make a single colour run.
TPackedPixels PackPixels(const std::vector<TPixel32>& pixels)
{
    TPackedPixels packed;
    packed.Alpha = PackRuns<std::uint8_t>(pixels.size(), [&](std::size_t i) { return std::uint8_t(pixels[i] >> 24); });
    packed.Colour = PackRuns<TPackedPixels::TRgb>(pixels.size(), [&](std::size_t i) {
        const TPixel32 p = pixels[i];
        return TPackedPixels::TRgb{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
    });
    return packed;
}

void UnpackPixels(TPackedPixels& packed, std::vector<TPixel32>& pixels)
{
    // The size is read first, since unpacking the alpha empties it.
    pixels.resize(packed.Alpha.Size);
    // Alpha must go first: it assigns the whole pixel and so clears the colour bits, which the
    // colour pass then fills with OR.
    UnpackRuns(packed.Alpha, [&](std::size_t i, std::uint8_t a) { pixels[i] = TPixel32(a) << 24; });
    UnpackRuns(packed.Colour, [&](std::size_t i, TPackedPixels::TRgb c) {
        pixels[i] |= TPixel32(c.R) << 16 | TPixel32(c.G) << 8 | TPixel32(c.B);
    });
}

// Counts capacity, not size, because capacity is the memory really held.
template <class T> std::size_t RunBytes(const TPackedRuns<T>& packed)
{
    return packed.Counts.capacity() * sizeof(std::uint32_t) + packed.Values.capacity() * sizeof(T);
}

std::size_t RunBytes(const TPackedPixels& packed) { return RunBytes(packed.Alpha) + RunBytes(packed.Colour); }

} // namespace

// Allocates no pixels; a layer's picture is made when Layer first asks for it.
TTxClass::TTxClass(int width) : width_(width) {}

// Goes through the const overload so that unpacking and first allocation are written once. Casting
// const away is valid because this object is not const here.
TTextureLayer& TTxClass::Layer(int i)
{
    const TTxClass& self = *this;
    return const_cast<TTextureLayer&>(self.Layer(i));
}

const TTextureLayer& TTxClass::Layer(int i) const
{
    // at() rejects a bad index before it is used as a shift count.
    TTextureLayer& layer = layers_.at(std::size_t(i));
    // The acquire pairs with the release at the end of Unpack: a thread that sees the bit cleared
    // also sees the unpacked pixels.
    if (packedBits_.Bits.load(std::memory_order_acquire) & (1u << i))
        Unpack(1u << i);
    bool& allocated = allocated_[std::size_t(i)];
    // This step takes no lock, so the first use of an unallocated layer must not run on two
    // threads at once.
    if (!allocated) {
        TPicture32 cleared;
        cleared.Width = cleared.Height = width_;
        const std::size_t n = std::size_t(std::max(width_, 0)) * std::size_t(std::max(width_, 0));
        // Reserving first fixes the address, so the advice covers the very memory that assign then
        // fills. The picture is built aside, and allocated is set last, so a failed allocation
        // leaves the layer unallocated.
        cleared.Pixels.reserve(n);
        AdviseHugePages(cleared.Pixels.data(), n * sizeof(TPixel32));
        cleared.Pixels.assign(n, kClearTexel);
        layer.Image = std::move(cleared);
        allocated = true;
    }
    return layer;
}

std::vector<std::uint8_t>& TTxClass::Covered()
{
    const TTxClass& self = *this;
    return const_cast<std::vector<std::uint8_t>&>(self.Covered());
}

const std::vector<std::uint8_t>& TTxClass::Covered() const
{
    if (packedBits_.Bits.load(std::memory_order_acquire) & kCoveredBit)
        Unpack(kCoveredBit);
    return covered_;
}

// Expects exactly one bit, a layer's or kCoveredBit.
void TTxClass::Unpack(unsigned bit) const
{
    const std::lock_guard<std::mutex> hold(lock_.Mutex);
    const unsigned bits = packedBits_.Bits.load(std::memory_order_relaxed);
    // Two readers may both have seen the bit set. The second gets the lock after the first has
    // unpacked, and must not unpack the emptied runs over the pixels.
    if (!(bits & bit))
        return;
    if (bit == kCoveredBit) {
        UnpackRuns(packedCovered_, covered_);
    } else {
        // The bit's position is the layer's index: 0x40 gives 6.
        const int i = std::countr_zero(bit);
        TTextureLayer& layer = layers_[std::size_t(i)];
        layer.Image.Width = layer.Image.Height = width_;
        UnpackPixels(packedPixels_[std::size_t(i)], layer.Image.Pixels);
        UnpackRuns(packedWeights_[std::size_t(i)], layer.Weight);
    }
    // Stored after the data is complete, since readers test this bit without the lock.
    packedBits_.Bits.store(bits & ~bit, std::memory_order_release);
}

// Takes no lock and frees the plain arrays, so no other thread may use the texture meanwhile, and
// references to its pixels or coverage contents go stale.
void TTxClass::Pack() const
{
    unsigned bits = packedBits_.Bits.load(std::memory_order_relaxed);
    for (int i = 0; i < kLayerCount; ++i) {
        const unsigned bit = 1u << i;
        // An unallocated layer has nothing to pack. A packed one has empty arrays, and packing
        // those would overwrite its runs.
        if (!allocated_[std::size_t(i)] || (bits & bit))
            continue;
        TTextureLayer& layer = layers_[std::size_t(i)];
        packedPixels_[std::size_t(i)] = PackPixels(layer.Image.Pixels);
        packedWeights_[std::size_t(i)] = PackRuns(layer.Weight);
        // Assigning a new vector gives the memory back, which clear() would not do. The picture's
        // width and height stay set.
        layer.Image.Pixels = std::vector<TPixel32>();
        layer.Weight = std::vector<std::uint8_t>();
        bits |= bit;
    }
    if (!covered_.empty() && !(bits & kCoveredBit)) {
        packedCovered_ = PackRuns(covered_);
        covered_ = std::vector<std::uint8_t>();
        bits |= kCoveredBit;
    }
    packedBits_.Bits.store(bits, std::memory_order_release);
}

// Adds up both forms without asking which is in use, as the arrays of the other are empty.
std::size_t TTxClass::HeldBytes() const
{
    std::size_t bytes = covered_.capacity() + RunBytes(packedCovered_);
    for (std::size_t i = 0; i < layers_.size(); ++i)
        bytes += layers_[i].Image.Pixels.capacity() * sizeof(TPixel32) + layers_[i].Weight.capacity() +
                 RunBytes(packedPixels_[i]) + RunBytes(packedWeights_[i]);
    return bytes;
}

bool TPackedLayer::Clear() const
{
    // Every value a run or a literal holds is in Values, so looking at them is enough.
    const auto clearAlpha = [](std::uint8_t a) { return a == std::uint8_t(kClearTexel >> 24); };
    const auto clearColour = [](const TPackedPixels::TRgb& c) {
        return c == TPackedPixels::TRgb{std::uint8_t(kClearTexel >> 16), std::uint8_t(kClearTexel >> 8),
                                        std::uint8_t(kClearTexel)};
    };
    // Works on the runs without unpacking them. A layer with no values at all counts as clear,
    // since all_of is true for an empty range.
    return std::all_of(Pixels.Alpha.Values.begin(), Pixels.Alpha.Values.end(), clearAlpha) &&
           std::all_of(Pixels.Colour.Values.begin(), Pixels.Colour.Values.end(), clearColour) &&
           std::all_of(Weight.Values.begin(), Weight.Values.end(), [](std::uint8_t w) { return w == 0; });
}

std::size_t TPackedLayer::Bytes() const { return RunBytes(Pixels) + RunBytes(Weight); }

// Returns a copy and leaves the texture's own form as it is, so a plain layer stays plain and is
// packed for the copy alone.
TPackedLayer TTxClass::PackedLayer(int i) const
{
    const std::size_t at = std::size_t(i);
    TPackedLayer packed;
    packed.Visible = layers_.at(at).Visible;
    // Held while copying, because Unpack may otherwise empty the same runs from another thread.
    const std::lock_guard<std::mutex> hold(lock_.Mutex);
    if (packedBits_.Bits.load(std::memory_order_relaxed) & (1u << i)) {
        packed.Pixels = packedPixels_[at];
        packed.Weight = packedWeights_[at];
    } else {
        packed.Pixels = PackPixels(layers_[at].Image.Pixels);
        packed.Weight = PackRuns(layers_[at].Weight);
    }
    return packed;
}

// The layer must come from a texture of the same width: the picture takes this texture's width,
// and the number of pixels is not compared with it.
void TTxClass::SetPackedLayer(int i, TPackedLayer&& layer)
{
    const std::size_t at = std::size_t(i);
    // Drops the old pixels, runs and packed bit, and throws for a bad index before anything has
    // changed.
    ReleaseLayer(i);
    layers_.at(at).Visible = layer.Visible;
    layers_[at].Image.Width = layers_[at].Image.Height = width_;
    packedPixels_[at] = std::move(layer.Pixels);
    packedWeights_[at] = std::move(layer.Weight);
    // Without this, Layer would replace the pixels with a cleared picture after unpacking them.
    allocated_[at] = true;
    // Set last, so that the runs are in place before the bit announces them.
    packedBits_.Bits.fetch_or(1u << i, std::memory_order_acq_rel);
}

// Puts the layer back to its unused state: hidden, without memory, and cleared again when Layer
// next asks for it. Coverage and the other layers' bits are untouched.
void TTxClass::ReleaseLayer(int i)
{
    TTextureLayer& layer = layers_.at(std::size_t(i));
    layer.Image = TPicture32();
    layer.Weight = std::vector<std::uint8_t>();
    layer.Visible = false;
    allocated_[std::size_t(i)] = false;
    packedPixels_[std::size_t(i)] = {};
    packedWeights_[std::size_t(i)] = {};
    packedBits_.Bits.fetch_and(~(1u << i), std::memory_order_acq_rel);
}

void CreateTextures(TTextures& textures, int partCount, int txWidth)
{
    // The old textures are destroyed first, so pointers and references to them end here.
    FreeTextures(textures);
    for (int i = 0; i < partCount; ++i)
        textures.push_back(std::make_unique<TTxClass>(txWidth));
}

void FreeTextures(TTextures& textures) { textures.clear(); }

// Clearing frees the pixels instead of overwriting them, and hides the layer too.
void ClearLayer(TTxClass& texture, int i) { texture.ReleaseLayer(i); }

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
        texture->SetLayerVisible(layerIndex, visible);
}

// One part showing the layer is enough; without textures the answer is false.
bool IsCurrentLayerVisible(const TTextures& textures, int layerIndex)
{
    for (const auto& texture : textures)
        if (texture->LayerVisible(layerIndex))
            return true;
    return false;
}

TPixel32 GridLineColour(int i)
{
    // The coarsest spacing is tested first, because multiples of 8 are multiples of 4 and 2 as
    // well: 8 is red, 12 blue, 6 black and 7 grey.
    if (i % 8 == 0)
        return 0xFFFF0000;
    if (i % 4 == 0)
        return 0xFF0000FF;
    if (i % 2 == 0)
        return 0xFF000000;
    return 0xFF7F7F7F;
}

namespace {

// The grid as lines: BuildBaseImage draws, for i = 1..32, column d i - 1 then row d i - 1, then
// for i = 0..31 column d i then row d i, each line over the ones before it. Per column (and per
// row) the last line drawn there and its colour; a texel shows whichever of its column's and its
// row's lines came later.
struct TGridLines {
    std::vector<int> ColumnOrder, RowOrder; // -1 where no line lies
    std::vector<TPixel32> ColumnColour, RowColour;

    explicit TGridLines(int w)
        : ColumnOrder(std::size_t(w), -1), RowOrder(std::size_t(w), -1), ColumnColour(std::size_t(w)),
          RowColour(std::size_t(w))
    {
        // With w = 256, d is 8 and the first lines lie at 7 and 8, a pair two texels wide. Below
        // 32 texels d is 0: the first loop's lines all fall at -1 and are skipped, the second
        // loop's all at 0.
        const int d = w / 32;
        int order = 0;
        auto line = [&](int at, TPixel32 colour) {
            if (at >= 0 && at < w) {
                // Columns get even numbers and rows odd ones, so two lines that cross never tie,
                // and of a pair drawn together the row is on top.
                ColumnOrder[std::size_t(at)] = order;
                ColumnColour[std::size_t(at)] = colour;
                RowOrder[std::size_t(at)] = order + 1;
                RowColour[std::size_t(at)] = colour;
            }
            order += 2;
        };
        for (int i = 1; i <= 32; ++i)
            line(d * i - 1, GridLineColour(i));
        for (int i = 0; i <= 31; ++i)
            line(d * i, GridLineColour(i));
    }

    void FillRow(int y, TPixel32 base, TPixel32* out) const
    {
        const int w = int(ColumnOrder.size());
        const int rowOrder = RowOrder[std::size_t(y)];
        for (int x = 0; x < w; ++x) {
            const int columnOrder = ColumnOrder[std::size_t(x)];
            // Orders are equal only when both are -1, which leaves the base colour. With w = 256,
            // texel (8, 15) has column order 66 and row order 3, so the column shows.
            if (rowOrder > columnOrder)
                out[x] = RowColour[std::size_t(y)];
            else
                out[x] = columnOrder >= 0 ? ColumnColour[std::size_t(x)] : base;
        }
    }
};

void BaseRows(const TTxClass& texture, const TGridLines* grid, int first, int last, TPixel32* rows)
{
    const std::size_t w = std::size_t(texture.Width());
    for (int y = first; y < last; ++y) {
        // rows points at the band, not the whole image: row first goes to its start.
        TPixel32* out = rows + std::size_t(y - first) * w;
        if (grid)
            grid->FillRow(y, texture.BaseColour, out);
        else
            std::fill(out, out + w, texture.BaseColour);
    }
}

} // namespace

TPicture32 BuildBaseImage(const TTxClass& texture, bool withGrid, TParallel parallel)
{
    const int w = texture.Width();
    TPicture32 image(w, w, texture.BaseColour);
    if (!withGrid)
        return image;
    // Built once and then just read by the threads; each band writes its own rows, so no locking
    // is needed.
    const TGridLines grid(w);
    parallel.Rows(w, [&](int first, int last) {
        BaseRows(texture, &grid, first, last, image.Pixels.data() + std::size_t(first) * std::size_t(w));
    });
    return image;
}

// Gives the same rows as BuildBaseImage without holding the whole image; rows needs room for (last
// - first) times the width. The grid tables are rebuilt on each call, so a few large bands cost
// less than many small ones.
void BaseImageRows(const TTxClass& texture, bool withGrid, int first, int last, TPixel32* rows)
{
    const std::optional<TGridLines> grid = withGrid ? std::optional<TGridLines>(texture.Width()) : std::nullopt;
    BaseRows(texture, grid ? &*grid : nullptr, first, last, rows);
}
