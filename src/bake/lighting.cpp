#include "bake/lighting.h"

#include "bake/highlights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

void AddPairs(const TTxClass& texture, std::vector<TPairSample>& samples, const TComposeOptions* highlights = nullptr)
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
        highlights ? HighlightGrid(texture, *highlights, int(step)) : std::vector<std::uint8_t>();
    const std::size_t side = (w + step - 1) / step;
    for (std::size_t y = 0; y < w; y += step)
        for (std::size_t x = 0; x < w; x += step) {
            const std::size_t t = y * w + x;
            const unsigned dropped = bright.empty() ? 0u : bright[(y / step) * side + x / step];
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
                        s.LogRatio[c] =
                            logOf[(la.Image.Pixels[t] >> shift) & 0xFFu] - logOf[(lb.Image.Pixels[t] >> shift) & 0xFFu];
                        any = any || !std::isnan(s.LogRatio[c]);
                    }
                    if (any)
                        samples.push_back(s);
                }
        }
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

// One equation's coefficients: at most two gains and two knots for each of the two weights.
struct TRow {
    int Count = 0;
    int Index[6];
    double Value[6];

    void Add(int index, double value)
    {
        if (index >= kUnknowns || value == 0)
            return; // the last knot is fixed at 0
        Index[Count] = index;
        Value[Count] = value;
        ++Count;
    }
};

TRow RowOf(const TPairSample& s, int channel, const TKnotSpan (&spans)[256])
{
    // Corrected colours agree: log a + x_i - s(w_i) = log b + x_j - s(w_j).
    TRow row;
    row.Add(s.I * 3 + channel, 1);
    row.Add(s.J * 3 + channel, -1);
    const TKnotSpan a = spans[s.WeightI], b = spans[s.WeightJ];
    row.Add(kGainUnknowns + a.Below, -(1 - a.Above));
    row.Add(kGainUnknowns + a.Below + 1, -a.Above);
    row.Add(kGainUnknowns + b.Below, 1 - b.Above);
    row.Add(kGainUnknowns + b.Below + 1, b.Above);
    return row;
}

double Evaluate(const TRow& row, const std::vector<double>& x)
{
    double sum = 0;
    for (int k = 0; k < row.Count; ++k)
        sum += row.Value[k] * x[std::size_t(row.Index[k])];
    return sum;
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

TLightingFit FitPairs(const std::vector<TPairSample>& samples)
{
    TLightingFit fit;
    if (samples.empty())
        return fit;
    TKnotSpan spans[256];
    for (int w = 0; w < 256; ++w)
        spans[w] = SpanOf(w);
    const std::size_t equations = samples.size() * 3;
    std::vector<float> reweight(equations, 1.0f);
    std::vector<double> x(kUnknowns, 0.0);
    std::vector<float> residuals;
    for (int pass = 0; pass <= kReweights; ++pass) {
        std::vector<double> normal(std::size_t(kUnknowns) * kUnknowns, 0.0), rhs(kUnknowns, 0.0);
        double total = 0;
        for (std::size_t e = 0; e < equations; ++e) {
            const TPairSample& s = samples[e / 3];
            const double target = -double(s.LogRatio[e % 3]);
            if (std::isnan(target))
                continue;
            const double weight = reweight[e];
            const TRow row = RowOf(s, int(e % 3), spans);
            for (int a = 0; a < row.Count; ++a) {
                const double wa = weight * row.Value[a];
                rhs[std::size_t(row.Index[a])] += wa * target;
                for (int b = 0; b < row.Count; ++b)
                    normal[std::size_t(row.Index[a]) * kUnknowns + std::size_t(row.Index[b])] += wa * row.Value[b];
            }
            total += weight;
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
        residuals.clear();
        std::vector<float> all(equations, 0.0f);
        for (std::size_t e = 0; e < equations; ++e) {
            const TPairSample& s = samples[e / 3];
            if (std::isnan(s.LogRatio[e % 3]))
                continue;
            all[e] = float(Evaluate(RowOf(s, int(e % 3), spans), x) + double(s.LogRatio[e % 3]));
            residuals.push_back(std::abs(all[e]));
        }
        if (residuals.empty())
            break;
        std::nth_element(residuals.begin(), residuals.begin() + std::ptrdiff_t(residuals.size() / 2), residuals.end());
        const double scale = std::max(3 * 1.4826 * double(residuals[residuals.size() / 2]), 1e-3);
        for (std::size_t e = 0; e < equations; ++e) {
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

TLightingFit SolveEvenLighting(const TTextures& textures)
{
    std::vector<TPairSample> samples;
    for (const auto& texture : textures)
        AddPairs(*texture, samples);
    return FitPairs(samples);
}

TLightingFit SolveEvenLighting(const TTxClass& texture)
{
    std::vector<TPairSample> samples;
    AddPairs(texture, samples);
    return FitPairs(samples);
}

TLightingFit SolveEvenLighting(const TTextures& textures, const TComposeOptions& highlights)
{
    std::vector<TPairSample> samples;
    for (const auto& texture : textures)
        AddPairs(*texture, samples, &highlights);
    return FitPairs(samples);
}
