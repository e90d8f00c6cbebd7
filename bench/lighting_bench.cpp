// Composing the six directions of the default sphere at TxWidth 2048 with the lighting evened
// out, against the angle composite with matched colours alone, at 1, 2, 4 and 8 threads
// (BM_ComposeLit); and the lighting fit alone (BM_SolveEvenLighting). The fit runs inside the
// timing, as every preview refresh and save does. Each composite is checked once, before timing,
// against the one of a single thread.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/lighting.h"
#include "base/thread_pool.h"
#include "bench_fixtures.h"

namespace {

constexpr int kTextureWidth = 2048;

TThreadPool& PoolFor(int threads)
{
    static std::vector<std::unique_ptr<TThreadPool>> pools;
    for (const auto& pool : pools)
        if (pool->Threads() == threads)
            return *pool;
    pools.push_back(std::make_unique<TThreadPool>(threads));
    return *pools.back();
}

// A 512 x 512 photograph stand-in per direction, darker towards its rim as a lamp at the camera
// makes a sphere, and each a little brighter than the one before, so that the fit has a curve and
// gains to find.
const TSources& LitSources()
{
    static const TSources sources = [] {
        TSources s;
        for (int d = 0; d < 6; ++d) {
            TPicture32 picture(512, 512);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x) {
                    const double dx = (x - 255.5) / 256, dy = (y - 255.5) / 256;
                    const double shade = 1 - 0.6 * std::min(1.0, dx * dx + dy * dy);
                    auto byte = [&](int v) { return std::uint8_t(std::min(255.0, v * shade * (1 + 0.04 * d))); };
                    picture.At(x, y) = JoinPixel(255, byte(60 + x / 3), byte(50 + y / 3), byte(40 + ((x ^ y) & 0x7F)));
                }
            s.SourcePictures[std::size_t(d)] = picture;
        }
        return s;
    }();
    return sources;
}

const TTextures& LitSix()
{
    static const TTextures textures = [] {
        TTextures t;
        CreateTextures(t, BenchSphere().Count, kTextureWidth);
        NullProgress progress;
        for (int d = 0; d < 6; ++d)
            Bake(BenchSphere(), {d, kBakeSunrays, 1024}, LitSources(), t, progress);
        return t;
    }();
    return textures;
}

TPicture32 Compose(int variant, TParallel parallel)
{
    const TTextures& textures = LitSix();
    const TComposeOptions options =
        MakeComposeOptions(textures, false, TBlendMode::Angle, true, false, /*evenLighting=*/variant >= 1);
    return ComposeTexture(*textures[0], options, parallel);
}

const char* Label(int variant)
{
    static const char* const labels[] = {"angle + match colours", "angle + match + even lighting"};
    return labels[variant];
}

// Args: variant (0 angle with matched colours, 1 and the lighting evened out), threads.
void BM_ComposeLit(benchmark::State& state)
{
    const int variant = int(state.range(0));
    const TParallel parallel(PoolFor(int(state.range(1))));
    if (Compose(variant, parallel).Pixels != Compose(variant, TParallel()).Pixels)
        throw std::logic_error("the composite differs from the one of a single thread");
    for (auto _ : state) {
        const TPicture32 composite = Compose(variant, parallel);
        benchmark::DoNotOptimize(composite.Pixels.data());
    }
    state.SetLabel(Label(variant));
}
BENCHMARK(BM_ComposeLit)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->ArgNames({"variant", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SolveEvenLighting(benchmark::State& state)
{
    const TTextures& textures = LitSix();
    for (auto _ : state)
        benchmark::DoNotOptimize(SolveEvenLighting(textures));
}
BENCHMARK(BM_SolveEvenLighting)->Unit(benchmark::kMillisecond);

} // namespace
