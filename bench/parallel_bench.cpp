// Every pass that spreads over the thread pool, at 1, 2, 4 and all threads (argument 0). Before
// it times anything, each benchmark runs the pass once on one thread and once on the pool and
// stops with an error unless the two outputs are the same bits. The default sphere at TxWidth
// 2048 and DepthMapWidth 2048, a 2048 texture with two layers for the savers, and a
// 1,002,528-triangle OBJ (the grid of obj_load_bench.cpp) for the loader.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "bake/bake.h"
#include "bake/depth_map.h"
#include "bake/layered_texture.h"
#include "bake/direction_bake.h"
#include "bake/texture_files.h"
#include "base/file_bytes.h"
#include "imageio/jpeg_reader.h"
#include "imageio/picture.h"
#include "imageio/resample.h"
#include "base/thread_pool.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"

namespace {

// Side in texels of the textures baked, dilated, composed and encoded here. kDepth is a separate
// size, that of the depth maps, and only happens to be equal.
constexpr int kWidth = 2048;
constexpr int kDepth = 2048;

// The pool for a benchmark's thread count; 0 is one per core.
TThreadPool& PoolFor(int threads)
{
    // The pools live until the process ends, so threads are not started again for each benchmark.
    // They are held by pointer because callers keep the returned reference while later calls may
    // grow the vector and move its elements.
    static std::vector<std::unique_ptr<TThreadPool>> pools;
    // On a machine with 4 cores, arguments 4 and 0 both come to 4 here and share one pool.
    const int wanted = threads <= 0 ? TThreadPool::CoreCount() : threads;
    for (const auto& pool : pools)
        if (pool->Threads() == wanted)
            return *pool;
    pools.push_back(std::make_unique<TThreadPool>(wanted));
    return *pools.back();
}

TShadowSettings CookTorrance()
{
    TShadowSettings settings;
    settings.LightingType = 3;
    settings.DepthMapWidth = kDepth;
    return settings;
}

// Both directions have length 1: 0.2304 + 0.36 + 0.4096 for the light, 0.36 + 0.64 for the view.
const TDbl3D kLight = {0.48, -0.6, -0.64};
const TDbl3D kView = {0.6, -0.8, 0.0};

// A baked texture: a Sunrays layer and the shadow layer.
const TTxClass& BakedTexture()
{
    // Baked once, on the first call and without a pool. The benchmarks that use it make that call
    // in TimePass's comparison, so the bake stays out of the timed runs. The result is shared, so
    // a pass that changes a layer must work on a copy.
    static const TTextures textures = [] {
        TTextures t;
        CreateTextures(t, 1, kWidth);
        NullProgress progress;
        Bake(BenchSphere(), {1, kBakeSunrays, kDepth}, BenchSources(), t, progress);
        BakeShadow(BenchSphere(), kLight, kView, CookTorrance(), t, progress);
        return t;
    }();
    return *textures[0];
}

// Copies raw memory, with size in bytes and not in elements. Comparing such copies is stricter
// than comparing numbers: 0.0 and -0.0 count as different.
std::vector<std::uint8_t> Bytes(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

// Runs pass with one thread and with the benchmark's pool, stops the benchmark unless both give
// the same bytes, then times the pool's runs (with check false: the bytes are only taken for
// the comparison, not in the timed runs).
void TimePass(benchmark::State& state, const std::function<std::vector<std::uint8_t>(TParallel, bool)>& pass)
{
    // The first benchmark argument must be the thread count, also for benchmarks that take a
    // second one.
    TThreadPool& pool = PoolFor(int(state.range(0)));
    // A default TParallel is the one-thread run. These two runs also build whatever static data
    // the pass uses on first need, so that cost is paid before the timed loop starts.
    if (pass(TParallel(), true) != pass(TParallel(pool), true)) {
        state.SkipWithError("the pool's output differs from one thread's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(TParallel(pool), false).size());
    // Reports the pool's real size, so that argument 0 shows up as the number of cores.
    state.counters["threads"] = pool.Threads();
}

void BM_ParallelDepthMap(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        const TDbl3D light = {0, 1, 0};
        const TAngles angles = DirectionAngles(1);
        // The normals are built inside the pass, so the time covers both steps, the normals and
        // the map made from them.
        const TDepthNormals normals = BuildDepthNormals(BenchSphere(), light, parallel);
        const TDepthMap map = BuildDepthMap(BenchSphere(), normals, kDepth, kDepth, nullptr, angles, parallel);
        // The placeholder byte spares the timed runs the copying below, which would otherwise be
        // counted as part of the pass.
        if (!check)
            return std::vector<std::uint8_t>(1);
        std::vector<double> depths(map.CellCount());
        for (std::size_t i = 0; i < depths.size(); ++i)
            depths[i] = map.DepthAt(i);
        std::vector<std::uint8_t> out = Bytes(depths.data(), depths.size() * sizeof(double));
        // The Won entries follow the depths, so two maps with equal depths still fail the
        // comparison if a cell's entry differs, as it could if a tie were settled by which thread
        // came first.
        const std::vector<std::uint8_t> faces = Bytes(map.Won.data(), map.Won.size() * 4);
        out.insert(out.end(), faces.begin(), faces.end());
        return out;
    });
}

void BM_ParallelSelfShadow(benchmark::State& state)
{
    // Normals and map are made once and outside the pass, which leaves only the allocation of the
    // masks and the shadow test in the timed part.
    static const TDepthNormals normals = BuildDepthNormals(BenchSphere(), {0, 1, 0});
    static const TDepthMap map = BuildDepthMap(BenchSphere(), normals, kDepth, kDepth, nullptr, DirectionAngles(1));
    TimePass(state, [](TParallel parallel, bool check) {
        // Fresh masks for each run, so that no run starts from the marks of the one before.
        TSelfShadows masks = AllocShadowMasks(1, kWidth);
        TestSelfShadow(BenchSphere(), normals, map, kDepth, kDepth, DirectionAngles(1), masks, parallel);
        return check ? masks[0].Bytes : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelBakeSunrays(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        // The textures are created anew for each run, so a bake never lands on an earlier result;
        // their allocation is part of the time.
        TTextures textures;
        CreateTextures(textures, 1, kWidth);
        NullProgress progress;
        Bake(BenchSphere(), {1, kBakeSunrays, kDepth}, BenchSources(), textures, progress, parallel);
        const TPicture32& layer = textures[0]->Layer(1).Image;
        return check ? Bytes(layer.Pixels.data(), layer.Pixels.size() * 4) : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelBakeShadow(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        TTextures textures;
        CreateTextures(textures, 1, kWidth);
        NullProgress progress;
        BakeShadow(BenchSphere(), kLight, kView, CookTorrance(), textures, progress, parallel);
        // BakeShadow's result is read back from kShadowLayer, not from layer 1, which the Sunrays
        // bake fills.
        const TPicture32& layer = textures[0]->Layer(kShadowLayer).Image;
        return check ? Bytes(layer.Pixels.data(), layer.Pixels.size() * 4) : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelDilateLayer(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        // DilateLayer works in place, so each run takes its own copy of the shared layer. Without
        // it the second run would start from a layer already dilated, and the comparison would
        // mean nothing. The copy is timed too.
        TPicture32 layer = BakedTexture().Layer(1).Image;
        DilateLayer(layer, parallel);
        return check ? Bytes(layer.Pixels.data(), layer.Pixels.size() * 4) : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelComposeTexture(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        const TPicture32 picture = ComposeTexture(BakedTexture(), PlainComposeOptions(true), parallel);
        return check ? Bytes(picture.Pixels.data(), picture.Pixels.size() * 4) : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelResampleLanczos3(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        const TPicture32 picture = ResampleLanczos3(*BenchSources().SourcePictures[0], 2048, 2048, parallel);
        return check ? Bytes(picture.Pixels.data(), picture.Pixels.size() * 4) : std::vector<std::uint8_t>(1);
    });
}

// Args: threads, format (0 PNG, 1 TGA, 2 PSD).
void BM_ParallelEncodeTexture(benchmark::State& state)
{
    // Indexed by the second argument, which must stay within 0 to 2. The extension is what tells
    // EncodeTextureFile the format.
    const char* names[] = {"t.png", "t.tga", "t.psd"};
    const std::string name = names[state.range(1)];
    TimePass(state, [&](TParallel parallel, bool check) {
        TTextureSaveOptions options;
        // A fixed date keeps the encoded bytes independent of when a run takes place.
        options.TgaDate = TTgaDate{2026, 12, 20};
        (void)check;
        // The encoded file is itself the output to compare, so checked and timed runs do the same
        // work.
        return EncodeTextureFile(BakedTexture(), name, options, parallel);
    });
    state.SetLabel(name);
}

// The grid of WriteGridObj, written once.
const std::string& GridFile()
{
    // The file is written on the first call, which comes before any timed loop; later calls only
    // return the path.
    static const std::string path = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "texora-parallel-bench").string();
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/grid_1m.obj";
        WriteGridObj(file);
        return file;
    }();
    return path;
}

// Joins the faces of the parts in their order. Names and counts of the parts are left out of the
// comparison.
std::vector<std::uint8_t> ObjectBytes(const TOBJStates& object)
{
    std::vector<std::uint8_t> out;
    for (const TOBJState& part : object.Parts) {
        const std::vector<std::uint8_t> faces = Bytes(part.Faces.data(), part.Faces.size() * sizeof(TObjFace));
        out.insert(out.end(), faces.begin(), faces.end());
    }
    return out;
}

void BM_ParallelLoadMillionTriangles(benchmark::State& state)
{
    TimePass(state, [](TParallel parallel, bool check) {
        TOBJStates object;
        NullProgress progress;
        // Each run loads the file from its path into an empty object, so the time covers reading
        // as well as parsing.
        LoadObject(object, GridFile(), progress, parallel);
        return check ? ObjectBytes(object) : std::vector<std::uint8_t>(1);
    });
}

void BM_ParallelCopyMillionTriangles(benchmark::State& state)
{
    // Loaded once without a pool and then only read, so each run copies from the same object.
    static const TOBJStates loaded = [] {
        TOBJStates object;
        NullProgress progress;
        LoadObject(object, GridFile(), progress);
        return object;
    }();
    TimePass(state, [](TParallel parallel, bool check) {
        TOBJStates copy;
        CopyObject(loaded, copy, {30, 20, 10}, parallel);
        return check ? ObjectBytes(copy) : std::vector<std::uint8_t>(1);
    });
}

// Expands to an expression that yields the registered benchmark, so more settings can be chained
// after it, as Iterations is below.
#define TEXORA_THREADS(name) BENCHMARK(name)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)
TEXORA_THREADS(BM_ParallelDepthMap);
TEXORA_THREADS(BM_ParallelSelfShadow);
TEXORA_THREADS(BM_ParallelBakeSunrays);
TEXORA_THREADS(BM_ParallelBakeShadow);
TEXORA_THREADS(BM_ParallelDilateLayer);
TEXORA_THREADS(BM_ParallelComposeTexture);
TEXORA_THREADS(BM_ParallelResampleLanczos3);
// Three iterations are fixed here because one load is long; otherwise the library would pick the
// number itself.
TEXORA_THREADS(BM_ParallelLoadMillionTriangles)->Iterations(3);
TEXORA_THREADS(BM_ParallelCopyMillionTriangles);
// Every thread count is paired with every format, 4 x 3 = 12 runs.
BENCHMARK(BM_ParallelEncodeTexture)->ArgsProduct({{1, 2, 4, 0}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// Decoding the JPEG named by TEXORA_JPEG into the 32-bit picture, as a source is read
// (bench/jpeg_vs_djpeg.sh sets it): skipped without the variable.
void BM_DecodeJpegFile(benchmark::State& state)
{
    const char* file = std::getenv("TEXORA_JPEG");
    if (!file) {
        state.SkipWithError("TEXORA_JPEG names no file");
        return;
    }
    // Read before the loop, so only decoding and the conversion to 32 bits are timed.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(ToPicture32(DecodeJpeg(bytes, file)).Pixels.data());
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_DecodeJpegFile)->Unit(benchmark::kMillisecond);

} // namespace
