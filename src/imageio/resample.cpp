/*
 * Resizes pictures either by picking single source pixels or by a two-pass Lanczos filter. For the
 * filter, MakeTaps works out once per axis which source indices feed each target index and with
 * what weights. One pass then filters one axis into a floating-point intermediate of premultiplied
 * colours, and the other pass filters that along the remaining axis. Rounding to bytes happens
 * just once, at the end of the second pass, so the passes add no rounding to 8 bits between them.
 */
#include "imageio/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kLanczosRadius = 3.0;

bool Unresizable(const TPicture32& source, int width, int height)
{
    return source.Empty() || width <= 0 || height <= 0;
}

// The windowed sinc 3 sin(pi t) sin(pi t / 3) / (pi t)^2. At 0 the formula is 0 / 0, so its limit
// 1 is returned directly. It gives about 0.61 at t = 0.5 and about -0.14 at t = 1.5, the negative
// lobe that sharpens edges and can overshoot.
double Lanczos3(double t)
{
    if (t == 0.0)
        return 1.0;
    if (t <= -kLanczosRadius || t >= kLanczosRadius)
        return 0.0;
    const double pt = std::numbers::pi * t;
    return kLanczosRadius * std::sin(pt) * std::sin(pt / kLanczosRadius) / (pt * pt);
}

// The filter taps of one axis: target index i reads source indices First[i] .. First[i] + Count[i] - 1
// with the weights starting at Weights[i * Stride].
struct TTaps {
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<float> Weights;
    std::size_t Stride = 0;
};

// Weights of one target index add up to 1, apart from rounding, so flat areas keep their value.
// Example for 100 to 50 pixels, index 20: the centre is 41 and the support 6, so indices 35 to 47
// are tried; index 47 lies 3.25 kernel units away, weighs 0 and is dropped, which leaves 12 taps
// from 35.
TTaps MakeTaps(int sourceSize, int targetSize)
{
    TTaps taps;
    taps.First.resize(std::size_t(targetSize));
    taps.Count.resize(std::size_t(targetSize));
    const double scale = double(targetSize) / double(sourceSize);
    // Shrinking widens the kernel so every source pixel contributes; enlarging keeps radius 3.
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = kLanczosRadius * stretch;
    // The span from floor(centre - support) to ceil(centre + support) holds at most ceil(2 *
    // support) + 2 indices, so a row of weights has room for all of them: 8 when enlarging, 14
    // when halving.
    taps.Stride = std::size_t(std::ceil(2.0 * support)) + 2;
    taps.Weights.assign(taps.Stride * std::size_t(targetSize), 0.0f);
    std::vector<double> weights(taps.Stride);
    for (int i = 0; i < targetSize; ++i) {
        // An axis that keeps its size is copied: sin(pi k) is not exactly 0 in floating point.
        if (sourceSize == targetSize) {
            taps.First[std::size_t(i)] = i;
            taps.Count[std::size_t(i)] = 1;
            taps.Weights[std::size_t(i) * taps.Stride] = 1.0f;
            continue;
        }
        // Pixel centres sit at index + 0.5 on both axes.
        const double centre = (double(i) + 0.5) / scale;
        int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(sourceSize - 1, int(std::ceil(centre + support)));
        double sum = 0.0;
        int count = 0;
        for (int s = first; s <= last && std::size_t(count) < taps.Stride; ++s) {
            // Dividing by stretch maps the widened support back onto the kernel's own range of -3
            // to 3.
            weights[std::size_t(count)] = Lanczos3((double(s) + 0.5 - centre) / stretch);
            sum += weights[std::size_t(count)];
            ++count;
        }
        // Drop zero weights at both ends so exact scales by whole factors read no extra pixels.
        int lead = 0;
        while (lead < count - 1 && weights[std::size_t(lead)] == 0.0)
            ++lead;
        while (count - 1 > lead && weights[std::size_t(count - 1)] == 0.0)
            --count;
        // first moves with the dropped leading weights; the copy below starts at weights[lead] to
        // match, so each weight stays with its source index.
        first += lead;
        count -= lead;
        if (std::abs(sum) < 1e-9) {
            // Cannot happen for radius-3 Lanczos, whose weights near the centre dominate; kept so
            // a degenerate sum never divides colours by zero.
            first = std::clamp(int(centre), 0, sourceSize - 1);
            count = 1;
            lead = 0;
            weights[0] = 1.0;
            sum = 1.0;
        }
        taps.First[std::size_t(i)] = first;
        taps.Count[std::size_t(i)] = count;
        float* out = &taps.Weights[std::size_t(i) * taps.Stride];
        for (int k = 0; k < count; ++k)
            out[k] = float(weights[std::size_t(lead + k)] / sum);
    }
    return taps;
}

// Alpha, then red, green and blue multiplied by alpha.
struct TPremultiplied {
    float A = 0, R = 0, G = 0, B = 0;
};

TPremultiplied Premultiply(TPixel32 pixel)
{
    std::uint8_t a, r, g, b;
    SplitPixel(pixel, a, r, g, b);
    const float alpha = float(a);
    return {alpha, float(r) * alpha, float(g) * alpha, float(b) * alpha};
}

// The clamp comes before the cast because converting an out-of-range floating-point value to a
// byte is undefined.
std::uint8_t ToByte(double value) { return std::uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0)); }

// The test is on the rounded alpha, so a filtered alpha up to 0.5 also gives 0 and the division
// never sees a tiny or negative divisor. Colours are divided by the unrounded alpha they were
// weighted with: an opaque red of 255 averaged with a transparent pixel has A = 127.5 and R =
// 32512.5, which gives red 255 again.
TPixel32 Unpremultiply(const TPremultiplied& p)
{
    const std::uint8_t a = ToByte(p.A);
    if (a == 0)
        return 0;
    const double alpha = p.A;
    return JoinPixel(a, ToByte(p.R / alpha), ToByte(p.G / alpha), ToByte(p.B / alpha));
}

void Accumulate(TPremultiplied& sum, const TPremultiplied& p, float w)
{
    sum.A += w * p.A;
    sum.R += w * p.R;
    sum.G += w * p.G;
    sum.B += w * p.B;
}

// The first pass reads the 8-bit source; the second reads the premultiplied intermediate.
// Which axis goes first is chosen so that the intermediate is the smaller one.
TPicture32 HorizontalThenVertical(const TPicture32& source, const TTaps& across, const TTaps& down, int width,
                                  int height, TParallel parallel)
{
    const int sourceHeight = source.Height;
    // Target width by source height: the rows are not filtered yet.
    std::vector<TPremultiplied> middle(std::size_t(width) * std::size_t(sourceHeight));
    parallel.Rows(sourceHeight, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const TPixel32* row = &source.Pixels[std::size_t(y) * std::size_t(source.Width)];
            TPremultiplied* out = &middle[std::size_t(y) * std::size_t(width)];
            for (int x = 0; x < width; ++x) {
                const float* w = &across.Weights[std::size_t(x) * across.Stride];
                const TPixel32* in = row + across.First[std::size_t(x)];
                TPremultiplied sum;
                for (int k = 0; k < across.Count[std::size_t(x)]; ++k)
                    Accumulate(sum, Premultiply(in[k]), w[k]);
                out[x] = sum;
            }
        }
    });
    TPicture32 result(width, height);
    // This pass reads rows of middle written by other bands, so the first pass must be complete
    // before it starts.
    parallel.Rows(height, [&](int firstRow, int lastRow) {
        // Each call has its own row of sums, so threads share no accumulator.
        std::vector<TPremultiplied> sums(static_cast<std::size_t>(width));
        for (int y = firstRow; y < lastRow; ++y) {
            std::fill(sums.begin(), sums.end(), TPremultiplied{});
            const float* w = &down.Weights[std::size_t(y) * down.Stride];
            // Whole source rows are added one after another, which walks memory in order instead
            // of jumping a row per tap.
            for (int k = 0; k < down.Count[std::size_t(y)]; ++k) {
                const TPremultiplied* in = &middle[std::size_t(down.First[std::size_t(y)] + k) * std::size_t(width)];
                for (int x = 0; x < width; ++x)
                    Accumulate(sums[std::size_t(x)], in[x], w[k]);
            }
            for (int x = 0; x < width; ++x)
                result.At(x, y) = Unpremultiply(sums[std::size_t(x)]);
        }
    });
    return result;
}

TPicture32 VerticalThenHorizontal(const TPicture32& source, const TTaps& across, const TTaps& down, int width,
                                  int height, TParallel parallel)
{
    const int sourceWidth = source.Width;
    // Source width by target height. The elements start at zero, so the pass below accumulates
    // straight into them.
    std::vector<TPremultiplied> middle(std::size_t(sourceWidth) * std::size_t(height));
    parallel.Rows(height, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            TPremultiplied* out = &middle[std::size_t(y) * std::size_t(sourceWidth)];
            const float* w = &down.Weights[std::size_t(y) * down.Stride];
            for (int k = 0; k < down.Count[std::size_t(y)]; ++k) {
                const TPixel32* in =
                    &source.Pixels[std::size_t(down.First[std::size_t(y)] + k) * std::size_t(sourceWidth)];
                for (int x = 0; x < sourceWidth; ++x)
                    Accumulate(out[x], Premultiply(in[x]), w[k]);
            }
        }
    });
    TPicture32 result(width, height);
    parallel.Rows(height, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const TPremultiplied* row = &middle[std::size_t(y) * std::size_t(sourceWidth)];
            for (int x = 0; x < width; ++x) {
                const float* w = &across.Weights[std::size_t(x) * across.Stride];
                const TPremultiplied* in = row + across.First[std::size_t(x)];
                TPremultiplied sum;
                for (int k = 0; k < across.Count[std::size_t(x)]; ++k)
                    Accumulate(sum, in[k], w[k]);
                result.At(x, y) = Unpremultiply(sum);
            }
        }
    });
    return result;
}

} // namespace

TPicture32 ResampleNearest(const TPicture32& source, int width, int height)
{
    if (Unresizable(source, width, height))
        return {};
    if (source.Width == width && source.Height == height)
        return source;
    std::vector<int> columns(static_cast<std::size_t>(width));
    // Integer form of floor((x + 0.5) * W / width). For 5 columns to 2 it picks columns 1 and 3.
    // As 2x + 1 is less than 2 * width, the result stays below W.
    for (int x = 0; x < width; ++x)
        columns[std::size_t(x)] = int((2 * std::int64_t(x) + 1) * source.Width / (2 * std::int64_t(width)));
    TPicture32 result(width, height);
    for (int y = 0; y < height; ++y) {
        const int sy = int((2 * std::int64_t(y) + 1) * source.Height / (2 * std::int64_t(height)));
        for (int x = 0; x < width; ++x)
            result.At(x, y) = source.At(columns[std::size_t(x)], sy);
    }
    return result;
}

TPicture32 ResampleLanczos3(const TPicture32& source, int width, int height, TParallel parallel)
{
    if (Unresizable(source, width, height))
        return {};
    if (source.Width == width && source.Height == height)
        return source;
    const TTaps across = MakeTaps(source.Width, width);
    const TTaps down = MakeTaps(source.Height, height);
    // Compares the pixel counts of the two possible intermediates: 1000 x 1000 to 2000 x 500 would
    // need 2,000,000 going across first but 500,000 going down first. A tie goes across first.
    if (std::uint64_t(width) * std::uint64_t(source.Height) <= std::uint64_t(source.Width) * std::uint64_t(height))
        return HorizontalThenVertical(source, across, down, width, height, parallel);
    return VerticalThenHorizontal(source, across, down, width, height, parallel);
}
