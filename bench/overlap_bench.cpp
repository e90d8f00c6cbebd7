// The command line's bake of one photograph: the default sphere at TxWidth 2048 and
// DepthMapWidth 2048, Sunrays from direction 4, the source a PNG read from a file, 4000 x 3000
// (photo 0, decoding for longer than the depth map is built) or 2000 x 1500 (photo 1, for
// less). BM_OpenThenBake opens the source and then bakes (arg 1 = 0), or begins its decoding
// and bakes while it decodes (arg 1 = 1, StartSourceFile), at arg 0 threads; BM_DecodeSourceFile
// and BM_BakeOpenedSource time the two halves alone, so the overlap shows as the first's time
// against the sum of the other two.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_fixtures.h"
#include "imageio/png_writer.h"
#include "session/session.h"

namespace {

// A photograph stand-in with detail and smooth areas, so that its PNG decodes at about a
// photograph's cost; written once per run into a folder of its own, removed at exit.
struct TPhotoFile {
    std::filesystem::path Dir;
    std::string Path;

    TPhotoFile(int width, int height)
        : Dir(std::filesystem::temp_directory_path() /
              ("texora-overlap-bench-" + std::to_string(::getpid()) + "-" + std::to_string(width))),
          Path((Dir / "photo.png").string())
    {
        TPicture32 picture(width, height);
        std::uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const auto grain = std::uint8_t((noise >> 24) & 15);
                picture.At(x, y) =
                    JoinPixel(255, std::uint8_t(x * 250 / width + grain), std::uint8_t(y * 250 / height + grain),
                              std::uint8_t((x + y) * 125 / width + grain));
            }
        std::filesystem::create_directories(Dir);
        const std::vector<std::uint8_t> bytes = EncodePng(picture, {}, Path);
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TPhotoFile()
    {
        std::error_code error;
        std::filesystem::remove_all(Dir, error);
    }
};

// Photo 0 or 1.
const std::string& PhotoFile(std::int64_t which)
{
    static const TPhotoFile large(4000, 3000);
    static const TPhotoFile small(2000, 1500);
    return which == 0 ? large.Path : small.Path;
}

void StartBakeSession(TSession& session, int threads)
{
    ClampSettings(session.Settings);
    session.Settings.Threads = threads;
    session.Settings.DepthMapWidth = 2048;
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceLoadedObject(session);
    TextureSize(session, 2048);
    SelectSource(session, 4);
}

// Args: threads, overlap (0 open then bake, 1 bake while decoding), photo.
void BM_OpenThenBake(benchmark::State& state)
{
    const std::string& photo = PhotoFile(state.range(2));
    TSession session;
    StartBakeSession(session, int(state.range(0)));
    NullProgress progress;
    for (auto _ : state) {
        SourceResetAll(session); // the next open decodes the file again
        SelectSource(session, 4);
        if (state.range(1) != 0)
            StartSourceFile(session, photo);
        else
            OpenSourceFile(session, photo);
        TextureBake(session, progress);
    }
}

// Arg: photo.
void BM_DecodeSourceFile(benchmark::State& state)
{
    const std::string& photo = PhotoFile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadSourceImage(photo));
}

// Arg: threads.
void BM_BakeOpenedSource(benchmark::State& state)
{
    TSession session;
    StartBakeSession(session, int(state.range(0)));
    OpenSourceFile(session, PhotoFile(1));
    NullProgress progress;
    for (auto _ : state)
        TextureBake(session, progress);
}

BENCHMARK(BM_OpenThenBake)->ArgsProduct({{1, 4, 15}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSourceFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BakeOpenedSource)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
