#include "bake/highlights.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kDirections = kShadowLayer;
constexpr int kMaxGrid = 256;

// The layers with weights, and what their colours are multiplied by before they are compared.
struct TComparedLayers {
    int Count = 0;
    int Index[kDirections];
    const TTextureLayer* Layer[kDirections];
    // Per layer and weight byte, the factor per channel: the gain times the shading.
    std::array<std::array<float, 3>, 256> Factor[kDirections];
};

TComparedLayers ComparedLayers(const TTxClass& texture, const TComposeOptions& options)
{
    TComparedLayers c;
    const std::size_t n = std::size_t(texture.Width()) * std::size_t(texture.Width());
    const bool shading = options.Shading.size() == 256;
    for (int k = 0; k < kDirections; ++k) {
        if (!texture.LayerVisible(k) || !texture.LayerAllocated(k))
            continue;
        const TTextureLayer& layer = texture.Layer(k);
        if (layer.Image.Pixels.size() != n || layer.Weight.size() != n)
            continue;
        for (std::size_t w = 0; w < 256; ++w)
            for (std::size_t ch = 0; ch < 3; ++ch)
                c.Factor[c.Count][w][ch] =
                    float(options.Gains[std::size_t(k)][ch] * (shading ? options.Shading[w] : 1.0));
        c.Index[c.Count] = k;
        c.Layer[c.Count] = &layer;
        ++c.Count;
    }
    return c;
}

// The layers that painted texel t within the limit angle: their positions in c, weights and
// brightness plus 1 (whose logarithm the rule compares). Returns their number.
int TexelViews(const TComparedLayers& c, std::size_t t, int (&which)[kDirections], unsigned (&weights)[kDirections],
               float (&bright)[kDirections])
{
    int count = 0;
    for (int i = 0; i < c.Count; ++i) {
        const TPixel32 p = c.Layer[i]->Image.Pixels[t];
        const std::uint8_t w = c.Layer[i]->Weight[t];
        if ((p >> 24) == 0 || w <= kEdgeOnWeight)
            continue;
        const std::array<float, 3>& f = c.Factor[i][w];
        which[count] = i;
        weights[count] = w;
        bright[count] =
            float((p >> 16) & 0xFFu) * f[0] + float((p >> 8) & 0xFFu) * f[1] + float(p & 0xFFu) * f[2] + 1.0f;
        ++count;
    }
    return count;
}

// The share of its weight a view loses for a log brightness excess e over the threshold's.
float Loss(float excess, double threshold)
{
    return std::clamp((float(excess / threshold) - 1.0f) / float(kFullHighlightLoss - 1), 0.0f, 1.0f);
}

// The weighted median of the brightness of the views other than skip, order holding all count
// views sorted by brightness.
float OthersMedian(int count, int skip, const int (&order)[kDirections], const unsigned (&weights)[kDirections],
                   const float (&bright)[kDirections])
{
    unsigned total = 0;
    for (int i = 0; i < count; ++i)
        total += i != skip ? weights[i] : 0;
    unsigned sum = 0;
    int last = 0;
    for (int j = 0; j < count; ++j) {
        if (order[j] == skip)
            continue;
        last = order[j];
        sum += weights[last];
        if (2 * sum >= total)
            break;
    }
    return bright[last];
}

// Per view of a texel, its log brightness excess over the others' as the highlight rule measures
// it (over the weighted median of the others' with three or more, over the other's for the
// brighter of two when its weight is the larger), or 0. gate lies a little below exp(least):
// views not that much brighter than the others get 0 and need no logarithm, so an excess of 0
// stands for every excess up to least. Returns whether some view's excess is above 0.
bool TexelExcess(int count, const unsigned (&weights)[kDirections], const float (&bright)[kDirections], float gate,
                 float (&excess)[kDirections])
{
    std::fill(excess, excess + count, 0.0f);
    if (count < 2)
        return false;
    float least = bright[0], most = bright[0];
    for (int i = 1; i < count; ++i) {
        least = std::min(least, bright[i]);
        most = std::max(most, bright[i]);
    }
    if (!(most > least * gate))
        return false;
    bool any = false;
    if (count >= 3) {
        // At most six: an insertion sort, equal ones kept in their order.
        int order[kDirections];
        for (int i = 0; i < count; ++i)
            order[i] = i;
        for (int j = 1; j < count; ++j)
            for (int k = j; k > 0 && bright[order[k]] < bright[order[k - 1]]; --k)
                std::swap(order[k], order[k - 1]);
        for (int i = 0; i < count; ++i) {
            const float median = OthersMedian(count, i, order, weights, bright);
            if (bright[i] > median * gate) {
                excess[i] = std::log(bright[i]) - std::log(median);
                any = true;
            }
        }
    } else {
        const int high = bright[0] >= bright[1] ? 0 : 1, low = 1 - high;
        if (weights[high] > weights[low] && bright[high] > bright[low] * gate) {
            excess[high] = std::log(bright[high]) - std::log(bright[low]);
            any = true;
        }
    }
    return any;
}

// A gate for TexelExcess that lets through every view whose log excess may exceed least.
float GateFor(double least) { return float(std::exp(least) * (1 - 1e-3)); }

// One pass of a separable filter over a layer's losses: along rows (dx) or columns, the largest
// (radius 1) or the mean (radius r) of the values within reach, clipped at the edges. inRows says
// which rows of in hold a value above 0, the others counting as 0 unread (they may hold anything);
// outRows receives the same of out. Rows whose reach holds none are left unwritten, as most of a
// layer loses nothing.
void FilterPass(const float* in, const std::vector<std::uint8_t>& inRows, float* out,
                std::vector<std::uint8_t>& outRows, int w, bool rows, int radius, bool largest, TParallel parallel)
{
    outRows.assign(std::size_t(w), 0);
    parallel.Rows(w, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            float* row = out + std::size_t(y) * std::size_t(w);
            std::uint8_t any = 0;
            for (int d = rows ? y : std::max(0, y - radius); d <= (rows ? y : std::min(w - 1, y + radius)); ++d)
                any |= inRows[std::size_t(d)];
            if (!any)
                continue;
            outRows[std::size_t(y)] = 1;
            for (int x = 0; x < w; ++x) {
                const int at = rows ? x : y;
                float value = 0;
                int n = 0;
                for (int d = std::max(0, at - radius); d <= std::min(w - 1, at + radius); ++d) {
                    const float v = !rows && !inRows[std::size_t(d)]
                                        ? 0.0f
                                        : in[std::size_t(y) * std::size_t(w) + std::size_t(x) +
                                             (rows ? std::ptrdiff_t(d - x) : std::ptrdiff_t(d - y) * w)];
                    value = largest ? std::max(value, v) : value + v;
                    ++n;
                }
                row[x] = largest ? value : value / float(n);
            }
        }
    });
}

} // namespace

double HighlightThreshold(const TTextures& textures, const TComposeOptions& options, TParallel parallel)
{
    std::vector<float> ratios;
    for (const auto& texture : textures) {
        const TComparedLayers c = ComparedLayers(*texture, options);
        const std::size_t w = std::size_t(texture->Width());
        const std::size_t step = std::max<std::size_t>(1, w / kMaxGrid);
        const std::size_t side = (w + step - 1) / step;
        std::vector<std::vector<float>> rows(side);
        parallel.Rows(int(side), [&](int first, int last) {
            for (std::size_t row = std::size_t(first); row < std::size_t(last); ++row)
                for (std::size_t y = row * step, x = 0; x < w; x += step) {
                    int which[kDirections];
                    unsigned weights[kDirections];
                    float bright[kDirections], logBright[kDirections];
                    const int count = TexelViews(c, y * w + x, which, weights, bright);
                    for (int a = 0; a < count; ++a)
                        logBright[a] = std::log(bright[a]);
                    for (int a = 0; a < count; ++a)
                        for (int b = a + 1; b < count; ++b)
                            rows[row].push_back(std::abs(logBright[a] - logBright[b]));
                }
        });
        for (const auto& row : rows)
            ratios.insert(ratios.end(), row.begin(), row.end());
    }
    if (ratios.empty())
        return kLeastHighlightExcess;
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    return std::max(kLeastHighlightExcess, kHighlightSpreads * 1.4826 * double(ratios[ratios.size() / 2]));
}

std::vector<std::uint8_t> HighlightGrid(const TTxClass& texture, const TComposeOptions& options, int step,
                                        TParallel parallel)
{
    const std::size_t w = std::size_t(texture.Width());
    const std::size_t s = std::size_t(std::max(step, 1));
    const std::size_t side = (w + s - 1) / s;
    std::vector<std::uint8_t> grid(side * side, 0);
    if (!(options.HighlightExcess > 0))
        return grid;
    const TComparedLayers c = ComparedLayers(texture, options);
    const double threshold = options.HighlightExcess * kHighlightGridShare;
    const float gate = GateFor(threshold);
    parallel.Rows(int(side), [&](int first, int last) {
        for (std::size_t row = std::size_t(first); row < std::size_t(last); ++row)
            for (std::size_t y = row * s, x = 0; x < w; x += s) {
                int which[kDirections];
                unsigned weights[kDirections];
                float bright[kDirections], excess[kDirections];
                const int count = TexelViews(c, y * w + x, which, weights, bright);
                if (!TexelExcess(count, weights, bright, gate, excess))
                    continue;
                std::uint8_t& mask = grid[row * side + x / s];
                for (int i = 0; i < count; ++i)
                    if (excess[i] > threshold)
                        mask |= std::uint8_t(1u << c.Index[which[i]]);
            }
    });
    return grid;
}

THighlightKeep HighlightKeep(const TTxClass& texture, const TComposeOptions& options, TParallel parallel)
{
    THighlightKeep keep;
    if (!(options.HighlightExcess > 0))
        return keep;
    const TComparedLayers c = ComparedLayers(texture, options);
    const int w = texture.Width();
    const std::size_t n = std::size_t(w) * std::size_t(w);
    // Buffers are left as allocated: a row of a layer's losses is cleared when it first loses
    // something, and the passes below write and read only the rows within reach of a loss, so
    // the pages of the many rows that lose nothing are never touched.
    std::unique_ptr<float[]> loss[kDirections];
    for (int i = 0; i < c.Count; ++i)
        loss[i].reset(new float[n]);
    // Per layer, the rows where it loses weight somewhere.
    std::vector<std::uint8_t> losing[kDirections];
    for (int i = 0; i < c.Count; ++i)
        losing[i].assign(std::size_t(w), 0);
    const double threshold = options.HighlightExcess;
    const float gate = GateFor(threshold);
    parallel.Rows(w, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (std::size_t t = std::size_t(y) * std::size_t(w), end = t + std::size_t(w); t < end; ++t) {
                int which[kDirections];
                unsigned weights[kDirections];
                float bright[kDirections], excess[kDirections];
                const int count = TexelViews(c, t, which, weights, bright);
                if (!TexelExcess(count, weights, bright, gate, excess))
                    continue;
                for (int i = 0; i < count; ++i) {
                    const float lost = excess[i] > 0 ? Loss(excess[i], threshold) : 0.0f;
                    if (!(lost > 0))
                        continue;
                    float* row = loss[which[i]].get() + std::size_t(y) * std::size_t(w);
                    if (!losing[which[i]][std::size_t(y)]) {
                        std::fill(row, row + w, 0.0f);
                        losing[which[i]][std::size_t(y)] = 1;
                    }
                    row[t - std::size_t(y) * std::size_t(w)] = lost;
                }
            }
    });
    std::unique_ptr<float[]> a(new float[n]), b(new float[n]);
    std::vector<std::uint8_t> aRows, bRows;
    for (int i = 0; i < c.Count; ++i) {
        if (std::find(losing[i].begin(), losing[i].end(), 1) == losing[i].end())
            continue;
        FilterPass(loss[i].get(), losing[i], a.get(), aRows, w, true, 1, true, parallel);
        FilterPass(a.get(), aRows, b.get(), bRows, w, false, 1, true, parallel);
        FilterPass(b.get(), bRows, a.get(), aRows, w, true, kHighlightSpread, false, parallel);
        FilterPass(a.get(), aRows, b.get(), bRows, w, false, kHighlightSpread, false, parallel);
        std::vector<std::uint8_t>& out = keep[std::size_t(c.Index[i])];
        out.resize(n);
        const float* spread = b.get();
        std::uint8_t* kept = out.data();
        // Rounded half away from zero as std::lround, in double, where it is exact.
        parallel.Rows(w, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const std::size_t begin = std::size_t(y) * std::size_t(w), end = begin + std::size_t(w);
                if (!bRows[std::size_t(y)]) {
                    std::fill(kept + begin, kept + end, std::uint8_t(255));
                    continue;
                }
                for (std::size_t t = begin; t < end; ++t)
                    kept[t] = std::uint8_t(double(255.0f * (1.0f - std::min(spread[t], 1.0f))) + 0.5);
            }
        });
    }
    return keep;
}
