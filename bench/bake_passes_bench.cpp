// Where the time of one 2048 bake goes, pass by pass, against the floor of first touching the
// bytes the bake fills: the Sunrays bake of the sphere from direction 1 (a 2048 x 2048 PNG source
// decoded, the 4095-cell depth map, the self-shadow test, the projection, the dilation, the
// composite and the TGA's bytes) and the Bake Shadow (the 6143-cell map, the test, the shading,
// the dilation, composite and TGA), both at TxWidth 2048 and DepthMapWidth 2048, as texora-cli
// runs them. Argument: threads. Each pass is timed on its own within one iteration, so load from
// other work falls on all of them alike; the counters are milliseconds per iteration and each
// pass's share of the floor.
//
// The passes are the steps Bake and BakeShadow take, called one by one. The painter's PaintPart
// ends with its two dilation steps, so the projection is PaintPart less the dilation timed on a
// copy of the layer as it stood before them (the painted texels kept, the rest cleared). The
// floor is a memset of fresh blocks of every buffer the bake fills (the decoded source, the
// map's cells at their present size, the mask, the layer with its weights, coverage and the
// dilation's copies, the composite and the file) on the same threads.

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "bake/shadow_bake.h"
#include "bench_fixtures.h"
#include "imageio/png_reader.h"
#include "imageio/png_writer.h"
#include "imageio/tga_writer.h"
#include "object/normals.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kDepthMapWidth = 2048;
constexpr int kSoDir = 1;

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// A 2048 x 2048 photograph stand-in as PNG bytes: smooth gradients with a fine pattern, so the
// decoder has real work (neither flat nor noise).
const std::vector<std::uint8_t>& SourcePng()
{
    static const std::vector<std::uint8_t> bytes = [] {
        TPicture32 picture(kWidth, kWidth);
        for (int y = 0; y < kWidth; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.At(x, y) = JoinPixel(255, std::uint8_t(x / 8 + ((x * y) >> 9) % 7),
                                             std::uint8_t(y / 8 + ((x ^ y) & 3)), std::uint8_t((x + y) / 16));
        TPngOptions options;
        return EncodePng(picture, options, "source.png");
    }();
    return bytes;
}

// Which texels of a kWidth texture the faces of part cover (CoverFaceTexels).
std::vector<std::uint8_t> CoveredTexels(const TOBJState& part)
{
    std::vector<std::uint8_t> covered(std::size_t(kWidth) * kWidth, 0);
    for (const TObjFace& face : part.Faces)
        CoverFaceTexels(kWidth, face,
                        [&](int x, int y, double, double) { covered[std::size_t(y) * kWidth + std::size_t(x)] = 1; });
    return covered;
}

// The touch floor: fresh blocks of these sizes, each written once over the threads.
double TouchSeconds(const std::vector<std::size_t>& sizes, TParallel parallel)
{
    const auto start = TClock::now();
    for (const std::size_t bytes : sizes) {
        TUninitVector<std::uint8_t> block;
        block.resize(bytes);
        constexpr std::size_t kChunk = std::size_t(1) << 20;
        parallel.For(int((bytes + kChunk - 1) / kChunk), [&](int c) {
            const std::size_t begin = std::size_t(c) * kChunk;
            std::memset(block.data() + begin, 0x5A, std::min(kChunk, bytes - begin));
        });
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    return Since(start);
}

struct TPassTimes {
    double Decode = 0, DepthMap = 0, ShadowTest = 0, Projection = 0, Dilation = 0, Compose = 0, Encode = 0, Floor = 0;
    double Total() const { return Decode + DepthMap + ShadowTest + Projection + Dilation + Compose + Encode; }
};

void Report(benchmark::State& state, const TPassTimes& sum)
{
    const double n = double(state.iterations());
    auto ms = [&](double seconds) { return 1000 * seconds / n; };
    state.counters["decode_ms"] = ms(sum.Decode);
    state.counters["depth_map_ms"] = ms(sum.DepthMap);
    state.counters["shadow_test_ms"] = ms(sum.ShadowTest);
    state.counters["projection_ms"] = ms(sum.Projection);
    state.counters["dilation_ms"] = ms(sum.Dilation);
    state.counters["compose_ms"] = ms(sum.Compose);
    state.counters["encode_ms"] = ms(sum.Encode);
    state.counters["total_ms"] = ms(sum.Total());
    state.counters["floor_ms"] = ms(sum.Floor);
    state.counters["total_per_floor"] = sum.Total() / sum.Floor;
    state.counters["map_per_floor"] = sum.DepthMap / sum.Floor;
}

// The two dilation steps of a layer as painting left it, timed on a copy of layer (with weights
// when given) in which only the covered texels that were painted keep their colour.
double DilationSeconds(const TPicture32& layer, const std::vector<std::uint8_t>* weights,
                       const std::vector<std::uint8_t>& covered, TParallel parallel, TDilateScratch& scratch)
{
    TPicture32 before = layer;
    std::vector<std::uint8_t> weightsBefore = weights ? *weights : std::vector<std::uint8_t>();
    for (std::size_t t = 0; t < before.Pixels.size(); ++t) {
        const bool painted = covered[t] && (!weights || (*weights)[t] != 0);
        if (!painted) {
            before.Pixels[t] = 0;
            if (weights)
                weightsBefore[t] = 0;
        }
    }
    const auto start = TClock::now();
    for (int step = 0; step < 2; ++step)
        if (weights)
            DilateLayer(before, weightsBefore, parallel, &scratch);
        else
            DilateLayer(before, parallel, &scratch);
    return Since(start);
}

// The composite of the textures and its TGA bytes, timed apart; returns the file's size.
std::size_t ComposeAndEncode(const TTextures& textures, const TComposeOptions& options, TParallel parallel,
                             TPassTimes& sum)
{
    auto start = TClock::now();
    TPicture32 rgb = ComposeTexture(*textures[0], options, parallel);
    for (TPixel32& p : rgb.Pixels)
        p |= 0xFF000000u;
    sum.Compose += Since(start);
    start = TClock::now();
    TTgaOptions tga;
    tga.Date = TTgaDate{2026, 12, 21};
    const std::vector<std::uint8_t> bytes = EncodeTga(rgb, tga, "bench.tga", parallel);
    sum.Encode += Since(start);
    benchmark::DoNotOptimize(bytes.data());
    return bytes.size();
}

std::size_t MapBytes(int offset)
{
    const std::size_t n = std::size_t(2 * offset - 1);
    return n * n * (sizeof(float) + sizeof(std::uint32_t));
}

// Buffers every bake of a kWidth texture fills: the mask, the layer, its copy and counts in the
// dilation, the composite.
std::vector<std::size_t> TextureBuffers(bool withWeights)
{
    const std::size_t texels = std::size_t(kWidth) * kWidth;
    std::vector<std::size_t> sizes = {texels, 4 * texels, 4 * texels, texels, 4 * texels};
    if (withWeights)
        sizes.insert(sizes.end(), {texels, texels, texels, texels}); // weights, their copy, coverage, painted
    return sizes;
}

// Arg: threads.
void BM_SunraysPasses(benchmark::State& state)
{
    TThreadPool pool(int(state.range(0)));
    const TParallel parallel(pool);
    const TOBJStates& object = BenchSphere();
    const std::vector<std::uint8_t>& png = SourcePng();
    const std::vector<std::uint8_t> covered = CoveredTexels(object.Parts[0]);
    const TSourcePlacement placement = BenchSources().SourcePlacements[kSoDir];
    const TDbl3D light = NormalizeVector(BakeVector(DirectionTable[kSoDir]));
    const TAngles angles = DirectionAngles(kSoDir);
    TTextures textures;
    CreateTextures(textures, object.Count, kWidth);
    TDilateScratch scratch;
    TPassTimes sum;
    for (auto _ : state) {
        auto start = TClock::now();
        const TPicture32 source = ToPicture32(DecodePng(png, "source.png"));
        sum.Decode += Since(start);

        start = TClock::now();
        const TDepthNormals normals = BuildDepthNormals(object, light, parallel);
        TDepthMap map;
        BuildDepthMap(map, object, normals, kDepthMapWidth, kDepthMapWidth, nullptr, angles, parallel);
        sum.DepthMap += Since(start);

        start = TClock::now();
        TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), kWidth);
        TestSelfShadow(object, normals, map, kDepthMapWidth, kDepthMapWidth, angles, masks, parallel);
        sum.ShadowTest += Since(start);
        map = TDepthMap();

        start = TClock::now();
        const TDirectionPainter painter(source, placement, kSoDir, kBakeSunrays, {});
        painter.PaintPart(object.Parts[0], masks[0], *textures[0], nullptr, parallel, nullptr);
        const double paint = Since(start);
        const TTextureLayer& layer = textures[0]->Layer(kSoDir);
        const double dilation = DilationSeconds(layer.Image, &layer.Weight, covered, parallel, scratch);
        sum.Dilation += dilation;
        sum.Projection += paint - dilation;

        const TComposeOptions options = MakeComposeOptions(textures, true, TBlendMode::Angle, true, false);
        const std::size_t fileBytes = ComposeAndEncode(textures, options, parallel, sum);

        std::vector<std::size_t> sizes = TextureBuffers(true);
        sizes.insert(sizes.end(), {std::size_t(kWidth) * kWidth * 4, MapBytes(kDepthMapWidth), fileBytes});
        sum.Floor += TouchSeconds(sizes, parallel);
    }
    Report(state, sum);
    state.SetLabel(std::to_string(state.range(0)) + " threads");
}
BENCHMARK(BM_SunraysPasses)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Arg: threads. Phong shading, Cook-Torrance lighting, self shadow, as bake_bench's Bake Shadow.
void BM_BakeShadowPasses(benchmark::State& state)
{
    TThreadPool pool(int(state.range(0)));
    const TParallel parallel(pool);
    const TOBJStates& object = BenchSphere();
    const std::vector<std::uint8_t> covered = CoveredTexels(object.Parts[0]);
    const TDbl3D light = NormalizeVector({0.48, -0.6, -0.64});
    const TDbl3D view = NormalizeVector({0.6, -0.8, 0.0});
    const TAngles angles = LightAngles(light);
    const int offset = int(std::nearbyint(1.5 * kDepthMapWidth));
    TTextures textures;
    CreateTextures(textures, object.Count, kWidth);
    TDilateScratch scratch;
    TPassTimes sum;
    for (auto _ : state) {
        auto start = TClock::now();
        const TDepthNormals normals = BuildDepthNormals(object, light, parallel);
        TDepthMap map;
        BuildDepthMap(map, object, normals, kDepthMapWidth, offset, nullptr, angles, parallel);
        sum.DepthMap += Since(start);

        start = TClock::now();
        TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), kWidth);
        TestSelfShadow(object, normals, map, kDepthMapWidth, offset, angles, masks, parallel);
        sum.ShadowTest += Since(start);
        map = TDepthMap();

        start = TClock::now();
        const TShadowPainter painter(light, view, LightingFunction(3), ShadingFunction(2), TLightingCoefficients());
        painter.PaintPart(object.Parts[0], masks[0], *textures[0], nullptr, parallel, nullptr);
        const double paint = Since(start);
        const double dilation =
            DilationSeconds(textures[0]->Layer(kShadowLayer).Image, nullptr, covered, parallel, scratch);
        sum.Dilation += dilation;
        sum.Projection += paint - dilation;

        const std::size_t fileBytes = ComposeAndEncode(
            textures, MakeComposeOptions(textures, true, TBlendMode::Angle, true, false), parallel, sum);

        std::vector<std::size_t> sizes = TextureBuffers(false);
        sizes.insert(sizes.end(), {std::size_t(kWidth) * kWidth, MapBytes(offset), fileBytes});
        sum.Floor += TouchSeconds(sizes, parallel);
    }
    Report(state, sum);
    state.SetLabel(std::to_string(state.range(0)) + " threads");
}
BENCHMARK(BM_BakeShadowPasses)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
