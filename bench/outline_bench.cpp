// Finding the object's outline in a 2000 x 2000 photograph (and a 4000 x 3000 one) at 1, 2, 4
// and 8 threads. The photograph is made here: a ball whose colours vary over it on a backdrop
// that darkens towards one corner, the ball's soft shadow beside it and sensor noise. Before it
// times anything each benchmark finds the outline on one thread and on the pool and stops with
// an error unless both are found and are the same bits.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "bake/outline.h"
#include "base/thread_pool.h"
#include "imageio/picture.h"

namespace {

TPicture32 Photograph(int w, int h)
{
    TPicture32 picture(w, h);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 2.5);
    const double cx = 0.47 * w, cy = 0.52 * h, r = 0.33 * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / r, dy = (y - cy) / r;
            const double sx = (x - cx - 0.08 * r) / (1.1 * r), sy = (y - cy - 0.08 * r) / (1.1 * r);
            const double shadow = 0.35 * std::clamp((1.15 - std::sqrt(sx * sx + sy * sy)) / 0.3, 0.0, 1.0);
            const double light = (1 - 0.05 * (double(x) / w + double(y) / h)) * (1 - shadow);
            const bool ball = dx * dx + dy * dy <= 1;
            double c[3];
            for (int k = 0; k < 3; ++k) {
                const double backdrop[3] = {224, 40, 200};
                c[k] = ball ? 128 + 60 * std::sin(3 * dx + k) * std::cos(2 * dy - k) : backdrop[k] * light;
            }
            auto byte = [&](double v) { return std::uint8_t(std::clamp(std::lround(v + noise(random)), 0L, 255L)); };
            picture.At(x, y) = JoinPixel(255, byte(c[0]), byte(c[1]), byte(c[2]));
        }
    return picture;
}

void FindOutlineAt(benchmark::State& state, int w, int h)
{
    const TPicture32 picture = Photograph(w, h);
    TThreadPool pool(int(state.range(0)));
    const TOutline alone = FindOutline(picture);
    const TOutline spread = FindOutline(picture, TParallel(pool));
    if (!alone.Found || !spread.Found || alone.Mask != spread.Mask) {
        state.SkipWithError("the outline differs between one thread and the pool, or was not found");
        return;
    }
    for (auto _ : state) {
        TOutline outline = FindOutline(picture, TParallel(pool));
        benchmark::DoNotOptimize(outline.Mask.data());
    }
    state.counters["Mpixels/s"] =
        benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FindOutline2000(benchmark::State& state) { FindOutlineAt(state, 2000, 2000); }
void BM_FindOutline4000x3000(benchmark::State& state) { FindOutlineAt(state, 4000, 3000); }

BENCHMARK(BM_FindOutline2000)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindOutline4000x3000)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
