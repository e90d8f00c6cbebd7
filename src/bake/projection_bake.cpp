/*
 * Projects a picture onto an object's textures: each texel a face covers becomes a point on the
 * direction's plane, and the picture is sampled there. The alpha byte carries the state between
 * the steps. It is cleared first, becomes 255 where a sample hits the picture, and tells the
 * dilation which texels are still to be filled from their neighbours. Clearing, painting and
 * dilating therefore have to run in this order.
 */
#include "bake/projection_bake.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bake/directions.h"

namespace {

// Alpha 0 marks a miss. A hit has alpha 255, so a white pixel of the picture is still told apart
// from it.
constexpr TPixel32 kNoColour = 0x00FFFFFF;

// A channel value already within 0..255 (or a hair outside from rounding error) as a byte.
std::uint8_t RoundChannel(double v)
{
    const double r = std::nearbyint(v);
    // Negated so that a NaN also becomes 0 instead of reaching the cast to a byte.
    if (!(r > 0.0))
        return 0;
    return r >= 255.0 ? std::uint8_t(255) : std::uint8_t(r);
}

double Channel(TPixel32 pixel, int shift) { return double((pixel >> shift) & 0xFFu); }

// (v mod n) in 0..n - 1 for any v, also for n smaller than the reach of the neighbourhood.
int Wrap(int v, int n)
{
    // The remainder takes the sign of v: for v = -2 and n = 5 it is -2, which becomes 3.
    const int m = v % n;
    return m < 0 ? m + n : m;
}

// DilateLayer's rows firstRow .. lastRow - 1 of layer from before.
void DilateRows(const TPicture32& before, TPicture32& layer, int firstRow, int lastRow);

} // namespace

void CheckBakeTargets(const TOBJStates& object, const TSelfShadows& masks, const TTextures& textures)
{
    if (textures.size() != object.Parts.size() || masks.size() != object.Parts.size())
        throw std::invalid_argument("one texture and one shadow mask per part are needed");
    for (std::size_t p = 0; p < textures.size(); ++p)
        if (masks[p].Width != textures[p]->Width())
            throw std::invalid_argument("shadow mask and texture differ in width");
}

TPixel32 SampleSource(const TPicture32& image, const TSourcePlacement& placement, double h, double v)
{
    // The placement's far edge maps to the last column, not one past it. An empty picture gives -1
    // here, so the range test below fails for every x and no pixel is read.
    const double lastColumn = double(image.Width) - 1;
    const double lastRow = double(image.Height) - 1;
    const double x = lastColumn * ((h - placement.XOffset) / placement.XSize);
    // Negated so that a NaN, such as 0 / 0 from an XSize of 0, counts as a miss.
    if (!(x >= 0.0 && x <= lastColumn))
        return kNoColour;
    const double y = lastRow * ((v - placement.YOffset) / placement.YSize);
    if (!(y >= 0.0 && y <= lastRow))
        return kNoColour;
    // Neither x nor y is negative here, so the cast rounds down.
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;

    TPixel32 result = 0xFF000000u;
    const TPixel32 c00 = image.At(ix, iy);
    for (int shift = 0; shift <= 16; shift += 8) {
        double value;
        // A neighbour is read only when its weight is above 0. In a picture 4 wide, x = 3 gives ix
        // = 3 and fx = 0, and column 4, which does not exist, is left alone.
        if (fx == 0.0 && fy == 0.0) {
            value = Channel(c00, shift);
        } else if (fx == 0.0) {
            value = (1 - fy) * Channel(c00, shift) + fy * Channel(image.At(ix, iy + 1), shift);
        } else if (fy == 0.0) {
            value = (1 - fx) * Channel(c00, shift) + fx * Channel(image.At(ix + 1, iy), shift);
        } else {
            // The four weights sum to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and
            // 0.125.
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
    // The chunk count is rounded up and the last chunk ends at n: 100000 texels make two chunks,
    // the second of 34464.
    parallel.For(int((n + kChunk - 1) / kChunk), [&](int c) {
        const std::size_t end = std::min(n, std::size_t(c + 1) * kChunk);
        for (std::size_t i = std::size_t(c) * kChunk; i < end; ++i)
            layer.Pixels[i] = (layer.Pixels[i] & 0x00FFFFFFu) | alpha;
    });
}

void DilateLayer(TPicture32& layer, TParallel parallel)
{
    const int w = layer.Width, h = layer.Height;
    if (w <= 0 || h <= 0)
        return;
    // Without this copy a texel filled in this step would feed its neighbours, and the result
    // would depend on how the rows are split among threads.
    TPicture32 before;
    before.Width = w;
    before.Height = h;
    before.Pixels.resize(layer.Pixels.size());
    parallel.Rows(h, [&](int first, int last) {
        const std::size_t begin = std::size_t(first) * std::size_t(w), end = std::size_t(last) * std::size_t(w);
        std::copy(layer.Pixels.begin() + std::ptrdiff_t(begin), layer.Pixels.begin() + std::ptrdiff_t(end),
                  before.Pixels.begin() + std::ptrdiff_t(begin));
    });
    // A separate pass, because a band of rows also reads the two rows beyond each of its ends,
    // which another band copies.
    parallel.Rows(h, [&](int firstRow, int lastRow) { DilateRows(before, layer, firstRow, lastRow); });
}

namespace {

void DilateRows(const TPicture32& before, TPicture32& layer, int firstRow, int lastRow)
{
    const int w = layer.Width, h = layer.Height;
    for (int y = firstRow; y < lastRow; ++y) {
        int rows[5];
        // With h = 100, row 0 reads rows 98, 99, 0, 1 and 2. With h below 5 some rows repeat and
        // their texels count more than once: h = 3 gives 1, 2, 0, 1, 2.
        for (int j = 0; j < 5; ++j)
            rows[j] = Wrap(y + j - 2, h);
        for (int x = 0; x < w; ++x) {
            if ((before.At(x, y) >> 24) > 0)
                continue;
            int columns[5];
            for (int i = 0; i < 5; ++i)
                columns[i] = Wrap(x + i - 2, w);
            // Summed rows outer, columns inner, the order of every texel walk.
            double red = 0, green = 0, blue = 0, alpha = 0;
            int count = 0;
            for (int row : rows)
                for (int column : columns) {
                    const TPixel32 q = before.At(column, row);
                    const double a = double(q >> 24);
                    if (a > 0) {
                        // Dividing by alpha undoes a premultiplied colour: 64 at alpha 128 counts
                        // as 127.5. A channel larger than its alpha goes above 255, hence the
                        // clamp on the mean. At alpha 255 the colour is unchanged.
                        red += Channel(q, 16) / a * 255;
                        green += Channel(q, 8) / a * 255;
                        blue += Channel(q, 0) / a * 255;
                        alpha += a;
                        ++count;
                    }
                }
            // Besides avoiding a division by 0, this wipes the colour that SetLayerAlpha leaves
            // behind under alpha 0.
            if (count == 0) {
                layer.At(x, y) = 0x00000000;
                continue;
            }
            auto mean = [count](double sum) { return RoundChannel(std::clamp(sum / count, 0.0, 255.0)); };
            layer.At(x, y) = JoinPixel(mean(alpha), mean(red), mean(green), mean(blue));
        }
    }
}

} // namespace

void BakeDirectionLayer(const TOBJStates& object, const TSelfShadows& masks, ProgressReporter& progress,
                        TTextures& textures, const TPicture32& source, const TSourcePlacement& placement, int soDir,
                        int bakeType, TParallel parallel)
{
    if (soDir < 0 || soDir >= int(DirectionTable.size()))
        throw std::invalid_argument("direction out of range 0..5");
    CheckBakeTargets(object, masks, textures);
    const TDirection& direction = DirectionTable[std::size_t(soDir)];
    const bool xray = bakeType == kBakeXRay;
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const TOBJState& part = object.Parts[p];
        const TSelfShadow& mask = masks[p];
        TTxClass& texture = *textures[p];
        // A layer never written is all clear texels, whose alpha is 0 already.
        const bool fresh = !texture.LayerAllocated(soDir);
        TTextureLayer& layer = texture.Layer(soDir);
        TPicture32& image = layer.Image;
        if (!fresh)
            SetLayerAlpha(image, 0, parallel);
        layer.Visible = true;
        const int w = image.Width;

        // Each worker writes only the rows its strips own, so the texels need no lock, and where
        // faces overlap the last one with a colour wins.
        ForFacesInStrips(parallel, &progress, part.Faces.size(), [&](const TRowStrips& strips, std::size_t j) {
            const TObjFace& face = part.Faces[j];
            const TDbl2D p0 = PlanePoint(direction, face.Pos[0]);
            const TDbl2D p1 = PlanePoint(direction, face.Pos[1]);
            const TDbl2D p2 = PlanePoint(direction, face.Pos[2]);
            CoverFaceTexels(
                w, face,
                [&](int x, int y, double s, double t) {
                    // Sunrays takes fully lit texels only: a mask byte of 254 is skipped.
                    if (!xray && mask.At(x, y) != 255)
                        return;
                    // Corner 0 gets what s and t leave over: s = 0.25 and t = 0.5 give it 0.25.
                    // The plane positions of the corners are then blended with these weights.
                    const double w0 = 1 - s - t;
                    const double h = w0 * p0[0] + s * p1[0] + t * p2[0];
                    const double v = w0 * p0[1] + s * p1[1] + t * p2[1];
                    const TPixel32 c = SampleSource(source, placement, h, v);
                    // A miss writes nothing, so the colour of an earlier face survives a later
                    // face that falls outside the picture.
                    if ((c >> 24) != 0)
                        image.At(x, y) = c;
                },
                strips);
        });
        // Each step reaches two texels, so the two carry colour up to four texels past the painted
        // area.
        DilateLayer(image, parallel);
        DilateLayer(image, parallel);
    }
}
