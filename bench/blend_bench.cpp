// Blending the six directions at TxWidth 2048: the six Sunrays bakes of the default sphere and the
// composite, stacked or blended by angle; and the composite alone, stacked, blended, with the
// colour gains solved first and with the unseen texels filled.

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "bake/bake.h"
#include "bake/blending.h"
#include "object/object_loader.h"

namespace {

// A 512 x 512 photograph stand-in per direction, each a little brighter than the one before, so
// that the colour matching has gains to find.
const TSources& Sources()
{
    static const TSources sources = [] {
        TSources s;
        for (int d = 0; d < 6; ++d) {
            TPicture32 picture(512, 512);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    picture.At(x, y) = JoinPixel(255, std::uint8_t(x / 3 + 10 * d), std::uint8_t(y / 3 + 8 * d),
                                                 std::uint8_t(((x ^ y) & 0x7F) + 6 * d));
            s.SourcePictures[std::size_t(d)] = picture;
        }
        return s;
    }();
    return sources;
}

TComposeOptions Options(const TTextures& textures, int variant)
{
    const TBlendMode blend = variant == 0 ? TBlendMode::Stack : TBlendMode::Angle;
    return MakeComposeOptions(textures, false, blend, variant >= 2, variant >= 3);
}

const char* Label(int variant)
{
    static const char* const labels[] = {"stack", "angle", "angle + match colours", "angle + match + fill"};
    return labels[variant];
}

// Arg: 0 stacked, 1 blended by angle. The whole command from the bakes to the composite.
void BM_SixDirectionBake(benchmark::State& state)
{
    const int variant = int(state.range(0));
    TTextures textures;
    CreateTextures(textures, BenchSphere().Count, 2048);
    NullProgress progress;
    for (auto _ : state) {
        for (int d = 0; d < 6; ++d)
            Bake(BenchSphere(), {d, kBakeSunrays, 1024}, Sources(), textures, progress);
        const TPicture32 composite = ComposeTexture(*textures[0], Options(textures, variant));
        benchmark::DoNotOptimize(composite.Pixels.data());
    }
    state.SetLabel(Label(variant));
}
BENCHMARK(BM_SixDirectionBake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const TTextures& BakedSix()
{
    static const TTextures textures = [] {
        TTextures t;
        CreateTextures(t, BenchSphere().Count, 2048);
        NullProgress progress;
        for (int d = 0; d < 6; ++d)
            Bake(BenchSphere(), {d, kBakeSunrays, 1024}, Sources(), t, progress);
        return t;
    }();
    return textures;
}

// Arg: 0 stack, 1 angle, 2 angle with the gains solved, 3 and the unseen texels filled. The
// gains are solved inside the timing, as every preview refresh and save does.
void BM_ComposeSixDirections(benchmark::State& state)
{
    const int variant = int(state.range(0));
    const TTextures& textures = BakedSix();
    for (auto _ : state) {
        const TPicture32 composite = ComposeTexture(*textures[0], Options(textures, variant));
        benchmark::DoNotOptimize(composite.Pixels.data());
    }
    state.SetLabel(Label(variant));
}
BENCHMARK(BM_ComposeSixDirections)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_SolveColourGains(benchmark::State& state)
{
    const TTextures& textures = BakedSix();
    for (auto _ : state)
        benchmark::DoNotOptimize(SolveColourGains(textures));
}
BENCHMARK(BM_SolveColourGains)->Unit(benchmark::kMillisecond);

} // namespace
