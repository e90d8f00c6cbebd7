#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bake/alignment.h"
#include "bake/blending.h"
#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "bake/texture.h"

namespace {

constexpr int kDirections = kSourceCount;

// The resolutions the placements are refined at: a small texture and depth map first, then a
// larger pair, the sources box-filtered at each to no less than twice the texture's width (a
// 2000-pixel source is read as it is at the second). Steps are in pixels of the level's pictures
// and halve every round.
struct TLevel {
    int TextureWidth;
    int DepthHalfSize;
    int Rounds;
    double FirstStep;
};
constexpr TLevel kLevels[] = {{256, 256, 4, 1.0}, {512, 512, 2, 0.5}};
// The texels that decide whether a refined direction is kept: a texture of another width, whose
// texels fall between those the search compared, the edges included as the bake paints them.
constexpr TLevel kHeldOut = {384, 512, 0, 0};

// The texels of all parts together that a level samples at most: an object of many parts gets
// smaller textures per part, so that neither the time nor the depth maps' masks (a byte per texel
// per direction) grow with the parts.
constexpr double kTexelBudget = 1 << 20;

// The texture width of each part at a level: the level's, or less for an object of many parts,
// at least 16.
int PartTextureWidth(const TLevel& level, std::size_t parts)
{
    const double budget = kTexelBudget * double(level.TextureWidth) * level.TextureWidth / (512.0 * 512.0);
    const int fits = int(std::sqrt(budget / double(std::max<std::size_t>(parts, 1))));
    return std::clamp(fits, 16, level.TextureWidth);
}

// The silhouette term's weight against the colour term, whose unit is a squared 8-bit level: the
// silhouette's misfit, the area where silhouette and outline differ over the length of the edge
// (about the mean distance between their edges), costs this many squared levels per squared
// source pixel. Both terms grow with the square of a small move, so where the pictures have
// detail the colours decide and where they are plain the outline does; either way the
// silhouette holds the placement on the object.
constexpr double kSilhouetteWeight = 4.0;
// Colour differences beyond this many levels count linearly (Huber): a texel that one picture
// shows as background must not outweigh the many that agree.
constexpr double kHuberLevels = 20.0;
// Two directions agree when, after the best gain per channel between them, their colours differ
// by at most this many levels (RMS) where they overlap, or by at most kAgreeFactor times the
// median pair; a direction that agrees with none it overlaps keeps its start.
constexpr double kAgreeLevels = 20.0;
constexpr double kAgreeFactor = 2.5;
// Overlaps with fewer samples than this tell nothing about agreement.
constexpr std::size_t kMinOverlap = 64;
// The band of outline pixels whose silhouette coverage may change lies within this many pixels
// of the silhouette's edge at the level's start; no placement moves further from it.
constexpr int kBandReach = 8;
constexpr double kMaxMove = kBandReach - 2;
// The sums run over chunks of this many entries, added in chunk order whatever the threads.
constexpr std::size_t kChunk = 4096;
// Moves along one coordinate before the search goes on to the next.
constexpr int kRepeats = 4;

// A source picture and its outline box-filtered by Factor: pixel x' averages pixels Factor x' ..
// Factor x' + Factor - 1, so that original column X lies at x' = (X - (Factor - 1) / 2) / Factor.
// At Factor 1 the source's own pixels and outline are read, not copied. Moves, never copies, so
// the pointers stay on the buffers.
struct TReduced {
    int Width = 0, Height = 0, Factor = 1;
    const TPixel32* Pixels = nullptr;
    const std::uint8_t* Mask = nullptr; // the outline, 0 to 255
    std::vector<TPixel32> OwnPixels;
    std::vector<std::uint8_t> OwnMask;

    TReduced() = default;
    TReduced(TReduced&&) = default;
    TReduced& operator=(TReduced&&) = default;
    float MaskAt(int x, int y) const
    {
        return float(Mask[std::size_t(y) * std::size_t(Width) + std::size_t(x)]) * (1.0f / 255.0f);
    }
};

TReduced Reduce(const TPicture32& picture, const TOutline& outline, int factor)
{
    TReduced r;
    r.Factor = factor;
    if (factor == 1) {
        r.Width = picture.Width;
        r.Height = picture.Height;
        r.Pixels = picture.Pixels.data();
        r.Mask = outline.Mask.data();
        return r;
    }
    r.Width = std::max(1, picture.Width / factor);
    r.Height = std::max(1, picture.Height / factor);
    const std::size_t n = std::size_t(r.Width) * std::size_t(r.Height);
    r.OwnPixels.assign(n, 0);
    r.OwnMask.assign(n, 0);
    const unsigned count = unsigned(factor * factor);
    std::vector<unsigned> sums(4 * std::size_t(r.Width));
    for (int y = 0; y < r.Height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        // The pixels beyond the last whole block (picture sides not a multiple of factor) are
        // left out, as the block grid's coordinates say.
        for (int j = 0; j < factor; ++j) {
            const std::size_t sy = std::size_t(y) * std::size_t(factor) + std::size_t(j);
            const TPixel32* row = &picture.Pixels[sy * std::size_t(picture.Width)];
            const std::uint8_t* mask = &outline.Mask[sy * std::size_t(outline.Width)];
            for (int x = 0; x < r.Width; ++x) {
                unsigned* sum = &sums[4 * std::size_t(x)];
                for (int i = 0; i < factor; ++i) {
                    const std::size_t sx = std::size_t(x) * std::size_t(factor) + std::size_t(i);
                    const TPixel32 p = row[sx];
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                    sum[3] += mask[sx];
                }
            }
        }
        const std::size_t at = std::size_t(y) * std::size_t(r.Width);
        for (int x = 0; x < r.Width; ++x) {
            const unsigned* sum = &sums[4 * std::size_t(x)];
            auto mean = [count](unsigned v) { return std::uint8_t((v + count / 2) / count); };
            r.OwnPixels[at + std::size_t(x)] = JoinPixel(255, mean(sum[0]), mean(sum[1]), mean(sum[2]));
            r.OwnMask[at + std::size_t(x)] = mean(sum[3]);
        }
    }
    r.Pixels = r.OwnPixels.data();
    r.Mask = r.OwnMask.data();
    return r;
}

// The affine map from a plane point to the reduced picture's pixel coordinates under a placement.
struct TPixelMap {
    double Ax, Bx, Ay, By;
};

TPixelMap MakePixelMap(const TSourcePlacement& p, int width, int height, int factor)
{
    const double f = factor;
    TPixelMap m;
    m.Ax = (width - 1) / (p.XSize * f);
    m.Bx = -m.Ax * p.XOffset - (f - 1) / (2 * f);
    m.Ay = (height - 1) / (p.YSize * f);
    m.By = -m.Ay * p.YOffset - (f - 1) / (2 * f);
    return m;
}

// The colour of the reduced picture at pixel position (x, y), bilinearly, the position clamped to
// the picture so the cost stays continuous at its border.
void SampleBilinear(const TReduced& r, double x, double y, float (&out)[3])
{
    x = std::clamp(x, 0.0, double(r.Width - 1));
    y = std::clamp(y, 0.0, double(r.Height - 1));
    const int ix = std::min(int(x), std::max(r.Width - 2, 0));
    const int iy = std::min(int(y), std::max(r.Height - 2, 0));
    const int jx = std::min(ix + 1, r.Width - 1), jy = std::min(iy + 1, r.Height - 1);
    const float fx = float(x - ix), fy = float(y - iy);
    const TPixel32* row0 = r.Pixels + std::size_t(iy) * std::size_t(r.Width);
    const TPixel32* row1 = r.Pixels + std::size_t(jy) * std::size_t(r.Width);
    const TPixel32 p00 = row0[ix], p10 = row0[jx], p01 = row1[ix], p11 = row1[jx];
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        auto v = [shift](TPixel32 p) { return float((p >> shift) & 0xFFu); };
        out[c] = (1 - fy) * ((1 - fx) * v(p00) + fx * v(p10)) + fy * ((1 - fx) * v(p01) + fx * v(p11));
    }
}

// Where object point p lands on the direction's plane: straight along the axis, or with a camera
// distance D above 0 through a camera at D on the axis, (h, v) D / (D - z), as the bake takes it.
TDbl2D ViewPoint(const TDirection& row, double distance, const TDbl3D& p)
{
    const TDbl2D hv = PlanePoint(row, p);
    if (!(distance > 0))
        return hv;
    const double f = distance / (distance - row.DepthSign * p[std::size_t(row.DepthAxis)]);
    return {hv[0] * f, hv[1] * f};
}

// Where the camera at distance of direction row stands.
TDbl3D CameraAt(const TDirection& row, double distance)
{
    const TDbl3D toward = BakeVector(row);
    return {-toward[0] * distance, -toward[1] * distance, -toward[2] * distance};
}

// The object's silhouette on a direction's plane, a grid of cells at CellSize spacing whose cell
// (i, j) is the point (H0 + i CellSize, V0 + j CellSize), 1 where a face covers it; and the outline
// pixels near its edge, whose coverage a small move changes.
struct TSilhouette {
    double H0 = 0, V0 = 0, CellSize = 1;
    int Nx = 0, Ny = 0;
    std::vector<std::uint8_t> Inside;
    double Area = 0;       // in plane units squared
    double EdgeLength = 0; // of the silhouette, in cells
    // The plane's box of the object, for how far a move takes it.
    double HMin = 0, HMax = 0, VMin = 0, VMax = 0;

    // Filled by Anchor: the band, the outline inside the silhouette beyond it, and the outline.
    TSourcePlacement At;
    std::vector<float> BandX, BandY, BandMask;
    double InsideSum = 0, OutlineSum = 0;

    // The coverage at plane point (h, v), bilinearly between cells, 0 beyond the grid.
    double Coverage(double h, double v) const
    {
        const double gx = (h - H0) / CellSize, gy = (v - V0) / CellSize;
        if (!(gx >= 0 && gy >= 0 && gx <= Nx - 1 && gy <= Ny - 1))
            return 0;
        const int ix = std::min(int(gx), Nx - 2), iy = std::min(int(gy), Ny - 2);
        const double fx = gx - ix, fy = gy - iy;
        const std::uint8_t* row0 = &Inside[std::size_t(iy) * std::size_t(Nx) + std::size_t(ix)];
        const std::uint8_t* row1 = row0 + Nx;
        return (1 - fy) * ((1 - fx) * row0[0] + fx * row0[1]) + fy * ((1 - fx) * row1[0] + fx * row1[1]);
    }
};

TSilhouette BuildSilhouette(const TOBJStates& object, int direction, double distance, double cellSize)
{
    const TDirection& row = DirectionTable[std::size_t(direction)];
    TSilhouette s;
    s.HMin = s.VMin = 1e300;
    s.HMax = s.VMax = -1e300;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& p : face.Pos) {
                const TDbl2D hv = ViewPoint(row, distance, p);
                s.HMin = std::min(s.HMin, hv[0]);
                s.HMax = std::max(s.HMax, hv[0]);
                s.VMin = std::min(s.VMin, hv[1]);
                s.VMax = std::max(s.VMax, hv[1]);
            }
    if (!(s.HMax >= s.HMin && s.VMax >= s.VMin))
        return s;
    // Room for the band's reach beyond the object, and a few cells more for the bilinear taps.
    const int margin = kBandReach + 3;
    s.CellSize = cellSize;
    s.H0 = s.HMin - margin * cellSize;
    s.V0 = s.VMin - margin * cellSize;
    s.Nx = int(std::ceil((s.HMax - s.HMin) / cellSize)) + 2 * margin + 1;
    s.Ny = int(std::ceil((s.VMax - s.VMin) / cellSize)) + 2 * margin + 1;
    s.Inside.assign(std::size_t(s.Nx) * std::size_t(s.Ny), 0);
    const int side = std::max(s.Nx, s.Ny);
    // The faces that face the direction, as the depth map that the template shows takes them.
    const TDepthNormals normals = distance > 0 ? BuildCameraDepthNormals(object, CameraAt(row, distance))
                                               : BuildDepthNormals(object, BakeVector(row));
    std::size_t g = 0;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            if (!(normals[g++] >= 0))
                continue;
            double xs[3], ys[3];
            for (int k = 0; k < 3; ++k) {
                const TDbl2D hv = ViewPoint(row, distance, face.Pos[k]);
                xs[k] = (hv[0] - s.H0) / cellSize;
                ys[k] = (hv[1] - s.V0) / cellSize;
            }
            CoverTriangle(side, xs, ys, [&](int x, int y, double, double) {
                if (x < s.Nx && y < s.Ny)
                    s.Inside[std::size_t(y) * std::size_t(s.Nx) + std::size_t(x)] = 1;
            });
        }
    std::size_t covered = 0;
    for (const std::uint8_t b : s.Inside)
        covered += b;
    s.Area = double(covered) * cellSize * cellSize;
    // Steps between cells in and out along rows and columns, times pi / 4: a straight edge at a
    // random angle crosses 4 / pi times its length in such steps.
    std::size_t steps = 0;
    for (int y = 0; y + 1 < s.Ny; ++y)
        for (int x = 0; x + 1 < s.Nx; ++x) {
            const std::uint8_t* at = &s.Inside[std::size_t(y) * std::size_t(s.Nx) + std::size_t(x)];
            steps += std::size_t(at[0] != at[1]) + std::size_t(at[0] != at[s.Nx]);
        }
    s.EdgeLength = double(steps) * 0.78539816339744831;
    return s;
}

// The plane point of reduced pixel (x, y) under a placement.
struct TPlaneMap {
    double Ah, Bh, Av, Bv;
};

TPlaneMap MakePlaneMap(const TSourcePlacement& p, int width, int height, int factor)
{
    const double f = factor;
    TPlaneMap m;
    m.Ah = f * p.XSize / (width - 1);
    m.Bh = p.XOffset + (f - 1) / 2 * p.XSize / (width - 1);
    m.Av = f * p.YSize / (height - 1);
    m.Bv = p.YOffset + (f - 1) / 2 * p.YSize / (height - 1);
    return m;
}

// Splits the outline pixels at placement into those whose coverage stays as it is while the
// placement moves less than kMaxMove pixels (their sum kept) and the band near the edge.
void Anchor(TSilhouette& s, const TReduced& r, int width, int height, const TSourcePlacement& placement)
{
    s.At = placement;
    s.BandX.clear();
    s.BandY.clear();
    s.BandMask.clear();
    s.InsideSum = s.OutlineSum = 0;
    if (s.Nx < 2 || s.Ny < 2)
        return;
    // Inside cells counted over every window of (2 kBandReach + 1) cells a side: a window wholly
    // inside or wholly outside leaves its centre's coverage unchanged by a short move.
    const int nx = s.Nx, ny = s.Ny;
    std::vector<std::uint32_t> table(std::size_t(nx + 1) * std::size_t(ny + 1), 0);
    for (int y = 0; y < ny; ++y) {
        std::uint32_t rowSum = 0;
        for (int x = 0; x < nx; ++x) {
            rowSum += s.Inside[std::size_t(y) * std::size_t(nx) + std::size_t(x)];
            table[std::size_t(y + 1) * std::size_t(nx + 1) + std::size_t(x + 1)] =
                table[std::size_t(y) * std::size_t(nx + 1) + std::size_t(x + 1)] + rowSum;
        }
    }
    auto windowCount = [&](int x, int y) {
        const int x0 = std::max(x - kBandReach, 0), x1 = std::min(x + kBandReach + 1, nx);
        const int y0 = std::max(y - kBandReach, 0), y1 = std::min(y + kBandReach + 1, ny);
        auto at = [&](int i, int j) { return table[std::size_t(j) * std::size_t(nx + 1) + std::size_t(i)]; };
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    };
    constexpr std::uint32_t kFull = (2 * kBandReach + 1) * (2 * kBandReach + 1);
    const TPlaneMap m = MakePlaneMap(placement, width, height, r.Factor);
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            const float o = r.MaskAt(x, y);
            if (o <= 0)
                continue;
            s.OutlineSum += o;
            const double gx = (m.Ah * x + m.Bh - s.H0) / s.CellSize, gy = (m.Av * y + m.Bv - s.V0) / s.CellSize;
            if (!(gx >= 0 && gy >= 0 && gx < nx && gy < ny))
                continue;
            const std::uint32_t count = windowCount(int(gx + 0.5), int(gy + 0.5));
            if (count == 0)
                continue;
            if (count == kFull) {
                s.InsideSum += o;
                continue;
            }
            s.BandX.push_back(float(x));
            s.BandY.push_back(float(y));
            s.BandMask.push_back(o);
        }
}

// How far, in reduced pixels, a placement moves the object's box from where the band was made.
double MoveFromAnchor(const TSilhouette& s, int width, int height, int factor, const TSourcePlacement& p)
{
    const TPixelMap a = MakePixelMap(s.At, width, height, factor), b = MakePixelMap(p, width, height, factor);
    double most = 0;
    for (const double h : {s.HMin, s.HMax})
        most = std::max(most, std::abs((b.Ax - a.Ax) * h + (b.Bx - a.Bx)));
    for (const double v : {s.VMin, s.VMax})
        most = std::max(most, std::abs((b.Ay - a.Ay) * v + (b.By - a.By)));
    return most;
}

// How the silhouette at a placement lies over the outline, in reduced pixels.
struct TOverlap {
    double Intersection = 0, Outline = 0, Silhouette = 0;

    double IoU() const
    {
        const double uni = Outline + Silhouette - Intersection;
        return uni > 0 ? std::clamp(Intersection / uni, 0.0, 1.0) : 0.0;
    }
};

double SilhouetteArea(const TSilhouette& s, const TSourcePlacement& p, int width, int height, int factor)
{
    const TPlaneMap m = MakePlaneMap(p, width, height, factor);
    return s.Area / (m.Ah * m.Av);
}

// The overlap at a placement near the anchor, from the band.
TOverlap BandOverlap(const TSilhouette& s, const TSourcePlacement& p, int width, int height, int factor,
                     TParallel parallel)
{
    const TPlaneMap m = MakePlaneMap(p, width, height, factor);
    const std::size_t n = s.BandX.size();
    const int chunks = int((n + kChunk - 1) / kChunk);
    std::vector<double> partial(std::size_t(chunks), 0.0);
    parallel.For(chunks, [&](int c) {
        double sum = 0;
        const std::size_t end = std::min(n, std::size_t(c + 1) * kChunk);
        for (std::size_t i = std::size_t(c) * kChunk; i < end; ++i)
            sum += s.BandMask[i] * s.Coverage(m.Ah * s.BandX[i] + m.Bh, m.Av * s.BandY[i] + m.Bv);
        partial[std::size_t(c)] = sum;
    });
    double intersection = s.InsideSum;
    for (const double v : partial)
        intersection += v;
    return {intersection, s.OutlineSum, SilhouetteArea(s, p, width, height, factor)};
}

// The overlap at any placement, from every outline pixel.
TOverlap FullOverlap(const TSilhouette& s, const TReduced& r, const TSourcePlacement& p, int width, int height,
                     TParallel parallel)
{
    if (s.Nx < 2 || s.Ny < 2)
        return {};
    const TPlaneMap m = MakePlaneMap(p, width, height, r.Factor);
    std::vector<double> inter(std::size_t(r.Height), 0.0), outline(std::size_t(r.Height), 0.0);
    parallel.Rows(r.Height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            double a = 0, b = 0;
            for (int x = 0; x < r.Width; ++x) {
                const float o = r.MaskAt(x, y);
                if (o <= 0)
                    continue;
                b += o;
                a += o * s.Coverage(m.Ah * x + m.Bh, m.Av * y + m.Bv);
            }
            inter[std::size_t(y)] = a;
            outline[std::size_t(y)] = b;
        }
    });
    double intersection = 0, outlineSum = 0;
    for (int y = 0; y < r.Height; ++y) {
        intersection += inter[std::size_t(y)];
        outlineSum += outline[std::size_t(y)];
    }
    return {intersection, outlineSum, SilhouetteArea(s, p, width, height, r.Factor)};
}

// One direction's view of one texel that two or more directions see.
struct TEntry {
    float H, V;   // the surface point on the direction's plane
    float Weight; // the angle weight, 0 to 1
    std::uint8_t Direction;
    std::uint32_t Sample;
};

// The texels of every part at the level's width that two or more directions see (lit in their
// depth maps, angle weight above 0), each with its directions' entries in a row.
struct TSamples {
    std::vector<std::uint32_t> First; // entries First[k] .. First[k + 1] - 1 belong to sample k
    std::vector<TEntry> Entries;
    std::vector<std::array<float, 3>> Colour;               // per entry, at the current placement
    std::array<std::vector<std::uint32_t>, kDirections> Of; // the entries of each direction

    std::size_t Count() const { return First.empty() ? 0 : First.size() - 1; }
};

// Depth map cells farther apart in depth than this many cells lie on different surfaces: a step
// steeper than the angle weights' limit allows on one surface.
constexpr double kDepthJump = 4.0;
// The texels that the search compares leave out those whose view lies within this many source
// pixels of an edge in it (the silhouette against the backdrop, or one surface in front of
// another): there a move of a fraction of a pixel swaps the colour for the other side's, and the
// edge pixels' mixture of both (a camera's blur, JPEG's ringing) pulls the placement off the truth.
constexpr double kEdgeClearance = 3.0;

// Per cell of map: 1 where an edge lies within reach cells (Chebyshev), 0 elsewhere. A cell is an
// edge where it or a neighbour is empty or their depths differ by more than kDepthJump.
std::vector<std::uint8_t> NearEdges(const TDepthMap& map, int reach, TParallel parallel)
{
    const int n = map.Size;
    std::vector<std::uint8_t> edge(std::size_t(n) * std::size_t(n), 0);
    parallel.Rows(n, [&](int first, int last) {
        constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        // The depths of the band's rows and the rows beside it, each worked out once.
        const int top = std::max(first - 1, 0), bottom = std::min(last + 1, n);
        std::vector<double> depths(std::size_t(bottom - top) * std::size_t(n));
        TDepthReader reader(map);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < n; ++x)
                depths[std::size_t(y - top) * std::size_t(n) + std::size_t(x)] = reader.DepthAt(x, y);
        auto depthAt = [&](int x, int y) { return depths[std::size_t(y - top) * std::size_t(n) + std::size_t(x)]; };
        for (int y = first; y < last; ++y)
            for (int x = 0; x < n; ++x) {
                const double z = depthAt(x, y);
                bool at = z == EmptyDepth;
                for (int k = 0; k < 4 && !at; ++k) {
                    const int i = x + kSteps[k][0], j = y + kSteps[k][1];
                    if (i < 0 || j < 0 || i >= n || j >= n)
                        continue;
                    const double w = depthAt(i, j);
                    at = w == EmptyDepth || std::abs(w - z) > kDepthJump;
                }
                edge[map.Index(x, y)] = at ? 1 : 0;
            }
    });
    // Grown by reach along the rows, then along the columns, each way.
    std::vector<std::uint8_t> grown(edge.size(), 0);
    parallel.Rows(n, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* in = &edge[map.Index(0, y)];
            std::uint8_t* out = &grown[map.Index(0, y)];
            for (int x = 0, since = reach + 1; x < n; ++x) {
                since = in[x] ? 0 : since + 1;
                out[x] = since <= reach ? 1 : 0;
            }
            for (int x = n - 1, since = reach + 1; x >= 0; --x) {
                since = in[x] ? 0 : since + 1;
                out[x] = std::uint8_t(out[x] | (since <= reach ? 1 : 0));
            }
        }
    });
    parallel.Rows(n, [&](int first, int last) {
        for (int x = first; x < last; ++x) {
            for (int y = 0, since = reach + 1; y < n; ++y) {
                since = grown[map.Index(x, y)] ? 0 : since + 1;
                edge[map.Index(x, y)] = since <= reach ? 1 : 0;
            }
            for (int y = n - 1, since = reach + 1; y >= 0; --y) {
                since = grown[map.Index(x, y)] ? 0 : since + 1;
                edge[map.Index(x, y)] = std::uint8_t(edge[map.Index(x, y)] | (since <= reach ? 1 : 0));
            }
        }
    });
    return edge;
}

// A direction's depth map cells near an edge, and the projection that finds a point's cell.
struct TEdgeCells {
    TProjection Projection;
    int Size = 0;
    std::vector<std::uint8_t> Near;

    bool NearEdge(const TDbl3D& p) const
    {
        if (Size == 0)
            return false;
        const TDbl3D q = ProjectPoint(Projection, p);
        const long x = std::lround(q[0]), y = std::lround(q[1]);
        return x < 0 || y < 0 || x >= Size || y >= Size || Near[std::size_t(y) * std::size_t(Size) + std::size_t(x)];
    }
};

// pixelsPerUnit: each direction's source pixels per plane unit, to reach kEdgeClearance with;
// none (the held-out texels) keeps the texels near edges.
TSamples BuildSamples(const TOBJStates& object, const std::array<bool, kDirections>& active,
                      const std::array<double, kDirections>& distances,
                      const std::array<double, kDirections>* pixelsPerUnit, const TLevel& level,
                      const TDirectionBakeOptions& weights, TParallel parallel,
                      const std::function<void()>& directionDone)
{
    const int w = PartTextureWidth(level, object.Parts.size());
    const std::size_t texels = std::size_t(w) * std::size_t(w);
    const int parts = int(object.Parts.size());
    std::array<TSelfShadows, kDirections> masks;
    std::array<TEdgeCells, kDirections> edges;
    // The edges' reach in map cells of scale cells per plane unit, no more than the map's side (a
    // placement far larger than the object would ask for more than an int holds).
    auto reach = [&](int d, double scale) {
        const double cells = std::ceil(kEdgeClearance * scale / (*pixelsPerUnit)[std::size_t(d)]);
        const double side = 2.0 * level.DepthHalfSize;
        return int(cells < side ? cells : side);
    };
    for (int d = 0; d < kDirections; ++d) {
        if (!active[std::size_t(d)])
            continue;
        const TDirection& row = DirectionTable[std::size_t(d)];
        const TAngles angles = DirectionAngles(d);
        const double distance = distances[std::size_t(d)];
        const int half = level.DepthHalfSize;
        masks[std::size_t(d)] = AllocShadowMasks(parts, w);
        if (distance > 0) {
            const TDepthNormals normals = BuildCameraDepthNormals(object, CameraAt(row, distance), parallel);
            const TProjection projection = CameraProjection(object, half, half, angles, distance);
            TDepthMap map;
            BuildDepthMap(map, object, normals, projection, half, nullptr, parallel);
            TestSelfShadow(object, normals, map, projection, masks[std::size_t(d)], parallel);
            if (pixelsPerUnit)
                edges[std::size_t(d)] = {projection, map.Size, NearEdges(map, reach(d, projection.Scale), parallel)};
        } else {
            const TDepthNormals normals = BuildDepthNormals(object, BakeVector(row), parallel);
            const TDepthMap map = BuildDepthMap(object, normals, half, half, nullptr, angles, parallel);
            TestSelfShadow(object, normals, map, half, half, angles, masks[std::size_t(d)], parallel);
            if (pixelsPerUnit)
                edges[std::size_t(d)] = {MakeProjection(half, half, angles), map.Size,
                                         NearEdges(map, reach(d, half), parallel)};
        }
        directionDone();
    }
    std::vector<std::uint8_t> weightOf(65536);
    for (int i = 0; i < 65536; ++i)
        weightOf[std::size_t(i)] = AngleWeight(double(i) / 65535, weights.BlendLimit, weights.BlendSharpness);

    TSamples samples;
    samples.First.push_back(0);
    std::vector<std::int32_t> faceAt(texels);
    std::vector<double> sAt(texels), tAt(texels);
    for (int p = 0; p < parts; ++p) {
        const TOBJState& part = object.Parts[std::size_t(p)];
        std::fill(faceAt.begin(), faceAt.end(), -1);
        // In face order, the later face winning a texel as it does in the bake.
        for (std::size_t f = 0; f < part.Faces.size(); ++f)
            CoverFaceTexels(w, part.Faces[f], [&](int x, int y, double s, double t) {
                const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                faceAt[at] = std::int32_t(f);
                sAt[at] = s;
                tAt[at] = t;
            });
        std::vector<std::vector<TEntry>> rows;
        rows.resize(std::size_t(w));
        parallel.Rows(w, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                std::vector<TEntry>& out = rows[std::size_t(y)];
                for (int x = 0; x < w; ++x) {
                    const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                    if (faceAt[at] < 0)
                        continue;
                    const TObjFace& face = part.Faces[std::size_t(faceAt[at])];
                    const double s = sAt[at], t = tAt[at], w0 = 1 - s - t;
                    TDbl3D pos, n;
                    for (std::size_t k = 0; k < 3; ++k) {
                        pos[k] = w0 * face.Pos[0][k] + s * face.Pos[1][k] + t * face.Pos[2][k];
                        n[k] = w0 * face.Normal[0][k] + s * face.Normal[1][k] + t * face.Normal[2][k];
                    }
                    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    const std::size_t begin = out.size();
                    for (int d = 0; d < kDirections; ++d) {
                        if (!active[std::size_t(d)] || masks[std::size_t(d)][std::size_t(p)].At(x, y) != 255)
                            continue;
                        const TDirection& row = DirectionTable[std::size_t(d)];
                        const double distance = distances[std::size_t(d)];
                        double cosine = std::abs(n[std::size_t(row.DepthAxis)]) / length;
                        if (distance > 0) {
                            // The angle to the ray to the camera, as the bake weighs it.
                            const double ph = pos[std::size_t(row.HAxis)], pv = pos[std::size_t(row.VAxis)];
                            const double rz = distance - row.DepthSign * pos[std::size_t(row.DepthAxis)];
                            const double along = n[std::size_t(row.HAxis)] * ph + n[std::size_t(row.VAxis)] * pv -
                                                 n[std::size_t(row.DepthAxis)] * row.DepthSign * rz;
                            cosine = std::abs(along) / (length * std::sqrt(ph * ph + pv * pv + rz * rz));
                        }
                        if (!(cosine >= 0))
                            continue;
                        const std::uint8_t weight = weightOf[std::size_t(std::lround(std::min(cosine, 1.0) * 65535))];
                        if (weight == 0 || edges[std::size_t(d)].NearEdge(pos))
                            continue;
                        const TDbl2D hv = ViewPoint(row, distance, pos);
                        out.push_back({float(hv[0]), float(hv[1]), float(weight / 255.0), std::uint8_t(d), 0});
                    }
                    if (out.size() - begin < 2)
                        out.resize(begin);
                    else
                        out.push_back({0, 0, -1, 0, 0}); // ends the sample
                }
            }
        });
        for (const std::vector<TEntry>& row : rows)
            for (const TEntry& e : row) {
                if (e.Weight < 0) {
                    samples.First.push_back(std::uint32_t(samples.Entries.size()));
                    continue;
                }
                TEntry entry = e;
                entry.Sample = std::uint32_t(samples.First.size() - 1);
                samples.Of[entry.Direction].push_back(std::uint32_t(samples.Entries.size()));
                samples.Entries.push_back(entry);
            }
    }
    samples.Colour.assign(samples.Entries.size(), {0, 0, 0});
    return samples;
}

// What the refinement knows of one direction at a level.
struct TDirectionState {
    bool Refined = false; // found, with a picture and an outline of its size
    bool Frozen = false;  // kept at its start
    TSourcePlacement Placement;
    TReduced Picture;
    TSilhouette Silhouette;
    int Width = 0, Height = 0; // of the full picture
};

void SampleColours(TSamples& samples, int d, const TDirectionState& state, const TSourcePlacement& p,
                   TParallel parallel)
{
    const TPixelMap m = MakePixelMap(p, state.Width, state.Height, state.Picture.Factor);
    const std::vector<std::uint32_t>& of = samples.Of[std::size_t(d)];
    parallel.For(int((of.size() + kChunk - 1) / kChunk), [&](int c) {
        const std::size_t end = std::min(of.size(), std::size_t(c + 1) * kChunk);
        for (std::size_t i = std::size_t(c) * kChunk; i < end; ++i) {
            const TEntry& e = samples.Entries[of[i]];
            float rgb[3];
            SampleBilinear(state.Picture, m.Ax * e.H + m.Bx, m.Ay * e.V + m.By, rgb);
            samples.Colour[of[i]] = {rgb[0], rgb[1], rgb[2]};
        }
    });
}

double Huber(double r)
{
    const double a = std::abs(r);
    return a <= kHuberLevels ? r * r : kHuberLevels * (2 * a - kHuberLevels);
}

// Direction d's colour disagreement with the other refined directions, the weighted mean of the
// Huber loss of the matched colours' differences per channel, with d placed at p; 0 without an
// overlap, weightOut (when given) then 0 too.
double ColourCost(const TSamples& samples, int d, const std::array<TDirectionState, kDirections>& states,
                  const TLayerGains& gains, const TSourcePlacement& p, TParallel parallel, double* weightOut = nullptr)
{
    const TDirectionState& state = states[std::size_t(d)];
    const TPixelMap m = MakePixelMap(p, state.Width, state.Height, state.Picture.Factor);
    const std::vector<std::uint32_t>& of = samples.Of[std::size_t(d)];
    const int chunks = int((of.size() + kChunk - 1) / kChunk);
    std::vector<double> loss(std::size_t(chunks), 0.0), weight(std::size_t(chunks), 0.0);
    const TChannelGains& own = gains[std::size_t(d)];
    parallel.For(chunks, [&](int c) {
        double sumLoss = 0, sumWeight = 0;
        const std::size_t end = std::min(of.size(), std::size_t(c + 1) * kChunk);
        for (std::size_t i = std::size_t(c) * kChunk; i < end; ++i) {
            const TEntry& e = samples.Entries[of[i]];
            float rgb[3];
            SampleBilinear(state.Picture, m.Ax * e.H + m.Bx, m.Ay * e.V + m.By, rgb);
            for (std::uint32_t j = samples.First[e.Sample]; j < samples.First[e.Sample + 1]; ++j) {
                const TEntry& other = samples.Entries[j];
                if (other.Direction == d || states[other.Direction].Frozen)
                    continue;
                const TChannelGains& theirs = gains[other.Direction];
                const std::array<float, 3>& colour = samples.Colour[j];
                const double pairWeight = double(e.Weight) * other.Weight;
                double l = 0;
                for (std::size_t k = 0; k < 3; ++k)
                    l += Huber(own[k] * rgb[k] - theirs[k] * colour[k]);
                sumLoss += pairWeight * l / 3;
                sumWeight += pairWeight;
            }
        }
        loss[std::size_t(c)] = sumLoss;
        weight[std::size_t(c)] = sumWeight;
    });
    double totalLoss = 0, totalWeight = 0;
    for (int c = 0; c < chunks; ++c) {
        totalLoss += loss[std::size_t(c)];
        totalWeight += weight[std::size_t(c)];
    }
    if (weightOut)
        *weightOut = totalWeight;
    return totalWeight > 0 ? totalLoss / totalWeight : 0.0;
}

// The gains SolveColourGains finds for the refined directions' colours at the samples, laid out
// as the texels of one texture, one layer per direction.
TLayerGains SolveGains(const TSamples& samples, const std::array<TDirectionState, kDirections>& states)
{
    const std::size_t n = samples.Count();
    if (n == 0)
        return kUnitGains;
    const int w = std::max(1, int(std::ceil(std::sqrt(double(n)))));
    TTxClass sheet(w);
    std::array<TTextureLayer*, kDirections> layers{};
    for (int d = 0; d < kDirections; ++d) {
        if (!states[std::size_t(d)].Refined || states[std::size_t(d)].Frozen)
            continue;
        TTextureLayer& layer = sheet.Layer(d);
        layer.Visible = true;
        layer.Weight.assign(std::size_t(w) * std::size_t(w), 0);
        layers[std::size_t(d)] = &layer;
    }
    auto byte = [](float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (std::size_t i = 0; i < samples.Entries.size(); ++i) {
        const TEntry& e = samples.Entries[i];
        TTextureLayer* layer = layers[e.Direction];
        if (!layer)
            continue;
        const std::array<float, 3>& c = samples.Colour[i];
        layer->Image.Pixels[e.Sample] = JoinPixel(255, byte(c[0]), byte(c[1]), byte(c[2]));
        layer->Weight[e.Sample] = std::max<std::uint8_t>(1, byte(e.Weight * 255));
    }
    return SolveColourGains(sheet);
}

// The RMS colour difference of two directions over their overlap after the least-squares gain
// per channel between them; -1 when they overlap too little to tell.
std::array<std::array<double, kDirections>, kDirections> PairDisagreement(const TSamples& samples)
{
    std::array<std::array<double, 3>, kDirections * kDirections> ab{}, bb{}, aa{};
    std::array<double, kDirections * kDirections> weight{};
    std::array<std::size_t, kDirections * kDirections> count{};
    for (std::size_t k = 0; k < samples.Count(); ++k)
        for (std::uint32_t i = samples.First[k]; i < samples.First[k + 1]; ++i)
            for (std::uint32_t j = i + 1; j < samples.First[k + 1]; ++j) {
                const TEntry& a = samples.Entries[i];
                const TEntry& b = samples.Entries[j];
                const std::size_t pair = std::size_t(a.Direction) * kDirections + b.Direction;
                const double w = double(a.Weight) * b.Weight;
                for (std::size_t c = 0; c < 3; ++c) {
                    const double x = samples.Colour[i][c], y = samples.Colour[j][c];
                    aa[pair][c] += w * x * x;
                    ab[pair][c] += w * x * y;
                    bb[pair][c] += w * y * y;
                }
                weight[pair] += w;
                ++count[pair];
            }
    std::array<std::array<double, kDirections>, kDirections> rms;
    for (auto& row : rms)
        row.fill(-1);
    for (int i = 0; i < kDirections; ++i)
        for (int j = 0; j < kDirections; ++j) {
            const std::size_t pair = std::size_t(i) * kDirections + std::size_t(j);
            if (i == j || count[pair] < kMinOverlap || weight[pair] <= 0)
                continue;
            // The residual of a ~ g b at its best g: aa - ab^2 / bb.
            double sum = 0;
            for (std::size_t c = 0; c < 3; ++c)
                sum += bb[pair][c] > 0 ? aa[pair][c] - ab[pair][c] * ab[pair][c] / bb[pair][c] : aa[pair][c];
            const double value = std::sqrt(std::max(sum, 0.0) / (3 * weight[pair]));
            rms[std::size_t(i)][std::size_t(j)] = rms[std::size_t(j)][std::size_t(i)] = value;
        }
    return rms;
}

// Freezes the directions that agree with none of the directions they overlap.
void FreezeMismatched(const TSamples& samples, std::array<TDirectionState, kDirections>& states)
{
    const auto rms = PairDisagreement(samples);
    std::vector<double> values;
    for (int i = 0; i < kDirections; ++i)
        for (int j = i + 1; j < kDirections; ++j)
            if (rms[std::size_t(i)][std::size_t(j)] >= 0)
                values.push_back(rms[std::size_t(i)][std::size_t(j)]);
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    const double limit = std::max(kAgreeLevels, kAgreeFactor * median);
    for (int i = 0; i < kDirections; ++i) {
        if (!states[std::size_t(i)].Refined)
            continue;
        bool overlaps = false, agrees = false;
        for (int j = 0; j < kDirections; ++j) {
            const double r = rms[std::size_t(i)][std::size_t(j)];
            if (r < 0)
                continue;
            overlaps = true;
            agrees = agrees || r <= limit;
        }
        if (overlaps && !agrees)
            states[std::size_t(i)].Frozen = true;
    }
}

// The placement moved along one coordinate by step pixels of the level's picture: 0 and 1 shift
// it, 2 scales both sizes about the centre (3 and 4 the x and the y size alone without the
// aspect kept).
TSourcePlacement Moved(const TSourcePlacement& p, int coordinate, double step, int width, int height, int factor)
{
    TSourcePlacement q = p;
    const double dx = step * factor / (width - 1), dy = step * factor / (height - 1);
    switch (coordinate) {
    case 0:
        q.XOffset += dx * p.XSize;
        break;
    case 1:
        q.YOffset += dy * p.YSize;
        break;
    case 2:
        q.XSize = p.XSize * (1 + dx);
        q.YSize = p.YSize * (1 + dx);
        break;
    case 3:
        q.XSize = p.XSize * (1 + dx);
        break;
    default:
        q.YSize = p.YSize * (1 + dy);
        break;
    }
    q.XOffset -= (q.XSize - p.XSize) / 2;
    q.YOffset -= (q.YSize - p.YSize) / 2;
    return q;
}

// The silhouette term of a direction: its misfit in full source pixels, squared and weighted.
double SilhouetteCost(const TDirectionState& s, const TOverlap& overlap)
{
    if (!(s.Silhouette.EdgeLength > 0))
        return 0;
    const double differ = std::max(overlap.Outline + overlap.Silhouette - 2 * overlap.Intersection, 0.0);
    const double misfit = differ / s.Silhouette.EdgeLength * s.Picture.Factor;
    return kSilhouetteWeight * misfit * misfit;
}

class TRefiner {
public:
    TRefiner(const TOBJStates& object, const TSources& sources, const std::array<TOutline, kDirections>& outlines,
             const std::array<TAlignment, kDirections>& start, const TAlignOptions& options, TParallel parallel)
        : object_(object), sources_(sources), outlines_(outlines), options_(options), parallel_(parallel)
    {
        for (int d = 0; d < kDirections; ++d) {
            TDirectionState& s = states_[std::size_t(d)];
            const TPicture32& picture = *sources.SourcePictures[std::size_t(d)];
            const TOutline& outline = outlines[std::size_t(d)];
            const TSourcePlacement& p = start[std::size_t(d)].Placement;
            s.Refined = start[std::size_t(d)].Found && picture.Width >= 2 && picture.Height >= 2 &&
                        outline.Width == picture.Width && outline.Height == picture.Height &&
                        outline.Mask.size() == picture.Pixels.size() && p.XSize > 0 && p.YSize > 0 &&
                        std::isfinite(p.XOffset + p.YOffset + p.XSize + p.YSize) &&
                        SourceDistanceProblem(object, d, p.Distance).empty();
            s.Placement = p;
            s.Width = picture.Width;
            s.Height = picture.Height;
            active_[std::size_t(d)] = s.Refined;
        }
    }

    int RefinedCount() const { return int(std::count(active_.begin(), active_.end(), true)); }

    void Run(ProgressReporter& progress)
    {
        // Per level: the pictures, each direction's depth map, each round.
        int steps = 1;
        for (const TLevel& level : kLevels)
            steps += (1 + level.Rounds) * RefinedCount() + 1;
        steps += RefinedCount();
        progress.SetMaximum(steps);
        progress.SetPosition(0);
        progress.ProcessMessages();
        for (std::size_t l = 0; l < std::size(kLevels); ++l) {
            const TLevel& level = kLevels[l];
            PrepareLevel(level, progress);
            if (l == 0) {
                FreezeMismatched(samples_, states_);
                if (std::count_if(states_.begin(), states_.end(),
                                  [](const TDirectionState& s) { return s.Refined && !s.Frozen; }) < 2)
                    break;
            }
            for (int round = 0; round < level.Rounds; ++round) {
                const TLayerGains gains = SolveGains(samples_, states_);
                const double step = level.FirstStep / double(1 << round);
                // The directions search side by side against the others' colours as the round
                // found them, and take their new placements together after it.
                std::array<TSourcePlacement, kDirections> found;
                parallel_.For(kDirections, [&](int d) {
                    const TDirectionState& s = states_[std::size_t(d)];
                    found[std::size_t(d)] = s.Refined && !s.Frozen ? Search(d, gains, step) : s.Placement;
                });
                for (int d = 0; d < kDirections; ++d) {
                    TDirectionState& s = states_[std::size_t(d)];
                    if (!s.Refined)
                        continue;
                    if (!(found[std::size_t(d)] == s.Placement)) {
                        s.Placement = found[std::size_t(d)];
                        SampleColours(samples_, d, s, s.Placement, parallel_);
                    }
                }
                progress.SetPosition(progress.Position() + RefinedCount());
                progress.ProcessMessages();
            }
        }
    }

    // Directions whose colours agree worse with the others' on the held-out texels at the refined
    // placement than at the start go back to the start, one pass after another until none does;
    // then the scores.
    std::array<TAlignment, kDirections> Finish(const std::array<TAlignment, kDirections>& start,
                                               ProgressReporter& progress)
    {
        std::array<TAlignment, kDirections> result = start;
        std::array<TSourcePlacement, kDirections> begin{}, end{};
        for (int d = 0; d < kDirections; ++d) {
            begin[std::size_t(d)] = start[std::size_t(d)].Placement;
            end[std::size_t(d)] = states_[std::size_t(d)].Placement;
        }
        if (prepared_) {
            auto advance = [&progress] {
                progress.SetPosition(progress.Position() + 1);
                progress.ProcessMessages();
            };
            samples_ =
                BuildSamples(object_, active_, Distances(), nullptr, kHeldOut, options_.Weights, parallel_, advance);
            for (int pass = 0; pass < kDirections; ++pass) {
                for (int d = 0; d < kDirections; ++d)
                    if (states_[std::size_t(d)].Refined)
                        SampleColours(samples_, d, states_[std::size_t(d)], end[std::size_t(d)], parallel_);
                const TLayerGains gains = SolveGains(samples_, states_);
                std::array<bool, kDirections> worse{};
                parallel_.For(kDirections, [&](int d) {
                    const std::size_t i = std::size_t(d);
                    const TDirectionState& s = states_[i];
                    if (!s.Refined || s.Frozen || end[i] == begin[i])
                        return;
                    double overlap = 0;
                    const double before = ColourCost(samples_, d, states_, gains, begin[i], parallel_, &overlap);
                    const double after = ColourCost(samples_, d, states_, gains, end[i], parallel_);
                    // Without held-out texels (parts too small for the texture) the colours tell
                    // nothing either way and the search's own cost stands.
                    worse[i] = overlap > 0 && !(after < before);
                });
                bool reverted = false;
                for (int d = 0; d < kDirections; ++d)
                    if (worse[std::size_t(d)]) {
                        end[std::size_t(d)] = begin[std::size_t(d)];
                        reverted = true;
                    }
                if (!reverted)
                    break;
            }
        }
        for (int d = 0; d < kDirections; ++d) {
            const TDirectionState& s = states_[std::size_t(d)];
            if (!prepared_ || !s.Refined || end[std::size_t(d)] == begin[std::size_t(d)])
                continue;
            result[std::size_t(d)].Placement = end[std::size_t(d)];
            result[std::size_t(d)].Score = OverlapAt(s, end[std::size_t(d)]).IoU();
        }
        progress.SetPosition(progress.Position() + 1);
        progress.ProcessMessages();
        return result;
    }

private:
    void PrepareLevel(const TLevel& level, ProgressReporter& progress)
    {
        auto advance = [&progress] {
            progress.SetPosition(progress.Position() + 1);
            progress.ProcessMessages();
        };
        // Each direction's pictures and silhouette on a thread of its own.
        parallel_.For(kDirections, [&](int d) {
            TDirectionState& s = states_[std::size_t(d)];
            if (!s.Refined)
                return;
            const int factor = std::max(1, std::max(s.Width, s.Height) / (2 * level.TextureWidth));
            s.Picture = Reduce(*sources_.SourcePictures[std::size_t(d)], outlines_[std::size_t(d)], factor);
            const double cell =
                factor * std::min(s.Placement.XSize / (s.Width - 1), s.Placement.YSize / (s.Height - 1));
            s.Silhouette = BuildSilhouette(object_, d, s.Placement.Distance, cell);
            Anchor(s.Silhouette, s.Picture, s.Width, s.Height, s.Placement);
        });
        advance();
        const std::array<double, kDirections> pixels = PixelsPerUnit();
        samples_ = BuildSamples(object_, active_, Distances(), &pixels, level, options_.Weights, parallel_, advance);
        for (int d = 0; d < kDirections; ++d)
            if (states_[std::size_t(d)].Refined)
                SampleColours(samples_, d, states_[std::size_t(d)], states_[std::size_t(d)].Placement, parallel_);
        prepared_ = true;
    }

    // The overlap from the band while p lies within its reach, else from the whole outline.
    TOverlap OverlapAt(const TDirectionState& s, const TSourcePlacement& p) const
    {
        if (MoveFromAnchor(s.Silhouette, s.Width, s.Height, s.Picture.Factor, p) <= kMaxMove)
            return BandOverlap(s.Silhouette, p, s.Width, s.Height, s.Picture.Factor, parallel_);
        return FullOverlap(s.Silhouette, s.Picture, p, s.Width, s.Height, parallel_);
    }

    double Cost(int d, const TLayerGains& gains, const TSourcePlacement& p) const
    {
        const TDirectionState& s = states_[std::size_t(d)];
        const TOverlap overlap = BandOverlap(s.Silhouette, p, s.Width, s.Height, s.Picture.Factor, parallel_);
        return ColourCost(samples_, d, states_, gains, p, parallel_) + SilhouetteCost(s, overlap);
    }

    // The placement a pattern search finds along each coordinate in turn: a step either way while it lowers the cost,
    // up to kRepeats steps, never beyond the band's reach.
    TSourcePlacement Search(int d, const TLayerGains& gains, double step) const
    {
        const TDirectionState& s = states_[std::size_t(d)];
        TSourcePlacement best = s.Placement;
        double bestCost = Cost(d, gains, best);
        const int coordinates = options_.KeepAspect ? 3 : 5;
        for (int k = 0; k < coordinates; ++k) {
            if (options_.KeepAspect ? false : k == 2)
                continue;
            for (const double sign : {1.0, -1.0}) {
                bool moved = false;
                for (int r = 0; r < kRepeats; ++r) {
                    const TSourcePlacement trial = Moved(best, k, sign * step, s.Width, s.Height, s.Picture.Factor);
                    if (!(trial.XSize > 0 && trial.YSize > 0) ||
                        MoveFromAnchor(s.Silhouette, s.Width, s.Height, s.Picture.Factor, trial) > kMaxMove)
                        break;
                    const double cost = Cost(d, gains, trial);
                    if (!(cost < bestCost))
                        break;
                    best = trial;
                    bestCost = cost;
                    moved = true;
                }
                if (moved)
                    break;
            }
        }
        return best;
    }

    // Each refined direction's source pixels per plane unit at its placement, the larger way.
    std::array<double, kDirections> PixelsPerUnit() const
    {
        std::array<double, kDirections> pixels{};
        for (int d = 0; d < kDirections; ++d) {
            const TDirectionState& s = states_[std::size_t(d)];
            if (s.Refined)
                pixels[std::size_t(d)] =
                    std::max((s.Width - 1) / s.Placement.XSize, (s.Height - 1) / s.Placement.YSize);
        }
        return pixels;
    }

    std::array<double, kDirections> Distances() const
    {
        std::array<double, kDirections> distances{};
        for (int d = 0; d < kDirections; ++d)
            distances[std::size_t(d)] = states_[std::size_t(d)].Placement.Distance;
        return distances;
    }

    const TOBJStates& object_;
    const TSources& sources_;
    const std::array<TOutline, kDirections>& outlines_;
    TAlignOptions options_;
    TParallel parallel_;
    std::array<bool, kDirections> active_{};
    std::array<TDirectionState, kDirections> states_;
    TSamples samples_;
    bool prepared_ = false;
};

} // namespace

std::array<TAlignment, kSourceCount> RefineByColour(const TOBJStates& object, const TSources& sources,
                                                    const std::array<TOutline, kSourceCount>& outlines,
                                                    const std::array<TAlignment, kSourceCount>& start,
                                                    const TAlignOptions& options, ProgressReporter& progress,
                                                    TParallel parallel)
{
    TRefiner refiner(object, sources, outlines, start, options, parallel);
    if (refiner.RefinedCount() < 2)
        return start;
    refiner.Run(progress);
    return refiner.Finish(start, progress);
}
