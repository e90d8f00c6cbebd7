#include "bake/direction_bake.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bake/directions.h"
#include "bake/raster.h"
#include "base/uninit_vector.h"

namespace {

constexpr TPixel32 kNoColour = 0x00FFFFFF;

// A channel value already within 0..255 (or a hair outside from rounding error) as a byte: v
// rounded as std::nearbyint rounds it (halves to even), limited to 0..255, NaN as 0. Within 0..255
// adding 2^52 leaves no bits for a fraction, so the sum is v rounded in the current mode, as
// nearbyint does; inline, where nearbyint is a call per channel of every texel.
std::uint8_t RoundChannel(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    constexpr double kNoFraction = 4503599627370496.0; // 2^52
    return std::uint8_t((v + kNoFraction) - kNoFraction);
}

double Channel(TPixel32 pixel, int shift) { return double((pixel >> shift) & 0xFFu); }

// (v mod n) in 0..n - 1 for any v, also for n smaller than the reach of the neighbourhood.
int Wrap(int v, int n)
{
    const int m = v % n;
    return m < 0 ? m + n : m;
}

// DilateLayer's rows firstRow .. lastRow - 1 of layer from before, and of weights from
// weightsBefore when they are given.
void DilateRows(const TPicture32& before, const std::vector<std::uint8_t>& rowCounts, TPicture32& layer,
                const std::vector<std::uint8_t>* weightsBefore, std::vector<std::uint8_t>* weights, int firstRow,
                int lastRow);

// The point (h, v) of the plane in pixel coordinates of the placed picture; false outside it.
bool SourcePixelAt(const TPicture32& image, const TSourcePlacement& placement, double h, double v, double& x, double& y)
{
    const double lastColumn = double(image.Width) - 1;
    const double lastRow = double(image.Height) - 1;
    x = lastColumn * ((h - placement.XOffset) / placement.XSize);
    if (!(x >= 0.0 && x <= lastColumn))
        return false;
    y = lastRow * ((v - placement.YOffset) / placement.YSize);
    return y >= 0.0 && y <= lastRow;
}

} // namespace

TPixel32 SampleSource(const TPicture32& image, const TSourcePlacement& placement, double h, double v)
{
    double x, y;
    if (!SourcePixelAt(image, placement, h, v, x, y))
        return kNoColour;
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;

    TPixel32 result = 0xFF000000u;
    const TPixel32 c00 = image.At(ix, iy);
    for (int shift = 0; shift <= 16; shift += 8) {
        double value;
        if (fx == 0.0 && fy == 0.0) {
            value = Channel(c00, shift);
        } else if (fx == 0.0) {
            value = (1 - fy) * Channel(c00, shift) + fy * Channel(image.At(ix, iy + 1), shift);
        } else if (fy == 0.0) {
            value = (1 - fx) * Channel(c00, shift) + fx * Channel(image.At(ix + 1, iy), shift);
        } else {
            value = (1 - fx) * (1 - fy) * Channel(c00, shift) + fx * (1 - fy) * Channel(image.At(ix + 1, iy), shift) +
                    (1 - fx) * fy * Channel(image.At(ix, iy + 1), shift) +
                    fx * fy * Channel(image.At(ix + 1, iy + 1), shift);
        }
        result |= TPixel32(RoundChannel(value)) << shift;
    }
    return result;
}

void SetLayerAlpha(TPicture32& layer, std::uint8_t a, TParallel parallel)
{
    const TPixel32 alpha = TPixel32(a) << 24;
    constexpr std::size_t kChunk = 1 << 16;
    const std::size_t n = layer.Pixels.size();
    parallel.For(int((n + kChunk - 1) / kChunk), [&](int c) {
        const std::size_t end = std::min(n, std::size_t(c + 1) * kChunk);
        for (std::size_t i = std::size_t(c) * kChunk; i < end; ++i)
            layer.Pixels[i] = (layer.Pixels[i] & 0x00FFFFFFu) | alpha;
    });
}

namespace {

// One dilation step over parallel's rows; weights, when given, follow the colours.
void DilateStep(TPicture32& layer, std::vector<std::uint8_t>* weights, TParallel parallel, TDilateScratch* scratch)
{
    const int w = layer.Width, h = layer.Height;
    if (w <= 0 || h <= 0)
        return;
    TDilateScratch own;
    TDilateScratch& kept = scratch ? *scratch : own;
    TPicture32& before = kept.Before;
    before.Width = w;
    before.Height = h;
    std::vector<std::uint8_t>& weightsBefore = kept.WeightsBefore;
    // Emptied first when the copy must grow beyond its storage, so nothing old is moved over.
    if (layer.Pixels.size() > before.Pixels.capacity())
        before.Pixels.clear();
    before.Pixels.resize(layer.Pixels.size());
    const std::size_t weightCount = weights ? weights->size() : 0;
    if (weightCount > weightsBefore.capacity())
        weightsBefore.clear();
    weightsBefore.resize(weightCount);
    // For each texel, how many of the five texels around it in its row have colour: a texel whose
    // five rows count none takes no colour, without a look at its 25 neighbours.
    std::vector<std::uint8_t>& rowCounts = kept.RowCounts;
    rowCounts.resize(layer.Pixels.size());
    parallel.Rows(h, [&](int first, int last) {
        const std::size_t begin = std::size_t(first) * std::size_t(w), end = std::size_t(last) * std::size_t(w);
        std::copy(layer.Pixels.begin() + std::ptrdiff_t(begin), layer.Pixels.begin() + std::ptrdiff_t(end),
                  before.Pixels.begin() + std::ptrdiff_t(begin));
        if (weights)
            std::copy(weights->begin() + std::ptrdiff_t(begin), weights->begin() + std::ptrdiff_t(end),
                      weightsBefore.begin() + std::ptrdiff_t(begin));
        for (int y = first; y < last; ++y) {
            const TPixel32* row = before.Pixels.data() + std::size_t(y) * std::size_t(w);
            std::uint8_t* counts = rowCounts.data() + std::size_t(y) * std::size_t(w);
            auto coloured = [&](int x) { return std::uint8_t((row[Wrap(x, w)] >> 24) != 0); };
            // A sliding sum: add the texel entering the window, drop the one leaving it.
            int n = 0;
            for (int i = -2; i <= 2; ++i)
                n += coloured(i);
            for (int x = 0; x < w; ++x) {
                counts[x] = std::uint8_t(n);
                n += (x + 3 < w ? (row[x + 3] >> 24) != 0 : coloured(x + 3)) -
                     (x >= 2 ? (row[x - 2] >> 24) != 0 : coloured(x - 2));
            }
        }
    });
    parallel.Rows(h, [&](int firstRow, int lastRow) {
        DilateRows(before, rowCounts, layer, weights ? &weightsBefore : nullptr, weights, firstRow, lastRow);
    });
}

void DilateRows(const TPicture32& before, const std::vector<std::uint8_t>& rowCounts, TPicture32& layer,
                const std::vector<std::uint8_t>* weightsBefore, std::vector<std::uint8_t>* weights, int firstRow,
                int lastRow)
{
    const int w = layer.Width, h = layer.Height;
    for (int y = firstRow; y < lastRow; ++y) {
        int rows[5];
        const std::uint8_t* counts[5];
        for (int j = 0; j < 5; ++j) {
            rows[j] = Wrap(y + j - 2, h);
            counts[j] = rowCounts.data() + std::size_t(rows[j]) * std::size_t(w);
        }
        for (int x = 0; x < w; ++x) {
            if ((before.At(x, y) >> 24) > 0)
                continue;
            if ((counts[0][x] | counts[1][x] | counts[2][x] | counts[3][x] | counts[4][x]) == 0) {
                const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                layer.Pixels[at] = 0x00000000;
                if (weights)
                    (*weights)[at] = 0;
                continue;
            }
            int columns[5];
            for (int i = 0; i < 5; ++i)
                columns[i] = Wrap(x + i - 2, w);
            // Summed rows outer, columns inner, the order of every texel walk.
            double red = 0, green = 0, blue = 0, alpha = 0;
            unsigned weight = 0;
            int count = 0;
            for (int row : rows)
                for (int column : columns) {
                    const TPixel32 q = before.At(column, row);
                    const double a = double(q >> 24);
                    if (a > 0) {
                        red += Channel(q, 16) / a * 255;
                        green += Channel(q, 8) / a * 255;
                        blue += Channel(q, 0) / a * 255;
                        alpha += a;
                        if (weightsBefore)
                            weight += (*weightsBefore)[std::size_t(row) * std::size_t(w) + std::size_t(column)];
                        ++count;
                    }
                }
            const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (count == 0) {
                layer.Pixels[at] = 0x00000000;
                if (weights)
                    (*weights)[at] = 0;
                continue;
            }
            auto mean = [count](double sum) { return RoundChannel(std::clamp(sum / count, 0.0, 255.0)); };
            layer.Pixels[at] = JoinPixel(mean(alpha), mean(red), mean(green), mean(blue));
            if (weights)
                (*weights)[at] = RoundChannel(double(weight) / count);
        }
    }
}

} // namespace

void DilateLayer(TPicture32& layer, TParallel parallel, TDilateScratch* scratch)
{
    DilateStep(layer, nullptr, parallel, scratch);
}

void DilateLayer(TPicture32& layer, std::vector<std::uint8_t>& weights, TParallel parallel, TDilateScratch* scratch)
{
    if (weights.size() != layer.Pixels.size())
        throw std::invalid_argument("one weight per texel is needed");
    DilateStep(layer, &weights, parallel, scratch);
}

std::uint8_t AngleWeight(double c, double limitDegrees, double sharpness)
{
    const double cosLimit = std::cos(limitDegrees * (3.14159265358979323846 / 180.0));
    const double x = (c - cosLimit) / (1.0 - cosLimit);
    if (!(x > 0.0))
        return 0;
    return RoundChannel(255.0 * std::pow(std::min(x, 1.0), sharpness));
}

float EdgeDistance(const TPicture32& image, int x, int y)
{
    // The chamfer sums of the offsets (|dx|, |dy|) within two pixels, in the order the passes
    // add them; every other offset is kEdgeReach or farther.
    constexpr float kDiagonal = 1.41421356f;
    constexpr float kSteps[3][3] = {
        {0.0f, 1.0f, 2.0f}, {1.0f, kDiagonal, 1.0f + kDiagonal}, {2.0f, 1.0f + kDiagonal, kDiagonal + kDiagonal}};
    if ((image.At(x, y) >> 24) == 0)
        return 0.0f;
    float best = float(kEdgeReach);
    const int top = std::max(y - 2, 0), bottom = std::min(y + 2, image.Height - 1);
    const int left = std::max(x - 2, 0), right = std::min(x + 2, image.Width - 1);
    for (int row = top; row <= bottom; ++row) {
        const TPixel32* pixels = &image.Pixels[std::size_t(row) * std::size_t(image.Width)];
        for (int column = left; column <= right; ++column)
            if ((pixels[column] >> 24) == 0)
                best = std::min(best, kSteps[std::abs(row - y)][std::abs(column - x)]);
    }
    return best;
}

bool AnyTransparentPixel(const TPicture32& image, TParallel parallel)
{
    std::vector<std::uint8_t> found(std::size_t(std::max(image.Height, 0)), 0);
    parallel.Rows(image.Height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const TPixel32* row = &image.Pixels[std::size_t(y) * std::size_t(image.Width)];
            found[std::size_t(y)] = std::any_of(row, row + image.Width, [](TPixel32 p) { return (p >> 24) == 0; });
        }
    });
    return std::find(found.begin(), found.end(), 1) != found.end();
}

TPixel32 SampleCutOut(const TPicture32& image, const TSourcePlacement& placement, double h, double v, double& edge,
                      bool anyTransparent)
{
    edge = 0;
    double x, y;
    if (!SourcePixelAt(image, placement, h, v, x, y))
        return kNoColour;
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;
    const int jx = std::min(ix + 1, image.Width - 1), jy = std::min(iy + 1, image.Height - 1);
    const int xs[4] = {ix, jx, ix, jx}, ys[4] = {iy, iy, jy, jy};
    const double bilinear[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sum[3] = {0, 0, 0}, alpha = 0, distance = 0;
    for (int k = 0; k < 4; ++k) {
        const TPixel32 q = image.At(xs[k], ys[k]);
        const double b = bilinear[k] * double(q >> 24) / 255.0;
        alpha += b;
        for (int c = 0; c < 3; ++c)
            sum[c] += b * Channel(q, 16 - 8 * c);
        const float reach = anyTransparent ? EdgeDistance(image, xs[k], ys[k]) : float(kEdgeReach);
        distance += bilinear[k] * double(reach);
    }
    if (!(alpha >= 0.5))
        return kNoColour;
    edge = alpha * std::min(distance / kEdgeReach, 1.0);
    return JoinPixel(255, RoundChannel(sum[0] / alpha), RoundChannel(sum[1] / alpha), RoundChannel(sum[2] / alpha));
}

TDirectionPainter::TDirectionPainter(const TPicture32& source, const TSourcePlacement& placement, int soDir,
                                     int bakeType, const TDirectionBakeOptions& options)
    : source_(source), placement_(placement), soDir_(soDir), xray_(bakeType == kBakeXRay), cutOut_(options.SourceAlpha)
{
    if (soDir < 0 || soDir >= int(DirectionTable.size()))
        throw std::invalid_argument("direction out of range 0..5");
    // AngleWeight looked up by the cosine taken to 1 / kCosineSteps: a power per texel would cost
    // more than the rest of the weight.
    weightOf_.resize(kCosineSteps + 1);
    for (int i = 0; i <= kCosineSteps; ++i)
        weightOf_[std::size_t(i)] = AngleWeight(double(i) / kCosineSteps, options.BlendLimit, options.BlendSharpness);
    if (cutOut_)
        anyTransparent_ = AnyTransparentPixel(source);
}

void TDirectionPainter::PaintPart(const TOBJState& part, const TSelfShadow& mask, TTxClass& texture,
                                  ProgressReporter* progress, TParallel parallel, TDilateScratch* scratch) const
{
    const TDirection& direction = DirectionTable[std::size_t(soDir_)];
    const std::size_t axis = std::size_t(direction.DepthAxis);
    const std::size_t hAxis = std::size_t(direction.HAxis), vAxis = std::size_t(direction.VAxis);
    const double distance = placement_.Distance;
    const bool perspective = distance > 0;
    // A layer never written is all clear texels, whose alpha is 0 already.
    const bool fresh = !texture.LayerAllocated(soDir_);
    TTextureLayer& layer = texture.Layer(soDir_);
    TPicture32& image = layer.Image;
    if (!fresh)
        SetLayerAlpha(image, 0, parallel);
    layer.Visible = true;
    const int w = image.Width;
    const std::size_t texels = std::size_t(w) * std::size_t(w);
    layer.Weight.assign(texels, 0);
    std::vector<std::uint8_t>& covered = texture.Covered();
    covered.assign(texels, 0);

    // The faces go last to first and a texel is sampled only until a face paints it: the later
    // face wins as in face order, and stacked faces cost a coverage test each, not a sample. A
    // texel is closed once covered and painted or masked, so that faces over tiles of closed
    // texels pass them over without a test per texel.
    const std::size_t faceCount = part.Faces.size();
    std::vector<TStripWalk> walks = StripWalks(parallel);
    TOpenCells open(w);
    ForFacesInStrips(parallel, progress, faceCount, [&](const TRowStrips& strips, std::size_t j) {
        const TObjFace& face = part.Faces[faceCount - 1 - j];
        TStripWalk& walk = walks[std::size_t(strips.Index)];
        if (!walk.Visits(face))
            return;
        const TDbl2D p0 = PlanePoint(direction, face.Pos[0]);
        const TDbl2D p1 = PlanePoint(direction, face.Pos[1]);
        const TDbl2D p2 = PlanePoint(direction, face.Pos[2]);
        // Depths towards the camera, for the perspective's scale.
        const double z0 = direction.DepthSign * face.Pos[0][axis];
        const double z1 = direction.DepthSign * face.Pos[1][axis];
        const double z2 = direction.DepthSign * face.Pos[2][axis];
        CoverOpenTexels(
            open, face,
            [&](int x, int y, double s, double t) {
                const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                const bool first = covered[at] == 0;
                covered[at] = 1;
                if (!xray_ && mask.At(x, y) != 255) {
                    if (first)
                        open.Close(x, y);
                    return;
                }
                if ((image.Pixels[at] >> 24) != 0)
                    return;
                if (sampleCount_)
                    sampleCount_->fetch_add(1, std::memory_order_relaxed);
                const double w0 = 1 - s - t;
                double h = w0 * p0[0] + s * p1[0] + t * p2[0];
                double v = w0 * p0[1] + s * p1[1] + t * p2[1];
                double z = 0;
                if (perspective) {
                    z = w0 * z0 + s * z1 + t * z2;
                    const double f = distance / (distance - z);
                    h *= f;
                    v *= f;
                }
                double edge = 1;
                const TPixel32 c = cutOut_ ? SampleCutOut(source_, placement_, h, v, edge, anyTransparent_)
                                           : SampleSource(source_, placement_, h, v);
                if ((c >> 24) == 0) {
                    walk.Open = true;
                    return;
                }
                image.Pixels[at] = c;
                open.Close(x, y);
                TDbl3D n;
                for (std::size_t k = 0; k < 3; ++k)
                    n[k] = w0 * face.Normal[0][k] + s * face.Normal[1][k] + t * face.Normal[2][k];
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                double cosine;
                if (perspective) {
                    // The ray to the camera, C - p with C at DepthSign D on the axis; the
                    // absolute value drops the sign of n . (C - p).
                    const double ph = w0 * face.Pos[0][hAxis] + s * face.Pos[1][hAxis] + t * face.Pos[2][hAxis];
                    const double pv = w0 * face.Pos[0][vAxis] + s * face.Pos[1][vAxis] + t * face.Pos[2][vAxis];
                    const double rz = distance - z;
                    const double along = n[hAxis] * ph + n[vAxis] * pv - n[axis] * direction.DepthSign * rz;
                    cosine = std::abs(along) / (length * std::sqrt(ph * ph + pv * pv + rz * rz));
                } else {
                    cosine = std::abs(n[axis]) / length;
                }
                // A zero normal (NaN here) counts as seen edge-on.
                const std::uint8_t weight =
                    cosine >= 0 ? weightOf_[std::size_t(std::lround(std::min(cosine, 1.0) * kCosineSteps))] : 0;
                // Weight 0 keeps meaning "not painted"; kEdgeOnWeight marks a texel seen only beyond
                // the limit, so a blend by angle can tell it from one seen within it.
                layer.Weight[at] = weight == 0
                                       ? kEdgeOnWeight
                                       : std::max<std::uint8_t>(kEdgeOnWeight + 1,
                                                                cutOut_ ? RoundChannel(double(weight) * edge) : weight);
            },
            strips);
    });
    // The texels the bake painted, before the dilation adds to them.
    std::vector<std::uint8_t> painted(texels);
    parallel.Rows(w, [&](int first, int last) {
        for (std::size_t t = std::size_t(first) * std::size_t(w); t < std::size_t(last) * std::size_t(w); ++t)
            painted[t] = (image.Pixels[t] >> 24) != 0;
    });
    DilateLayer(image, layer.Weight, parallel, scratch);
    DilateLayer(image, layer.Weight, parallel, scratch);
    // The dilation reaches across the texture's edges and into texels that faces cover but
    // this direction does not see; only the margin may take weight from it.
    parallel.Rows(w, [&](int first, int last) {
        for (std::size_t t = std::size_t(first) * std::size_t(w); t < std::size_t(last) * std::size_t(w); ++t)
            if (covered[t] && !painted[t])
                layer.Weight[t] = 0;
    });
}

void BakeDirectionLayer(const TOBJStates& object, const TSelfShadows& masks, ProgressReporter& progress,
                        TTextures& textures, const TPicture32& source, const TSourcePlacement& placement, int soDir,
                        int bakeType, TParallel parallel, const TDirectionBakeOptions& options, TDilateScratch* scratch)
{
    const TDirectionPainter painter(source, placement, soDir, bakeType, options);
    PaintParts(painter, object, masks, progress, textures, parallel, scratch);
}
