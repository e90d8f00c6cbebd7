// The bakes at TxWidth 1024 and 2048 with DepthMapWidth 2048: Sunrays, X-ray and Bake Shadow
// (Cook-Torrance, self shadow on) of the default sphere and of a 64 x 64 sculpt map; the
// direction painter's tables, the dilation and the shadow-mask smoothing alone at 2048.
// BM_BakeShadowPeakMemory is run alone by bench/bake_memory.sh under /usr/bin/time -v.

#include <chrono>
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "bake/bake.h"
#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "object/normals.h"
#include "object/object_loader.h"
#include "object/sculpt_map.h"

namespace {

constexpr int kDepthMapWidth = 2048;

// The sculpt map, smoothed as a load would.
TOBJStates SculptObject()
{
    TOBJStates object = BenchSculptObject();
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    return object;
}

const TOBJStates& ObjectFor(int which)
{
    static const TOBJStates sphere = BenchSphere();
    static const TOBJStates sculpt = SculptObject();
    return which == 0 ? sphere : sculpt;
}

TShadowSettings CookTorranceSettings()
{
    TShadowSettings settings;
    settings.SelfShadow = true;
    settings.ShadingType = 2;
    settings.LightingType = 3;
    settings.DepthMapWidth = kDepthMapWidth;
    return settings;
}

const TDbl3D kLight = {0.48, -0.6, -0.64};
const TDbl3D kView = {0.6, -0.8, 0.0};

// Args: object (0 sphere, 1 sculpt map), TxWidth.
void BM_BakeSunrays(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(int(state.range(0)));
    TTextures textures;
    CreateTextures(textures, object.Count, int(state.range(1)));
    NullProgress progress;
    for (auto _ : state)
        Bake(object, {1, kBakeSunrays, kDepthMapWidth}, BenchSources(), textures, progress);
    state.SetLabel(state.range(0) == 0 ? "sphere" : "sculpt map");
}
BENCHMARK(BM_BakeSunrays)
    ->Args({0, 1024})
    ->Args({0, 2048})
    ->Args({1, 1024})
    ->Args({1, 2048})
    ->Unit(benchmark::kMillisecond);

void BM_BakeXRay(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(int(state.range(0)));
    TTextures textures;
    CreateTextures(textures, object.Count, int(state.range(1)));
    NullProgress progress;
    for (auto _ : state)
        Bake(object, {1, kBakeXRay, kDepthMapWidth}, BenchSources(), textures, progress);
    state.SetLabel(state.range(0) == 0 ? "sphere" : "sculpt map");
}
BENCHMARK(BM_BakeXRay)->Args({0, 2048})->Args({1, 2048})->Unit(benchmark::kMillisecond);

// A bake through a camera against the same bake from far away, side by side: each iteration
// times the parallel Bake and then the one with the camera at the distance, so load from other
// work falls on both alike; the counters give each one's mean and their ratio. Args: object (0
// sphere, 1 sculpt map), bake type (kBakeSunrays, kBakeXRay), distance in tenths; TxWidth 2048.
void BM_BakeThroughCamera(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(int(state.range(0)));
    const int type = int(state.range(1));
    TTextures textures;
    CreateTextures(textures, object.Count, 2048);
    TSources far = BenchSources();
    TSources near = far;
    near.SourcePlacements[1].Distance = double(state.range(2)) / 10;
    NullProgress progress;
    // The layer's first bake allocates it: not part of either.
    Bake(object, {1, type, kDepthMapWidth}, far, textures, progress);
    double farSeconds = 0, nearSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Bake(object, {1, type, kDepthMapWidth}, far, textures, progress);
        const auto middle = std::chrono::steady_clock::now();
        Bake(object, {1, type, kDepthMapWidth}, near, textures, progress);
        const auto end = std::chrono::steady_clock::now();
        farSeconds += std::chrono::duration<double>(middle - start).count();
        nearSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double n = double(state.iterations());
    state.counters["far_ms"] = 1000 * farSeconds / n;
    state.counters["camera_ms"] = 1000 * nearSeconds / n;
    state.counters["ratio"] = nearSeconds / farSeconds;
    state.SetLabel(std::string(state.range(0) == 0 ? "sphere" : "sculpt map") +
                   (type == kBakeXRay ? ", x-ray" : ", sunrays"));
}
BENCHMARK(BM_BakeThroughCamera)
    ->Args({0, kBakeSunrays, 25})
    ->Args({0, kBakeSunrays, 60})
    ->Args({1, kBakeSunrays, 25})
    ->Args({0, kBakeXRay, 25})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BakeShadow(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(int(state.range(0)));
    TTextures textures;
    CreateTextures(textures, object.Count, int(state.range(1)));
    NullProgress progress;
    for (auto _ : state)
        BakeShadow(object, kLight, kView, CookTorranceSettings(), textures, progress);
    state.SetLabel(state.range(0) == 0 ? "sphere" : "sculpt map");
}
BENCHMARK(BM_BakeShadow)
    ->Args({0, 1024})
    ->Args({0, 2048})
    ->Args({1, 1024})
    ->Args({1, 2048})
    ->Unit(benchmark::kMillisecond);

// A window's repeated bakes of the sphere at 2048 / 2048, per iteration a Sunrays Bake (first
// argument 0) or a Sunrays Bake and a Bake Shadow (1), without (second argument 0) or with (1) a
// TBakeScratch kept across the iterations.
void BM_RepeatedBakes(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(0);
    TTextures textures;
    CreateTextures(textures, object.Count, 2048);
    NullProgress progress;
    TBakeScratch scratch;
    TBakeScratch* kept = state.range(1) ? &scratch : nullptr;
    for (auto _ : state) {
        Bake(object, {1, kBakeSunrays, kDepthMapWidth}, BenchSources(), textures, progress, {}, {}, kept);
        if (state.range(0))
            BakeShadow(object, kLight, kView, CookTorranceSettings(), textures, progress, {}, kept);
    }
    state.SetLabel(kept ? "scratch" : "fresh buffers");
}
BENCHMARK(BM_RepeatedBakes)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// One Bake Shadow at 2048 / 2048 of the one-part sphere, textures created inside: what a user's
// command costs in resident memory. Timing is incidental.
void BM_BakeShadowPeakMemory(benchmark::State& state)
{
    const TOBJStates& object = ObjectFor(0);
    NullProgress progress;
    for (auto _ : state) {
        TTextures textures;
        CreateTextures(textures, object.Count, 2048);
        BakeShadow(object, kLight, kView, CookTorranceSettings(), textures, progress);
        benchmark::DoNotOptimize(textures[0]->Layer(kShadowLayer).Image.Pixels.data());
    }
}
BENCHMARK(BM_BakeShadowPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a direction bake works out before it paints: the painter's angle-weight table (argument
// 0), and with Source Alpha also the edge distances of a 2048 x 2048 source with holes (1). A bake
// makes one painter; it used to make two.
void BM_DirectionPainter(benchmark::State& state)
{
    static const TPicture32 source = [] {
        TPicture32 picture(2048, 2048);
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x)
                picture.At(x, y) = JoinPixel((x / 64 + y / 64) % 4 == 0 ? 0 : 255, std::uint8_t(x), std::uint8_t(y),
                                             std::uint8_t(x ^ y));
        return picture;
    }();
    TDirectionBakeOptions options;
    options.SourceAlpha = state.range(0) != 0;
    for (auto _ : state) {
        const TDirectionPainter painter(source, {-1, -1, 2, 2}, 1, kBakeSunrays, options);
        benchmark::DoNotOptimize(&painter);
    }
    state.SetLabel(options.SourceAlpha ? "weights + edge distances" : "weights");
}
BENCHMARK(BM_DirectionPainter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 2048 layer as a Sunrays bake leaves it: the right half transparent (the unlit side), the
// left half painted with every third texel a hole, so the step meets both kinds of work.
void BM_DilateLayer(benchmark::State& state)
{
    TPicture32 painted(2048, 2048, 0x00000000);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 1024; ++x)
            if ((x + y) % 3 != 0)
                painted.At(x, y) = JoinPixel(255, std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y));
    TPicture32 layer;
    for (auto _ : state) {
        state.PauseTiming();
        layer = painted;
        state.ResumeTiming();
        DilateLayer(layer);
        benchmark::DoNotOptimize(layer.Pixels.data());
    }
}
BENCHMARK(BM_DilateLayer)->Unit(benchmark::kMillisecond);

void BM_SmoothShadowMask(benchmark::State& state)
{
    TSelfShadow mask{2048, std::vector<std::uint8_t>(std::size_t(2048) * 2048)};
    for (std::size_t i = 0; i < mask.Bytes.size(); ++i)
        mask.Bytes[i] = (i * 2654435761u >> 7) % 3 ? 255 : 0;
    const TSelfShadow original = mask;
    for (auto _ : state) {
        state.PauseTiming();
        mask = original;
        state.ResumeTiming();
        SmoothShadowMask(mask);
        benchmark::DoNotOptimize(mask.Bytes.data());
    }
}
BENCHMARK(BM_SmoothShadowMask)->Unit(benchmark::kMillisecond);

} // namespace
