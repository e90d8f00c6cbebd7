// What the texture view's lining-up aids add to a redraw of an 800 x 600 view of the default
// sphere zoomed in three steps past the default (zoom 388, the -1 to 1 square 777 pixels a side):
// the outline's silhouette rendered when the cache misses, the edge and its colours on every
// redraw, and the source's levels, made once per picture and looked up on every redraw.

#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "view/depth_silhouette.h"
#include "view/view_aids.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr double kZoom = 255.0 * 1.15 * 1.15 * 1.15;

TViewState ZoomedView()
{
    TViewState view;
    view.ZoomX = view.ZoomY = kZoom;
    SetViewSize(view, kViewWidth, kViewHeight);
    return view;
}

int SquareSide(const TViewState& view) { return PlaneToView(view, 1, 1).X - PlaneToView(view, -1, -1).X + 1; }

// A 2000 x 2000 photograph stand-in with some detail in every block.
TPicture32 Photograph()
{
    TPicture32 picture(2000, 2000);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            picture.At(x, y) = JoinPixel(255, std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t((x ^ y) & 0xFF));
    return picture;
}

void BM_AidOutlineMask(benchmark::State& state)
{
    const int halfSize = int(state.range(0));
    for (auto _ : state) {
        const TPicture32 mask = RenderDepthImage(BenchSphere(), 4, halfSize);
        benchmark::DoNotOptimize(mask.Pixels.data());
    }
}
BENCHMARK(BM_AidOutlineMask)->Arg(128)->Arg(256)->Arg(kOutlineMaxHalfSize)->Unit(benchmark::kMillisecond);

void BM_AidSilhouetteEdge(benchmark::State& state)
{
    const TViewState view = ZoomedView();
    const TPicture32 mask = RenderDepthImage(BenchSphere(), 4, OutlineHalfSize(SquareSide(view)));
    const TViewPoint lo = PlaneToView(view, -1, -1), hi = PlaneToView(view, 1, 1);
    std::size_t points = 0;
    for (auto _ : state) {
        const std::vector<TViewPoint> edge = SilhouetteEdge(mask, lo, hi, kViewWidth, kViewHeight);
        points = edge.size();
        benchmark::DoNotOptimize(edge.data());
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_AidSilhouetteEdge)->Unit(benchmark::kMillisecond);

void BM_AidPaintOutline(benchmark::State& state)
{
    const TViewState view = ZoomedView();
    const TPicture32 mask = RenderDepthImage(BenchSphere(), 4, OutlineHalfSize(SquareSide(view)));
    const std::vector<TViewPoint> edge =
        SilhouetteEdge(mask, PlaneToView(view, -1, -1), PlaneToView(view, 1, 1), kViewWidth, kViewHeight);
    std::vector<TPixel32> surface(std::size_t(kViewWidth) * kViewHeight);
    for (std::size_t i = 0; i < surface.size(); ++i)
        surface[i] = JoinPixel(255, std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 4));
    for (auto _ : state) {
        PaintContrastOutline(surface, kViewWidth, kViewHeight, edge);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AidPaintOutline)->Unit(benchmark::kMicrosecond);

void BM_AidSourceLevelsMade(benchmark::State& state)
{
    const TPicture32 picture = Photograph();
    TPicture32 thumbnail(kThumbnailSize, kThumbnailSize, 0xFF000000);
    TPixel32 mark = 0;
    for (auto _ : state) {
        // A different thumbnail each time: the levels are made anew, as for a newly opened source.
        thumbnail.At(0, 0) = 0xFF000000 | ++mark;
        TSourceLevels levels;
        benchmark::DoNotOptimize(&levels.PictureFor(thumbnail, picture, 777, 777));
    }
}
BENCHMARK(BM_AidSourceLevelsMade)->Unit(benchmark::kMillisecond);

void BM_AidSourceLevelsKept(benchmark::State& state)
{
    const TPicture32 picture = Photograph();
    const TPicture32 thumbnail(kThumbnailSize, kThumbnailSize, 0xFF102030);
    TSourceLevels levels;
    levels.PictureFor(thumbnail, picture, 777, 777);
    for (auto _ : state)
        benchmark::DoNotOptimize(&levels.PictureFor(thumbnail, picture, 777, 777));
}
BENCHMARK(BM_AidSourceLevelsKept)->Unit(benchmark::kMicrosecond);

} // namespace
