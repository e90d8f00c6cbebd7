// Saving one 2048 texture as PNG, TGA and layered PSD, as Texture > Save does.

#include <filesystem>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bake/texture.h"
#include "bake/texture_files.h"
#include "base/thread_pool.h"

namespace {

// A texture with two visible layers of smooth colour and some transparency, so the writers'
// compression sees something like a baked texture rather than a flat fill.
const TTxClass& BakedLikeTexture()
{
    static const TTxClass texture = [] {
        TTxClass t(2048);
        for (int layer : {2, 6}) {
            TTextureLayer& l = t.Layer(layer);
            l.Visible = true;
            for (int y = 0; y < 2048; ++y)
                for (int x = 0; x < 2048; ++x)
                    l.Image.At(x, y) = layer == 2 ? JoinPixel(x < 1800 ? 255 : 0, std::uint8_t(x / 8),
                                                              std::uint8_t(y / 8), std::uint8_t((x ^ y) & 0xFF))
                                                  : JoinPixel(std::uint8_t((x + y) / 32), 0, 0, 0);
        }
        return t;
    }();
    return texture;
}

void Save(benchmark::State& state, const char* extension, int threads = 1)
{
    TThreadPool pool(threads);
    const TTxClass& texture = BakedLikeTexture();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("texora-save-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / (std::string("texture") + extension)).string();
    TTextureSaveOptions options;
    options.Overwrite = true;
    std::string notices;
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveTextureImage(texture, file, options, notices, TParallel(pool)));
    state.counters["bytes"] = double(std::filesystem::file_size(file));
    std::filesystem::remove_all(dir);
}

void BM_SaveTexturePng(benchmark::State& state) { Save(state, ".png"); }
void BM_SaveTextureTga(benchmark::State& state) { Save(state, ".tga"); }
void BM_SaveTexturePsd(benchmark::State& state) { Save(state, ".psd"); }
// The PNG over a pool of state.range(0) threads: the composite's bands made beside the encoder.
void BM_SaveTexturePngThreads(benchmark::State& state) { Save(state, ".png", int(state.range(0))); }

BENCHMARK(BM_SaveTexturePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTextureTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTexturePsd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTexturePngThreads)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
