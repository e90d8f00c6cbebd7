// Smoothing the corner normals: a one-part mesh of 1,000,000 faces and a 2048-face sculpt map.

#include <cmath>

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "object/normals.h"
#include "object/sculpt_map.h"

namespace {

// A wavy grid of cells x cells squares, two faces each, in one part; shared corners repeat
// exactly, as a mesh file's indices give them.
TOBJStates GridMesh(int cells)
{
    TOBJStates object;
    object.Parts.push_back({"grid", 0, {}});
    object.Count = 1;
    auto at = [&](int i, int j) {
        const double x = double(i) / cells, y = double(j) / cells;
        return TDbl3D{x, y, 0.05 * std::sin(x * 40) * std::cos(y * 30)};
    };
    std::vector<TObjFace>& faces = object.Parts[0].Faces;
    faces.reserve(std::size_t(cells) * std::size_t(cells) * 2);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            TObjFace a{}, b{};
            a.Pos[0] = at(i, j);
            a.Pos[1] = at(i + 1, j);
            a.Pos[2] = at(i + 1, j + 1);
            b.Pos[0] = at(i + 1, j + 1);
            b.Pos[1] = at(i, j + 1);
            b.Pos[2] = at(i, j);
            faces.push_back(a);
            faces.push_back(b);
        }
    object.Parts[0].Count = std::int32_t(faces.size());
    return object;
}

void BM_SmoothMillionFaces(benchmark::State& state)
{
    const TOBJStates source = GridMesh(708); // 1,002,528 faces
    NullProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        TOBJStates object = source;
        state.ResumeTiming();
        ComputeSmoothNormals(object, progress);
        benchmark::DoNotOptimize(object.Parts[0].Faces.data());
    }
    state.counters["faces"] = double(source.Parts[0].Faces.size());
}
BENCHMARK(BM_SmoothMillionFaces)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SmoothSculptMap(benchmark::State& state)
{
    const TOBJStates source = BenchSculptObject();
    NullProgress progress;
    for (auto _ : state) {
        TOBJStates object = source;
        ComputeSmoothNormals(object, progress);
        benchmark::DoNotOptimize(object.Parts[0].Faces.data());
    }
}
BENCHMARK(BM_SmoothSculptMap)->Unit(benchmark::kMicrosecond);

} // namespace
