// Loading a Wavefront OBJ of 1,002,528 triangles (about 70 MB): LoadObject start to end (read,
// fit, smooth), and the reader alone. The file is the one bench/obj_vs_assimp.sh writes.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "object/obj_reader.h"
#include "object/object_loader.h"

namespace {

// Written once per run, removed at exit.
const std::string& GridObjPath()
{
    struct File {
        std::filesystem::path Dir;
        std::string Path;
        File()
        {
            // The process id keeps two runs at the same time from writing to, or removing, each
            // other's file.
            Dir = std::filesystem::temp_directory_path() / ("texora-objbench-" + std::to_string(::getpid()));
            std::filesystem::create_directories(Dir);
            Path = (Dir / "grid_1m.obj").string();
            WriteGridObj(Path);
        }
        ~File()
        {
            std::error_code ignored;
            // The overload taking an error code is used so that a failed removal does not throw
            // out of a destructor.
            std::filesystem::remove_all(Dir, ignored);
        }
    };
    static const File file;
    return file.Path;
}

// Linux gives ru_maxrss in kilobytes. It is the peak of the whole process and never falls, so a
// later benchmark's figure includes what earlier ones reached.
double PeakRssMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void SetCounters(benchmark::State& state, const TOBJStates& object)
{
    state.counters["faces"] = double(FaceCount(object));
    // Decimal megabytes, unlike the peak memory below, which is divided by 1024.
    state.counters["file_MB"] = double(std::filesystem::file_size(GridObjPath())) / 1e6;
    state.counters["process_peak_RSS_MB"] = PeakRssMegabytes();
}

void BM_LoadObjectMillionTriangles(benchmark::State& state)
{
    // Fetched before the loop, so that writing the file on the first call is not timed.
    const std::string& path = GridObjPath();
    NullProgress progress;
    TOBJStates object;
    for (auto _ : state) {
        // Freeing the previous iteration's million triangles happens with the clock stopped, and
        // each load starts from an empty object.
        state.PauseTiming();
        object = TOBJStates{};
        state.ResumeTiming();
        const TLoadReport report = LoadObject(object, path, progress);
        // A load that ended in the default sphere is reported as an error, as its time would say
        // nothing about the file.
        if (report.DefaultSphere)
            state.SkipWithError(report.Read.Message.c_str());
        benchmark::DoNotOptimize(object.Parts.data());
    }
    SetCounters(state, object);
}
// Three iterations are fixed here instead of letting the library choose a count.
BENCHMARK(BM_LoadObjectMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadObjFileMillionTriangles(benchmark::State& state)
{
    const std::string& path = GridObjPath();
    TOBJStates object;
    for (auto _ : state) {
        state.PauseTiming();
        object = TOBJStates{};
        state.ResumeTiming();
        // The result converts to false on failure, and its message becomes the benchmark's error.
        if (const TReadResult read = LoadObjFile(object, path); !read)
            state.SkipWithError(read.Message.c_str());
        benchmark::DoNotOptimize(object.Parts.data());
    }
    SetCounters(state, object);
}
BENCHMARK(BM_LoadObjFileMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
