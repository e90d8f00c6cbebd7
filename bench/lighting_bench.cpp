// Composing the six directions of the default sphere at TxWidth 2048, photographed under a lamp
// at each camera: with the lighting evened out, and with highlights dropped as well, against the
// angle composite with matched colours alone, at 1, 2, 4 and 8 threads (BM_ComposeLit); and the
// lighting fit alone (BM_SolveEvenLighting). The fits run inside the timing, as every preview
// refresh and save runs them. Each composite is checked once, before timing, against the one of a
// single thread. BM_ComposeOptionsLit times the options of the last alone.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/directions.h"
#include "bake/lighting.h"
#include "bake/raster.h"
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

constexpr int kPictureSize = 512;

TPixel32 SurfaceColour(const TDbl3D& p)
{
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double x = p[0] / n, y = p[1] / n, z = p[2] / n;
    auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    const double detail = 30 * std::sin(40 * x + 25 * y) * std::cos(30 * z);
    return JoinPixel(255, byte(128 + 70 * std::sin(3 * x + 1) * std::cos(2 * y) + detail),
                     byte(128 + 70 * std::sin(2 * z + 3 * y) - detail), byte(128 + 60 * std::cos(4 * x - 2 * z)));
}

// Photographs of the sphere lit by a lamp at each camera: the surface darker where it turns away
// from the camera, with a highlight where it faces it, and each exposure a little brighter than
// the one before, so that the fits have a curve, gains and highlights to find.
const TSources& LitSources()
{
    static const TSources sources = [] {
        TSources s;
        const TOBJStates& object = BenchSphere();
        for (int d = 0; d < kSourceCount; ++d) {
            TSourcePlacement placement;
            placement.XSize = placement.YSize = 2.4;
            placement.XOffset = placement.YOffset = -1.2;
            const TDirection& row = DirectionTable[std::size_t(d)];
            const TDbl3D toward = BakeVector(row);
            TPicture32 picture(kPictureSize, kPictureSize, 0xFFD8D0C4);
            std::vector<double> depth(picture.Pixels.size(), std::numeric_limits<double>::infinity());
            const double exposure = 1 + 0.04 * d;
            for (const TOBJState& part : object.Parts)
                for (const TObjFace& face : part.Faces) {
                    double xs[3], ys[3], ds[3];
                    for (int k = 0; k < 3; ++k) {
                        const TDbl2D hv = PlanePoint(row, face.Pos[k]);
                        xs[k] = (hv[0] - placement.XOffset) / placement.XSize * (kPictureSize - 1);
                        ys[k] = (hv[1] - placement.YOffset) / placement.YSize * (kPictureSize - 1);
                        ds[k] = face.Pos[k][0] * toward[0] + face.Pos[k][1] * toward[1] + face.Pos[k][2] * toward[2];
                    }
                    CoverTriangle(kPictureSize, xs, ys, [&](int x, int y, double a, double b) {
                        const std::size_t at = std::size_t(y) * kPictureSize + std::size_t(x);
                        const double z = (1 - a - b) * ds[0] + a * ds[1] + b * ds[2];
                        if (z >= depth[at])
                            return;
                        depth[at] = z;
                        TDbl3D p;
                        for (std::size_t k = 0; k < 3; ++k)
                            p[k] = (1 - a - b) * face.Pos[0][k] + a * face.Pos[1][k] + b * face.Pos[2][k];
                        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                        const double facing =
                            std::abs(p[0] * toward[0] + p[1] * toward[1] + p[2] * toward[2]) / std::max(r, 1e-9);
                        const double shade = (0.2 + 0.8 * facing) * exposure, shine = 120 * std::pow(facing, 40);
                        const TPixel32 c = SurfaceColour(p);
                        auto lit = [&](int shift) {
                            return std::uint8_t(std::min(255.0, double((c >> shift) & 0xFFu) * shade + shine));
                        };
                        picture.Pixels[at] = JoinPixel(255, lit(16), lit(8), lit(0));
                    });
                }
            s.SourcePictures[std::size_t(d)] = std::move(picture);
            s.SourcePlacements[std::size_t(d)] = placement;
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
        MakeComposeOptions(textures, false, TBlendMode::Angle, true, false,
                           /*evenLighting=*/variant >= 1, /*dropHighlights=*/variant >= 2, parallel);
    return ComposeTexture(*textures[0], options, parallel);
}

const char* Label(int variant)
{
    static const char* const labels[] = {"angle + match colours", "angle + match + even lighting",
                                         "angle + match + even lighting + drop highlights"};
    return labels[variant];
}

// Args: variant (0 angle with matched colours, 1 and the lighting evened out, 2 and highlights
// dropped as well), threads.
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
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->ArgNames({"variant", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: threads.
void BM_SolveEvenLighting(benchmark::State& state)
{
    const TTextures& textures = LitSix();
    const TParallel parallel(PoolFor(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(SolveEvenLighting(textures, parallel));
}
BENCHMARK(BM_SolveEvenLighting)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The options of variant 2 alone: the lighting fitted three times and the threshold found three
// times. Arg: threads.
void BM_ComposeOptionsLit(benchmark::State& state)
{
    const TTextures& textures = LitSix();
    const TParallel parallel(PoolFor(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MakeComposeOptions(textures, false, TBlendMode::Angle, true, false, true, true, parallel));
}
BENCHMARK(BM_ComposeOptionsLit)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
