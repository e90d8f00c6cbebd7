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

// The layers that painted texel t within the limit angle: their positions in c, weights and log
// brightness. Returns their number.
int TexelViews(const TComparedLayers& c, std::size_t t, int (&which)[kDirections], unsigned (&weights)[kDirections],
               float (&logBright)[kDirections])
{
    int count = 0;
    for (int i = 0; i < c.Count; ++i) {
        const TPixel32 p = c.Layer[i]->Image.Pixels[t];
        const std::uint8_t w = c.Layer[i]->Weight[t];
        if ((p >> 24) == 0 || w <= kEdgeOnWeight)
            continue;
        const std::array<float, 3>& f = c.Factor[i][w];
        const float bright = float((p >> 16) & 0xFFu) * f[0] + float((p >> 8) & 0xFFu) * f[1] + float(p & 0xFFu) * f[2];
        which[count] = i;
        weights[count] = w;
        logBright[count] = std::log(bright + 1.0f);
        ++count;
    }
    return count;
}

// The share of its weight a view loses for a log brightness excess e over the threshold's.
float Loss(float excess, double threshold)
{
    return std::clamp((float(excess / threshold) - 1.0f) / float(kFullHighlightLoss - 1), 0.0f, 1.0f);
}

// The weighted median of the log brightness of the views other than skip.
float OthersMedian(int count, int skip, const unsigned (&weights)[kDirections], const float (&logBright)[kDirections])
{
    int order[kDirections];
    int m = 0;
    unsigned total = 0;
    for (int i = 0; i < count; ++i)
        if (i != skip) {
            order[m++] = i;
            total += weights[i];
        }
    // At most five: an insertion sort.
    for (int j = 1; j < m; ++j)
        for (int k = j; k > 0 && logBright[order[k]] < logBright[order[k - 1]]; --k)
            std::swap(order[k], order[k - 1]);
    unsigned sum = 0;
    for (int j = 0; j < m; ++j) {
        sum += weights[order[j]];
        if (2 * sum >= total)
            return logBright[order[j]];
    }
    return logBright[order[m - 1]];
}

// One pass of a separable filter over a layer's losses: along rows (dx) or columns, the largest
// (radius 1) or the mean (radius r) of the values within reach, clipped at the edges. inRows says
// which rows of in hold a value above 0; outRows receives the same of out. Rows whose reach holds
// none come out 0 without a look at their values, as most of a layer loses nothing.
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
            if (!any) {
                std::fill(row, row + w, 0.0f);
                continue;
            }
            outRows[std::size_t(y)] = 1;
            for (int x = 0; x < w; ++x) {
                const int at = rows ? x : y;
                float value = 0;
                int n = 0;
                for (int d = std::max(0, at - radius); d <= std::min(w - 1, at + radius); ++d) {
                    const float v = in[std::size_t(y) * std::size_t(w) + std::size_t(x) +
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

double HighlightThreshold(const TTextures& textures, const TComposeOptions& options)
{
    std::vector<float> ratios;
    for (const auto& texture : textures) {
        const TComparedLayers c = ComparedLayers(*texture, options);
        const std::size_t w = std::size_t(texture->Width());
        const std::size_t step = std::max<std::size_t>(1, w / kMaxGrid);
        for (std::size_t y = 0; y < w; y += step)
            for (std::size_t x = 0; x < w; x += step) {
                int which[kDirections];
                unsigned weights[kDirections];
                float logBright[kDirections];
                const int count = TexelViews(c, y * w + x, which, weights, logBright);
                for (int a = 0; a < count; ++a)
                    for (int b = a + 1; b < count; ++b)
                        ratios.push_back(std::abs(logBright[a] - logBright[b]));
            }
    }
    if (ratios.empty())
        return kLeastHighlightExcess;
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    return std::max(kLeastHighlightExcess, kHighlightSpreads * 1.4826 * double(ratios[ratios.size() / 2]));
}

std::vector<std::uint8_t> HighlightGrid(const TTxClass& texture, const TComposeOptions& options, int step)
{
    const std::size_t w = std::size_t(texture.Width());
    const std::size_t s = std::size_t(std::max(step, 1));
    const std::size_t side = (w + s - 1) / s;
    std::vector<std::uint8_t> grid(side * side, 0);
    if (!(options.HighlightExcess > 0))
        return grid;
    const TComparedLayers c = ComparedLayers(texture, options);
    const double threshold = options.HighlightExcess * kHighlightGridShare;
    for (std::size_t y = 0; y < w; y += s)
        for (std::size_t x = 0; x < w; x += s) {
            int which[kDirections];
            unsigned weights[kDirections];
            float logBright[kDirections];
            const int count = TexelViews(c, y * w + x, which, weights, logBright);
            std::uint8_t& mask = grid[(y / s) * side + x / s];
            if (count >= 3) {
                for (int i = 0; i < count; ++i)
                    if (logBright[i] - OthersMedian(count, i, weights, logBright) > threshold)
                        mask |= std::uint8_t(1u << c.Index[which[i]]);
            } else if (count == 2) {
                const int bright = logBright[0] >= logBright[1] ? 0 : 1, dark = 1 - bright;
                if (weights[bright] > weights[dark] && logBright[bright] - logBright[dark] > threshold)
                    mask |= std::uint8_t(1u << c.Index[which[bright]]);
            }
        }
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
    // Every texel of every buffer is written by the passes below: none is cleared first, as
    // clearing tens of megabytes on one thread would cost more than the rest.
    std::unique_ptr<float[]> loss[kDirections];
    for (int i = 0; i < c.Count; ++i)
        loss[i].reset(new float[n]);
    // Per layer, the rows where it loses weight somewhere.
    std::vector<std::uint8_t> losing[kDirections];
    for (int i = 0; i < c.Count; ++i)
        losing[i].assign(std::size_t(w), 0);
    const double threshold = options.HighlightExcess;
    parallel.Rows(w, [&](int first, int last) {
        for (std::size_t t = std::size_t(first) * std::size_t(w); t < std::size_t(last) * std::size_t(w); ++t) {
            for (int i = 0; i < c.Count; ++i)
                loss[i][t] = 0.0f;
            int which[kDirections];
            unsigned weights[kDirections];
            float logBright[kDirections];
            const int count = TexelViews(c, t, which, weights, logBright);
            if (count >= 3) {
                for (int i = 0; i < count; ++i)
                    loss[which[i]][t] = Loss(logBright[i] - OthersMedian(count, i, weights, logBright), threshold);
            } else if (count == 2) {
                const int bright = logBright[0] >= logBright[1] ? 0 : 1, dark = 1 - bright;
                if (weights[bright] > weights[dark])
                    loss[which[bright]][t] = Loss(logBright[bright] - logBright[dark], threshold);
            }
            for (int i = 0; i < count; ++i)
                losing[which[i]][t / std::size_t(w)] |= std::uint8_t(loss[which[i]][t] > 0);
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
            for (std::size_t t = std::size_t(first) * std::size_t(w); t < std::size_t(last) * std::size_t(w); ++t)
                kept[t] = std::uint8_t(double(255.0f * (1.0f - std::min(spread[t], 1.0f))) + 0.5);
        });
    }
    return keep;
}
