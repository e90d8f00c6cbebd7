#include "bake/lighting.h"

#include "bake/highlights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kDirections = kShadowLayer;
constexpr int kGainUnknowns = kDirections * 3;
constexpr int kUnknowns = kGainUnknowns + kShadingKnots; // the last knot, at weight 255, is 0
constexpr int kReweights = 3;
constexpr int kMaxGrid = 256;
// kEdgeOnWeight stands for every angle beyond the limit, and the byte above it for the two
// smallest weights within it, so neither tells one shading; where a lamp's falloff is steepest,
// fitting them tilts the whole curve.
constexpr std::uint8_t kLeastFittedWeight = kEdgeOnWeight + 2;

// Two layers' colours at one texel: their weights and, per channel, log(a) - log(b), NaN where
// either value is clipped.
struct TPairSample {
    std::uint8_t I, J, WeightI, WeightJ;
    float LogRatio[3];
};

void AddPairs(const TTxClass& texture, std::vector<TPairSample>& samples, TParallel parallel,
              const TComposeOptions* highlights = nullptr)
{
    const std::size_t n = std::size_t(texture.Width()) * std::size_t(texture.Width());
    const TTextureLayer* layers[kDirections];
    for (int k = 0; k < kDirections; ++k) {
        layers[k] = nullptr;
        if (texture.LayerVisible(k) && texture.LayerAllocated(k) && texture.Layer(k).Image.Pixels.size() == n &&
            !texture.Layer(k).Weight.empty())
            layers[k] = &texture.Layer(k);
    }
    float logOf[256];
    for (int v = 0; v < 256; ++v)
        logOf[v] = v == 0 || v == 255 ? std::nanf("") : float(std::log(double(v)));
    const std::size_t w = std::size_t(texture.Width());
    const std::size_t step = std::max<std::size_t>(1, w / kMaxGrid);
    const std::vector<std::uint8_t> bright =
        highlights ? HighlightGrid(texture, *highlights, int(step), parallel) : std::vector<std::uint8_t>();
    const std::size_t side = (w + step - 1) / step;
    // Each row of the grid on its own, joined in order: the same samples in the same order as
    // on one thread.
    std::vector<std::vector<TPairSample>> rows(side);
    parallel.Rows(int(side), [&](int first, int last) {
        for (std::size_t row = std::size_t(first); row < std::size_t(last); ++row)
            for (std::size_t y = row * step, x = 0; x < w; x += step) {
                const std::size_t t = y * w + x;
                const unsigned dropped = bright.empty() ? 0u : bright[row * side + x / step];
                int used[kDirections];
                int count = 0;
                for (int k = 0; k < kDirections; ++k)
                    if (layers[k] && (layers[k]->Image.Pixels[t] >> 24) == 255 &&
                        layers[k]->Weight[t] >= kLeastFittedWeight && !(dropped & (1u << k)))
                        used[count++] = k;
                for (int a = 0; a < count; ++a)
                    for (int b = a + 1; b < count; ++b) {
                        const TTextureLayer &la = *layers[used[a]], &lb = *layers[used[b]];
                        TPairSample s{std::uint8_t(used[a]), std::uint8_t(used[b]), la.Weight[t], lb.Weight[t], {}};
                        bool any = false;
                        for (int c = 0; c < 3; ++c) {
                            const int shift = 16 - 8 * c;
                            s.LogRatio[c] = logOf[(la.Image.Pixels[t] >> shift) & 0xFFu] -
                                            logOf[(lb.Image.Pixels[t] >> shift) & 0xFFu];
                            any = any || !std::isnan(s.LogRatio[c]);
                        }
                        if (any)
                            rows[row].push_back(s);
                    }
            }
    });
    for (const auto& row : rows)
        samples.insert(samples.end(), row.begin(), row.end());
}

// Where a weight falls on the curve: the knot below and the share of the one above.
struct TKnotSpan {
    int Below;
    double Above;
};

TKnotSpan SpanOf(int weight)
{
    const double u = std::sqrt(double(weight) / 255.0) * (kShadingKnots);
    const int below = std::min(int(u), kShadingKnots - 1);
    return {below, u - below};
}

// Corrected colours agree: log a + x_i - s(w_i) = log b + x_j - s(w_j), in each channel. The
// shading part of a sample's equations is the same in every channel: at most two knots for each of
// the two weights, with their coefficients.
struct TKnotPart {
    int Count = 0;
    int Index[4];
    double Value[4];

    void Add(int index, double value)
    {
        if (index >= kUnknowns || value == 0)
            return; // the last knot is fixed at 0
        Index[Count] = index;
        Value[Count] = value;
        ++Count;
    }
};

TKnotPart KnotPartOf(const TPairSample& s, const TKnotSpan (&spans)[256])
{
    TKnotPart part;
    const TKnotSpan a = spans[s.WeightI], b = spans[s.WeightJ];
    part.Add(kGainUnknowns + a.Below, -(1 - a.Above));
    part.Add(kGainUnknowns + a.Below + 1, -a.Above);
    part.Add(kGainUnknowns + b.Below, 1 - b.Above);
    part.Add(kGainUnknowns + b.Below + 1, b.Above);
    return part;
}

// Solves a x = b (n x n, row-major) by Gaussian elimination with partial pivoting; b receives x.
void SolveDense(std::vector<double>& a, std::vector<double>& b, int n)
{
    auto at = [&a, n](int r, int c) -> double& { return a[std::size_t(r) * std::size_t(n) + std::size_t(c)]; };
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(at(r, c)) > std::abs(at(pivot, c)))
                pivot = r;
        if (pivot != c) {
            for (int k = 0; k < n; ++k)
                std::swap(at(c, k), at(pivot, k));
            std::swap(b[std::size_t(c)], b[std::size_t(pivot)]);
        }
        if (at(c, c) == 0)
            continue;
        for (int r = c + 1; r < n; ++r) {
            const double f = at(r, c) / at(c, c);
            if (f == 0)
                continue;
            for (int k = c; k < n; ++k)
                at(r, k) -= f * at(c, k);
            b[std::size_t(r)] -= f * b[std::size_t(c)];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double s = b[std::size_t(c)];
        for (int k = c + 1; k < n; ++k)
            s -= at(c, k) * b[std::size_t(k)];
        b[std::size_t(c)] = at(c, c) != 0 ? s / at(c, c) : 0;
    }
}

// Equations are summed into the normal equations a fixed number of samples at a time, each
// chunk on its own and the chunks then added in order, so the sums are the same on any number of
// threads.
constexpr std::size_t kChunkSamples = 4096;

// The normal equations of the samples of one chunk: the matrix (row-major), the right-hand side
// and the total weight.
struct TNormalSums {
    std::vector<double> Normal = std::vector<double>(std::size_t(kUnknowns) * kUnknowns, 0.0);
    std::vector<double> Rhs = std::vector<double>(kUnknowns, 0.0);
    double Total = 0;
};

void AddChunk(const std::vector<TPairSample>& samples, std::size_t first, std::size_t last,
              const std::vector<float>& reweight, const TKnotSpan (&spans)[256], TNormalSums& sums)
{
    std::vector<double>& normal = sums.Normal;
    auto at = [&normal](int r, int c) -> double& { return normal[std::size_t(r) * kUnknowns + std::size_t(c)]; };
    for (std::size_t k = first; k < last; ++k) {
        const TPairSample& s = samples[k];
        const TKnotPart knots = KnotPartOf(s, spans);
        // The channels' equations differ in their gains only: the shading terms take their
        // weights and targets summed.
        double weights = 0, targets = 0;
        for (int c = 0; c < 3; ++c) {
            const double target = -double(s.LogRatio[c]);
            if (std::isnan(target))
                continue;
            const double w = reweight[k * 3 + std::size_t(c)];
            const int gi = s.I * 3 + c, gj = s.J * 3 + c;
            at(gi, gi) += w;
            at(gj, gj) += w;
            at(gi, gj) -= w;
            at(gj, gi) -= w;
            for (int q = 0; q < knots.Count; ++q) {
                const double wv = w * knots.Value[q];
                at(gi, knots.Index[q]) += wv;
                at(knots.Index[q], gi) += wv;
                at(gj, knots.Index[q]) -= wv;
                at(knots.Index[q], gj) -= wv;
            }
            sums.Rhs[std::size_t(gi)] += w * target;
            sums.Rhs[std::size_t(gj)] -= w * target;
            weights += w;
            targets += w * target;
            sums.Total += w;
        }
        for (int q = 0; q < knots.Count; ++q) {
            sums.Rhs[std::size_t(knots.Index[q])] += targets * knots.Value[q];
            for (int r = 0; r < knots.Count; ++r)
                at(knots.Index[q], knots.Index[r]) += weights * knots.Value[q] * knots.Value[r];
        }
    }
}

// The k-th smallest (from 0) of the magnitudes of the values that are not NaN, by their bits (which
// order non-negative floats as their values do), 11, 11 and then 10 of them at a time: the value
// std::nth_element would find, counted a chunk at a time over parallel's threads. k must be below
// the number of such values.
float KthSmallestMagnitude(const std::vector<float>& values, std::size_t k, TParallel parallel)
{
    constexpr int kPasses = 3;
    constexpr int kShift[kPasses] = {21, 10, 0};
    constexpr std::uint32_t kBins[kPasses] = {1u << 11, 1u << 11, 1u << 10};
    constexpr std::size_t kChunk = 1 << 16;
    const int chunks = int((values.size() + kChunk - 1) / kChunk);
    std::uint32_t prefix = 0, prefixMask = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        auto counts = std::vector<std::vector<std::size_t>>(std::size_t(chunks));
        parallel.For(chunks, [&](int c) {
            std::vector<std::size_t>& count = counts[std::size_t(c)];
            count.assign(kBins[pass], 0);
            const std::size_t last = std::min(values.size(), std::size_t(c + 1) * kChunk);
            for (std::size_t i = std::size_t(c) * kChunk; i < last; ++i) {
                if (std::isnan(values[i]))
                    continue;
                std::uint32_t bits;
                const float magnitude = std::abs(values[i]);
                std::memcpy(&bits, &magnitude, sizeof bits);
                if ((bits & prefixMask) == prefix)
                    ++count[(bits >> kShift[pass]) & (kBins[pass] - 1)];
            }
        });
        std::uint32_t bin = 0;
        for (;; ++bin) {
            std::size_t inBin = 0;
            for (const auto& count : counts)
                inBin += count[bin];
            if (k < inBin || bin + 1 == kBins[pass])
                break;
            k -= inBin;
        }
        prefix |= bin << kShift[pass];
        prefixMask |= (kBins[pass] - 1) << kShift[pass];
    }
    float value;
    std::memcpy(&value, &prefix, sizeof value);
    return value;
}

TLightingFit FitPairs(const std::vector<TPairSample>& samples, TParallel parallel)
{
    TLightingFit fit;
    if (samples.empty())
        return fit;
    TKnotSpan spans[256];
    for (int w = 0; w < 256; ++w)
        spans[w] = SpanOf(w);
    const std::size_t equations = samples.size() * 3;
    const std::size_t chunks = (samples.size() + kChunkSamples - 1) / kChunkSamples;
    std::vector<float> reweight(equations, 1.0f);
    std::vector<double> x(kUnknowns, 0.0);
    std::size_t residualCount = 0;
    for (const TPairSample& sample : samples)
        for (float ratio : sample.LogRatio)
            residualCount += !std::isnan(ratio);
    for (int pass = 0; pass <= kReweights; ++pass) {
        std::vector<TNormalSums> parts(chunks);
        parallel.For(int(chunks), [&](int c) {
            AddChunk(samples, std::size_t(c) * kChunkSamples,
                     std::min(samples.size(), std::size_t(c + 1) * kChunkSamples), reweight, spans,
                     parts[std::size_t(c)]);
        });
        std::vector<double>& normal = parts[0].Normal;
        std::vector<double>& rhs = parts[0].Rhs;
        double total = parts[0].Total;
        for (std::size_t c = 1; c < chunks; ++c) {
            for (std::size_t k = 0; k < normal.size(); ++k)
                normal[k] += parts[c].Normal[k];
            for (std::size_t k = 0; k < rhs.size(); ++k)
                rhs[k] += parts[c].Rhs[k];
            total += parts[c].Total;
        }
        // A faint pull of every unknown to 0 leaves each group's gains with a mean log of 0 and
        // layers that overlap nothing at gain 1; a faint bending penalty keeps the curve smooth
        // where few texels fall.
        for (int k = 0; k < kUnknowns; ++k)
            normal[std::size_t(k) * kUnknowns + std::size_t(k)] += 1e-7 * total;
        const double bend = 1e-4 * total;
        for (int b = 1; b < kShadingKnots; ++b) {
            const int idx[3] = {kGainUnknowns + b - 1, kGainUnknowns + b, kGainUnknowns + b + 1};
            const double coef[3] = {1, -2, 1};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (idx[i] < kUnknowns && idx[j] < kUnknowns)
                        normal[std::size_t(idx[i]) * kUnknowns + std::size_t(idx[j])] += bend * coef[i] * coef[j];
        }
        SolveDense(normal, rhs, kUnknowns);
        x = rhs;
        if (pass == kReweights)
            break;
        // Cauchy weights at three times the residuals' robust spread.
        std::vector<float> all(equations, std::nanf(""));
        parallel.For(int(chunks), [&](int c) {
            const std::size_t last = std::min(samples.size(), std::size_t(c + 1) * kChunkSamples) * 3;
            for (std::size_t k = std::size_t(c) * kChunkSamples; k * 3 < last; ++k) {
                const TPairSample& s = samples[k];
                const TKnotPart knots = KnotPartOf(s, spans);
                double shading = 0;
                for (int q = 0; q < knots.Count; ++q)
                    shading += knots.Value[q] * x[std::size_t(knots.Index[q])];
                for (int ch = 0; ch < 3; ++ch)
                    if (!std::isnan(s.LogRatio[ch]))
                        all[k * 3 + std::size_t(ch)] =
                            float(x[std::size_t(s.I * 3 + ch)] - x[std::size_t(s.J * 3 + ch)] + shading +
                                  double(s.LogRatio[ch]));
            }
        });
        if (residualCount == 0)
            break;
        const float median = KthSmallestMagnitude(all, residualCount / 2, parallel);
        const double scale = std::max(3 * 1.4826 * double(median), 1e-3);
        for (std::size_t e = 0; e < equations; ++e) {
            // NaN for the clipped, whose reweight no sum reads.
            const double r = all[e] / scale;
            reweight[e] = float(1 / (1 + r * r));
        }
    }
    for (int k = 0; k < kDirections; ++k)
        for (int c = 0; c < 3; ++c)
            fit.Gains[std::size_t(k)][std::size_t(c)] = std::exp(x[std::size_t(k * 3 + c)]);
    for (int w = 0; w < 256; ++w) {
        const TKnotSpan s = spans[w];
        const double below = x[std::size_t(kGainUnknowns + s.Below)];
        const double above = s.Below + 1 < kShadingKnots ? x[std::size_t(kGainUnknowns + s.Below + 1)] : 0.0;
        const double shading = (1 - s.Above) * below + s.Above * above;
        fit.Correction[std::size_t(w)] =
            std::clamp(std::exp(-shading), 1 / kMaxShadingCorrection, kMaxShadingCorrection);
    }
    // Seen only beyond the limit, a texel has no angle the curve knows, and its views mix in the
    // backdrop at the outline, which the steepest correction would turn white.
    fit.Correction[kEdgeOnWeight] = 1;
    return fit;
}

} // namespace

TLightingFit SolveEvenLighting(const TTextures& textures, TParallel parallel)
{
    std::vector<TPairSample> samples;
    for (const auto& texture : textures)
        AddPairs(*texture, samples, parallel);
    return FitPairs(samples, parallel);
}

TLightingFit SolveEvenLighting(const TTxClass& texture, TParallel parallel)
{
    std::vector<TPairSample> samples;
    AddPairs(texture, samples, parallel);
    return FitPairs(samples, parallel);
}

TLightingFit SolveEvenLighting(const TTextures& textures, const TComposeOptions& highlights, TParallel parallel)
{
    std::vector<TPairSample> samples;
    for (const auto& texture : textures)
        AddPairs(*texture, samples, parallel, &highlights);
    return FitPairs(samples, parallel);
}
