// Faces stacked over the same cells, on one thread: BuildDepthMap at DepthMapWidth 2048 (4095 x
// 4095 cells) of N faces covering a quarter of the map from the direction that faces them, and
// the direction painter at TxWidth 1024 of N faces on overlapping texture triangles. With the
// work following the cells written, 2,000 faces cost little more than one.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "bake/part_painter.h"
#include "bake/texture.h"

namespace {

// Face k of a stack: kind 0 the same face each time, 1 other corners at one depth, 2 other
// corners on a sloping plane, each a little behind the one before.
TObjFace StackedFace(int kind, int k)
{
    const double j = kind == 0 ? 0.0 : 1e-4 * k;
    const double z = kind == 2 ? -1e-4 * k : 0.0, slope = kind == 2 ? 0.3 : 0.0;
    TObjFace face{};
    face.Pos[0] = {-0.5 + j, -0.5, z};
    face.Pos[1] = {0.5, -0.5 + j, z + slope};
    face.Pos[2] = {-0.5, 0.5 - j, z - slope};
    // Overlapping texture triangles, none the same as another unless the faces are.
    face.Map[0] = {0.05 + j, 0.05};
    face.Map[1] = {0.95, 0.05 + j};
    face.Map[2] = {0.05, 0.95 - j};
    for (TDbl3D& n : face.Normal)
        n = {0, 0, 1};
    face.FaceNormal = {0, 0, 1};
    return face;
}

TOBJStates Stack(int kind, int count)
{
    TOBJState part{"stack", count, {}};
    for (int k = 0; k < count; ++k)
        part.Faces.push_back(StackedFace(kind, k));
    return {{part}, 1};
}

// Args: kind, faces.
void BM_StackedDepthMap(benchmark::State& state)
{
    const TOBJStates object = Stack(int(state.range(0)), int(state.range(1)));
    const TDepthNormals normals(object.Parts[0].Faces.size(), 1.0);
    TDepthMap map;
    for (auto _ : state) {
        BuildDepthMap(map, object, normals, 1024, 2048, nullptr, DirectionAngles(5));
        benchmark::DoNotOptimize(map.Depth.data());
    }
}
BENCHMARK(BM_StackedDepthMap)->ArgsProduct({{0, 1, 2}, {1, 2000}})->Unit(benchmark::kMillisecond);

// Args: kind, faces.
void BM_StackedPainting(benchmark::State& state)
{
    const TOBJStates object = Stack(int(state.range(0)), int(state.range(1)));
    TPicture32 source(64, 64);
    for (std::size_t i = 0; i < source.Pixels.size(); ++i)
        source.Pixels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
    TTextures textures;
    CreateTextures(textures, 1, 1024);
    TSelfShadows masks = AllocShadowMasks(1, 1024);
    FillShadowMasks(masks, 255);
    const TDirectionPainter painter(source, {-0.5, -0.5, 1, 1}, 5, kBakeSunrays, {});
    NullProgress progress;
    for (auto _ : state)
        PaintParts(painter, object, masks, progress, textures);
}
BENCHMARK(BM_StackedPainting)->ArgsProduct({{0, 1, 2}, {1, 2000}})->Unit(benchmark::kMillisecond);

} // namespace
