// Making a texture layout: a lumpy, rough ball of about 100,000 triangles as a scanner gives it,
// and a smooth torus of 2,304.

#include <cmath>
#include <cstdint>
#include <numbers>

#include <benchmark/benchmark.h>

#include "object/normals.h"
#include "object/texture_layout.h"

namespace {

// Cuts the quad along the diagonal from a to c. Both triangles keep the order of the corners, so
// they face the same way; the fields other than Pos stay zero.
void AddQuad(std::vector<TObjFace>& faces, const TDbl3D& a, const TDbl3D& b, const TDbl3D& c, const TDbl3D& d)
{
    TObjFace first{}, second{};
    first.Pos[0] = a;
    first.Pos[1] = b;
    first.Pos[2] = c;
    second.Pos[0] = a;
    second.Pos[1] = c;
    second.Pos[2] = d;
    faces.push_back(first);
    faces.push_back(second);
}

TOBJStates OnePart(std::vector<TObjFace> faces)
{
    // The list in braces is evaluated from left to right, so the count is taken before the faces
    // are moved away.
    TOBJStates object;
    object.Parts.push_back({"part", std::int32_t(faces.size()), std::move(faces)});
    object.Count = 1;
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    return object;
}

// A cube's sides cut into n x n quads, blown up to a ball with broad bumps and a rough surface
// (a hash of each vertex, so that the faces sharing it agree): 12 n^2 triangles.
TOBJStates ScannedBall(int n)
{
    // Mixes the bits and scales them to the range from 0 up to but not including 1. The same key
    // gives the same value, with no state between calls.
    auto hash = [](std::uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        return double(x) / 4294967296.0;
    };
    // Even sides lie at n on their axis and odd ones at 0. Swapping i and j on odd sides keeps the
    // triangles facing outward: side 0 runs along y then z, side 1 along z then y.
    auto at = [&](int s, int i, int j) {
        int c[3];
        const int axis = s / 2;
        c[axis] = s % 2 == 0 ? n : 0;
        c[(axis + 1) % 3] = s % 2 == 0 ? i : j;
        c[(axis + 2) % 3] = s % 2 == 0 ? j : i;
        const TDbl3D p{2.0 * c[0] / n - 1, 2.0 * c[1] / n - 1, 2.0 * c[2] / n - 1};
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // The roughness moves a vertex by at most 0.003 either way. Its key comes from the
        // whole-number grid position, so sides that meet at an edge compute the same point; keys
        // stay distinct while n is below 1021.
        const double r = 1 + 0.12 * std::sin(3 * p[0]) * std::cos(2 * p[1]) +
                         0.006 * (hash(std::uint32_t((c[0] * 1021 + c[1]) * 1021 + c[2])) - 0.5);
        return TDbl3D{p[0] / len * r, p[1] / len * r, p[2] / len * r};
    };
    std::vector<TObjFace> faces;
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                AddQuad(faces, at(s, i, j), at(s, i + 1, j), at(s, i + 1, j + 1), at(s, i, j + 1));
    return OnePart(std::move(faces));
}

TOBJStates Torus(int around, int across)
{
    auto at = [&](int i, int j) {
        const double a = 2 * std::numbers::pi * i / around, b = 2 * std::numbers::pi * j / across;
        // The distance from the axis runs from 0.3 to 0.9.
        const double r = 0.6 + 0.3 * std::cos(b);
        return TDbl3D{r * std::cos(a), r * std::sin(a), 0.3 * std::sin(b)};
    };
    std::vector<TObjFace> faces;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j)
            AddQuad(faces, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    return OnePart(std::move(faces));
}

void RunLayout(benchmark::State& state, const TOBJStates& source)
{
    double used = 0;
    int charts = 0;
    for (auto _ : state) {
        // The layout is written into the object, so each iteration starts from a fresh copy, whose
        // cost is timed too.
        TOBJStates object = source;
        const std::vector<TPartLayout> layouts = MakeTextureLayout(object);
        used = layouts[0].Used;
        charts = layouts[0].Charts;
        benchmark::DoNotOptimize(object.Parts[0].Faces.data());
    }
    state.counters["faces"] = double(source.Parts[0].Faces.size());
    state.counters["charts"] = charts;
    state.counters["used"] = used;
}

void BM_LayoutScannedBall(benchmark::State& state)
{
    // 12 x 92 x 92 = 101,568 triangles. Static, because the library may call this function several
    // times while settling the number of iterations.
    static const TOBJStates ball = ScannedBall(92);
    RunLayout(state, ball);
}

void BM_LayoutTorus(benchmark::State& state)
{
    static const TOBJStates torus = Torus(48, 24);
    RunLayout(state, torus);
}

} // namespace

BENCHMARK(BM_LayoutScannedBall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutTorus)->Unit(benchmark::kMillisecond);
