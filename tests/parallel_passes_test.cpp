// Every pass that spreads over the thread pool gives the bits of the one-thread run, and reports
// the same progress steps in the same order, on objects whose results depend on face order; a
// bake scratch kept from bake to bake changes none of the bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bake/bake.h"
#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/direction_bake.h"
#include "bake/shadow_bake.h"
#include "bake/texture_files.h"
#include "imageio/png_writer.h"
#include "imageio/resample.h"
#include "base/thread_pool.h"
#include "imageio/tga_writer.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "object/sculpt_map.h"
#include "test_support.h"
#include "../bench/bench_fixtures.h"

namespace {

TOBJStates SculptMap()
{
    TOBJStates object = BenchSculptObject();
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    return object;
}

TOBJStates FromObj(const std::string& text)
{
    TOBJStates object;
    if (const TReadResult read = ReadObjText(object, text, "part"); !read)
        throw std::runtime_error(read.Message);
    NormalizeObject(object);
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    return object;
}

// Three parts: the same quad six times over in "a" (each triangle six times in a row, so the
// copies fall into one progress chunk) and once more in "b", the same depth everywhere (every
// map cell a tie the earliest face must keep), and a tilted quad through them in "c".
TOBJStates OverlappingParts()
{
    std::string text = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                       "v -1 0 -1\nv 1 0 -1\nv 1 0.2 1\nv -1 0.2 1\n"
                       "vt 0.05 0.05\nvt 0.95 0.05\nvt 0.95 0.95\nvt 0.05 0.95\n"
                       "usemtl a\n";
    for (const char* face : {"f 1/1 2/2 3/3\n", "f 1/1 3/3 4/4\n"})
        for (int copy = 0; copy < 6; ++copy)
            text += face;
    text += "usemtl b\nf 1/4 2/3 3/2\nf 1/4 3/2 4/1\n"
            "usemtl c\nf 5/1 6/2 7/3\nf 5/1 7/3 8/4\n";
    return FromObj(text);
}

// One part whose faces all map onto the same texture triangle from different places of a
// wavy surface: each texel is won by the last face that covers it.
TOBJStates OverlappingTextureTriangles()
{
    std::string text;
    int v = 0;
    for (int i = 0; i < 12; ++i) {
        const double a = i * 0.5, z = std::sin(a) * 0.5;
        text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " " + std::to_string(z) + "\n";
        text += "v " + std::to_string(std::cos(a + 0.4)) + " " + std::to_string(std::sin(a + 0.4)) + " " +
                std::to_string(-z) + "\n";
        text += "v 0 0 " + std::to_string(z + 0.3) + "\n";
        text += "vt " + std::to_string(0.1 + 0.02 * i) + " 0.1\nvt 0.9 " + std::to_string(0.2 + 0.03 * i) +
                "\nvt 0.3 0.9\n";
        text += "f " + std::to_string(v + 1) + "/" + std::to_string(v + 1) + " " + std::to_string(v + 2) + "/" +
                std::to_string(v + 2) + " " + std::to_string(v + 3) + "/" + std::to_string(v + 3) + "\n";
        v += 3;
    }
    return FromObj(text);
}

// 70 parts, more than a direction bake takes as a whole set: small tilted quads at many depths,
// each hiding parts of those behind it, with their texture quads spread over the texture and
// the last part a copy of the first at the same place (ties the earlier face keeps).
TOBJStates ManyParts()
{
    std::string text;
    for (int i = 0; i < 70; ++i) {
        const int k = i == 69 ? 0 : i;
        const double x = -0.9 + 0.025 * k, y = -0.8 + 0.02 * (k % 11) * 3, z = 0.3 * std::sin(k * 0.7);
        for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.5, 0.05}, {0.55, 0.6}, {0.0, 0.5}})
            text += "v " + std::to_string(x + dx) + " " + std::to_string(y + dy) + " " +
                    std::to_string(z + 0.4 * dx - 0.2 * dy) + "\n";
        const double u = 0.1 * (k % 8), v = 0.11 * (k % 7);
        for (const auto& [du, dv] : {std::pair{0.0, 0.0}, {0.3, 0.0}, {0.3, 0.3}, {0.0, 0.3}})
            text += "vt " + std::to_string(u + du) + " " + std::to_string(v + dv) + "\n";
        const std::string a = std::to_string(4 * i + 1), b = std::to_string(4 * i + 2), c = std::to_string(4 * i + 3),
                          d = std::to_string(4 * i + 4);
        text += "usemtl m" + std::to_string(i) + "\nf " + a + "/" + a + " " + b + "/" + b + " " + c + "/" + c + "\nf " +
                a + "/" + a + " " + c + "/" + c + " " + d + "/" + d + "\n";
    }
    return FromObj(text);
}

struct TObjectCase {
    const char* Name;
    TOBJStates (*Make)();
};

const TObjectCase kObjects[] = {
    {"DefaultSphere", DefaultSphere},
    {"SculptMap", SculptMap},
    {"OverlappingParts", OverlappingParts},
    {"OverlappingTextureTriangles", OverlappingTextureTriangles},
    {"ManyParts", ManyParts},
};

// Keeps every progress call in order, so the runs can be compared call for call.
class LoggingProgress final : public ProgressReporter {
public:
    void SetMaximum(int maximum) override { Log.push_back(-1000000 - maximum); }
    void SetPosition(int position) override
    {
        position_ = position;
        Log.push_back(position);
    }
    int Position() const override { return position_; }
    void ProcessMessages() override { Log.push_back(-1); }

    std::vector<int> Log;

private:
    int position_ = 0;
};

using TBytes = std::vector<std::uint8_t>;

template <class T> void Append(TBytes& out, const T* data, std::size_t count)
{
    const std::size_t at = out.size();
    out.resize(at + count * sizeof(T));
    if (count)
        std::memcpy(out.data() + at, data, count * sizeof(T));
}

void AppendPicture(TBytes& out, const TPicture32& picture)
{
    Append(out, &picture.Width, 1);
    Append(out, picture.Pixels.data(), picture.Pixels.size());
}

void AppendTextures(TBytes& out, const TTextures& textures)
{
    for (const auto& texture : textures)
        for (int i = 0; i < kLayerCount; ++i) {
            out.push_back(texture->LayerVisible(i) ? 1 : 0);
            if (texture->LayerAllocated(i))
                AppendPicture(out, texture->Layer(i).Image);
        }
}

TSources GradientSources()
{
    TSources sources;
    TPicture32 picture(48, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            picture.At(x, y) = JoinPixel(255, std::uint8_t(x * 5), std::uint8_t(y * 6), std::uint8_t((x * y) & 0xFF));
    sources.SourcePictures.fill(picture);
    return sources;
}

constexpr int kWidth = 128;

// A bake's layers after Bake of directions 1 and 0 and a Bake Shadow, with the progress log.
TBytes BakeAll(const TOBJStates& object, int type, int lighting, bool selfShadow, TParallel parallel,
               TBakeScratch* scratch = nullptr, int width = kWidth, int depthWidth = 96, double distance = 0)
{
    TTextures textures;
    CreateTextures(textures, object.Count, width);
    LoggingProgress progress;
    TSources sources = GradientSources();
    for (TSourcePlacement& placement : sources.SourcePlacements)
        placement.Distance = distance;
    Bake(object, {1, type, depthWidth}, sources, textures, progress, parallel, {}, scratch);
    Bake(object, {0, type, depthWidth}, sources, textures, progress, parallel, {}, scratch);
    TShadowSettings shadow;
    shadow.LightingType = lighting;
    shadow.SelfShadow = selfShadow;
    shadow.DepthMapWidth = 80;
    BakeShadow(object, {0.3, 1, 0.5}, {0, 3, 1}, shadow, textures, progress, parallel, scratch);
    TBytes out;
    AppendTextures(out, textures);
    Append(out, progress.Log.data(), progress.Log.size());
    return out;
}

TBytes DepthMapAndMasks(const TOBJStates& object, TParallel parallel)
{
    const TDbl3D light = NormalizeVector({0.4, -1, -0.3});
    const TAngles angles = LightAngles(light);
    const TDepthNormals normals = BuildDepthNormals(object, light, parallel);
    LoggingProgress progress;
    const TDepthMap map = BuildDepthMap(object, normals, 60, 90, &progress, angles, parallel);
    TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), kWidth);
    TestSelfShadow(object, normals, map, 60, 90, angles, masks, parallel);
    TBytes out;
    Append(out, normals.data(), normals.size());
    std::vector<double> depths(map.CellCount());
    std::vector<std::int32_t> faces(map.CellCount());
    for (std::size_t i = 0; i < depths.size(); ++i) {
        depths[i] = map.DepthAt(i);
        faces[i] = map.FaceAt(i);
    }
    Append(out, depths.data(), depths.size());
    Append(out, faces.data(), faces.size());
    for (const TSelfShadow& mask : masks)
        Append(out, mask.Bytes.data(), mask.Bytes.size());
    Append(out, progress.Log.data(), progress.Log.size());
    return out;
}

// The files SaveTextures writes, in the three formats, and the composite and base pictures.
TBytes SavedFiles(const TOBJStates& object, TParallel parallel)
{
    TTextures textures;
    CreateTextures(textures, object.Count, kWidth);
    NullProgress progress;
    Bake(object, {1, kBakeSunrays, 96}, GradientSources(), textures, progress);
    BakeShadow(object, {0.3, 1, 0.5}, {0, 3, 1}, TShadowSettings{}, textures, progress);
    TBytes out;
    AppendPicture(out, ComposeTexture(*textures[0], PlainComposeOptions(true), parallel));
    AppendPicture(out, BuildBaseImage(*textures[0], true, parallel));
    TTextureSaveOptions options;
    options.Overwrite = true;
    options.TgaDate = TTgaDate{2026, 12, 20};
    for (const char* ext : {".png", ".tga", ".psd"}) {
        for (const auto& texture : textures) {
            const TBytes file = EncodeTextureFile(*texture, std::string("t") + ext, options, parallel);
            out.insert(out.end(), file.begin(), file.end());
        }
    }
    return out;
}

struct TPassCase {
    const char* Name;
    std::function<TBytes(const TOBJStates&, TParallel)> Run;
};

const TPassCase kPasses[] = {
    {"SunraysAndCookTorranceSelfShadow",
     [](const TOBJStates& o, TParallel p) { return BakeAll(o, kBakeSunrays, 3, true, p); }},
    {"XRayAndPhongBlinnUnshadowed",
     [](const TOBJStates& o, TParallel p) { return BakeAll(o, kBakeXRay, 1, false, p); }},
    {"SunraysThroughACamera",
     [](const TOBJStates& o, TParallel p) { return BakeAll(o, kBakeSunrays, 3, true, p, nullptr, kWidth, 96, 2.5); }},
    {"DepthMapAndShadowMasks", DepthMapAndMasks},
    {"ComposeAndSavedFiles", SavedFiles},
};

class ParallelPasses : public ::testing::TestWithParam<std::tuple<TObjectCase, TPassCase>> {};

TEST_P(ParallelPasses, GiveTheBitsOfOneThread)
{
    const auto& [objectCase, pass] = GetParam();
    const TOBJStates object = objectCase.Make();
    const TBytes one = pass.Run(object, TParallel());
    ASSERT_FALSE(one.empty());
    for (int threads : {2, 3, 8}) {
        TThreadPool pool(threads);
        EXPECT_TRUE(pass.Run(object, TParallel(pool)) == one) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(, ParallelPasses,
                         ::testing::Combine(::testing::ValuesIn(kObjects), ::testing::ValuesIn(kPasses)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).Name) + "_" + std::get<1>(param.param).Name;
                         });

// What a bake command reports around its passes: the maximum and position 0 first, 0 at the end.
void StartBakeLog(LoggingProgress& progress, int partCount)
{
    progress.SetMaximum(20 * partCount);
    progress.SetPosition(0);
    progress.ProcessMessages();
}

void EndBakeLog(LoggingProgress& progress)
{
    progress.SetPosition(0);
    progress.ProcessMessages();
}

// An object of many parts is baked part by part, several at once, each texture packed when it is
// done: the layers, the covered texels and the progress calls are those of the passes over the
// whole set, and saving the packed textures writes the same files and leaves them packed.
TEST(PartByPartBake, GivesTheBitsAndProgressOfTheWholeSetPasses)
{
    const TOBJStates object = ManyParts();
    ASSERT_GE(object.Parts.size(), std::size_t(kPartByPartCount));
    TSources sources = GradientSources();
    const int soDir = 5, depthWidth = 96;
    TThreadPool pool(4);
    // Far away, and through a camera, whose map and test the part-by-part bake must share.
    for (const auto& [type, distance] : {std::pair{kBakeSunrays, 0.0}, {kBakeXRay, 0.0}, {kBakeSunrays, 2.5}}) {
        sources.SourcePlacements[soDir].Distance = distance;
        TTextures whole;
        CreateTextures(whole, object.Count, kWidth);
        LoggingProgress wholeProgress;
        StartBakeLog(wholeProgress, object.Count);
        TSelfShadows masks = AllocShadowMasks(object.Count, kWidth);
        const TAngles angles = DirectionAngles(soDir);
        if (type == kBakeXRay) {
            FillShadowMasks(masks, 255);
        } else {
            const TDbl3D light = NormalizeVector(BakeVector(DirectionTable[soDir]));
            const TDepthNormals normals =
                distance > 0 ? BuildCameraDepthNormals(
                                   object, {-light[0] * distance, -light[1] * distance, -light[2] * distance})
                             : BuildDepthNormals(object, light);
            const TProjection projection = CameraProjection(object, depthWidth, depthWidth, angles, distance);
            TDepthMap map;
            BuildDepthMap(map, object, normals, projection, depthWidth, &wholeProgress);
            TestSelfShadow(object, normals, map, projection, masks);
        }
        BakeDirectionLayer(object, masks, wholeProgress, whole, *sources.SourcePictures[soDir],
                           sources.SourcePlacements[soDir], soDir, type);
        EndBakeLog(wholeProgress);

        for (TParallel parallel : {TParallel(), TParallel(pool)}) {
            TTextures parts;
            CreateTextures(parts, object.Count, kWidth);
            LoggingProgress progress;
            Bake(object, {soDir, type, depthWidth}, sources, parts, progress, parallel);
            EXPECT_EQ(progress.Log, wholeProgress.Log);
            std::size_t painted = 0;
            for (std::size_t p = 0; p < parts.size(); ++p) {
                EXPECT_TRUE(parts[p]->Packed()) << p;
                EXPECT_EQ(parts[p]->Covered(), whole[p]->Covered()) << p;
                const TTextureLayer& layer = parts[p]->Layer(soDir);
                EXPECT_TRUE(layer.Visible);
                EXPECT_EQ(layer.Image.Pixels, whole[p]->Layer(soDir).Image.Pixels) << p;
                EXPECT_EQ(layer.Weight, whole[p]->Layer(soDir).Weight) << p;
                painted += std::count_if(layer.Weight.begin(), layer.Weight.end(), [](std::uint8_t w) { return w; });
                parts[p]->Pack();
            }
            EXPECT_GT(painted, 0u) << "type " << type << ", distance " << distance;

            TTextureSaveOptions options;
            options.Overwrite = true;
            for (const char* ext : {".png", ".psd"})
                for (std::size_t p = 0; p < parts.size(); p += 23) {
                    const std::string name = std::string("t") + ext;
                    EXPECT_TRUE(EncodeTextureFile(*parts[p], name, options, parallel) ==
                                EncodeTextureFile(*whole[p], name, options))
                        << p << ext;
                }
            // The files name themselves inside: the same names in two folders.
            const std::string partsDir = MakeTempDir("part-by-part"), wholeDir = MakeTempDir("whole-set");
            std::string notices;
            const std::vector<std::string> names = SaveTextures(parts, partsDir + "/t.tga", options, notices, parallel);
            ASSERT_EQ(names.size(), parts.size());
            for (std::size_t p = 0; p < parts.size(); ++p)
                EXPECT_TRUE(parts[p]->Packed()) << "after the save, " << p;
            const std::vector<std::string> wholeNames =
                SaveTextures(whole, wholeDir + "/t.tga", options, notices, TParallel());
            for (std::size_t p = 0; p < parts.size(); p += 17)
                EXPECT_EQ(LoadBytes(names[p]), LoadBytes(wholeNames[p])) << p;
        }
    }
}

// The shadow bake of many parts goes part by part too, with and without self shadow.
TEST(PartByPartBake, ShadowGivesTheBitsAndProgressOfTheWholeSetPasses)
{
    const TOBJStates object = ManyParts();
    const TDbl3D light = {0.3, 0.4, 1}, view = {0, 1, 3};
    TThreadPool pool(4);
    for (bool selfShadow : {true, false}) {
        TShadowSettings settings;
        settings.SelfShadow = selfShadow;
        settings.DepthMapWidth = 80;
        TTextures whole;
        CreateTextures(whole, object.Count, kWidth);
        LoggingProgress wholeProgress;
        StartBakeLog(wholeProgress, object.Count);
        TSelfShadows masks = AllocShadowMasks(object.Count, kWidth);
        const TDbl3D l = NormalizeVector(light);
        if (selfShadow) {
            const TAngles angles = LightAngles(l);
            const TDepthNormals normals = BuildDepthNormals(object, l);
            const TDepthMap map = BuildDepthMap(object, normals, 80, 120, &wholeProgress, angles);
            TestSelfShadow(object, normals, map, 80, 120, angles, masks);
        } else {
            FillShadowMasks(masks, 255);
        }
        BakeShadowLayer(l, NormalizeVector(view), object, masks, LightingFunction(settings.LightingType),
                        ShadingFunction(settings.ShadingType), settings.Coefficients, wholeProgress, whole);
        EndBakeLog(wholeProgress);

        for (TParallel parallel : {TParallel(), TParallel(pool)}) {
            TTextures parts;
            CreateTextures(parts, object.Count, kWidth);
            LoggingProgress progress;
            BakeShadow(object, light, view, settings, parts, progress, parallel);
            EXPECT_EQ(progress.Log, wholeProgress.Log) << selfShadow;
            std::size_t lit = 0;
            for (std::size_t p = 0; p < parts.size(); ++p) {
                EXPECT_TRUE(parts[p]->Packed()) << p;
                const TPicture32& image = parts[p]->Layer(kShadowLayer).Image;
                EXPECT_EQ(image.Pixels, whole[p]->Layer(kShadowLayer).Image.Pixels) << p << " " << selfShadow;
                lit += std::count_if(image.Pixels.begin(), image.Pixels.end(), [](TPixel32 c) { return c >> 24; });
            }
            EXPECT_GT(lit, 0u);
        }
    }
}

// One scratch through bakes of other objects, texture widths and depth map sizes: what a bake
// leaves in the kept depth map and dilation copy must not reach the next one (the sphere after
// the sculpt map reuses the map's storage at the same size, holding the sculpt map's faces).
TEST(BakeScratch, LaterBakesGiveTheBitsOfBakesWithoutIt)
{
    struct TStep {
        TOBJStates (*Make)();
        int Type, Width, DepthWidth;
    };
    const TStep steps[] = {
        {SculptMap, kBakeSunrays, kWidth, 96}, {DefaultSphere, kBakeSunrays, kWidth, 96},
        {DefaultSphere, kBakeSunrays, 64, 50}, {OverlappingParts, kBakeXRay, 64, 50},
        {SculptMap, kBakeSunrays, 96, 120},
    };
    TBakeScratch scratch;
    TThreadPool pool(3);
    for (const TStep& step : steps) {
        const TOBJStates object = step.Make();
        const TBytes fresh = BakeAll(object, step.Type, 3, true, TParallel(), nullptr, step.Width, step.DepthWidth);
        EXPECT_TRUE(BakeAll(object, step.Type, 3, true, TParallel(pool), &scratch, step.Width, step.DepthWidth) ==
                    fresh)
            << step.Width << " / " << step.DepthWidth;
    }
    EXPECT_EQ(scratch.DepthMap.Size, 2 * 120 - 1); // the last map (offset 120) stays for the next bake
}

TEST(ParallelDilation, AnyPictureSize)
{
    // Sizes that do not divide into bands or strips evenly, and pictures smaller than a band.
    for (int w : {1, 3, 17, 130}) {
        TPicture32 layer(w, w + 5, 0);
        for (int i = 0; i < w * (w + 5); i += 7)
            layer.Pixels[std::size_t(i)] =
                JoinPixel(std::uint8_t(40 + i % 200), std::uint8_t(i), 9, std::uint8_t(i / 3));
        TPicture32 one = layer;
        DilateLayer(one);
        TThreadPool pool(5);
        DilateLayer(layer, TParallel(pool));
        EXPECT_EQ(layer.Pixels, one.Pixels) << w;
    }
}

TEST(ThreadPool, RunsEveryTaskOnceNestedCallsIncluded)
{
    TThreadPool pool(4);
    EXPECT_EQ(pool.Threads(), 4);
    std::vector<std::atomic<int>> hits(200);
    pool.Run(20, [&](int i) {
        // A call from inside a task runs on that thread instead of waiting for the pool.
        pool.Run(10, [&](int j) { hits[std::size_t(i * 10 + j)]++; });
    });
    for (const auto& hit : hits)
        EXPECT_EQ(hit.load(), 1);
    EXPECT_GE(TThreadPool(0).Threads(), 1);
}

TEST(ThreadPool, ATaskErrorReachesTheCallerAndThePoolGoesOn)
{
    TThreadPool pool(3);
    EXPECT_THROW(pool.Run(50,
                          [](int i) {
                              if (i == 7)
                                  throw std::runtime_error("task 7");
                          }),
                 std::runtime_error);
    std::atomic<int> count = 0;
    pool.Run(30, [&](int) { ++count; });
    EXPECT_EQ(count.load(), 30);
}

TEST(RowStrips, EveryRowHasOneOwner)
{
    for (int count : {1, 2, 3, 8})
        for (int y = 0; y < 100; ++y) {
            int owners = 0;
            for (int index = 0; index < count; ++index) {
                const TRowStrips strips{index, count, 4};
                owners += strips.Owns(y) ? 1 : 0;
                const int next = strips.NextOwned(y);
                EXPECT_GE(next, y);
                EXPECT_TRUE(strips.Owns(next));
                for (int between = y; between < next; ++between)
                    EXPECT_FALSE(strips.Owns(between));
            }
            EXPECT_EQ(owners, 1) << count << " " << y;
        }
}

} // namespace

namespace {

// A large OBJ text (several chunks' worth) that mixes line ends, material switches, fans,
// negative and not-yet-read indices, comments and normals.
std::string LargeObjText()
{
    std::string text = "# made for the chunked reader\r\n";
    const char* ends[] = {"\n", "\r\n", "\r"};
    int positions = 0, coords = 0;
    for (int i = 0; i < 60000; ++i) {
        const char* end = ends[(i / 7) % 3];
        const double a = i * 0.013;
        text += "v " + std::to_string(std::cos(a) * (1 + i % 5)) + " " + std::to_string(std::sin(a)) + " " +
                std::to_string((i % 11) * 0.1) + end;
        ++positions;
        if (i % 2 == 0) {
            text += "vt " + std::to_string((i % 97) / 97.0) + " " + std::to_string((i % 89) / 89.0) + end;
            ++coords;
        }
        if (i % 5 == 0)
            text += std::string("vn 0 0 1") + end;
        if (i % 1234 == 0)
            text += std::string("usemtl ") + (i % 3 == 0 ? "Skin" : i % 3 == 1 ? "skin" : "Eyes") + end;
        if (i % 3001 == 0)
            text += std::string("usemtl") + end; // no name: no switch
        if (positions > 4 && coords > 2) {
            text += "f -1/-1 -2/-2 -3/-1";
            if (i % 4 == 0)
                text += " " + std::to_string(positions - 4) + "/" + std::to_string(coords - 2);
            if (i % 13 == 0)
                text += " " + std::to_string(positions + 5) + "/1//"; // not read yet: the origin
            text += end;
        }
    }
    return text;
}

} // namespace

TEST(ParallelObjReader, ChunksGiveTheObjectAndTheMessageOfOneThread)
{
    const std::string text = LargeObjText();
    ASSERT_GT(text.size(), std::size_t(8) << 16);
    TOBJStates one;
    const TReadResult readOne = ReadObjText(one, text, "part");
    ASSERT_TRUE(readOne) << readOne.Message;
    ASSERT_GE(one.Parts.size(), 2u);
    // Parts large enough for the smoothing to deal their cells out to partitions.
    EXPECT_GE(std::max_element(one.Parts.begin(), one.Parts.end(),
                               [](const TOBJState& a, const TOBJState& b) { return a.Faces.size() < b.Faces.size(); })
                  ->Faces.size(),
              std::size_t(4096));
    NullProgress progress;
    TOBJStates smoothedOne = one;
    NormalizeObject(smoothedOne);
    ComputeSmoothNormals(smoothedOne, progress);
    TCornerEntries entriesOne;
    TOBJStates withEntries;
    ASSERT_TRUE(ReadObjText(withEntries, text, "part", {}, true, &entriesOne));
    ASSERT_EQ(entriesOne.Parts.size(), one.Parts.size());
    for (int threads : {2, 5, 8}) {
        TThreadPool pool(threads);
        TOBJStates many;
        TCornerEntries entriesMany;
        const TReadResult readMany = ReadObjText(many, text, "part", TParallel(pool), true, &entriesMany);
        ASSERT_TRUE(readMany) << readMany.Message;
        EXPECT_EQ(entriesMany.EntryCount, entriesOne.EntryCount);
        EXPECT_EQ(entriesMany.Parts, entriesOne.Parts) << threads << " threads";
        ASSERT_EQ(many.Parts.size(), one.Parts.size());
        for (std::size_t p = 0; p < one.Parts.size(); ++p) {
            EXPECT_EQ(many.Parts[p].Name, one.Parts[p].Name);
            EXPECT_EQ(many.Parts[p].Count, one.Parts[p].Count);
            ASSERT_EQ(many.Parts[p].Faces.size(), one.Parts[p].Faces.size());
            EXPECT_EQ(std::memcmp(many.Parts[p].Faces.data(), one.Parts[p].Faces.data(),
                                  one.Parts[p].Faces.size() * sizeof(TObjFace)),
                      0)
                << threads << " threads, part " << p;
        }
        NormalizeObject(many, TParallel(pool));
        ComputeSmoothNormals(many, progress, TParallel(pool), &entriesMany);
        for (std::size_t p = 0; p < one.Parts.size(); ++p)
            EXPECT_EQ(std::memcmp(many.Parts[p].Faces.data(), smoothedOne.Parts[p].Faces.data(),
                                  one.Parts[p].Faces.size() * sizeof(TObjFace)),
                      0)
                << threads << " threads, smoothed part " << p;
    }

    // A bad line far into the text is named with its number, as one thread names it.
    std::string bad = text;
    bad.insert(bad.size() * 3 / 4, "\nv 1 2\n");
    TOBJStates unused;
    const TReadResult oneProblem = ReadObjText(unused, bad, "part");
    ASSERT_FALSE(oneProblem);
    TThreadPool pool(6);
    const TReadResult manyProblem = ReadObjText(unused, bad, "part", TParallel(pool));
    ASSERT_FALSE(manyProblem);
    EXPECT_EQ(manyProblem.Message, oneProblem.Message);
    EXPECT_EQ(manyProblem.Line, oneProblem.Line);
    EXPECT_GT(oneProblem.Line, 1000u);
    EXPECT_EQ(
        oneProblem.Message.rfind("line " + std::to_string(oneProblem.Line) + ": a position needs three numbers", 0), 0u)
        << oneProblem.Message;
}

TEST(ParallelPlacement, CopyTurnAndFitGiveTheOneThreadFaces)
{
    TOBJStates object = SculptMap();
    // Signed zeros and equal extremes: the fit must keep the first one seen, as one scan does.
    object.Parts[0].Faces[0].Pos[0] = {-0.0, 0.0, 0.5};
    TOBJStates one, many;
    CopyObject(object, one, {30, -45, 90});
    NormalizeObject(one);
    TThreadPool pool(4);
    CopyObject(object, many, {30, -45, 90}, TParallel(pool));
    NormalizeObject(many, TParallel(pool));
    EXPECT_EQ(std::memcmp(one.Parts[0].Faces.data(), many.Parts[0].Faces.data(),
                          one.Parts[0].Faces.size() * sizeof(TObjFace)),
              0);
}

TEST(ParallelResample, LanczosGivesTheOneThreadPixelsBothWays)
{
    TPicture32 source(61, 47);
    for (std::size_t i = 0; i < source.Pixels.size(); ++i)
        source.Pixels[i] = JoinPixel(std::uint8_t(i % 3 ? 255 : i % 256), std::uint8_t(i * 13), std::uint8_t(i * 7),
                                     std::uint8_t(i * 31));
    TThreadPool pool(6);
    // Growing, shrinking, and one of each: both orders of the passes.
    for (const auto& [w, h] : {std::pair{200, 150}, std::pair{17, 9}, std::pair{130, 20}, std::pair{20, 130}})
        EXPECT_EQ(ResampleLanczos3(source, w, h, TParallel(pool)).Pixels, ResampleLanczos3(source, w, h).Pixels)
            << w << " x " << h;
}
