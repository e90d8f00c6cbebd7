#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"
#include "bake/tile_levels.h"
#include "object/object_model.h"

// The rows of one strip of a row-band pass over faces: a strip of tiles.
inline constexpr int kStripHeight = kTileHeight;

// One cell that a triangle covers, with the weights of corners 1 and 2 (corner 0 gets 1 - S - T).
struct TCoveredCell {
    int X;
    int Y;
    double S;
    double T;
};

// A triangle whose extent holds fewer cells than this is covered without tests on blocks of
// cells: they would cost about as much as its cells.
inline constexpr std::size_t kTestedExtent = 256;

// How far beyond an edge, relative to the sizes that go into a cell's s and t, a block must lie
// to be surely missed: far more than the few roundings of s and t.
inline constexpr double kCoverSlack = 1e-9;

// A triangle made ready for covering the cells of a W x W grid: its extent in whole cells, clamped
// to the grid (empty when it misses the grid or has zero or NaN area), and its edges from corner
// 0. VisitRow gives any cell the same s and t whichever row and columns it is visited with.
struct TTriangleCover {
    int X0 = 0, X1 = -1, Y0 = 0, Y1 = -1;
    double Ax = 0, Ay = 0, E1x = 0, E1y = 0, E2x = 0, E2y = 0, D = 0;

    bool Empty() const { return X0 > X1 || Y0 > Y1; }

    // Whether the extent holds at least kTestedExtent cells, enough that tests on blocks of
    // cells pay for themselves.
    bool Large() const { return std::size_t(X1 - X0 + 1) * std::size_t(Y1 - Y0 + 1) >= kTestedExtent; }

    // visit(x, y, s, t) for the cells x0 .. x1 of row y that the triangle covers.
    template <class Visit> void VisitRow(int y, int x0, int x1, Visit& visit) const
    {
        const double dy = double(y) - Ay;
        for (int x = x0; x <= x1; ++x) {
            const double dx = double(x) - Ax;
            const double s = (dx * E2y - dy * E2x) / D;
            const double t = (dy * E1x - dx * E1y) / D;
            if (s >= 0.0 && t >= 0.0 && s + t <= 1.0)
                visit(x, y, s, t);
        }
    }
};

// Tells the blocks of cells a triangle surely misses: those beyond one of its edges by more than
// rounding can move a cell's s or t. Worked out once per cover, for the large ones.
class TEdgeTest {
public:
    explicit TEdgeTest(const TTriangleCover& cover)
        : ax_(cover.Ax), ay_(cover.Ay), sx_(cover.E2y / cover.D), sy_(-cover.E2x / cover.D), tx_(-cover.E1y / cover.D),
          ty_(cover.E1x / cover.D)
    {
        const double d = std::abs(cover.D);
        slackSx_ = kCoverSlack * std::abs(cover.E2y) / d;
        slackSy_ = kCoverSlack * std::abs(cover.E2x) / d;
        slackTx_ = kCoverSlack * std::abs(cover.E1y) / d;
        slackTy_ = kCoverSlack * std::abs(cover.E1x) / d;
    }

    // Whether the triangle surely covers no cell of the rectangle x0..x1, y0..y1. False when
    // unsure, and for NaN.
    bool Misses(int x0, int x1, int y0, int y1) const
    {
        const double dx0 = double(x0) - ax_, dx1 = double(x1) - ax_;
        const double dy0 = double(y0) - ay_, dy1 = double(y1) - ay_;
        const double far = std::max(std::abs(dx0), std::abs(dx1)), high = std::max(std::abs(dy0), std::abs(dy1));
        const double slackS = far * slackSx_ + high * slackSy_, slackT = far * slackTx_ + high * slackTy_;
        const double sMost = std::max(sx_ * dx0, sx_ * dx1) + std::max(sy_ * dy0, sy_ * dy1);
        const double tMost = std::max(tx_ * dx0, tx_ * dx1) + std::max(ty_ * dy0, ty_ * dy1);
        const double ux = sx_ + tx_, uy = sy_ + ty_;
        const double uLeast = std::min(ux * dx0, ux * dx1) + std::min(uy * dy0, uy * dy1);
        return sMost < -slackS || tMost < -slackT || uLeast > 1.0 + kCoverSlack + slackS + slackT;
    }

private:
    double ax_, ay_, sx_, sy_, tx_, ty_, slackSx_, slackSy_, slackTx_, slackTy_;
};

// The cover of the triangle with corners (xs[k], ys[k]) on a W x W grid: a cell (x, y) is
// covered when the integer point itself lies inside or on the triangle.
inline TTriangleCover MakeTriangleCover(int gridSize, const double (&xs)[3], const double (&ys)[3])
{
    // The corners' extent in whole cells. Both sides are clamped before the conversion to int,
    // which is undefined for a value out of int's range (1e7 times the grid, an infinity); a
    // NaN extent covers nothing.
    auto lowBound = [](double a, double b, double c) {
        const double m = std::min(std::min(a, b), c);
        if (m != m)
            return 1;
        return int(std::clamp(m, -1e9, 1e9)) - 1;
    };
    auto highBound = [](double a, double b, double c) {
        const double m = std::max(std::max(a, b), c);
        if (m != m)
            return -1;
        return int(std::clamp(m, -1e9, 1e9)) + 1;
    };
    TTriangleCover cover;
    const int x0 = std::max(lowBound(xs[0], xs[1], xs[2]), 0);
    const int x1 = std::min(highBound(xs[0], xs[1], xs[2]), gridSize - 1);
    const int y0 = std::max(lowBound(ys[0], ys[1], ys[2]), 0);
    const int y1 = std::min(highBound(ys[0], ys[1], ys[2]), gridSize - 1);
    if (x0 > x1 || y0 > y1)
        return cover;
    const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
    const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
    const double d = e1x * e2y - e2x * e1y;
    if (d == 0.0 || d != d)
        return cover;
    cover = {x0, x1, y0, y1, xs[0], ys[0], e1x, e1y, e2x, e2y, d};
    return cover;
}

// Calls visit(x, y, s, t) for every cell of a W x W grid that the triangle with corners
// (xs[k], ys[k]) covers: the integer point (x, y) itself lies inside or on the triangle. Rows
// top to bottom, columns inner. A triangle with zero or NaN area covers nothing. With strips,
// only the rows that strips owns are visited; s and t of a cell do not depend on which.
template <class Visit>
void CoverTriangle(int gridSize, const double (&xs)[3], const double (&ys)[3], Visit&& visit,
                   const TRowStrips& strips = {})
{
    const TTriangleCover cover = MakeTriangleCover(gridSize, xs, ys);
    if (cover.Empty())
        return;
    for (int y = strips.NextOwned(cover.Y0); y <= cover.Y1; y = strips.Owns(y + 1) ? y + 1 : strips.NextOwned(y + 1))
        cover.VisitRow(y, cover.X0, cover.X1, visit);
}

// CoverTriangle of the cells still open in cells, for a pass that closes a cell once no later
// face can change it: the tiles with no open cell, or surely outside the triangle, are passed
// over, the others are covered whole (closed cells included), each cell with the s and t
// CoverTriangle gives it. Cells go
// tile by tile, not row by row. strips must have kTileHeight rows.
template <class Visit>
void CoverOpenCells(const TOpenCells& cells, const double (&xs)[3], const double (&ys)[3], Visit&& visit,
                    const TRowStrips& strips = {})
{
    const TTriangleCover cover = MakeTriangleCover(cells.Levels().GridSize(), xs, ys);
    if (cover.Empty())
        return;
    std::optional<TEdgeTest> edges;
    if (cover.Large())
        edges.emplace(cover);
    cells.Levels().Walk(
        cover.X0, cover.X1, cover.Y0, cover.Y1, strips,
        [&](int, std::size_t node, int x0, int x1, int y0, int y1) {
            return cells.AllClosed(node) || (edges && edges->Misses(x0, x1, y0, y1));
        },
        [&](int x0, int x1, int y0, int y1) {
            for (int y = y0; y <= y1; ++y)
                cover.VisitRow(y, x0, x1, visit);
        });
}

// CoverTriangle of a face's texture triangle, (W * u, W * v) of its corners, on a W x W texture.
template <class Visit>
void CoverFaceTexels(int width, const TObjFace& face, Visit&& visit, const TRowStrips& strips = {})
{
    const double w = double(width);
    const double xs[3] = {w * face.Map[0][0], w * face.Map[1][0], w * face.Map[2][0]};
    const double ys[3] = {w * face.Map[0][1], w * face.Map[1][1], w * face.Map[2][1]};
    CoverTriangle(width, xs, ys, std::forward<Visit>(visit), strips);
}

// CoverOpenCells of a face's texture triangle, cells as wide as the texture.
template <class Visit>
void CoverOpenTexels(const TOpenCells& texels, const TObjFace& face, Visit&& visit, const TRowStrips& strips = {})
{
    const double w = double(texels.Levels().GridSize());
    const double xs[3] = {w * face.Map[0][0], w * face.Map[1][0], w * face.Map[2][0]};
    const double ys[3] = {w * face.Map[0][1], w * face.Map[1][1], w * face.Map[2][1]};
    CoverOpenCells(texels, xs, ys, std::forward<Visit>(visit), strips);
}

// Runs visit(strips, j) for faces j = 0 .. faceCount - 1 of one part, in face order, on every
// worker of parallel, each worker with its own TRowStrips: a worker that writes only the rows it
// owns sees every face in the one-thread order, so the later (or earlier) face wins a cell just
// as on one thread. The faces go in chunks of faceCount / 10 + 1; after each chunk but the last,
// the calling thread advances progress by one and lets messages run, so a part moves progress
// about ten times. A null progress is allowed.
template <class Visit>
void ForFacesInStrips(TParallel parallel, ProgressReporter* progress, std::size_t faceCount, Visit&& visit)
{
    const int threads = parallel.Threads();
    // Twice as many strip sets as threads even out a thread that another process slows down.
    const int workers = threads == 1 ? 1 : 2 * threads;
    const std::size_t step = faceCount / 10 + 1;
    for (std::size_t begin = 0; begin < faceCount;) {
        const std::size_t end = std::min(faceCount, begin + step);
        parallel.For(workers, [&](int b) {
            const TRowStrips strips{b, workers, kStripHeight};
            for (std::size_t j = begin; j < end; ++j)
                visit(strips, j);
        });
        begin = end;
        if (begin < faceCount && progress) {
            progress->SetPosition(progress->Position() + 1);
            progress->ProcessMessages();
        }
    }
}

// Whether two faces have the same texture triangle, bit for bit: CoverFaceTexels then visits the
// same texels with the same s and t for both.
inline bool SameTextureTriangle(const TObjFace& a, const TObjFace& b)
{
    return std::memcmp(a.Map, b.Map, sizeof a.Map) == 0;
}

// What a walk over faces in strips keeps per worker (see ForFacesInStrips) to pass over a run of
// faces on one texture triangle: the face before, and whether it left a texel of the worker's
// rows open for the next face to take. A face on the triangle of the one before, which left
// none, can change nothing in those rows.
struct TStripWalk {
    const TObjFace* Previous = nullptr;
    bool Open = true;

    // Whether face must be visited; when it must, Open is cleared for the visit to set again.
    bool Visits(const TObjFace& face)
    {
        const bool repeat = Previous && SameTextureTriangle(*Previous, face) && !Open;
        Previous = &face;
        if (repeat)
            return false;
        Open = false;
        return true;
    }
};

// One TStripWalk for each worker ForFacesInStrips may use with parallel, by TRowStrips::Index.
inline std::vector<TStripWalk> StripWalks(TParallel parallel)
{
    return std::vector<TStripWalk>(std::size_t(2 * parallel.Threads()));
}

// How many times ForFacesInStrips advances progress for faceCount faces.
inline std::size_t StripProgressSteps(std::size_t faceCount)
{
    if (faceCount == 0)
        return 0;
    const std::size_t step = faceCount / 10 + 1;
    return (faceCount + step - 1) / step - 1;
}

// The covered cells as a list, in visiting order.
std::vector<TCoveredCell> CoverTriangle(int gridSize, const double (&xs)[3], const double (&ys)[3]);
