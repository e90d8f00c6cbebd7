#include "bake/outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/uninit_vector.h"

namespace {

// Bytes a pass fills in full before anything reads them: no fill first.
using TBytes = TUninitVector<std::uint8_t>;

// A picture narrower or lower than this has too little border to tell a background from.
constexpr int kMinSide = 8;
// The border band the background is estimated from: this share of the shorter side, within
// 1 to kMaxBand pixels.
constexpr int kBandDivisor = 64;
constexpr int kMaxBand = 8;
// At most this many border pixels take part in the fit; more only cost time.
constexpr std::size_t kMaxFitSamples = 12000;
// The biweight's width in median distances.
constexpr double kTukeyWidth = 4.5;
// A pixel stands out when its colour lies farther than the threshold from the background: this
// many times the border's median distance, and never less than kMinThreshold levels (0 to 255,
// RGB distance) so that JPEG's ripples on a flat backdrop do not count.
constexpr double kThresholdSpreads = 4.5;
constexpr double kMinThreshold = 16;
// A border whose median distance from its own fitted background is above this many levels holds
// no steady background (noise, clutter).
constexpr double kBusySpread = 10;
// Nor does one where more than this share of the band stands out.
constexpr double kBusyShare = 0.5;
// Nor one whose fitted backdrop changes by more than this many levels in a channel across the
// picture: a backdrop's light falls off gently, an object's colours (when the object fills the
// frame) need not.
constexpr double kMaxBackdropRange = 80;
// The backdrop darkened down to this share of its brightness (a shadow) still counts as
// backdrop, where the backdrop is bright enough for a shadow to show.
constexpr double kShadowFloor = 0.5;
constexpr double kMinShadowBrightness = 60;
// A shadow is soft: its darkening changes by at most this much (a share of the backdrop's
// brightness) from one pixel to the next, or by what the border's noise gives, if more. An
// object of the backdrop's hue, darker, starts with a step.
constexpr double kShadowStep = 0.05;
constexpr double kShadowStepSpreads = 4;
// A darkened region is a shadow when at least this share of the steps across its edge are soft.
constexpr double kShadowSoftShare = 0.5;
// The object must cover this share of the picture, and at least kMinObjectPixels.
constexpr double kMinObjectShare = 0.0025;
constexpr std::size_t kMinObjectPixels = 25;
// Regions apart from the largest one count as parts of the object (a handle the view shows apart
// from the body) down to this share of its area; smaller ones are specks of dirt or noise.
constexpr double kMinPartShare = 0.02;
// Holes in the object up to this share of its area are filled.
constexpr double kMaxHoleShare = 0.01;
// An edge of the picture counts as reached when this share of its pixels stands out.
constexpr double kEdgeReachShare = 0.02;

using TColour = std::array<double, 3>;

TColour ColourOf(TPixel32 p) { return {double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF)}; }

double Dot(const TColour& a, const TColour& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The backdrop's colour over the picture: a quadratic in x and y per channel, on coordinates
// scaled to -1 .. 1 so that the fit is well conditioned at any size.
struct TBackdrop {
    std::array<std::array<double, 6>, 3> Coef{};
    double Cx = 0, Sx = 1, Cy = 0, Sy = 1;

    static std::array<double, 6> Basis(double u, double v) { return {1, u, v, u * u, u * v, v * v}; }
    std::array<double, 6> BasisAt(double x, double y) const { return Basis((x - Cx) * Sx, (y - Cy) * Sy); }
    TColour At(const std::array<double, 6>& basis) const
    {
        TColour c;
        for (std::size_t k = 0; k < 3; ++k) {
            double s = 0;
            for (std::size_t j = 0; j < 6; ++j)
                s += Coef[k][j] * basis[j];
            c[k] = s;
        }
        return c;
    }
};

// The colour of the backdrop b, lit or in shadow, nearest to c.
TColour NearestBackdrop(const TColour& c, const TColour& b)
{
    const double bb = Dot(b, b);
    if (bb < kMinShadowBrightness * kMinShadowBrightness)
        return b;
    const double s = std::clamp(Dot(c, b) / bb, kShadowFloor, 1.0);
    return {s * b[0], s * b[1], s * b[2]};
}

// The most the backdrop's colour changes in a channel over the picture, on a grid of points.
double BackdropRange(const TBackdrop& backdrop)
{
    constexpr int kGrid = 9;
    TColour low, high;
    low.fill(1e300);
    high.fill(-1e300);
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const double u = -1 + 2.0 * i / (kGrid - 1), v = -1 + 2.0 * j / (kGrid - 1);
            const TColour c = backdrop.At(TBackdrop::Basis(u, v));
            for (std::size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], c[k]);
                high[k] = std::max(high[k], c[k]);
            }
        }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

// How far colour c lies from the backdrop colour b, or from b darkened by a shadow: the
// distance to the segment from kShadowFloor b to b.
double BackdropDistance(const TColour& c, const TColour& b, bool shadows)
{
    const TColour n = shadows ? NearestBackdrop(c, b) : b;
    const TColour r = {c[0] - n[0], c[1] - n[1], c[2] - n[2]};
    return std::sqrt(Dot(r, r));
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Solves the 6 x 6 system a x = b in place (partial pivoting); false when it is singular.
bool Solve6(std::array<std::array<double, 6>, 6>& a, std::array<TColour, 6>& b)
{
    for (std::size_t col = 0; col < 6; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < 6; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        if (std::abs(a[pivot][col]) < 1e-12)
            return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = 0; r < 6; ++r) {
            if (r == col)
                continue;
            const double f = a[r][col] / a[col][col];
            for (std::size_t j = col; j < 6; ++j)
                a[r][j] -= f * a[col][j];
            for (std::size_t k = 0; k < 3; ++k)
                b[r][k] -= f * b[col][k];
        }
    }
    for (std::size_t r = 0; r < 6; ++r)
        for (std::size_t k = 0; k < 3; ++k)
            b[r][k] /= a[r][r];
    return true;
}

struct TSample {
    std::array<double, 6> Basis;
    TColour Colour;
};

// The border band's pixels, every stride-th in a fixed order so the fit never depends on threads.
std::vector<TSample> BorderSamples(const TPicture32& picture, const TBackdrop& frame)
{
    const int w = picture.Width, h = picture.Height;
    const int band = std::clamp(std::min(w, h) / kBandDivisor, 1, kMaxBand);
    const std::size_t total = std::size_t(band) * std::size_t(2 * w + 2 * (h - 2 * band));
    const std::size_t stride = std::max<std::size_t>(1, (total + kMaxFitSamples - 1) / kMaxFitSamples);
    std::vector<TSample> samples;
    samples.reserve(total / stride + 1);
    std::size_t index = 0;
    auto take = [&](int x, int y) {
        if (index++ % stride == 0)
            samples.push_back({frame.BasisAt(x, y), ColourOf(picture.At(x, y))});
    };
    for (int y = 0; y < h; ++y) {
        if (y < band || y >= h - band) {
            for (int x = 0; x < w; ++x)
                take(x, y);
            continue;
        }
        for (int x = 0; x < band; ++x)
            take(x, y);
        for (int x = w - band; x < w; ++x)
            take(x, y);
    }
    return samples;
}

// Fits the backdrop to the samples robustly: from the median colour, rounds of least squares
// reweighted by Tukey's biweight on a scale of the median distance, which drops the object, its
// shadow and stray pixels that reach the border altogether. (Weights that never drop a sample
// let an object that covers a third of the border bend the fit towards itself.)
TBackdrop FitBackdrop(const std::vector<TSample>& samples, TBackdrop model)
{
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<double> channel(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            channel[i] = samples[i].Colour[k];
        model.Coef[k] = {Median(std::move(channel)), 0, 0, 0, 0, 0};
    }
    constexpr int kRounds = 8;
    std::vector<double> distance(samples.size());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const TColour b = model.At(samples[i].Basis);
            const TColour& c = samples[i].Colour;
            const TColour r = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            distance[i] = std::sqrt(Dot(r, r));
        }
        const double scale = std::max(1.0, Median(distance));
        std::array<std::array<double, 6>, 6> normal{};
        std::array<TColour, 6> right{};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = distance[i] / (kTukeyWidth * scale);
            const double weight = t < 1 ? (1 - t * t) * (1 - t * t) : 0;
            if (weight == 0)
                continue;
            const std::array<double, 6>& f = samples[i].Basis;
            for (std::size_t r = 0; r < 6; ++r) {
                for (std::size_t j = 0; j < 6; ++j)
                    normal[r][j] += weight * f[r] * f[j];
                for (std::size_t k = 0; k < 3; ++k)
                    right[r][k] += weight * f[r] * samples[i].Colour[k];
            }
        }
        if (!Solve6(normal, right))
            break; // keep the last model: too few samples carry weight to say more
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t j = 0; j < 6; ++j)
                model.Coef[k][j] = right[j][k];
    }
    return model;
}

// A run of standing-out pixels in a row: columns X0 .. X1 inclusive.
struct TRun {
    int X0 = 0;
    int X1 = 0;
};

// The runs of each row where flags has bit set, row by row.
struct TRowRuns {
    std::vector<TRun> Runs;
    std::vector<std::size_t> First; // Runs of row y: First[y] .. First[y + 1] - 1
};

TRowRuns FindRuns(const TBytes& flags, int w, int h, std::uint8_t bit, const TParallel& parallel)
{
    // Bands collect their rows' runs apart and are joined in order: the same list on any threads.
    const int bands = std::max(1, std::min(h, 4 * parallel.Threads()));
    std::vector<std::vector<TRun>> bandRuns(static_cast<std::size_t>(bands));
    std::vector<std::size_t> counts(std::size_t(h), 0);
    parallel.For(bands, [&](int b) {
        const int first = int(std::int64_t(h) * b / bands), last = int(std::int64_t(h) * (b + 1) / bands);
        std::vector<TRun>& runs = bandRuns[std::size_t(b)];
        for (int y = first; y < last; ++y) {
            const std::uint8_t* row = flags.data() + std::size_t(y) * std::size_t(w);
            const std::size_t before = runs.size();
            for (int x = 0; x < w;) {
                if (!(row[x] & bit)) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                while (x < w && (row[x] & bit))
                    ++x;
                runs.push_back({x0, x - 1});
            }
            counts[std::size_t(y)] = runs.size() - before;
        }
    });
    TRowRuns result;
    result.First.resize(std::size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y)
        result.First[std::size_t(y) + 1] = result.First[std::size_t(y)] + counts[std::size_t(y)];
    result.Runs.reserve(result.First.back());
    for (std::vector<TRun>& runs : bandRuns)
        result.Runs.insert(result.Runs.end(), runs.begin(), runs.end());
    return result;
}

std::size_t FindRoot(std::vector<std::size_t>& parent, std::size_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Joins runs of neighbouring rows that touch: diagonally too when diagonal, else only where
// they share a column. Each run's root is the first run of its region in raster order.
std::vector<std::size_t> ConnectRuns(const TRowRuns& rows, int h, bool diagonal)
{
    std::vector<std::size_t> parent(rows.Runs.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    const int reach = diagonal ? 1 : 0;
    for (int y = 1; y < h; ++y) {
        std::size_t a = rows.First[std::size_t(y) - 1];
        const std::size_t aEnd = rows.First[std::size_t(y)];
        std::size_t b = aEnd;
        const std::size_t bEnd = rows.First[std::size_t(y) + 1];
        while (a < aEnd && b < bEnd) {
            const TRun& up = rows.Runs[a];
            const TRun& down = rows.Runs[b];
            if (up.X1 + reach < down.X0) {
                ++a;
            } else if (down.X1 + reach < up.X0) {
                ++b;
            } else {
                const std::size_t ra = FindRoot(parent, a), rb = FindRoot(parent, b);
                if (ra != rb)
                    parent[std::max(ra, rb)] = std::min(ra, rb);
                if (up.X1 < down.X1)
                    ++a;
                else
                    ++b;
            }
        }
    }
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = FindRoot(parent, i);
    return parent;
}

// The largest region of runs (8-connected) and those of at least kMinPartShare of its area, their
// small holes filled, as the runs of each row.
std::vector<std::vector<TRun>> LargestFilledRegions(const TRowRuns& rows, int w, int h)
{
    const std::vector<std::size_t> root = ConnectRuns(rows, h, true);
    std::vector<std::size_t> area(rows.Runs.size(), 0);
    for (std::size_t i = 0; i < rows.Runs.size(); ++i)
        area[root[i]] += std::size_t(rows.Runs[i].X1 - rows.Runs[i].X0 + 1);
    std::size_t best = 0;
    for (std::size_t i = 1; i < area.size(); ++i)
        if (area[i] > area[best])
            best = i;
    std::vector<std::uint8_t> kept(area.size(), 0);
    std::size_t keptArea = 0;
    for (std::size_t i = 0; i < area.size(); ++i)
        if (root[i] == i && double(area[i]) >= kMinPartShare * double(area[best])) {
            kept[i] = 1;
            keptArea += area[i];
        }

    // The gaps of each row between the region's runs (the row's ends included), 4-connected:
    // those that reach no edge of the picture are holes.
    TRowRuns gaps;
    gaps.First.resize(std::size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (std::size_t i = rows.First[std::size_t(y)]; i < rows.First[std::size_t(y) + 1]; ++i) {
            if (!kept[root[i]])
                continue;
            if (rows.Runs[i].X0 > x)
                gaps.Runs.push_back({x, rows.Runs[i].X0 - 1});
            x = rows.Runs[i].X1 + 1;
        }
        if (x < w)
            gaps.Runs.push_back({x, w - 1});
        gaps.First[std::size_t(y) + 1] = gaps.Runs.size();
    }
    const std::vector<std::size_t> gapRoot = ConnectRuns(gaps, h, false);
    std::vector<std::uint8_t> open(gaps.Runs.size(), 0);
    std::vector<std::size_t> gapArea(gaps.Runs.size(), 0);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = gaps.First[std::size_t(y)]; i < gaps.First[std::size_t(y) + 1]; ++i) {
            gapArea[gapRoot[i]] += std::size_t(gaps.Runs[i].X1 - gaps.Runs[i].X0 + 1);
            if (y == 0 || y == h - 1 || gaps.Runs[i].X0 == 0 || gaps.Runs[i].X1 == w - 1)
                open[gapRoot[i]] = 1;
        }
    // A large hole is a view through the object (a ring's middle), which its silhouette shows
    // too; a small one is a patch of the object that has the backdrop's colour.
    for (std::size_t i = 0; i < gaps.Runs.size(); ++i)
        if (gapRoot[i] == i && double(gapArea[i]) > kMaxHoleShare * double(keptArea))
            open[i] = 1;

    // A row of the filled region runs from gap to open gap.
    std::vector<std::vector<TRun>> region(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::vector<TRun>& out = region[std::size_t(y)];
        int x = 0;
        for (std::size_t i = gaps.First[std::size_t(y)]; i < gaps.First[std::size_t(y) + 1]; ++i) {
            if (!open[gapRoot[i]])
                continue;
            if (gaps.Runs[i].X0 > x)
                out.push_back({x, gaps.Runs[i].X0 - 1});
            x = gaps.Runs[i].X1 + 1;
        }
        if (x < w)
            out.push_back({x, w - 1});
    }
    return region;
}

TOutline Refused(const TPicture32& picture, const char* problem)
{
    TOutline outline;
    outline.Width = picture.Width;
    outline.Height = picture.Height;
    outline.Problem = problem;
    return outline;
}

std::size_t MinObjectPixels(std::size_t pixels)
{
    return std::max(kMinObjectPixels, std::size_t(std::ceil(double(pixels) * kMinObjectShare)));
}

TOutline FromAlpha(const TPicture32& picture, TParallel parallel)
{
    TOutline outline;
    outline.Width = picture.Width;
    outline.Height = picture.Height;
    outline.Mask.resize(picture.Pixels.size());
    parallel.Rows(picture.Height, [&](int first, int last) {
        // Locals, which the byte stores cannot alias, keep the loop vectorised.
        const TPixel32* pixels = picture.Pixels.data();
        std::uint8_t* mask = outline.Mask.data();
        const std::size_t end = std::size_t(last) * std::size_t(picture.Width);
        for (std::size_t i = std::size_t(first) * std::size_t(picture.Width); i < end; ++i)
            mask[i] = std::uint8_t(pixels[i] >> 24);
    });
    std::uint64_t sum = 0;
    for (const std::uint8_t a : outline.Mask)
        sum += a;
    if (sum == 0)
        return Refused(picture, "every pixel of the picture is transparent");
    if (sum < std::uint64_t(MinObjectPixels(picture.Pixels.size())) * 255)
        return Refused(picture, "what the picture's alpha shows is too small to be the object");
    outline.Found = true;
    return outline;
}

constexpr std::uint8_t kStandsOut = 1;
constexpr std::uint8_t kDarkened = 2;

// The backdrop along one row: channel k at u is A0[k] + u (A1[k] + u A2[k]).
struct TRowBackdrop {
    std::array<float, 3> A0, A1, A2;
};

// Flags n pixels of a row (kStandsOut, kDarkened) and returns how many stand out. Single
// precision, and comparisons joined without branches or divisions, so that the loop runs
// vectorised; each pixel's flags depend on nothing but its own colour and column.
std::size_t ClassifyRow(const TPixel32* pixels, const float* us, std::size_t n, const TRowBackdrop& row,
                        float threshold2, std::uint8_t* flags)
{
    const float minBright2 = float(kMinShadowBrightness * kMinShadowBrightness), floor = float(kShadowFloor);
    const TRowBackdrop q = row;
    std::size_t count = 0;
    for (std::size_t x = 0; x < n; ++x) {
        const float u = us[x];
        const TPixel32 p = pixels[x];
        const float c0 = float((p >> 16) & 0xFF), c1 = float((p >> 8) & 0xFF), c2 = float(p & 0xFF);
        const float b0 = q.A0[0] + u * (q.A1[0] + u * q.A2[0]);
        const float b1 = q.A0[1] + u * (q.A1[1] + u * q.A2[1]);
        const float b2 = q.A0[2] + u * (q.A1[2] + u * q.A2[2]);
        const float r0 = c0 - b0, r1 = c1 - b1, r2 = c2 - b2;
        const bool near = r0 * r0 + r1 * r1 + r2 * r2 <= threshold2;
        // Within the threshold of the segment from floor b to b (BackdropDistance with shadows):
        // the colour's projection t / bb on b falls below floor, within, or above 1.
        const float bb = b0 * b0 + b1 * b1 + b2 * b2;
        const float t = c0 * b0 + c1 * b1 + c2 * b2;
        const float cc = c0 * c0 + c1 * c1 + c2 * c2;
        const bool below = t<floor * bb, above = t> bb;
        const bool nearMiddle = cc * bb - t * t <= threshold2 * bb;
        const bool nearFloor = cc - 2 * floor * t + floor * floor * bb <= threshold2;
        const bool shaded = (!below & !above & nearMiddle) | (below & nearFloor) | (above & near);
        const bool bright = bb >= minBright2;
        const bool dark = (bright & shaded) | (!bright & near);
        flags[x] = std::uint8_t(int(!near) * (kStandsOut | (int(dark) * kDarkened)));
        count += std::size_t(!near);
    }
    return count;
}

// Clears kStandsOut of the darkened regions whose edge with the plain backdrop is soft: a
// shadow fades in from the backdrop, an object's edge steps (even a grey object's on a grey
// backdrop). Returns how many pixels it cleared.
std::size_t RemoveShadows(const TPicture32& picture, const TBackdrop& backdrop, double spread, TBytes& flags,
                          const TParallel& parallel)
{
    const int w = picture.Width, h = picture.Height;
    const TRowRuns runs = FindRuns(flags, w, h, kDarkened, parallel);
    if (runs.Runs.empty())
        return 0;
    const std::vector<std::size_t> root = ConnectRuns(runs, h, false);
    // Per region: the pixel pairs across its edge with the plain backdrop, and how many of them
    // step softly.
    std::vector<std::size_t> pairs(runs.Runs.size(), 0), soft(runs.Runs.size(), 0);
    auto index = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    // Counted per run over bands of rows, then summed per region in the runs' order.
    std::vector<std::uint32_t> runPairs(runs.Runs.size(), 0), runSoft(runs.Runs.size(), 0);
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (std::size_t i = runs.First[std::size_t(y)]; i < runs.First[std::size_t(y) + 1]; ++i) {
                const TRun& run = runs.Runs[i];
                const TColour b = backdrop.At(backdrop.BasisAt((run.X0 + run.X1) / 2.0, y));
                const double limit = std::max(kShadowStep * std::sqrt(Dot(b, b)), kShadowStepSpreads * spread);
                auto pair = [&](int x, int qx, int qy) {
                    if (qx < 0 || qx >= w || qy < 0 || qy >= h || flags[index(qx, qy)] != 0)
                        return;
                    const TColour c = ColourOf(picture.At(x, y)), q = ColourOf(picture.At(qx, qy));
                    const TColour d = {c[0] - q[0], c[1] - q[1], c[2] - q[2]};
                    ++runPairs[i];
                    runSoft[i] += Dot(d, d) <= limit * limit;
                };
                pair(run.X0, run.X0 - 1, y);
                pair(run.X1, run.X1 + 1, y);
                for (int x = run.X0; x <= run.X1; ++x) {
                    pair(x, x, y - 1);
                    pair(x, x, y + 1);
                }
            }
    });
    for (std::size_t i = 0; i < runs.Runs.size(); ++i) {
        pairs[root[i]] += runPairs[i];
        soft[root[i]] += runSoft[i];
    }
    std::size_t cleared = 0;
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (std::size_t i = runs.First[std::size_t(y)]; i < runs.First[std::size_t(y) + 1]; ++i) {
                const std::size_t r = root[i];
                if (pairs[r] == 0 || double(soft[r]) < kShadowSoftShare * double(pairs[r]))
                    continue;
                for (int x = runs.Runs[i].X0; x <= runs.Runs[i].X1; ++x)
                    flags[index(x, y)] = kDarkened;
            }
    });
    for (std::size_t i = 0; i < runs.Runs.size(); ++i) {
        const std::size_t r = root[i];
        if (pairs[r] > 0 && double(soft[r]) >= kShadowSoftShare * double(pairs[r]))
            cleared += std::size_t(runs.Runs[i].X1 - runs.Runs[i].X0 + 1);
    }
    return cleared;
}

// out[i] = all (or any) of a[i], b[i], c[i], for bytes of 0 or 1. Sizes and pointers arrive as
// values, so the byte stores cannot alias them and the loop runs vectorised.
template <bool all>
void JoinBytes(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if constexpr (all)
            out[i] = std::uint8_t(a[i] & b[i] & c[i]);
        else
            out[i] = std::uint8_t(a[i] | b[i] | c[i]);
}

// out(x, y) = all (or any) of in over the 3 x 3 square about (x, y), in and out holding 0 or 1
// a pixel; beyond the picture's edge counts as the pixel at it. temp is scratch of in's size.
template <bool all> void Square3(const TBytes& in, TBytes& out, TBytes& temp, int w, int h, const TParallel& parallel)
{
    const std::size_t width = std::size_t(w);
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* row = in.data() + std::size_t(y) * width;
            std::uint8_t* across = temp.data() + std::size_t(y) * width;
            if (width == 1) {
                across[0] = row[0];
                continue;
            }
            JoinBytes<all>(row, row + 1, row + 2, across + 1, width - 2);
            JoinBytes<all>(row, row, row + 1, across, 1);
            JoinBytes<all>(row + width - 2, row + width - 1, row + width - 1, across + width - 1, 1);
        }
    });
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            JoinBytes<all>(temp.data() + std::size_t(std::max(0, y - 1)) * width, temp.data() + std::size_t(y) * width,
                           temp.data() + std::size_t(std::min(h - 1, y + 1)) * width,
                           out.data() + std::size_t(y) * width, width);
    });
}

// Keeps of the pixels with bit only those in some 3 x 3 square of them, so JPEG's ripples and
// noise that thread out from the object's edge a pixel or two wide drop away.
void OpenInPlace(TBytes& flags, int w, int h, std::uint8_t bit, const TParallel& parallel)
{
    TBytes marked(flags.size()), square(flags.size()), temp(flags.size());
    parallel.Rows(h, [&](int first, int last) {
        const std::uint8_t* in = flags.data();
        std::uint8_t* out = marked.data();
        const std::uint8_t b = bit;
        const std::size_t end = std::size_t(last) * std::size_t(w);
        for (std::size_t i = std::size_t(first) * std::size_t(w); i < end; ++i)
            out[i] = std::uint8_t((in[i] & b) != 0);
    });
    Square3<true>(marked, square, temp, w, h, parallel);
    Square3<false>(square, marked, temp, w, h, parallel);
    parallel.Rows(h, [&](int first, int last) {
        const std::uint8_t* keep = marked.data();
        std::uint8_t* out = flags.data();
        const std::uint8_t clear = std::uint8_t(~bit);
        const std::size_t end = std::size_t(last) * std::size_t(w);
        for (std::size_t i = std::size_t(first) * std::size_t(w); i < end; ++i)
            out[i] = std::uint8_t(out[i] & (keep[i] ? 0xFF : clear));
    });
}

// How far the colour of a pixel along the edge tells the object from the backdrop: luma in full
// and chroma at this weight, since JPEG keeps chroma at half resolution and so smears it across
// an edge over more pixels than luma.
constexpr double kChromaWeight = 0.35;
// Pixels within two pixels (Chebyshev) of a change between inside and outside are the edge; the
// colours of the object and the backdrop next to them are taken from the nearest pixels, this
// far out at most, that are not.
constexpr int kReferenceReach = 6;

TColour Weighted(const TColour& c)
{
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    return {y, kChromaWeight * (c[2] - y), kChromaWeight * (c[0] - y)};
}

// all[i] and any[i] of r[0][i] .. r[4][i], for bytes of 0 or 1 (values, as JoinBytes).
void JoinFive(const std::array<const std::uint8_t*, 5>& r, std::uint8_t* all, std::uint8_t* any, std::size_t n)
{
    const std::uint8_t *a = r[0], *b = r[1], *c = r[2], *d = r[3], *e = r[4];
    for (std::size_t i = 0; i < n; ++i) {
        all[i] = std::uint8_t(a[i] & b[i] & c[i] & d[i] & e[i]);
        any[i] = std::uint8_t(a[i] | b[i] | c[i] | d[i] | e[i]);
    }
}

// Per pixel: 1 when the 5 x 5 square about it (clipped to the picture) lies inside, 0 when it
// lies outside, 2 when it holds both: the edge.
TBytes EdgeStates(const TBytes& inside, int w, int h, const TParallel& parallel)
{
    const std::size_t width = std::size_t(w);
    TBytes all(inside.size()), any(inside.size()), states(inside.size());
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* row = inside.data() + std::size_t(y) * width;
            std::uint8_t* rowAll = all.data() + std::size_t(y) * width;
            std::uint8_t* rowAny = any.data() + std::size_t(y) * width;
            JoinFive({row, row + 1, row + 2, row + 3, row + 4}, rowAll + 2, rowAny + 2, width - 4);
            for (const int x : {0, 1, w - 2, w - 1}) {
                std::array<const std::uint8_t*, 5> at;
                for (int k = 0; k < 5; ++k)
                    at[std::size_t(k)] = row + std::clamp(x - 2 + k, 0, w - 1);
                JoinFive(at, rowAll + x, rowAny + x, 1);
            }
        }
    });
    parallel.Rows(h, [&](int first, int last) {
        std::vector<std::uint8_t> colAll(width), colAny(width), unused(width);
        for (int y = first; y < last; ++y) {
            std::array<const std::uint8_t*, 5> rowsAll, rowsAny;
            for (int k = 0; k < 5; ++k) {
                const std::size_t q = std::size_t(std::clamp(y - 2 + k, 0, h - 1)) * width;
                rowsAll[std::size_t(k)] = all.data() + q;
                rowsAny[std::size_t(k)] = any.data() + q;
            }
            JoinFive(rowsAll, colAll.data(), unused.data(), width);
            JoinFive(rowsAny, unused.data(), colAny.data(), width);
            std::uint8_t* out = states.data() + std::size_t(y) * width;
            const std::uint8_t* inAll = colAll.data();
            const std::uint8_t* inAny = colAny.data();
            for (std::size_t x = 0; x < width; ++x)
                out[x] = std::uint8_t(inAll[x] ? 1 : 2 * inAny[x]);
        }
    });
    return states;
}

// Gives the pixels along the region's edge the share of the object their colour tells: where it
// lies between the backdrop's colour nearby and the object's.
void SoftenEdges(const TPicture32& picture, const TBytes& inside, const TBackdrop& backdrop, double threshold,
                 std::vector<std::uint8_t>& mask, const TParallel& parallel)
{
    const int w = picture.Width, h = picture.Height;
    const TBytes states = EdgeStates(inside, w, h, parallel);
    // 1: settled inside, 0: settled outside, -1: the edge.
    auto settled = [&](int x, int y) {
        const std::uint8_t state = states[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        return state == 2 ? -1 : int(state);
    };
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < w; ++x) {
                // Skip to the next edge pixel of the row.
                const std::uint8_t* row = states.data() + std::size_t(y) * std::size_t(w);
                const void* next = std::memchr(row + x, 2, std::size_t(w - x));
                if (!next)
                    break;
                x = int(static_cast<const std::uint8_t*>(next) - row);
                // The settled pixels of each side nearest to (x, y): the nearest ring about it
                // that holds any, so the colours are those next to the edge.
                TColour object{}, back{};
                int objects = 0, backs = 0;
                for (int r = 1; r <= kReferenceReach && (objects == 0 || backs == 0); ++r) {
                    const bool wantObject = objects == 0, wantBack = backs == 0;
                    for (int qy = std::max(0, y - r); qy <= std::min(h - 1, y + r); ++qy) {
                        const bool rim = qy == y - r || qy == y + r;
                        for (int qx = std::max(0, x - r); qx <= std::min(w - 1, x + r); ++qx) {
                            if (!rim && qx != x - r && qx != x + r)
                                continue;
                            const int s = settled(qx, qy);
                            if (s < 0 || (s == 1 && !wantObject) || (s == 0 && !wantBack))
                                continue;
                            const TColour c = ColourOf(picture.At(qx, qy));
                            TColour& sum = s == 1 ? object : back;
                            for (std::size_t k = 0; k < 3; ++k)
                                sum[k] += c[k];
                            ++(s == 1 ? objects : backs);
                        }
                    }
                }
                if (objects == 0)
                    continue;
                for (std::size_t k = 0; k < 3; ++k)
                    object[k] /= objects;
                if (backs > 0)
                    for (std::size_t k = 0; k < 3; ++k)
                        back[k] /= backs;
                else
                    back = backdrop.At(backdrop.BasisAt(x, y));
                // Luma first; where object and backdrop differ mostly in hue, all of the colour.
                const TColour colour = ColourOf(picture.At(x, y));
                TColour o = Weighted(object), b = Weighted(back), c = Weighted(colour);
                TColour span = {o[0] - b[0], o[1] - b[1], o[2] - b[2]};
                if (Dot(span, span) < threshold * threshold) {
                    o = object;
                    b = back;
                    c = colour;
                    span = {o[0] - b[0], o[1] - b[1], o[2] - b[2]};
                }
                const double span2 = Dot(span, span);
                if (span2 < 0.25 * threshold * threshold)
                    continue; // too little contrast here to say more than inside or out
                const TColour off = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
                const double share = std::clamp(Dot(off, span) / span2, 0.0, 1.0);
                mask[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(std::lround(share * 255));
            }
    });
}

} // namespace

TOutline FindOutline(const TPicture32& picture, TParallel parallel)
{
    const int w = picture.Width, h = picture.Height;
    if (w < kMinSide || h < kMinSide)
        return Refused(picture, "the picture is too small to show an object");
    if (std::any_of(picture.Pixels.begin(), picture.Pixels.end(), [](TPixel32 p) { return (p >> 24) != 0xFF; }))
        return FromAlpha(picture, parallel);

    TBackdrop frame;
    frame.Cx = (w - 1) / 2.0;
    frame.Sx = 2.0 / (w - 1);
    frame.Cy = (h - 1) / 2.0;
    frame.Sy = 2.0 / (h - 1);
    const std::vector<TSample> samples = BorderSamples(picture, frame);
    const TBackdrop backdrop = FitBackdrop(samples, frame);

    std::vector<double> distance(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        distance[i] = BackdropDistance(samples[i].Colour, backdrop.At(samples[i].Basis), true);
    const double spread = Median(distance);
    const double threshold = std::max(kMinThreshold, kThresholdSpreads * spread);
    const auto outside = std::count_if(distance.begin(), distance.end(), [&](double d) { return d > threshold; });
    if (spread > kBusySpread || double(outside) > kBusyShare * double(samples.size()) ||
        BackdropRange(backdrop) > kMaxBackdropRange)
        return Refused(picture, "the picture's edges show no even background to tell the object from");

    // Each pixel's flags: whether it stands out from the backdrop, and whether it is the backdrop
    // darkened (a shadow, or an object of the backdrop's hue).
    TBytes flags(picture.Pixels.size());
    const int bands = std::max(1, std::min(h, 4 * parallel.Threads()));
    std::vector<std::size_t> bandMarked(static_cast<std::size_t>(bands), 0);
    std::vector<float> us(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        us[std::size_t(x)] = float((x - backdrop.Cx) * backdrop.Sx);
    parallel.For(bands, [&](int b) {
        const int first = int(std::int64_t(h) * b / bands), last = int(std::int64_t(h) * (b + 1) / bands);
        std::size_t count = 0;
        for (int y = first; y < last; ++y) {
            // Along a row the backdrop is a quadratic in u per channel: a0 + u (a1 + u a2).
            const double v = (y - backdrop.Cy) * backdrop.Sy;
            TRowBackdrop row;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::array<double, 6>& q = backdrop.Coef[k];
                row.A0[k] = float(q[0] + v * (q[2] + v * q[5]));
                row.A1[k] = float(q[1] + v * q[4]);
                row.A2[k] = float(q[3]);
            }
            count += ClassifyRow(picture.Pixels.data() + std::size_t(y) * std::size_t(w), us.data(), std::size_t(w),
                                 row, float(threshold * threshold), flags.data() + std::size_t(y) * std::size_t(w));
        }
        bandMarked[std::size_t(b)] = count;
    });
    std::size_t marked = 0;
    for (const std::size_t m : bandMarked)
        marked += m;
    if (marked == 0)
        return Refused(picture, "nothing in the picture stands out from its background");
    marked -= RemoveShadows(picture, backdrop, spread, flags, parallel);
    if (marked == 0)
        return Refused(picture, "nothing in the picture stands out from its background");
    const std::uint8_t bit = kStandsOut;
    OpenInPlace(flags, w, h, bit, parallel);

    // Every edge of the picture showing something other than the backdrop: the object fills the
    // frame (or the backdrop the border was taken for is the object).
    auto edgeReached = [&](int x0, int y0, int dx, int dy, int n) {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += (flags[std::size_t(y0 + i * dy) * std::size_t(w) + std::size_t(x0 + i * dx)] & bit) != 0;
        return count > 0 && double(count) >= kEdgeReachShare * n;
    };
    const bool everyEdge = edgeReached(0, 0, 1, 0, w) && edgeReached(0, h - 1, 1, 0, w) && edgeReached(0, 0, 0, 1, h) &&
                           edgeReached(w - 1, 0, 0, 1, h);

    const TRowRuns runs = FindRuns(flags, w, h, bit, parallel);
    if (runs.Runs.empty())
        return Refused(picture, "what stands out from the background is too small to be the object");
    const std::vector<std::vector<TRun>> region = LargestFilledRegions(runs, w, h);
    std::size_t area = 0;
    bool top = false, bottom = false, left = false, right = false;
    for (int y = 0; y < h; ++y)
        for (const TRun& run : region[std::size_t(y)]) {
            area += std::size_t(run.X1 - run.X0 + 1);
            top = top || y == 0;
            bottom = bottom || y == h - 1;
            left = left || run.X0 == 0;
            right = right || run.X1 == w - 1;
        }
    if (everyEdge || (top && bottom && left && right))
        return Refused(picture, "the object reaches all four edges of the picture");
    if (area < MinObjectPixels(picture.Pixels.size()))
        return Refused(picture, "what stands out from the background is too small to be the object");

    // flags now becomes the region, one byte per pixel.
    TBytes& inside = flags;
    TOutline outline;
    outline.Width = w;
    outline.Height = h;
    outline.Mask.resize(picture.Pixels.size());
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            std::uint8_t* row = inside.data() + std::size_t(y) * std::size_t(w);
            std::fill(row, row + w, std::uint8_t(0));
            for (const TRun& run : region[std::size_t(y)])
                std::fill(row + run.X0, row + run.X1 + 1, std::uint8_t(1));
            std::uint8_t* out = outline.Mask.data() + std::size_t(y) * std::size_t(w);
            const int width = w;
            for (int x = 0; x < width; ++x)
                out[x] = row[x] ? 255 : 0;
        }
    });
    SoftenEdges(picture, inside, backdrop, threshold, outline.Mask, parallel);
    outline.Found = true;
    return outline;
}
