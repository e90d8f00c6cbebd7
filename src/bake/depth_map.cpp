#include "bake/depth_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cstring>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "bake/directions.h"
#include "bake/raster.h"
#include "bake/tile_levels.h"

namespace {

// Above this the map's side 2 * offset - 1 no longer fits an int.
constexpr int kMaxOffset = 1 << 30;

struct TProjectedFace {
    TDbl3D A, B, C;
};

TProjectedFace ProjectFace(const TObjFace& face, const TProjection& projection)
{
    return {ProjectPoint(projection, face.Pos[0]), ProjectPoint(projection, face.Pos[1]),
            ProjectPoint(projection, face.Pos[2])};
}

// Where every part's faces start in the global face numbering.
// round(v) with halves to even, limited to 0..n - 1. A NaN goes to 0; the comparisons come first
// so that huge values never reach the int conversion.
int CellIndex(double v, int n)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(n - 1))
        return n - 1;
    return int(std::nearbyint(v));
}

constexpr float kFloatMax = std::numeric_limits<float>::max();

// The float after f, for a finite f below kFloatMax.
float FloatAfter(float f) { return std::nextafter(f, std::numeric_limits<float>::infinity()); }

// Whether depth z beats the depth d of a cell whose float is below and whose face is won (0:
// empty, which holds EmptyDepth): d < z, told by the floats where they can, d lying in
// [below, the next float) and z in [FloatBelow(z), its next float).
bool Nearer(double z, float below, std::uint32_t won, TDepthReader& reader, int x, int y)
{
    if (won == 0)
        return z > EmptyDepth;
    const float zBelow = FloatBelow(z);
    if (zBelow > below && below < kFloatMax)
        return true;
    if (zBelow < below)
        return false;
    return reader.FaceDepth(won, x, y) < z;
}

// The self-shadow test's qz - d + 0.1 > 0 for the depth d of a won cell whose float is below: it
// falls as d grows, so the floats on either side of d decide it unless they disagree.
bool LessThanATenthBehind(double qz, float below, TDepthReader& reader, std::size_t cell)
{
    if (below < kFloatMax) {
        if (qz - double(FloatAfter(below)) + 0.1 > 0)
            return true;
        if (!(qz - double(below) + 0.1 > 0))
            return false;
    }
    return qz - reader.DepthAt(cell) + 0.1 > 0;
}

// How far the depth a cell is given may lie above the face's plane, relative to the sizes that
// go into it: far more than the few roundings of CoverTriangle's weights and the depth's sum.
constexpr double kDepthSlack = 1e-9;

// The least depth held in each node of the map's tiles, for passing over the nodes whose every
// cell is as near as a face can be there. A cell's depth only grows, so a node's figure may lag
// behind (stale) and still be a lower bound; it is worked out again only when a test needs it.
// A stale node's ancestors are stale too.
class TDepthTiles {
public:
    TDepthTiles(int n, const float* depth, const std::uint32_t* won)
        : levels_(n), depth_(depth), won_(won), least_(levels_.NodeCount(), EmptyDepth), stale_(levels_.NodeCount(), 0)
    {}

    const TTileLevels& Levels() const { return levels_; }

    // Cell (x, y) took a greater depth.
    void Raised(int x, int y)
    {
        const int strip = y / kTileHeight;
        for (int level = 0; level < levels_.Levels(); ++level) {
            std::uint8_t& stale = stale_[levels_.Node(level, strip, x)];
            if (stale)
                return;
            stale = 1;
        }
    }

    // Whether every cell of the node of level that holds cell (x, y) has a depth of bound or more;
    // reader works out the depths the cells' floats cannot tell.
    bool AtLeast(int level, std::size_t node, int x, int y, double bound, TDepthReader& reader)
    {
        if (least_[node] >= bound)
            return true;
        if (!stale_[node])
            return false;
        Refresh(level, y / kTileHeight, x / levels_.NodeWidth(level), reader);
        return least_[node] >= bound;
    }

private:
    void Refresh(int level, int strip, int k, TDepthReader& reader)
    {
        const std::size_t node = levels_.NodeAt(level, strip, k);
        double least;
        if (level == 0) {
            const int n = levels_.GridSize();
            const int x0 = k * kTileWidth, x1 = std::min(x0 + kTileWidth, n);
            const int y0 = strip * kTileHeight, y1 = std::min(y0 + kTileHeight, n);
            // The least float, then the least depth among the cells holding it: a cell with a
            // greater float lies beyond the next float, beyond every one of them. The exact
            // figure lets a face of one depth pass over the cells a copy of it wrote.
            auto below = [&](std::size_t i) { return won_[i] ? depth_[i] : float(EmptyDepth); };
            float lowest = below(std::size_t(y0) * std::size_t(n) + std::size_t(x0));
            for (int y = y0; y < y1; ++y) {
                const std::size_t row = std::size_t(y) * std::size_t(n);
                for (int x = x0; x < x1; ++x)
                    lowest = std::min(lowest, below(row + std::size_t(x)));
            }
            least = lowest;
            if (lowest > float(EmptyDepth)) {
                bool first = true;
                for (int y = y0; y < y1; ++y) {
                    const std::size_t row = std::size_t(y) * std::size_t(n);
                    for (int x = x0; x < x1; ++x)
                        if (won_[row + std::size_t(x)] && depth_[row + std::size_t(x)] == lowest) {
                            const double d = reader.FaceDepth(won_[row + std::size_t(x)], x, y);
                            least = first ? d : std::min(least, d);
                            first = false;
                        }
                }
            }
        } else {
            const int first = k * kTileFan, last = std::min(first + kTileFan, levels_.NodesPerStrip(level - 1));
            least = 0;
            for (int c = first; c < last; ++c) {
                const std::size_t child = levels_.NodeAt(level - 1, strip, c);
                if (stale_[child])
                    Refresh(level - 1, strip, c, reader);
                least = c == first ? least_[child] : std::min(least, least_[child]);
            }
        }
        least_[node] = least;
        stale_[node] = 0;
    }

    TTileLevels levels_;
    const float* depth_;
    const std::uint32_t* won_;
    std::vector<double> least_;
    std::vector<std::uint8_t> stale_;
};

// An upper bound on the depth a face gives any cell of a rectangle: the face's plane at the
// rectangle's corners with room for rounding, or the bound of the whole face when that is less.
// NaN when a figure is NaN, which no test passes.
class TDepthPlane {
public:
    TDepthPlane(const TTriangleCover& cover, double za, double dzb, double dzc) : ax_(cover.Ax), ay_(cover.Ay), za_(za)
    {
        // z = za + gx dx + gy dy, the weights s and t of CoverTriangle written out.
        gx_ = (cover.E2y * dzb - cover.E1y * dzc) / cover.D;
        gy_ = (cover.E1x * dzc - cover.E2x * dzb) / cover.D;
        const double d = std::abs(cover.D);
        slackX_ = kDepthSlack * (std::abs(dzb) * std::abs(cover.E2y) + std::abs(dzc) * std::abs(cover.E1y)) / d;
        slackY_ = kDepthSlack * (std::abs(dzb) * std::abs(cover.E2x) + std::abs(dzc) * std::abs(cover.E1x)) / d;
        slack_ = kDepthSlack * (std::abs(za) + std::abs(dzb) + std::abs(dzc));
        // With s and t within 0..1, s dzb rounds to no more than max(dzb, 0), t dzc to no more
        // than max(dzc, 0), and rounding keeps order: a bound without slack, exact for a face
        // of one depth, whose copies then tie and pass over what the first wrote.
        nearest_ = (std::max(dzb, 0.0) + std::max(dzc, 0.0)) + za;
    }

    double Bound(int x0, int x1, int y0, int y1) const
    {
        const double dx0 = double(x0) - ax_, dx1 = double(x1) - ax_;
        const double dy0 = double(y0) - ay_, dy1 = double(y1) - ay_;
        const double plane = za_ + std::max(gx_ * dx0, gx_ * dx1) + std::max(gy_ * dy0, gy_ * dy1);
        const double slack = slack_ + slackX_ * std::max(std::abs(dx0), std::abs(dx1)) +
                             slackY_ * std::max(std::abs(dy0), std::abs(dy1));
        const double bound = plane + slack;
        if (bound != bound || nearest_ != nearest_)
            return bound + nearest_;
        return std::min(bound, nearest_);
    }

private:
    double ax_, ay_, za_, gx_, gy_, slackX_, slackY_, slack_, nearest_;
};

std::uint64_t CornerHash(const TObjFace& face)
{
    std::uint64_t bits[9];
    std::memcpy(bits, face.Pos, sizeof bits);
    std::uint64_t h = 0;
    for (std::uint64_t b : bits)
        h = (h ^ b) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// For every face by its global index, whether it has the corners of an earlier face that the
// map takes (bit for bit): it would give each cell the depth that face gave it, which can only
// have grown since, so it changes nothing. A table of recent corners finds such repeats however
// they interleave, as long as few other faces fall into the same slot between them.
std::vector<std::uint8_t> RepeatedFaces(const TOBJStates& object, const TDepthNormals& normals)
{
    constexpr std::size_t kSlots = 4096;
    std::vector<const TObjFace*> slots(kSlots, nullptr);
    std::vector<std::uint8_t> repeated(normals.size(), 0);
    std::size_t g = 0;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            if (normals[g] >= 0.0) {
                const TObjFace*& slot = slots[CornerHash(face) & (kSlots - 1)];
                if (slot && std::memcmp(slot->Pos, face.Pos, sizeof face.Pos) == 0)
                    repeated[g] = 1;
                else
                    slot = &face;
            }
            ++g;
        }
    return repeated;
}

void CheckNormals(const TOBJStates& object, const TDepthNormals& normals)
{
    if (normals.size() != FaceCount(object))
        throw std::invalid_argument("depth normals do not match the object's face count");
}

} // namespace

std::vector<std::size_t> PartFaceStarts(const TOBJStates& object)
{
    std::vector<std::size_t> starts;
    std::size_t g = 0;
    for (const TOBJState& part : object.Parts) {
        starts.push_back(g);
        g += part.Faces.size();
    }
    return starts;
}

TProjection MakeProjection(int scale, int offset, const TAngles& angles, double distance)
{
    return {std::cos(angles.Alpha),
            std::sin(angles.Alpha),
            std::cos(angles.Beta),
            std::sin(angles.Beta),
            double(scale),
            double(offset),
            distance};
}

TProjection CameraProjection(const TOBJStates& object, int scale, int offset, const TAngles& angles, double distance)
{
    TProjection projection = MakeProjection(scale, offset, angles, distance);
    if (!(distance > 0) || offset < 2)
        return projection;
    // The farthest corner from the axis on the plane through the centre, at scale 1: turned
    // without the lens, then through it.
    TProjection turn = projection;
    turn.Scale = 1;
    turn.Offset = 1;
    turn.Distance = 0;
    double reach = 0;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& corner : face.Pos) {
                const TDbl3D q = ProjectPoint(turn, corner);
                const double f = distance / (distance - q[2]);
                reach = std::max({reach, std::abs(q[0] * f), std::abs(q[1] * f)});
            }
    // The last cell's centre, offset - 1 from the middle one, holds the farthest corner.
    if (reach * projection.Scale > double(offset - 1))
        projection.Scale = double(offset - 1) / reach;
    return projection;
}

double ParallelDepth(const TProjection& projection, double mapDepth)
{
    const double d = projection.Distance;
    if (!(d > 0))
        return mapDepth;
    const double s = projection.Scale, o = projection.Offset;
    const double q = (mapDepth - o + 1) / s;
    return s * (d * q / (d + q)) + o - 1;
}

TDbl3D ProjectPoint(const TProjection& projection, const TDbl3D& p)
{
    const double ca = projection.CosAlpha, sa = projection.SinAlpha;
    const double cb = projection.CosBeta, sb = projection.SinBeta;
    const double x1 = ca * p[0] - sa * p[1];
    const double y1 = sa * p[0] + ca * p[1];
    const double z1 = p[2];
    const double y2 = cb * y1 - sb * z1;
    const double z2 = sb * y1 + cb * z1;
    const double s = projection.Scale, o = projection.Offset;
    if (projection.Distance > 0) {
        const double d = projection.Distance;
        const double f = d / (d - z2);
        // Snapped to 2^-24 of a cell, as rasterisers snap corners: two faces whose shared corner
        // differs in its last bits (a seam) then meet on one edge, where the division would
        // otherwise leave a line of cells between them that neither covers.
        auto snap = [](double v) { return std::nearbyint(v * 0x1p24) * 0x1p-24; };
        return {snap(s * (x1 * f) + o - 1), snap(s * (y2 * f) + o - 1), s * (z2 * f) + o - 1};
    }
    return {s * x1 + o - 1, s * y2 + o - 1, s * z2 + o - 1};
}

TDbl3D ProjectPoint(int scale, int offset, const TDbl3D& p, const TAngles& angles)
{
    return ProjectPoint(MakeProjection(scale, offset, angles), p);
}

TAngles DirectionAngles(int soDir)
{
    constexpr double kPi = std::numbers::pi;
    switch (soDir) {
    case 0:
        return {0.0, -kPi / 2};
    case 1:
        return {-kPi / 2, -kPi / 2};
    case 2:
        return {0.0, kPi};
    case 3:
        return {kPi, -kPi / 2};
    case 4:
        return {kPi / 2, -kPi / 2};
    default:
        return {0.0, 0.0};
    }
}

TAngles LightAngles(const TDbl3D& light)
{
    const double lx = light[0], ly = light[1], lz = light[2];
    return {-std::atan2(-ly, -lx) - std::numbers::pi / 2, -std::atan2(std::sqrt(lx * lx + ly * ly), -lz)};
}

namespace {

// One value per face, indexed as TDepthNormals is, from value(face); ranges of faces spread over
// parallel's threads.
template <class TValue> TDepthNormals FaceValues(const TOBJStates& object, TParallel parallel, const TValue& value)
{
    TDepthNormals values(FaceCount(object));
    const std::vector<std::size_t> starts = PartFaceStarts(object);
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const std::vector<TObjFace>& faces = object.Parts[p].Faces;
        double* out = values.data() + starts[p];
        parallel.Rows(
            int(faces.size()),
            [&](int first, int last) {
                for (int j = first; j < last; ++j)
                    out[j] = value(faces[std::size_t(j)]);
            },
            4096);
    }
    return values;
}

} // namespace

TDepthNormals BuildDepthNormals(const TOBJStates& object, const TDbl3D& light, TParallel parallel)
{
    return FaceValues(object, parallel, [&](const TObjFace& face) {
        const TDbl3D& n = face.FaceNormal;
        return n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
    });
}

TDepthNormals BuildCameraDepthNormals(const TOBJStates& object, const TDbl3D& camera, TParallel parallel)
{
    return FaceValues(object, parallel, [&](const TObjFace& face) {
        const TDbl3D& n = face.FaceNormal;
        const TDbl3D& a = face.Pos[0];
        return n[0] * (a[0] - camera[0]) + n[1] * (a[1] - camera[1]) + n[2] * (a[2] - camera[2]);
    });
}

TDepthMap BuildDepthMap(const TOBJStates& object, const TDepthNormals& normals, int scale, int offset,
                        ProgressReporter* progress, const TAngles& angles, TParallel parallel)
{
    TDepthMap map;
    BuildDepthMap(map, object, normals, scale, offset, progress, angles, parallel);
    return map;
}

void BuildDepthMap(TDepthMap& map, const TOBJStates& object, const TDepthNormals& normals, int scale, int offset,
                   ProgressReporter* progress, const TAngles& angles, TParallel parallel)
{
    BuildDepthMap(map, object, normals, MakeProjection(scale, offset, angles), offset, progress, parallel);
}

void BuildDepthMap(TDepthMap& map, const TOBJStates& object, const TDepthNormals& normals,
                   const TProjection& projection, int offset, ProgressReporter* progress, TParallel parallel)
{
    CheckNormals(object, normals);
    if (offset > kMaxOffset)
        throw std::length_error("depth map offset too large");
    if (offset < 1) {
        map.Reset(0);
        return;
    }
    const int n = 2 * offset - 1;
    map.Reset(n, parallel);
    map.Object = &object;
    map.Projection = projection;
    map.PartStarts = PartFaceStarts(object);
    float* depth = map.Depth.data();
    std::uint32_t* won = map.Won.data();
    std::vector<TDepthReader> readers(std::size_t(2 * parallel.Threads()), TDepthReader(map));

    const std::vector<std::size_t>& starts = map.PartStarts;
    const std::vector<std::uint8_t> repeated = RepeatedFaces(object, normals);
    // Faces stacked over the same cells pass over the tiles already as near as they can be, and
    // large faces over the tiles they miss: the cost follows the cells written, not the overdraw.
    TDepthTiles tiles(n, depth, won);
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const TOBJState& part = object.Parts[p];
        ForFacesInStrips(parallel, progress, part.Faces.size(), [&](const TRowStrips& strips, std::size_t j) {
            const std::size_t g = starts[p] + j;
            if (!(normals[g] >= 0.0) || repeated[g])
                return;
            const TProjectedFace f = ProjectFace(part.Faces[j], projection);
            const double xs[3] = {f.A[0], f.B[0], f.C[0]};
            const double ys[3] = {f.A[1], f.B[1], f.C[1]};
            const TTriangleCover cover = MakeTriangleCover(n, xs, ys);
            if (cover.Empty())
                return;
            const double dzb = f.B[2] - f.A[2], dzc = f.C[2] - f.A[2], za = f.A[2];
            const std::uint32_t code = std::uint32_t(g) + 1;
            TDepthReader& reader = readers[std::size_t(strips.Index)];
            auto write = [&](int x, int y, double s, double t) {
                const double z = s * dzb + t * dzc + za;
                const std::size_t i = std::size_t(y) * std::size_t(n) + std::size_t(x);
                if (Nearer(z, depth[i], won[i], reader, x, y)) {
                    depth[i] = FloatBelow(z);
                    won[i] = code;
                    tiles.Raised(x, y);
                }
            };
            if (!cover.Large()) {
                for (int y = strips.NextOwned(cover.Y0); y <= cover.Y1;
                     y = strips.Owns(y + 1) ? y + 1 : strips.NextOwned(y + 1))
                    cover.VisitRow(y, cover.X0, cover.X1, write);
                return;
            }
            const TDepthPlane plane(cover, za, dzb, dzc);
            const TEdgeTest edges(cover);
            tiles.Levels().Walk(
                cover.X0, cover.X1, cover.Y0, cover.Y1, strips,
                [&](int level, std::size_t node, int x0, int x1, int y0, int y1) {
                    return edges.Misses(x0, x1, y0, y1) ||
                           tiles.AtLeast(level, node, x0, y0, plane.Bound(x0, x1, y0, y1), reader);
                },
                [&](int x0, int x1, int y0, int y1) {
                    for (int y = y0; y <= y1; ++y)
                        cover.VisitRow(y, x0, x1, write);
                });
        });
    }
}

float FloatBelow(double v)
{
    const float f = float(v);
    if (!(double(f) > v))
        return f;
    // One step down: the bits of a float count up from zero in both signs.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    bits = (bits & 0x80000000u) ? bits + 1 : bits - 1;
    return std::bit_cast<float>(bits);
}

double TDepthMap::DepthAt(std::size_t i) const
{
    TDepthReader reader(*this);
    return reader.DepthAt(i);
}

void TDepthMap::SetCell(std::size_t i, double depth, std::int32_t face)
{
    if (Given.size() != CellCount())
        Given.assign(CellCount(), EmptyDepth);
    Given[i] = depth;
    Depth[i] = FloatBelow(depth);
    Won[i] = std::uint32_t(face + 1);
}

double TDepthReader::DepthAt(std::size_t i)
{
    const TDepthMap& map = *map_;
    const std::uint32_t won = map.Won[i];
    if (won == 0)
        return EmptyDepth;
    if (!map.Given.empty())
        return map.Given[i];
    const std::size_t n = std::size_t(map.Size);
    return FaceDepth(won, int(i % n), int(i / n));
}

double TDepthReader::FaceDepth(std::uint32_t won, int x, int y)
{
    const TDepthMap& map = *map_;
    if (!map.Given.empty())
        return map.Given[map.Index(x, y)];
    if (won != won_) {
        const std::size_t g = won - 1;
        const std::vector<std::size_t>& starts = map.PartStarts;
        const std::size_t p = std::size_t(std::upper_bound(starts.begin(), starts.end(), g) - starts.begin()) - 1;
        const TProjectedFace f = ProjectFace(map.Object->Parts[p].Faces[g - starts[p]], map.Projection);
        const double xs[3] = {f.A[0], f.B[0], f.C[0]};
        const double ys[3] = {f.A[1], f.B[1], f.C[1]};
        const TTriangleCover cover = MakeTriangleCover(map.Size, xs, ys);
        ax_ = cover.Ax, ay_ = cover.Ay, e1x_ = cover.E1x, e1y_ = cover.E1y, e2x_ = cover.E2x, e2y_ = cover.E2y;
        d_ = cover.D;
        za_ = f.A[2], dzb_ = f.B[2] - f.A[2], dzc_ = f.C[2] - f.A[2];
        won_ = won;
    }
    // The s and t of TTriangleCover::VisitRow and the depth of BuildDepthMap, operation for operation.
    const double dy = double(y) - ay_;
    const double dx = double(x) - ax_;
    const double s = (dx * e2y_ - dy * e2x_) / d_;
    const double t = (dy * e1x_ - dx * e1y_) / d_;
    return s * dzb_ + t * dzc_ + za_;
}

void TDepthMap::Reset(int size, TParallel parallel)
{
    const int n = std::max(size, 0);
    const std::size_t cells = std::size_t(n) * std::size_t(n);
    // A kept map reuses its storage when the cells fit in it (a window alternating Bake and Bake
    // Shadow keeps the larger); when they do not, the fresh storage is zero, that is empty.
    Size = 0;
    Object = nullptr;
    PartStarts.clear();
    Given.clear();
    Depth.Allocate(cells);
    if (!Won.Allocate(cells)) {
        std::uint32_t* won = Won.data();
        parallel.Rows(n, [&](int first, int last) {
            const std::size_t begin = std::size_t(first) * std::size_t(n), end = std::size_t(last) * std::size_t(n);
            std::fill(won + begin, won + end, 0u);
        });
    }
    Size = n;
}

TSelfShadows AllocShadowMasks(int partCount, int width)
{
    TSelfShadows masks;
    const int w = std::max(width, 0);
    for (int p = 0; p < partCount; ++p)
        masks.push_back({w, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(w), 0)});
    return masks;
}

void FillShadowMasks(TSelfShadows& masks, std::uint8_t value)
{
    for (TSelfShadow& mask : masks)
        std::fill(mask.Bytes.begin(), mask.Bytes.end(), value);
}

void SmoothShadowMask(TSelfShadow& mask, TParallel parallel)
{
    const int w = mask.Width;
    if (w <= 0)
        return;
    // The 3 x 3 sums as a row's sums of three, added up three rows at a time: integers, so the
    // order of the additions cannot change them.
    const std::size_t n = std::size_t(w);
    std::vector<std::uint16_t> across(mask.Bytes.size());
    parallel.Rows(w, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const std::uint8_t* row = mask.Bytes.data() + std::size_t(y) * n;
            std::uint16_t* out = across.data() + std::size_t(y) * n;
            for (int x = 0; x < w; ++x) {
                const int left = x == 0 ? w - 1 : x - 1, right = x + 1 == w ? 0 : x + 1;
                out[x] = std::uint16_t(row[left] + row[x] + row[right]);
            }
        }
    });
    // sum / 9 is never a half, so the rounding mode cannot matter; nearbyint keeps halves to even anyway.
    std::array<std::uint8_t, 9 * 255 + 1> meanOf{};
    for (int sum = 256; sum <= 9 * 255; ++sum)
        meanOf[std::size_t(sum)] = std::uint8_t(std::nearbyint(double(sum) / 9.0));
    std::vector<std::uint8_t> smoothed(mask.Bytes.size());
    parallel.Rows(w, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
            const std::uint16_t* above = across.data() + std::size_t((y + w - 1) % w) * n;
            const std::uint16_t* here = across.data() + std::size_t(y) * n;
            const std::uint16_t* below = across.data() + std::size_t((y + 1) % w) * n;
            std::uint8_t* out = smoothed.data() + std::size_t(y) * n;
            for (int x = 0; x < w; ++x)
                out[x] = meanOf[std::size_t(above[x] + here[x] + below[x])]; // 0 for a sum of 255 or less
        }
    });
    mask.Bytes = std::move(smoothed);
}

void TestPartSelfShadow(const TOBJState& part, std::size_t firstFace, const TDepthNormals& normals,
                        const TDepthMap& map, const TProjection& projection, TSelfShadow& mask, TParallel parallel)
{
    const int n = map.Size;
    const int w = mask.Width;
    const bool perspective = projection.Distance > 0;
    std::vector<TStripWalk> walks = StripWalks(parallel);
    std::vector<TDepthReader> readers(walks.size(), TDepthReader(map));
    // A lit texel stays lit: faces pass over tiles with none left unlit.
    TOpenCells open(w);
    ForFacesInStrips(parallel, nullptr, part.Faces.size(), [&](const TRowStrips& strips, std::size_t j) {
        const std::size_t g = firstFace + j;
        if (!(normals[g] >= 0.0))
            return;
        const TObjFace& face = part.Faces[j];
        TStripWalk& walk = walks[std::size_t(strips.Index)];
        if (!walk.Visits(face))
            return;
        const TProjectedFace f = ProjectFace(face, projection);
        const std::uint32_t code = std::uint32_t(g) + 1;
        CoverOpenTexels(
            open, face,
            [&](int x, int y, double s, double t) {
                // Lit by one face is lit: stacked faces test a texel only until one lights it.
                if (mask.At(x, y) == 255)
                    return;
                bool lit = true;
                if (n > 0) {
                    const double w0 = 1 - s - t;
                    double qx, qy, qz;
                    if (perspective) {
                        // The projection is not linear: the surface point goes through the camera.
                        TDbl3D p;
                        for (std::size_t k = 0; k < 3; ++k)
                            p[k] = w0 * face.Pos[0][k] + s * face.Pos[1][k] + t * face.Pos[2][k];
                        const TDbl3D q = ProjectPoint(projection, p);
                        qx = q[0], qy = q[1], qz = q[2];
                    } else {
                        qx = w0 * f.A[0] + s * f.B[0] + t * f.C[0];
                        qy = w0 * f.A[1] + s * f.B[1] + t * f.C[1];
                        qz = w0 * f.A[2] + s * f.B[2] + t * f.C[2];
                    }
                    const std::size_t cell = map.Index(CellIndex(qx, n), CellIndex(qy, n));
                    const std::uint32_t won = map.Won[cell];
                    lit = won == code || won == 0 ||
                          LessThanATenthBehind(qz, map.Depth[cell], readers[std::size_t(strips.Index)], cell);
                }
                if (lit) {
                    mask.At(x, y) = 255;
                    open.Close(x, y);
                } else
                    walk.Open = true;
            },
            strips);
    });
    SmoothShadowMask(mask, parallel);
}

void TestSelfShadow(const TOBJStates& object, const TDepthNormals& normals, const TDepthMap& map, int scale, int offset,
                    const TAngles& angles, TSelfShadows& masks, TParallel parallel)
{
    TestSelfShadow(object, normals, map, MakeProjection(scale, offset, angles), masks, parallel);
}

void TestSelfShadow(const TOBJStates& object, const TDepthNormals& normals, const TDepthMap& map,
                    const TProjection& projection, TSelfShadows& masks, TParallel parallel)
{
    CheckNormals(object, normals);
    if (masks.size() != object.Parts.size())
        throw std::invalid_argument("one shadow mask per part is needed");
    const std::vector<std::size_t> starts = PartFaceStarts(object);
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        TestPartSelfShadow(object.Parts[p], starts[p], normals, map, projection, masks[p], parallel);
}
