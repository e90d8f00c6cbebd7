#include "bake/blending.h"

#include "bake/highlights.h"
#include "bake/lighting.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kDirections = kShadowLayer;

std::uint8_t RoundByte(double v)
{
    const double r = std::nearbyint(v);
    if (!(r > 0.0))
        return 0;
    return r >= 255.0 ? std::uint8_t(255) : std::uint8_t(r);
}

// A layer's pixel with its colours multiplied by the gains; alpha kept.
TPixel32 Gained(TPixel32 pixel, const TChannelGains& gains, bool unit)
{
    if (unit)
        return pixel;
    std::uint8_t a, r, g, b;
    SplitPixel(pixel, a, r, g, b);
    return JoinPixel(a, RoundByte(r * gains[0]), RoundByte(g * gains[1]), RoundByte(b * gains[2]));
}

bool IsUnit(const TChannelGains& gains) { return gains[0] == 1.0 && gains[1] == 1.0 && gains[2] == 1.0; }

// Layer k's gains times the options' shading correction, one triple per weight byte.
std::vector<std::array<float, 3>> ShadedFactors(const TComposeOptions& options, int k)
{
    std::vector<std::array<float, 3>> factors(256);
    for (std::size_t w = 0; w < 256; ++w)
        for (std::size_t c = 0; c < 3; ++c)
            factors[w][c] = float(options.Gains[std::size_t(k)][c] * options.Shading[w]);
    return factors;
}

// A pixel's colours times the factors; alpha kept.
TPixel32 Shaded(TPixel32 pixel, const std::array<float, 3>& factors)
{
    auto channel = [](std::uint32_t value, float factor) {
        return TPixel32(std::min(255.0f, float(value) * factor + 0.5f));
    };
    return (pixel & 0xFF000000u) | channel((pixel >> 16) & 0xFFu, factors[0]) << 16 |
           channel((pixel >> 8) & 0xFFu, factors[1]) << 8 | channel(pixel & 0xFFu, factors[2]);
}

// The visible direction layers of a texture, in layer order.
struct TVisibleLayers {
    int Count = 0;
    int Index[kDirections];
    const TTextureLayer* Layer[kDirections];
    bool Unit[kDirections];
};

TVisibleLayers VisibleDirections(const TTxClass& texture, const TComposeOptions& options)
{
    TVisibleLayers v;
    for (int k = 0; k < kDirections; ++k) {
        // A layer never written holds clear texels only: it paints nothing.
        if (!texture.LayerVisible(k) || !texture.LayerAllocated(k))
            continue;
        const TTextureLayer& layer = texture.Layer(k);
        if (layer.Image.Pixels.size() != std::size_t(texture.Width()) * std::size_t(texture.Width()))
            continue;
        v.Index[v.Count] = k;
        v.Layer[v.Count] = &layer;
        v.Unit[v.Count] = IsUnit(options.Gains[std::size_t(k)]);
        ++v.Count;
    }
    return v;
}

// A weight byte as the blend by angle counts it: a texel seen only edge on counts as not seen,
// so that Fill Unseen covers it rather than the streaks a grazing view paints.
unsigned AngleBlendWeight(std::uint8_t weight) { return weight > kEdgeOnWeight ? weight : 0; }

// The weights of the visible layers at texel t in a blend by angle, 0 for a layer without colour
// there: AngleBlendWeight (a layer without weights, its alpha); where none of them counts, the
// layers' own TexelWeight, so that without the fill a texel every direction sees only edge on
// keeps the mean of those views. Returns their total.
unsigned AngleTexelWeights(const TVisibleLayers& v, std::size_t t, unsigned (&weights)[kDirections])
{
    unsigned total = 0;
    for (int i = 0; i < v.Count; ++i) {
        const TTextureLayer& layer = *v.Layer[i];
        weights[i] = (layer.Image.Pixels[t] >> 24) == 0 ? 0
                     : layer.Weight.empty()             ? layer.Image.Pixels[t] >> 24
                                                        : AngleBlendWeight(layer.Weight[t]);
        total += weights[i];
    }
    if (total == 0)
        for (int i = 0; i < v.Count; ++i) {
            weights[i] = (v.Layer[i]->Image.Pixels[t] >> 24) != 0 ? TexelWeight(*v.Layer[i], t) : 0;
            total += weights[i];
        }
    return total;
}

// 1 for each texel some visible direction layer painted (alpha above 0 and weight above least),
// else 0.
std::vector<std::uint8_t> PaintedTexels(const TVisibleLayers& v, std::size_t n, std::uint8_t least)
{
    std::vector<std::uint8_t> painted(n, 0);
    for (int i = 0; i < v.Count; ++i) {
        const TPixel32* pixels = v.Layer[i]->Image.Pixels.data();
        const std::uint8_t* weights = v.Layer[i]->Weight.empty() ? nullptr : v.Layer[i]->Weight.data();
        if (weights)
            for (std::size_t t = 0; t < n; ++t)
                painted[t] |= std::uint8_t(std::uint8_t(pixels[t] >> 24 != 0) & std::uint8_t(weights[t] > least));
        else
            for (std::size_t t = 0; t < n; ++t)
                painted[t] |= std::uint8_t(pixels[t] >> 24 != 0);
    }
    return painted;
}

// What the fill reads of a texture: the painted texels and the unseen ones.
struct TSeenTexels {
    std::vector<std::uint8_t> Painted, Unseen;
};

// In Angle mode texels seen only edge on count as unseen.
TSeenTexels SeenTexels(const TTxClass& texture, TBlendMode blend)
{
    const std::size_t n = std::size_t(texture.Width()) * std::size_t(texture.Width());
    const std::uint8_t least = blend == TBlendMode::Angle ? kEdgeOnWeight : std::uint8_t(0);
    const TVisibleLayers v = VisibleDirections(texture, TComposeOptions());
    TSeenTexels seen{PaintedTexels(v, n, least), std::vector<std::uint8_t>(n, 0)};
    const std::vector<std::uint8_t>& covered = texture.Covered();
    if (covered.size() == n)
        for (std::size_t t = 0; t < n; ++t)
            seen.Unseen[t] = std::uint8_t(covered[t] & (seen.Painted[t] ^ 1));
    return seen;
}

void FillFrom(const std::vector<std::uint8_t>& painted, const std::vector<std::uint8_t>& unseen, TPicture32& image);

// The log-ratio histograms of the colour matching: per pair of layers and per channel.
constexpr int kBins = 4096;
constexpr double kLogRange = 1.3862943611198906; // ln 4: gains beyond a factor of 4 are not sought
constexpr int kPairs = kDirections * (kDirections - 1) / 2;

int PairIndex(int i, int j) // i < j
{
    return i * (2 * kDirections - i - 1) / 2 + (j - i - 1);
}

struct TRatioHistograms {
    std::vector<std::uint32_t> Counts = std::vector<std::uint32_t>(std::size_t(kPairs) * 3 * kBins, 0);

    std::uint32_t* Bins(int pair, int channel) { return Counts.data() + (std::size_t(pair) * 3 + channel) * kBins; }
};

// Bin of log(a) - log(b) for a, b in 1..254; a or b clipped gives kBins (left out).
std::vector<std::uint16_t> RatioBins()
{
    std::vector<std::uint16_t> bins(256 * 256, std::uint16_t(kBins));
    for (int a = 1; a < 255; ++a)
        for (int b = 1; b < 255; ++b) {
            const double d = std::log(double(a)) - std::log(double(b));
            const int bin = int(std::floor((d + kLogRange) / (2 * kLogRange) * kBins));
            bins[std::size_t(a) * 256 + std::size_t(b)] = std::uint16_t(std::clamp(bin, 0, kBins - 1));
        }
    return bins;
}

void AddRatios(const TTxClass& texture, const std::vector<std::uint16_t>& ratioBins, TRatioHistograms& histograms)
{
    const std::size_t n = std::size_t(texture.Width()) * std::size_t(texture.Width());
    const TTextureLayer* layers[kDirections];
    for (int k = 0; k < kDirections; ++k) {
        layers[k] = nullptr;
        if (texture.LayerVisible(k) && texture.LayerAllocated(k) && texture.Layer(k).Image.Pixels.size() == n)
            layers[k] = &texture.Layer(k);
    }
    // A grid of at most 512 x 512 samples gives medians as good as every texel at a fraction of
    // the cost.
    const std::size_t w = std::size_t(texture.Width());
    const std::size_t step = std::max<std::size_t>(1, w / 512);
    for (std::size_t t = 0; t < n; t = (t % w + step < w) ? t + step : (t / w + step) * w) {
        int used[kDirections];
        TPixel32 colours[kDirections];
        int count = 0;
        for (int k = 0; k < kDirections; ++k) {
            if (!layers[k])
                continue;
            const TPixel32 c = layers[k]->Image.Pixels[t];
            if ((c >> 24) != 255 || TexelWeight(*layers[k], t) == 0)
                continue;
            used[count] = k;
            colours[count] = c;
            ++count;
        }
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const int pair = PairIndex(used[i], used[j]);
                for (int channel = 0; channel < 3; ++channel) {
                    const int shift = 16 - 8 * channel;
                    const std::size_t a = (colours[i] >> shift) & 0xFFu, b = (colours[j] >> shift) & 0xFFu;
                    const std::uint16_t bin = ratioBins[a * 256 + b];
                    if (bin < kBins)
                        ++histograms.Bins(pair, channel)[bin];
                }
            }
    }
}

// The median of a histogram's values, interpolated within its bin; count receives the total.
double HistogramMedian(const std::uint32_t* bins, std::uint64_t& count)
{
    count = 0;
    for (int i = 0; i < kBins; ++i)
        count += bins[i];
    if (count == 0)
        return 0;
    const double half = double(count) / 2;
    double below = 0;
    int i = 0;
    while (below + bins[i] < half)
        below += bins[i++];
    const double width = 2 * kLogRange / kBins;
    return -kLogRange + width * (i + (half - below) / bins[i]);
}

// Solves a x = b for a small square system by Gaussian elimination with partial pivoting.
void SolveSmall(std::array<std::array<double, kDirections>, kDirections>& a, std::array<double, kDirections>& b)
{
    for (int c = 0; c < kDirections; ++c) {
        int pivot = c;
        for (int r = c + 1; r < kDirections; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < kDirections; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < kDirections; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = kDirections - 1; c >= 0; --c) {
        double s = b[c];
        for (int k = c + 1; k < kDirections; ++k)
            s -= a[c][k] * b[k];
        b[c] = s / a[c][c];
    }
}

TLayerGains GainsFromHistograms(TRatioHistograms& histograms)
{
    TLayerGains gains = kUnitGains;
    for (int channel = 0; channel < 3; ++channel) {
        std::array<std::array<double, kDirections>, kDirections> normal{};
        std::array<double, kDirections> rhs{};
        int group[kDirections];
        for (int k = 0; k < kDirections; ++k)
            group[k] = k;
        auto root = [&group](int k) {
            while (group[k] != k)
                k = group[k];
            return k;
        };
        double largest = 0;
        for (int i = 0; i < kDirections; ++i)
            for (int j = i + 1; j < kDirections; ++j) {
                std::uint64_t n = 0;
                // Matched colours agree: x_i - x_j = -(log c_i - log c_j).
                const double target = -HistogramMedian(histograms.Bins(PairIndex(i, j), channel), n);
                if (n == 0)
                    continue;
                const double weight = double(n);
                largest = std::max(largest, weight);
                normal[i][i] += weight;
                normal[j][j] += weight;
                normal[i][j] -= weight;
                normal[j][i] -= weight;
                rhs[i] += weight * target;
                rhs[j] -= weight * target;
                group[root(i)] = root(j);
            }
        // Each group's log gains sum to 0: adding the constraint's square to the normal equations
        // keeps the fit and removes the freedom of a common factor.
        for (int i = 0; i < kDirections; ++i) {
            bool alone = true;
            for (int j = 0; j < kDirections; ++j)
                if (j != i && root(j) == root(i)) {
                    normal[i][j] += largest;
                    alone = false;
                }
            if (alone)
                normal[i][i] = 1;
            else
                normal[i][i] += largest;
        }
        SolveSmall(normal, rhs);
        for (int k = 0; k < kDirections; ++k)
            gains[std::size_t(k)][std::size_t(channel)] = std::exp(rhs[std::size_t(k)]);
    }
    return gains;
}

// One level of the push-pull pyramid: colours multiplied by their weight, weights at most 1.
struct TLevel {
    int W = 0, H = 0;
    std::vector<float> R, G, B, A;

    TLevel(int w, int h) : W(w), H(h), R(std::size_t(w) * h), G(R.size()), B(R.size()), A(R.size()) {}
    std::size_t At(int x, int y) const { return std::size_t(y) * std::size_t(W) + std::size_t(x); }
};

} // namespace

TComposeOptions PlainComposeOptions(bool withGrid)
{
    TComposeOptions options;
    options.WithGrid = withGrid;
    return options;
}

bool IsPlainCompose(const TComposeOptions& options)
{
    if (options.Blend != TBlendMode::Stack || options.FillUnseen || !options.Shading.empty() ||
        options.HighlightExcess > 0)
        return false;
    return std::all_of(options.Gains.begin(), options.Gains.end(), IsUnit);
}

TComposeOptions MakeComposeOptions(const TTextures& textures, bool withGrid, TBlendMode blend, bool matchColours,
                                   bool fillUnseen, bool evenLighting, bool dropHighlights, TParallel parallel)
{
    TComposeOptions options;
    options.WithGrid = withGrid;
    options.Blend = blend;
    options.FillUnseen = fillUnseen;
    if (evenLighting) {
        TLightingFit fit = SolveEvenLighting(textures, parallel);
        options.Shading = std::move(fit.Correction);
        if (matchColours)
            options.Gains = fit.Gains;
    } else if (matchColours) {
        options.Gains = SolveColourGains(textures);
    }
    if (dropHighlights)
        options.HighlightExcess = HighlightThreshold(textures, options, parallel);
    // Highlights pull the fit towards them; fitted again without them, the shading and gains are
    // the matte surface's, and the highlights stand out more against them.
    for (int pass = 0; evenLighting && dropHighlights && pass < kHighlightRefits; ++pass) {
        TLightingFit fit = SolveEvenLighting(textures, options, parallel);
        options.Shading = std::move(fit.Correction);
        if (matchColours)
            options.Gains = fit.Gains;
        options.HighlightExcess = HighlightThreshold(textures, options, parallel);
    }
    return options;
}

TLayerGains SolveColourGains(const TTextures& textures)
{
    const std::vector<std::uint16_t> ratioBins = RatioBins();
    TRatioHistograms histograms;
    for (const auto& texture : textures)
        ReadPacked(*texture, [&](const TTxClass& t) { AddRatios(t, ratioBins, histograms); });
    return GainsFromHistograms(histograms);
}

TLayerGains SolveColourGains(const TTxClass& texture)
{
    const std::vector<std::uint16_t> ratioBins = RatioBins();
    TRatioHistograms histograms;
    AddRatios(texture, ratioBins, histograms);
    return GainsFromHistograms(histograms);
}

namespace {

// Weights (or alphas) scaled by the shares of them kept (0 to 255), rounded; as they were where
// that leaves none. Returns their new total.
unsigned KeepShares(unsigned* values, const std::uint8_t* shares, int count, unsigned total)
{
    unsigned kept[kDirections];
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += kept[i] = (values[i] * shares[i] + 127) / 255;
    if (sum == 0)
        return total;
    std::copy(kept, kept + count, values);
    return sum;
}

// Weights where some layers lose a share of their weight to highlights: each such layer's part in
// the weighted mean is scaled by its share kept (0 to 255) and the layers that keep all of
// theirs take up the rest, so that the mean moves from the one with all layers to the one
// without the losers in step with the shares however small the keepers' weights are. Where no
// layer with weight keeps all, the weights scaled as KeepShares does. Returns their new total.
unsigned KeepWeightShares(unsigned* weights, const std::uint8_t* shares, int count, unsigned total)
{
    unsigned keepers = 0, lost = 0;
    for (int i = 0; i < count; ++i)
        if (shares[i] == 255)
            keepers += weights[i];
        else
            lost += (255u - shares[i]) * weights[i];
    if (lost == 0)
        return total;
    if (keepers == 0)
        return KeepShares(weights, shares, count, total);
    // A loser's part w s K / (255 K + lost) next to the keepers' own weights keeps its share of the
    // mean at s / 255 of w / total; all are then scaled so the largest is 255, so that the small
    // weights of a grazing view do not round the fade into steps.
    const std::uint64_t below = 255ull * keepers + lost;
    std::uint64_t scaled[kDirections], largest = 0;
    for (int i = 0; i < count; ++i) {
        scaled[i] = shares[i] == 255 ? weights[i] * below : std::uint64_t(weights[i]) * shares[i] * keepers;
        largest = std::max(largest, scaled[i]);
    }
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        weights[i] = unsigned((2 * 255 * scaled[i] + largest) / (2 * largest));
        sum += weights[i];
    }
    return sum;
}

// The share of layer k's weight that texel t keeps.
std::uint8_t KeptShare(const THighlightKeep* keep, int k, std::size_t t)
{
    return keep && !(*keep)[std::size_t(k)].empty() ? (*keep)[std::size_t(k)][t] : std::uint8_t(255);
}

void BlendRows(const TTxClass& texture, const TComposeOptions& options, const THighlightKeep* keep, TPicture32& image,
               int firstRow, int endRow)
{
    const TVisibleLayers v = VisibleDirections(texture, options);
    const std::size_t w = std::size_t(texture.Width());
    const bool angle = options.Blend == TBlendMode::Angle;
    // Per layer: its pixels, its weights (null: the alpha stands in) and what the gains make of
    // each channel value, looked up rather than multiplied texel by texel.
    const TPixel32* pixels[kDirections];
    const std::uint8_t* weightBytes[kDirections];
    std::array<std::array<std::uint8_t, 256>, 3> gained[kDirections];
    // With shading, per layer that has weights: the gain times the correction, by weight byte.
    std::vector<std::array<float, 3>> shaded[kDirections];
    for (int i = 0; i < v.Count; ++i) {
        pixels[i] = v.Layer[i]->Image.Pixels.data();
        weightBytes[i] = v.Layer[i]->Weight.empty() ? nullptr : v.Layer[i]->Weight.data();
        for (std::size_t c = 0; c < 3; ++c)
            for (int value = 0; value < 256; ++value)
                gained[i][c][std::size_t(value)] = RoundByte(value * options.Gains[std::size_t(v.Index[i])][c]);
        if (weightBytes[i] && options.Shading.size() == 256)
            shaded[i] = ShadedFactors(options, v.Index[i]);
    }
    // floor(2^42 / (2 total)) + 1 for every total six layers can reach: n times it, shifted right
    // by 42, is n / (2 total) rounded down exactly for every n below 2^20 (the error n e / 2^42
    // stays under 1 / (2 total), e being at most 2 total).
    std::vector<std::uint64_t> reciprocal(std::size_t(v.Count) * 255 + 1);
    for (std::size_t total = 1; total < reciprocal.size(); ++total)
        reciprocal[total] = (std::uint64_t(1) << 42) / (2 * total) + 1;
    for (int y = std::max(firstRow, 0); y < std::min(endRow, image.Height); ++y)
        for (std::size_t t = std::size_t(y) * w, end = t + w; t < end; ++t) {
            TPixel32 colours[kDirections];
            unsigned weights[kDirections], own[kDirections];
            std::uint8_t shares[kDirections];
            unsigned total = 0, ownTotal = 0;
            int count = 0;
            for (int i = 0; i < v.Count; ++i) {
                const TPixel32 c = pixels[i][t];
                if ((c >> 24) == 0)
                    continue;
                colours[count] = !shaded[i].empty() ? Shaded(c, shaded[i][weightBytes[i][t]])
                                 : v.Unit[i]
                                     ? c
                                     : (c & 0xFF000000u) | TPixel32(gained[i][0][(c >> 16) & 0xFFu]) << 16 |
                                           TPixel32(gained[i][1][(c >> 8) & 0xFFu]) << 8 | gained[i][2][c & 0xFFu];
                own[count] = !angle ? 0 : weightBytes[i] ? weightBytes[i][t] : c >> 24;
                weights[count] = weightBytes[i] ? AngleBlendWeight(std::uint8_t(own[count])) : own[count];
                total += weights[count];
                ownTotal += own[count];
                shares[count] = KeptShare(keep, v.Index[i], t);
                ++count;
            }
            // As AngleTexelWeights: where no layer counts, their own weights.
            if (total == 0 && ownTotal > 0) {
                std::copy(own, own + count, weights);
                total = ownTotal;
            }
            TPixel32& out = image.Pixels[t];
            if (keep && total > 0) {
                total = KeepWeightShares(weights, shares, count, total);
            } else if (keep && !angle) {
                unsigned alphas[kDirections], alphaTotal = 0;
                for (int i = 0; i < count; ++i)
                    alphaTotal += alphas[i] = colours[i] >> 24;
                KeepShares(alphas, shares, count, alphaTotal);
                for (int i = 0; i < count; ++i)
                    colours[i] = (colours[i] & 0x00FFFFFFu) | TPixel32(alphas[i]) << 24;
            }
            if (total == 0) {
                for (int i = 0; i < count; ++i)
                    out = BlendTexel(out, colours[i]);
                continue;
            }
            unsigned sums[3] = {0, 0, 0};
            for (int i = 0; i < count; ++i) {
                sums[0] += weights[i] * ((colours[i] >> 16) & 0xFFu);
                sums[1] += weights[i] * ((colours[i] >> 8) & 0xFFu);
                sums[2] += weights[i] * (colours[i] & 0xFFu);
            }
            // Rounded to nearest, halves up: (2 sum + total) / (2 total) by the exact reciprocal.
            const std::uint64_t r = reciprocal[total];
            auto mean = [total, r](unsigned sum) { return TPixel32(((2 * sum + total) * r) >> 42); };
            out = (out & 0xFF000000u) | mean(sums[0]) << 16 | mean(sums[1]) << 8 | mean(sums[2]);
        }
}

// HighlightKeep when the options drop highlights, else null.
const THighlightKeep* KeepFor(const TTxClass& texture, const TComposeOptions& options, TParallel parallel,
                              THighlightKeep& keep)
{
    if (!(options.HighlightExcess > 0))
        return nullptr;
    keep = HighlightKeep(texture, options, parallel);
    return &keep;
}

} // namespace

void BlendDirectionRows(const TTxClass& texture, const TComposeOptions& options, TPicture32& image, int firstRow,
                        int endRow)
{
    THighlightKeep keep;
    BlendRows(texture, options, KeepFor(texture, options, {}, keep), image, firstRow, endRow);
}

std::vector<std::uint8_t> UnseenTexels(const TTxClass& texture, TBlendMode blend)
{
    return SeenTexels(texture, blend).Unseen;
}

namespace {

void FillFrom(const std::vector<std::uint8_t>& painted, const std::vector<std::uint8_t>& unseen, TPicture32& image)
{
    const int w = image.Width, h = image.Height;
    if (std::find(unseen.begin(), unseen.end(), 1) == unseen.end())
        return;
    // The full-size level is the image itself, weight 1 where painted; only the unseen texels
    // need its pull, so the pyramid starts at half size.
    if (w == 1 && h == 1)
        return;
    std::vector<TLevel> levels;
    levels.emplace_back((w + 1) / 2, (h + 1) / 2);
    {
        TLevel& half = levels.back();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t t = std::size_t(y) * std::size_t(w) + std::size_t(x);
                if (unseen[t] || !painted[t])
                    continue;
                const TPixel32 c = image.Pixels[t];
                const std::size_t i = half.At(x / 2, y / 2);
                half.R[i] += float((c >> 16) & 0xFFu);
                half.G[i] += float((c >> 8) & 0xFFu);
                half.B[i] += float(c & 0xFFu);
                half.A[i] += 1;
            }
        for (std::size_t i = 0; i < half.A.size(); ++i)
            if (half.A[i] > 1) {
                const float scale = 1 / half.A[i];
                half.R[i] *= scale;
                half.G[i] *= scale;
                half.B[i] *= scale;
                half.A[i] = 1;
            }
    }
    // Push: each level sums the four texels below it, scaled back to a weight of at most 1.
    while (levels.back().W > 1 || levels.back().H > 1) {
        const TLevel& fine = levels.back();
        TLevel coarse((fine.W + 1) / 2, (fine.H + 1) / 2);
        for (int y = 0; y < coarse.H; ++y)
            for (int x = 0; x < coarse.W; ++x) {
                float r = 0, g = 0, b = 0, a = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int fx = 2 * x + dx, fy = 2 * y + dy;
                        if (fx >= fine.W || fy >= fine.H)
                            continue;
                        const std::size_t i = fine.At(fx, fy);
                        r += fine.R[i];
                        g += fine.G[i];
                        b += fine.B[i];
                        a += fine.A[i];
                    }
                const float scale = a > 1 ? 1 / a : 1;
                const std::size_t i = coarse.At(x, y);
                coarse.R[i] = r * scale;
                coarse.G[i] = g * scale;
                coarse.B[i] = b * scale;
                coarse.A[i] = a * scale;
            }
        levels.push_back(std::move(coarse));
    }
    TLevel& top = levels.back();
    if (!(top.A[0] > 0))
        return;
    top.R[0] /= top.A[0];
    top.G[0] /= top.A[0];
    top.B[0] /= top.A[0];
    top.A[0] = 1;
    // The bilinear value of a finished level at the position of texel (x, y) of the level below.
    struct TSample {
        float R, G, B;
    };
    auto sampleAt = [](const TLevel& coarse, int x, int y) {
        const float cy = std::clamp((float(y) + 0.5f) / 2 - 0.5f, 0.0f, float(coarse.H - 1));
        const int y0 = int(cy), y1 = std::min(y0 + 1, coarse.H - 1);
        const float fy = cy - float(y0);
        const float cx = std::clamp((float(x) + 0.5f) / 2 - 0.5f, 0.0f, float(coarse.W - 1));
        const int x0 = int(cx), x1 = std::min(x0 + 1, coarse.W - 1);
        const float fx = cx - float(x0);
        auto sample = [&](const std::vector<float>& c) {
            const float upper = c[coarse.At(x0, y0)] * (1 - fx) + c[coarse.At(x1, y0)] * fx;
            const float lower = c[coarse.At(x0, y1)] * (1 - fx) + c[coarse.At(x1, y1)] * fx;
            return upper * (1 - fy) + lower * fy;
        };
        return TSample{sample(coarse.R), sample(coarse.G), sample(coarse.B)};
    };
    // Pull: what a level lacks of weight 1 comes from the finished level above.
    for (std::size_t l = levels.size() - 1; l-- > 0;) {
        TLevel& fine = levels[l];
        const TLevel& coarse = levels[l + 1];
        for (int y = 0; y < fine.H; ++y)
            for (int x = 0; x < fine.W; ++x) {
                const std::size_t i = fine.At(x, y);
                const float missing = 1 - fine.A[i];
                if (!(missing > 0))
                    continue;
                const TSample above = sampleAt(coarse, x, y);
                fine.R[i] += missing * above.R;
                fine.G[i] += missing * above.G;
                fine.B[i] += missing * above.B;
                fine.A[i] = 1;
            }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TPixel32& pixel = image.Pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            if (!unseen[std::size_t(y) * std::size_t(w) + std::size_t(x)])
                continue;
            const TSample c = sampleAt(levels.front(), x, y);
            pixel = JoinPixel(std::uint8_t(pixel >> 24), RoundByte(c.R), RoundByte(c.G), RoundByte(c.B));
        }
}

// The layers a plain stack blends, in order: visible and written.
std::vector<const TPicture32*> ShownLayers(const TTxClass& texture)
{
    std::vector<const TPicture32*> shown;
    for (int i = 0; i < kLayerCount; ++i)
        if (texture.LayerVisible(i) && texture.LayerAllocated(i))
            shown.push_back(&texture.Layer(i).Image);
    return shown;
}

void BlendSpan(TPixel32* below, const TPixel32* over, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        below[i] = BlendTexel(below[i], over[i]);
}

// Rows first .. last - 1 of a plain stack into rows.
void StackRows(const TTxClass& texture, bool withGrid, const std::vector<const TPicture32*>& shown, int first, int last,
               TPixel32* rows)
{
    BaseImageRows(texture, withGrid, first, last, rows);
    const std::size_t w = std::size_t(texture.Width());
    for (const TPicture32* layer : shown) {
        const std::size_t n = std::min(layer->Pixels.size(), w * std::size_t(last));
        const std::size_t begin = w * std::size_t(first);
        if (n > begin)
            BlendSpan(rows, layer->Pixels.data() + begin, n - begin);
    }
}

// The fast path of ComposeTexture for a plain stack: no weights, gains or fill to look at.
TPicture32 ComposeStack(const TTxClass& texture, bool withGrid, TParallel parallel)
{
    const int w = texture.Width();
    TPicture32 image;
    image.Width = image.Height = w;
    image.Pixels.resize(std::size_t(w) * std::size_t(w));
    const std::vector<const TPicture32*> shown = ShownLayers(texture);
    parallel.Rows(w, [&](int first, int last) {
        StackRows(texture, withGrid, shown, first, last, image.Pixels.data() + std::size_t(first) * std::size_t(w));
    });
    return image;
}

// Draws over onto below (same size) with straight-alpha blending; below stays as opaque as it was.
void BlendOver(TPicture32& below, const TPicture32& over, TParallel parallel)
{
    const std::size_t n = std::min(below.Pixels.size(), over.Pixels.size());
    constexpr std::size_t kChunk = 1 << 16;
    parallel.For(int((n + kChunk - 1) / kChunk), [&](int c) {
        const std::size_t begin = std::size_t(c) * kChunk;
        BlendSpan(below.Pixels.data() + begin, over.Pixels.data() + begin, std::min(kChunk, n - begin));
    });
}

// The composite before the shadow layer goes over it; seen receives what the fill read.
TPicture32 ComposeDirections(const TTxClass& texture, const TComposeOptions& options, TParallel parallel,
                             TSeenTexels* seen = nullptr)
{
    TPicture32 image = BuildBaseImage(texture, options.WithGrid, parallel);
    THighlightKeep keep;
    const THighlightKeep* kept = KeepFor(texture, options, parallel, keep);
    parallel.Rows(image.Height, [&](int first, int last) { BlendRows(texture, options, kept, image, first, last); });
    if (options.FillUnseen) {
        TSeenTexels local;
        TSeenTexels& s = seen ? *seen : local;
        s = SeenTexels(texture, options.Blend);
        FillFrom(s.Painted, s.Unseen, image);
    }
    return image;
}

} // namespace

TPicture32 ComposeTexture(const TTxClass& texture, const TComposeOptions& options, TParallel parallel)
{
    if (IsPlainCompose(options))
        return ComposeStack(texture, options.WithGrid, parallel);
    TPicture32 image = ComposeDirections(texture, options, parallel);
    if (texture.LayerVisible(kShadowLayer) && texture.LayerAllocated(kShadowLayer))
        BlendOver(image, texture.Layer(kShadowLayer).Image, parallel);
    return image;
}

void ComposeTextureRows(const TTxClass& texture, const TComposeOptions& options, int first, int last, TPixel32* rows)
{
    if (!IsPlainCompose(options))
        throw std::invalid_argument("only a plain stack is composed a band at a time");
    StackRows(texture, options.WithGrid, ShownLayers(texture), first, last, rows);
}

std::array<TPicture32, kShadowLayer> StackableDirectionLayers(const TTxClass& texture, const TComposeOptions& options,
                                                              TPicture32& fill, TParallel parallel)
{
    std::array<TPicture32, kShadowLayer> out;
    const TVisibleLayers v = VisibleDirections(texture, options);
    const int w = texture.Width();
    for (int k = 0; k < kDirections; ++k)
        if (texture.LayerVisible(k))
            out[std::size_t(k)] = TPicture32(w, w, kClearTexel);
    const bool angle = options.Blend == TBlendMode::Angle;
    std::vector<std::array<float, 3>> shaded[kDirections];
    for (int i = 0; i < v.Count; ++i)
        if (!v.Layer[i]->Weight.empty() && options.Shading.size() == 256)
            shaded[i] = ShadedFactors(options, v.Index[i]);
    THighlightKeep keep;
    const THighlightKeep* kept = KeepFor(texture, options, parallel, keep);
    parallel.Rows(w, [&](int first, int last) {
        for (std::size_t t = std::size_t(first) * std::size_t(w); t < std::size_t(last) * std::size_t(w); ++t) {
            unsigned weights[kDirections], alphas[kDirections];
            std::uint8_t shares[kDirections];
            unsigned total = angle ? AngleTexelWeights(v, t, weights) : 0;
            if (kept) {
                unsigned alphaTotal = 0;
                for (int i = 0; i < v.Count; ++i) {
                    shares[i] = KeptShare(kept, v.Index[i], t);
                    alphaTotal += alphas[i] = v.Layer[i]->Image.Pixels[t] >> 24;
                }
                if (total > 0)
                    total = KeepWeightShares(weights, shares, v.Count, total);
                else if (!angle)
                    KeepShares(alphas, shares, v.Count, alphaTotal);
            }
            unsigned sum = 0;
            for (int i = 0; i < v.Count; ++i) {
                const TPixel32 own = v.Layer[i]->Image.Pixels[t];
                TPixel32 c = !shaded[i].empty() ? Shaded(own, shaded[i][v.Layer[i]->Weight[t]])
                                                : Gained(own, options.Gains[std::size_t(v.Index[i])], v.Unit[i]);
                if (total > 0) {
                    const unsigned weight = weights[i];
                    sum += weight;
                    // Before the first weighted layer any alpha would do, as that one covers it fully.
                    const std::uint8_t a = weight > 0 ? RoundByte(255.0 * weight / sum)
                                           : sum == 0 ? std::uint8_t(own >> 24)
                                                      : 0;
                    c = (c & 0x00FFFFFFu) | (TPixel32(a) << 24);
                } else if (kept && !angle) {
                    c = (c & 0x00FFFFFFu) | (TPixel32(alphas[i]) << 24);
                }
                out[std::size_t(v.Index[i])].Pixels[t] = c;
            }
        }
    });
    fill = TPicture32();
    if (options.FillUnseen) {
        const std::size_t n = std::size_t(w) * std::size_t(w);
        TSeenTexels seen;
        const TPicture32 image = ComposeDirections(texture, options, parallel, &seen);
        const std::vector<std::uint8_t>& unseen = seen.Unseen;
        fill = TPicture32(w, w, kClearTexel);
        for (std::size_t t = 0; t < n; ++t)
            if (unseen[t])
                fill.Pixels[t] = image.Pixels[t] | 0xFF000000u;
    }
    return out;
}
