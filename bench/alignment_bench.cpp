// Lining up six 2000 x 2000 photographs of the default sphere against baking them: the plain
// six-direction Sunrays bake at TxWidth 2048 (BM_BakeSixDirections) and the alignment of the six
// (BM_AlignSixDirections: every outline found, the silhouette laid over each, then every
// placement refined together by colour), with its stages alone (BM_FindSixOutlines,
// BM_SilhouetteSixDirections from the drawn outlines, BM_RefineSixDirections from the drawn
// outlines and starts a few pixels off), each at 1, 2 and 4 threads. Each checks once, before
// timing, that the pool gives the bits of one thread.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bake/alignment.h"
#include "bake/bake.h"
#include "bake/directions.h"
#include "bake/outline.h"
#include "bake/raster.h"
#include "bench_fixtures.h"
#include "base/thread_pool.h"

namespace {

// Draws six synthetic photographs of the bench sphere together with their exact outlines and
// placements, then times the bake and the alignment stages on them. Photos() is the shared input:
// it is built once and only read afterwards. The helpers in the middle each run one stage over the
// six directions in turn and take a TParallel, so the same code gives the single-thread reference
// and the pooled result. The benchmarks run their comparison first, which also gets the drawing
// and the pool's creation done before the clock starts.
constexpr int kPictureSize = 2000;
constexpr int kTextureWidth = 2048;
constexpr int kDepthMapWidth = 1024; // the setting's default

// Keeps one pool per thread count for the life of the process, so benchmarks with the same
// argument share their threads instead of starting new ones. Holding the pools by pointer keeps a
// returned reference valid when the vector grows.
TThreadPool& PoolFor(int threads)
{
    static std::vector<std::unique_ptr<TThreadPool>> pools;
    for (const auto& pool : pools)
        if (pool->Threads() == threads)
            return *pool;
    pools.push_back(std::make_unique<TThreadPool>(threads));
    return *pools.back();
}

// Colours a point by its direction from the origin alone, so a spot on the surface has the same
// colour in every photograph that shows it. The point must not be the origin, since its length is
// a divisor.
TPixel32 SurfaceColour(const TDbl3D& p)
{
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double x = p[0] / n, y = p[1] / n, z = p[2] / n;
    // Clamping comes before the cast because a value outside 0 to 255 would wrap. With the
    // amplitudes below, the first channel stays between 128 - 70 - 30 = 28 and 128 + 70 + 30 =
    // 228.
    auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    const double detail = 30 * std::sin(40 * x + 25 * y) * std::cos(30 * z);
    return JoinPixel(255, byte(128 + 70 * std::sin(3 * x + 1) * std::cos(2 * y) + detail),
                     byte(128 + 70 * std::sin(2 * z + 3 * y) - detail), byte(128 + 60 * std::cos(4 * x - 2 * z)));
}

// The photographs, their outlines and true placements: a frame a fifth larger than the sphere,
// moved by up to 2.5 % of it, on a light backdrop.
struct TPhotoSet {
    TSources Sources;
    std::array<TOutline, kSourceCount> Outlines;
    std::array<TAlignment, kSourceCount> Starts;
};

// The static is filled on the first call, and later calls return the same set. Callers may
// therefore hold references into it.
const TPhotoSet& Photos()
{
    static const TPhotoSet set = [] {
        TPhotoSet s;
        const TOBJStates& object = BenchSphere();
        // Read both as kShift[d] and as kShift[5 - d], so the table length and the 5 must change
        // together with kSourceCount.
        constexpr double kShift[6] = {0.02, -0.025, 0.01, -0.015, 0.025, -0.005};
        for (int d = 0; d < kSourceCount; ++d) {
            TSourcePlacement truth;
            // For d = 0 the size is 2.4 * 1.01 = 2.424, the X offset -1.212 + 0.048 = -1.164 and
            // the Y offset -1.212 + 0.012 = -1.2. The frame thus differs in scale as well as
            // position from one direction to the next.
            truth.XSize = truth.YSize = 2.4 * (1 + 0.5 * kShift[d]);
            truth.XOffset = -truth.XSize / 2 + 2.4 * kShift[d];
            truth.YOffset = -truth.YSize / 2 - 2.4 * kShift[5 - d];
            const TDirection& row = DirectionTable[std::size_t(d)];
            const TDbl3D toward = BakeVector(row);
            TPicture32 picture(kPictureSize, kPictureSize, 0xFFD8D0C4);
            TOutline& outline = s.Outlines[std::size_t(d)];
            outline.Width = outline.Height = kPictureSize;
            outline.Mask.assign(picture.Pixels.size(), 0);
            outline.Found = true;
            // Starting at infinity lets the first face to cover a pixel win whatever its depth.
            std::vector<double> depth(picture.Pixels.size(), std::numeric_limits<double>::infinity());
            for (const TOBJState& part : object.Parts)
                for (const TObjFace& face : part.Faces) {
                    double xs[3], ys[3], ds[3];
                    for (int k = 0; k < 3; ++k) {
                        const TDbl2D hv = PlanePoint(row, face.Pos[k]);
                        // The placement's offset lands on pixel 0 and offset plus size on pixel
                        // 1999, hence the division by the size and the factor kPictureSize - 1.
                        // With the first direction's numbers, plane coordinate 0 falls at 1.164 /
                        // 2.424 * 1999, about pixel 960.
                        xs[k] = (hv[0] - truth.XOffset) / truth.XSize * (kPictureSize - 1);
                        ys[k] = (hv[1] - truth.YOffset) / truth.YSize * (kPictureSize - 1);
                        ds[k] = face.Pos[k][0] * toward[0] + face.Pos[k][1] * toward[1] + face.Pos[k][2] * toward[2];
                    }
                    CoverTriangle(kPictureSize, xs, ys, [&](int x, int y, double a, double b) {
                        const std::size_t at = std::size_t(y) * kPictureSize + std::size_t(x);
                        // The weights a and b belong to corners 1 and 2, and corner 0 takes the
                        // remainder. The colour below uses the same weights on the 3D corners.
                        const double z = (1 - a - b) * ds[0] + a * ds[1] + b * ds[2];
                        // The smallest value along toward stays visible, so the far side of the
                        // sphere never overwrites the near side, whatever the face order. On a tie
                        // the earlier face stays.
                        if (z >= depth[at])
                            return;
                        depth[at] = z;
                        TDbl3D p;
                        for (std::size_t k = 0; k < 3; ++k)
                            p[k] = (1 - a - b) * face.Pos[0][k] + a * face.Pos[1][k] + b * face.Pos[2][k];
                        picture.Pixels[at] = SurfaceColour(p);
                        // Set at the same pixels as the colour, so the mask matches the drawn
                        // sphere exactly.
                        outline.Mask[at] = 255;
                    });
                }
            s.Sources.SourcePictures[std::size_t(d)] = std::move(picture);
            // Starts off by 2 pixels in the offsets and 3 in the sizes, as the silhouette leaves them.
            const double pixel = truth.XSize / (kPictureSize - 1);
            // XSize and YSize are equal, so one pixel measure serves both axes. Offset and size
            // errors add up at the far edge: horizontally the left edge is off by 2 pixels and the
            // right by 2 + 3 = 5, vertically by -2 and by -2 + 3 = 1.
            TSourcePlacement start = truth;
            start.XOffset += 2 * pixel;
            start.YOffset -= 2 * pixel;
            start.XSize += 3 * pixel;
            start.YSize += 3 * pixel;
            s.Starts[std::size_t(d)].Placement = start;
            s.Starts[std::size_t(d)].Found = true;
            // BakeSix projects with these true placements, while the refinement is handed its
            // starts as a separate argument.
            s.Sources.SourcePlacements[std::size_t(d)] = truth;
        }
        return s;
    }();
    return set;
}

std::array<TOutline, kSourceCount> FindOutlines(TParallel parallel)
{
    std::array<TOutline, kSourceCount> outlines;
    for (int d = 0; d < kSourceCount; ++d)
        outlines[std::size_t(d)] = FindOutline(*Photos().Sources.SourcePictures[std::size_t(d)], parallel);
    return outlines;
}

// The directions run one after another, and the threads are used inside each AlignToOutline call.
std::array<TAlignment, kSourceCount> Silhouettes(const std::array<TOutline, kSourceCount>& outlines, TParallel parallel)
{
    std::array<TAlignment, kSourceCount> found;
    NullProgress progress;
    for (int d = 0; d < kSourceCount; ++d)
        found[std::size_t(d)] = AlignToOutline(BenchSphere(), d, outlines[std::size_t(d)], {}, progress, parallel);
    return found;
}

std::array<TAlignment, kSourceCount> Refine(const std::array<TOutline, kSourceCount>& outlines,
                                            const std::array<TAlignment, kSourceCount>& starts, TParallel parallel)
{
    NullProgress progress;
    return RefineByColour(BenchSphere(), Photos().Sources, outlines, starts, {}, progress, parallel);
}

// Finds the outlines from the pictures instead of taking the drawn ones, then feeds the same
// outlines to both later stages. The silhouettes must come before the refinement because they are
// its starts.
std::array<TAlignment, kSourceCount> Align(TParallel parallel)
{
    const std::array<TOutline, kSourceCount> outlines = FindOutlines(parallel);
    return Refine(outlines, Silhouettes(outlines, parallel), parallel);
}

bool SameOutlines(const std::array<TOutline, kSourceCount>& a, const std::array<TOutline, kSourceCount>& b)
{
    for (std::size_t d = 0; d < a.size(); ++d)
        if (a[d].Mask != b[d].Mask || a[d].Found != b[d].Found)
            return false;
    return true;
}

// Compares the raw bytes of the placements, so even 0.0 against -0.0 counts as a difference, where
// == would let it pass. Scores are compared by value.
bool SameBits(const std::array<TAlignment, kSourceCount>& a, const std::array<TAlignment, kSourceCount>& b)
{
    for (std::size_t d = 0; d < a.size(); ++d)
        if (std::memcmp(&a[d].Placement, &b[d].Placement, sizeof a[d].Placement) != 0 || a[d].Score != b[d].Score)
            return false;
    return true;
}

// Each direction is baked into its own layer of the same textures, so repeated calls reuse them.
void BakeSix(TTextures& textures, TParallel parallel)
{
    NullProgress progress;
    for (int d = 0; d < kSourceCount; ++d)
        Bake(BenchSphere(), {d, kBakeSunrays, kDepthMapWidth}, Photos().Sources, textures, progress, parallel);
}

void BM_BakeSixDirections(benchmark::State& state)
{
    TThreadPool& pool = PoolFor(int(state.range(0)));
    TTextures one, many;
    CreateTextures(one, 1, kTextureWidth);
    CreateTextures(many, 1, kTextureWidth);
    // Both bakes run before the loop, so whatever a first bake sets up in many is not part of the
    // timing.
    BakeSix(one, TParallel());
    BakeSix(many, TParallel(pool));
    for (int d = 0; d < kSourceCount; ++d)
        if (one[0]->Layer(d).Image.Pixels != many[0]->Layer(d).Image.Pixels) {
            state.SkipWithError("the pool's layers differ from one thread's");
            return;
        }
    for (auto _ : state)
        BakeSix(many, TParallel(pool));
    state.counters["threads"] = pool.Threads();
}
// Wall time is reported because much of the work runs on the pool's threads, which the main
// thread's CPU time would not show.
BENCHMARK(BM_BakeSixDirections)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindSixOutlines(benchmark::State& state)
{
    TThreadPool& pool = PoolFor(int(state.range(0)));
    const std::array<TOutline, kSourceCount> one = FindOutlines(TParallel());
    if (!SameOutlines(one, FindOutlines(TParallel(pool)))) {
        state.SkipWithError("the pool's outlines differ from one thread's");
        return;
    }
    // Checking one result is enough, as the comparison above has already shown the pool's to have
    // the same Found flags.
    if (!std::all_of(one.begin(), one.end(), [](const TOutline& o) { return o.Found; })) {
        state.SkipWithError("an outline was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FindOutlines(TParallel(pool)));
    state.counters["threads"] = pool.Threads();
}
BENCHMARK(BM_FindSixOutlines)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The silhouette laid over each outline the drawing made.
void BM_SilhouetteSixDirections(benchmark::State& state)
{
    TThreadPool& pool = PoolFor(int(state.range(0)));
    const std::array<TAlignment, kSourceCount> one = Silhouettes(Photos().Outlines, TParallel());
    if (!SameBits(one, Silhouettes(Photos().Outlines, TParallel(pool)))) {
        state.SkipWithError("the pool's placements differ from one thread's");
        return;
    }
    // SameBits does not look at Found, so this is where a failed direction stops the run before
    // timing.
    if (!std::all_of(one.begin(), one.end(), [](const TAlignment& a) { return a.Found; })) {
        state.SkipWithError("a silhouette was not laid");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Silhouettes(Photos().Outlines, TParallel(pool)));
    state.counters["threads"] = pool.Threads();
}
BENCHMARK(BM_SilhouetteSixDirections)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refinement alone, from the outlines the drawing made and starts a few pixels off.
void BM_RefineSixDirections(benchmark::State& state)
{
    TThreadPool& pool = PoolFor(int(state.range(0)));
    // Both runs start from the same stored outlines and starts, so any difference comes from the
    // threading and not from the earlier stages.
    const TPhotoSet& photos = Photos();
    if (!SameBits(Refine(photos.Outlines, photos.Starts, TParallel()),
                  Refine(photos.Outlines, photos.Starts, TParallel(pool)))) {
        state.SkipWithError("the pool's placements differ from one thread's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Refine(photos.Outlines, photos.Starts, TParallel(pool)));
    state.counters["threads"] = pool.Threads();
}
BENCHMARK(BM_RefineSixDirections)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlignSixDirections(benchmark::State& state)
{
    TThreadPool& pool = PoolFor(int(state.range(0)));
    if (!SameBits(Align(TParallel()), Align(TParallel(pool)))) {
        state.SkipWithError("the pool's placements differ from one thread's");
        return;
    }
    // Every iteration repeats all three stages from the pictures, with nothing carried over from
    // the check or the previous pass. DoNotOptimize keeps the otherwise unused result from being
    // discarded.
    for (auto _ : state)
        benchmark::DoNotOptimize(Align(TParallel(pool)));
    state.counters["threads"] = pool.Threads();
}
BENCHMARK(BM_AlignSixDirections)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
