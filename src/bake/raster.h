#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"
#include "object/object_model.h"

// The rows of one strip of a row-band pass over faces.
inline constexpr int kStripHeight = 8;

// One cell that a triangle covers, with the weights of corners 1 and 2 (corner 0 gets 1 - S - T).
struct TCoveredCell {
    int X;
    int Y;
    double S;
    double T;
};

// Calls visit(x, y, s, t) for every cell of a W x W grid that the triangle with corners
// (xs[k], ys[k]) covers: the integer point (x, y) itself lies inside or on the triangle. Rows
// top to bottom, columns inner. A triangle with zero or NaN area covers nothing. With strips,
// only the rows that strips owns are visited; s and t of a cell do not depend on which.
template <class Visit>
void CoverTriangle(int gridSize, const double (&xs)[3], const double (&ys)[3], Visit&& visit,
                   const TRowStrips& strips = {})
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
    int x0 = std::max(lowBound(xs[0], xs[1], xs[2]), 0);
    int x1 = std::min(highBound(xs[0], xs[1], xs[2]), gridSize - 1);
    int y0 = std::max(lowBound(ys[0], ys[1], ys[2]), 0);
    int y1 = std::min(highBound(ys[0], ys[1], ys[2]), gridSize - 1);
    if (x0 > x1 || y0 > y1)
        return;
    const double e1x = xs[1] - xs[0], e1y = ys[1] - ys[0];
    const double e2x = xs[2] - xs[0], e2y = ys[2] - ys[0];
    const double d = e1x * e2y - e2x * e1y;
    if (d == 0.0 || d != d)
        return;
    for (int y = strips.NextOwned(y0); y <= y1; y = strips.Owns(y + 1) ? y + 1 : strips.NextOwned(y + 1)) {
        const double dy = double(y) - ys[0];
        for (int x = x0; x <= x1; ++x) {
            const double dx = double(x) - xs[0];
            const double s = (dx * e2y - dy * e2x) / d;
            const double t = (dy * e1x - dx * e1y) / d;
            if (s >= 0.0 && t >= 0.0 && s + t <= 1.0)
                visit(x, y, s, t);
        }
    }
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
