#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bake/directions.h"
#include "bake/direction_bake.h"
#include "bake/raster.h"
#include "image_fixtures.h"
#include "test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr TPixel32 kNone = 0x00FFFFFF;
const TSourcePlacement kMeshPlacement = {-1, -1, 2, 2};

TPixel32 Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return JoinPixel(a, r, g, b); }

// 3 x 3, pixel (x, y) has red 100 x, green 100 y, blue 7 and alpha 9 (which must be ignored).
TPicture32 Grid3()
{
    TPicture32 p(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            p.At(x, y) = Rgb(std::uint8_t(100 * x), std::uint8_t(100 * y), 7, 9);
    return p;
}

TPicture32 Solid(int w, int h, TPixel32 c) { return TPicture32(w, h, c); }

TTextures MakeTextures(int count, int width)
{
    TTextures textures;
    CreateTextures(textures, count, width);
    return textures;
}

std::size_t CountEqual(const TPicture32& p, TPixel32 value)
{
    std::size_t n = 0;
    for (TPixel32 q : p.Pixels)
        n += q == value;
    return n;
}

} // namespace

TEST(SampleSource, ReadsThePlacedPicture)
{
    const TPicture32 picture = Grid3();
    struct Case {
        const char* name;
        TSourcePlacement placement;
        double h, v;
        TPixel32 expected;
    };
    const Case cases[] = {
        {"top-left corner", kMeshPlacement, -1, -1, Rgb(0, 0, 7)},
        {"bottom-right corner", kMeshPlacement, 1, 1, Rgb(200, 200, 7)},
        {"centre pixel", kMeshPlacement, 0, 0, Rgb(100, 100, 7)},
        {"on a pixel in the last column", kMeshPlacement, 1, 0, Rgb(200, 100, 7)},
        {"between two columns", kMeshPlacement, -0.5, 1, Rgb(50, 200, 7)},
        {"between two rows", kMeshPlacement, 1, 0.5, Rgb(200, 150, 7)},
        {"between four pixels", kMeshPlacement, 0.5, -0.5, Rgb(150, 50, 7)},
        {"quarter way", kMeshPlacement, -0.75, -0.25, Rgb(25, 75, 7)},
        {"right of the picture", kMeshPlacement, 1.5, 0, kNone},
        {"above the picture", kMeshPlacement, 0, -1.0000001, kNone},
        {"NaN h", kMeshPlacement, kNaN, 0, kNone},
        {"NaN v", kMeshPlacement, 0, kNaN, kNone},
        {"zero width placement", {-1, -1, 0, 2}, -1, 0, kNone},
        {"shifted placement", {0, 0, 4, 4}, 2, 4, Rgb(100, 200, 7)},
        {"negative size mirrors", {1, 1, -2, -2}, 1, 1, Rgb(0, 0, 7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleSource(picture, c.placement, c.h, c.v), c.expected) << c.name;
}

TEST(SampleSource, RoundsHalvesToEvenAndTakesTheQuotientFirst)
{
    // Two columns 100 and 101 (and 101, 102): halfway gives 100.5 -> 100 and 101.5 -> 102.
    TPicture32 picture(3, 1);
    picture.At(0, 0) = Rgb(100, 101, 0);
    picture.At(1, 0) = Rgb(101, 102, 0);
    picture.At(2, 0) = Rgb(102, 103, 0);
    EXPECT_EQ(SampleSource(picture, kMeshPlacement, -0.5, -1), Rgb(100, 102, 0));
    EXPECT_EQ(SampleSource(picture, kMeshPlacement, 0.5, -1), Rgb(102, 102, 0));

    // (Ws - 1) * ((h - XOffset) / XSize) is exactly 3 here; the other order of operations
    // gives 3.0000000000000004, past the last column.
    TPicture32 four(4, 1, Rgb(1, 2, 3));
    four.At(3, 0) = Rgb(40, 50, 60);
    EXPECT_EQ(SampleSource(four, {0, 0, 0.1, 1}, 0.1, 0), Rgb(40, 50, 60));
}

TEST(SampleSource, EmptyAndTinyPictures)
{
    EXPECT_EQ(SampleSource(TPicture32(), kMeshPlacement, 0, 0), kNone);
    EXPECT_EQ(SampleSource(TPicture32(), kMeshPlacement, -1, -1), kNone);
    // A 1 x 1 picture has its single pixel everywhere on the placement: x = 0 * anything finite.
    const TPicture32 one(1, 1, Rgb(9, 8, 7, 0));
    EXPECT_EQ(SampleSource(one, kMeshPlacement, 0.3, -0.9), Rgb(9, 8, 7));
    EXPECT_EQ(SampleSource(one, kMeshPlacement, 55, 0), Rgb(9, 8, 7));
    // ... but not where the quotient is infinite: 0 * inf is NaN.
    EXPECT_EQ(SampleSource(one, {0, 0, 0, 0}, 1, 1), kNone);
}

TEST(SetLayerAlpha, KeepsTheColours)
{
    TPicture32 layer(2, 1);
    layer.At(0, 0) = 0x12345678;
    layer.At(1, 0) = 0xFFABCDEF;
    SetLayerAlpha(layer, 0);
    EXPECT_EQ(layer.At(0, 0), 0x00345678u);
    EXPECT_EQ(layer.At(1, 0), 0x00ABCDEFu);
    SetLayerAlpha(layer, 0x80);
    EXPECT_EQ(layer.At(1, 0), 0x80ABCDEFu);
}

TEST(DilateLayer, FillsTransparentTexelsFromTheirNeighbourhood)
{
    struct Neighbour {
        int dx, dy;
        TPixel32 pixel;
    };
    struct Case {
        const char* name;
        std::vector<Neighbour> neighbours; // placed around (4, 4) of an 8 x 8 transparent layer
        TPixel32 expected;                 // what (4, 4) becomes
    };
    const Case cases[] = {
        {"two opaque reds average", {{-2, 0, Rgb(200, 0, 0)}, {1, 2, Rgb(100, 0, 0)}}, Rgb(150, 0, 0)},
        {"alpha 128 red 64 contributes 127.5, rounded to 128", {{0, 1, Rgb(64, 0, 0, 128)}}, Rgb(128, 0, 0, 128)},
        {"alpha 6 red 1 gives 42.5, rounded to even 42", {{2, 2, Rgb(1, 0, 0, 6)}}, Rgb(42, 0, 0, 6)},
        {"alphas 2 and 3 mean 2.5, rounded to even 2",
         {{-1, -1, Rgb(0, 0, 0, 2)}, {1, 1, Rgb(0, 0, 0, 3)}},
         Rgb(0, 0, 0, 2)},
        {"red above alpha is limited to 255", {{0, -1, Rgb(255, 1, 0, 1)}}, Rgb(255, 255, 0, 1)},
        {"each channel on its own", {{1, 0, Rgb(10, 20, 30)}, {0, 1, Rgb(20, 40, 60)}}, Rgb(15, 30, 45)},
        {"outside the 5 x 5 square", {{3, 0, Rgb(255, 0, 0)}, {0, -3, Rgb(255, 0, 0)}}, 0x00000000},
        {"nothing near", {}, 0x00000000},
    };
    for (const Case& c : cases) {
        TPicture32 layer(8, 8, kNone);
        for (const Neighbour& n : c.neighbours)
            layer.At(4 + n.dx, 4 + n.dy) = n.pixel;
        DilateLayer(layer);
        EXPECT_EQ(layer.At(4, 4), c.expected) << c.name;
        for (const Neighbour& n : c.neighbours)
            EXPECT_EQ(layer.At(4 + n.dx, 4 + n.dy), n.pixel) << c.name << ": painted texels stay";
    }
}

TEST(DilateLayer, ReadsTheLayerAsItWasAndWraps)
{
    // One opaque texel in column 7 of a 16 x 1 row: one step reaches columns 5..9 modulo 16,
    // not 3 or 11 as it would if the step read its own output.
    TPicture32 layer(16, 1, kNone);
    layer.At(7, 0) = Rgb(30, 60, 90);
    DilateLayer(layer);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(layer.At(x, 0), (x >= 5 && x <= 9) ? Rgb(30, 60, 90) : 0x00000000u) << x;

    // Painted texels in column W - 1 fill columns 0 and 1, not 2; likewise across the top.
    TPicture32 edge(8, 8, kNone);
    edge.At(7, 4) = Rgb(1, 2, 3);
    edge.At(4, 0) = Rgb(1, 2, 3);
    DilateLayer(edge);
    EXPECT_EQ(edge.At(0, 4), Rgb(1, 2, 3));
    EXPECT_EQ(edge.At(1, 4), Rgb(1, 2, 3));
    EXPECT_EQ(edge.At(2, 4), 0x00000000u);
    EXPECT_EQ(edge.At(4, 7), Rgb(1, 2, 3));
    EXPECT_EQ(edge.At(4, 6), Rgb(1, 2, 3));
    EXPECT_EQ(edge.At(4, 5), 0x00000000u);

    // Two steps grow by four texels; the fifth stays empty.
    TPicture32 grow(16, 16, kNone);
    grow.At(0, 0) = Rgb(5, 5, 5);
    DilateLayer(grow);
    DilateLayer(grow);
    EXPECT_EQ(grow.At(4, 4), Rgb(5, 5, 5));
    EXPECT_EQ(grow.At(12, 12), Rgb(5, 5, 5));
    EXPECT_EQ(grow.At(5, 0), 0x00000000u);
    EXPECT_EQ(grow.At(0, 11), 0x00000000u);

    // Layers smaller than the neighbourhood wrap onto themselves.
    for (int w : {1, 2, 3}) {
        TPicture32 tiny(w, w, kNone);
        tiny.At(0, 0) = Rgb(90, 0, 0);
        DilateLayer(tiny);
        EXPECT_EQ(CountEqual(tiny, Rgb(90, 0, 0)), std::size_t(w * w)) << w;
    }
    TPicture32 empty;
    DilateLayer(empty);
    EXPECT_TRUE(empty.Pixels.empty());
}

namespace {

// Direction 2 looks along Z: h = x, v = y. A square face pair over x, y in -1..1 at z = 0
// whose texture coordinates are u = (x + 1) / 2 * scale, v likewise, so at width W texel
// (i, j) sits on plane point (2 i / (W scale) - 1, 2 j / (W scale) - 1).
std::vector<TObjFace> PlaneSquare(double z, double scale)
{
    auto uv = [scale](double x, double y) { return TDbl2D{(x + 1) / 2 * scale, (y + 1) / 2 * scale}; };
    const TDbl3D a = {-1, -1, z}, b = {1, -1, z}, c = {1, 1, z}, d = {-1, 1, z};
    return {Face(a, b, d, uv(-1, -1), uv(1, -1), uv(-1, 1)), Face(c, d, b, uv(1, 1), uv(-1, 1), uv(1, -1))};
}

struct RecordingProgress final : ProgressReporter {
    void SetMaximum(int) override {}
    void SetPosition(int position) override { position_ = position; }
    int Position() const override { return position_; }
    void ProcessMessages() override { ++messages; }
    int position_ = 0;
    int messages = 0;
};

} // namespace

TEST(BakeDirectionLayer, PaintsCoveredTexelsFromTheSource)
{
    // A 32 x 32 texture; the square fills texels 0..8 of both axes (scale 0.25 of u, v).
    const TOBJStates object = OnePart(PlaneSquare(0, 0.25));
    TTextures textures = MakeTextures(1, 32);
    TSelfShadows masks = AllocShadowMasks(1, 32);
    FillShadowMasks(masks, 255);
    NullProgress progress;
    const TPicture32 source = Grid3();
    BakeDirectionLayer(object, masks, progress, textures, source, kMeshPlacement, 2, kBakeXRay);
    const TTextureLayer& layer = textures[0]->Layer(2);
    EXPECT_TRUE(layer.Visible);
    // Texel (i, j) of the square lies at plane point (i / 4 - 1, j / 4 - 1).
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
            EXPECT_EQ(layer.Image.At(i, j), SampleSource(source, kMeshPlacement, i / 4.0 - 1, j / 4.0 - 1))
                << i << "," << j;
    // Dilation: four texels beyond the square are filled, the rest is 0x00000000.
    EXPECT_EQ(layer.Image.At(12, 4) >> 24, 255u);
    EXPECT_EQ(layer.Image.At(13, 4), 0x00000000u);
    EXPECT_EQ(layer.Image.At(28, 28) >> 24, 255u);
    EXPECT_EQ(layer.Image.At(20, 20), 0x00000000u);
    // No other layer is touched.
    for (int i = 0; i < kLayerCount; ++i)
        if (i != 2) {
            EXPECT_FALSE(textures[0]->Layer(i).Visible) << i;
            EXPECT_EQ(CountEqual(textures[0]->Layer(i).Image, kNone), 1024u) << i;
        }
}

TEST(BakeDirectionLayer, SunraysPaintsOnlyWhereTheMaskIsFull)
{
    const TOBJStates object = OnePart(PlaneSquare(0, 0.5));
    const TPicture32 source = Solid(2, 2, Rgb(10, 20, 30));
    struct Case {
        const char* name;
        int bakeType;
        std::uint8_t maskValue;
        bool painted;
    };
    const Case cases[] = {
        {"Sunrays, mask 255", kBakeSunrays, 255, true}, {"Sunrays, mask 254", kBakeSunrays, 254, false},
        {"Sunrays, mask 0", kBakeSunrays, 0, false},    {"any other type bakes as Sunrays", 7, 254, false},
        {"X-ray ignores the mask", kBakeXRay, 0, true},
    };
    for (const Case& c : cases) {
        TTextures textures = MakeTextures(1, 16);
        TSelfShadows masks = AllocShadowMasks(1, 16);
        FillShadowMasks(masks, c.maskValue);
        NullProgress progress;
        BakeDirectionLayer(object, masks, progress, textures, source, kMeshPlacement, 2, c.bakeType);
        const TPicture32& image = textures[0]->Layer(2).Image;
        EXPECT_TRUE(textures[0]->Layer(2).Visible) << c.name;
        EXPECT_EQ(image.At(3, 3), c.painted ? Rgb(10, 20, 30) : 0x00000000u) << c.name;
        if (!c.painted) {
            EXPECT_EQ(CountEqual(image, 0x00000000), 256u) << c.name << ": the layer ends all 0x00000000";
        }
    }
}

TEST(BakeDirectionLayer, PaintsEdgesSkipsDegenerateFacesAndReplacesTheLayer)
{
    struct Case {
        const char* name;
        std::vector<TObjFace> faces;
        TPicture32 source;
        TSourcePlacement placement;
    };
    const TDbl3D o = {0, 0, 0};
    const Case cases[] = {
        {"zero-area texture triangle",
         {Face(o, o, o, {0, 0}, {0.5, 0}, {0.25, 0})},
         Solid(1, 1, Rgb(1, 1, 1)),
         kMeshPlacement},
        {"wholly outside the texture",
         {Face(o, o, o, {2, 2}, {3, 2}, {2, 3})},
         Solid(1, 1, Rgb(1, 1, 1)),
         kMeshPlacement},
        {"empty source", PlaneSquare(0, 0.5), TPicture32(), kMeshPlacement},
        {"source placed elsewhere", PlaneSquare(0, 0.5), Solid(2, 2, Rgb(1, 1, 1)), {3, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        TTextures textures = MakeTextures(1, 16);
        // An earlier bake's colours, opaque: none may survive.
        textures[0]->Layer(2).Image = Solid(16, 16, Rgb(200, 100, 50));
        TSelfShadows masks = AllocShadowMasks(1, 16);
        FillShadowMasks(masks, 255);
        NullProgress progress;
        BakeDirectionLayer(OnePart(c.faces), masks, progress, textures, c.source, c.placement, 2, kBakeXRay);
        EXPECT_EQ(CountEqual(textures[0]->Layer(2).Image, 0x00000000), 256u) << c.name;
        EXPECT_TRUE(textures[0]->Layer(2).Visible) << c.name;
    }

    // A one-texel-high sliver covers only texels on its edges. They are painted with their own
    // sample: red 200 at corner 1, 100 halfway, 0 at corner 2, where a dilated value would be a
    // mean of neighbours (about 175 and 25).
    TTextures textures = MakeTextures(1, 16);
    TSelfShadows masks = AllocShadowMasks(1, 16);
    FillShadowMasks(masks, 255);
    NullProgress progress;
    TPicture32 ramp(3, 1);
    ramp.At(0, 0) = Rgb(0, 0, 0);
    ramp.At(1, 0) = Rgb(100, 0, 0);
    ramp.At(2, 0) = Rgb(200, 0, 0);
    const TObjFace sliver = Face({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {0, 0.5}, {0.5, 0.5}, {0, 0.5625});
    BakeDirectionLayer(OnePart({sliver}), masks, progress, textures, ramp, kMeshPlacement, 2, kBakeXRay);
    const TPicture32& image = textures[0]->Layer(2).Image;
    EXPECT_EQ(image.At(8, 8), Rgb(200, 0, 0));
    EXPECT_EQ(image.At(4, 8), Rgb(100, 0, 0));
    EXPECT_EQ(image.At(0, 9), Rgb(0, 0, 0));
}

TEST(BakeDirectionLayer, StackedFacesSampleATexelOnlyUntilOneHasColour)
{
    // Forty faces on one texture triangle, each at its own place on the plane, so each would
    // give other colours; the last lies three quarters beyond the picture's right edge, where
    // the faces before it must show through, as when every face was painted in turn.
    constexpr int kFaces = 40, kWidth = 32;
    std::vector<TObjFace> faces;
    for (int k = 0; k < kFaces; ++k) {
        const double a = k + 1 == kFaces ? 0.5 : -1 + 0.005 * k, b = k + 1 == kFaces ? 2.5 : 1 - 0.005 * k;
        faces.push_back(Face({a, -1, 0}, {b, -1, 0}, {a, 1, 0}, {0, 0}, {0.75, 0}, {0, 0.75}));
    }
    TPicture32 source = NoisePicture(16, 16, 7);
    for (TPixel32& p : source.Pixels)
        p |= 0xFF000000u;
    for (const int threads : {1, 3}) {
        TThreadPool pool(threads);
        TTextures textures = MakeTextures(1, kWidth);
        TSelfShadows masks = AllocShadowMasks(1, kWidth);
        FillShadowMasks(masks, 255);
        NullProgress progress;
        std::atomic<std::uint64_t> samples{0};
        TDirectionPainter painter(source, kMeshPlacement, 2, kBakeXRay, {});
        painter.CountSamples(&samples);
        PaintParts(painter, OnePart(faces), masks, progress, textures, TParallel(pool));
        const TPicture32& image = textures[0]->Layer(2).Image;

        // Each texel the colour of the last face whose sample there has one.
        std::uint64_t tries = 0, texels = 0, fromEarlier = 0;
        CoverFaceTexels(kWidth, faces[0], [&](int x, int y, double s, double t) {
            ++texels;
            TPixel32 expected = kNone;
            for (int k = kFaces - 1; k >= 0 && expected == kNone; --k) {
                ++tries;
                const TObjFace& f = faces[std::size_t(k)];
                const double w0 = 1 - s - t;
                expected = SampleSource(source, kMeshPlacement, w0 * f.Pos[0][0] + s * f.Pos[1][0] + t * f.Pos[2][0],
                                        w0 * f.Pos[0][1] + s * f.Pos[1][1] + t * f.Pos[2][1]);
                fromEarlier += k + 1 < kFaces && expected != kNone;
            }
            EXPECT_EQ(image.At(x, y), expected) << x << "," << y << " on " << threads << " threads";
        });
        EXPECT_GT(fromEarlier, texels / 4);
        EXPECT_LT(fromEarlier, texels);
        // One sample a texel where the last face has colour, two where the one before it has.
        EXPECT_EQ(samples.load(), tries) << threads << " threads";
        EXPECT_LE(tries, 2 * texels);
    }
}

TEST(BakeDirectionLayer, FacesOverlappingOnOtherTextureTrianglesPaintAsOneByOne)
{
    // 120 faces on texture triangles that overlap but differ, each at its own place on the
    // plane and partly beyond the picture, under a mask with dark bands: each texel the colour
    // of the last face covering it whose sample there has one, dark texels never sampled, and
    // one sample per face tried, however the tiles of finished texels are passed over.
    constexpr int kFaces = 120, kWidth = 64;
    std::vector<TObjFace> faces;
    for (int k = 0; k < kFaces; ++k) {
        const double a = -1 + 0.01 * k, b = 1 + 0.03 * k;
        faces.push_back(Face({a, -1, 0}, {b, -1, 0}, {a, 1, 0}, {0.02 + 0.003 * k, 0.03}, {0.97, 0.02 + 0.004 * k},
                             {0.03, 0.98 - 0.002 * k}));
    }
    TPicture32 source = NoisePicture(16, 16, 11);
    for (TPixel32& p : source.Pixels)
        p |= 0xFF000000u;
    for (const int bakeType : {kBakeSunrays, kBakeXRay})
        for (const int threads : {1, 3}) {
            TThreadPool pool(threads);
            TTextures textures = MakeTextures(1, kWidth);
            TSelfShadows masks = AllocShadowMasks(1, kWidth);
            for (int y = 0; y < kWidth; ++y)
                for (int x = 0; x < kWidth; ++x)
                    masks[0].At(x, y) = (x / 5 + y / 9) % 4 == 0 ? 0 : 255;
            NullProgress progress;
            std::atomic<std::uint64_t> samples{0};
            TDirectionPainter painter(source, kMeshPlacement, 2, bakeType, {});
            painter.CountSamples(&samples);
            PaintParts(painter, OnePart(faces), masks, progress, textures, TParallel(pool));
            const TPicture32& image = textures[0]->Layer(2).Image;

            // Each face's s and t at the texels it covers.
            std::vector<std::vector<std::pair<double, double>>> weights(kFaces);
            std::vector<std::vector<std::uint8_t>> covers(kFaces, std::vector<std::uint8_t>(kWidth * kWidth, 0));
            for (int k = 0; k < kFaces; ++k) {
                weights[std::size_t(k)].resize(kWidth * kWidth);
                CoverFaceTexels(kWidth, faces[std::size_t(k)], [&](int x, int y, double s, double t) {
                    covers[std::size_t(k)][std::size_t(y * kWidth + x)] = 1;
                    weights[std::size_t(k)][std::size_t(y * kWidth + x)] = {s, t};
                });
            }
            std::uint64_t tries = 0, painted = 0, fromEarlier = 0;
            for (int y = 0; y < kWidth; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::size_t i = std::size_t(y * kWidth + x);
                    if (bakeType == kBakeSunrays && masks[0].At(x, y) != 255)
                        continue;
                    TPixel32 expected = kNone;
                    int from = -1;
                    for (int k = kFaces - 1; k >= 0 && expected == kNone; --k) {
                        if (!covers[std::size_t(k)][i])
                            continue;
                        ++tries;
                        const TObjFace& f = faces[std::size_t(k)];
                        const auto [s, t] = weights[std::size_t(k)][i];
                        const double w0 = 1 - s - t;
                        expected =
                            SampleSource(source, kMeshPlacement, w0 * f.Pos[0][0] + s * f.Pos[1][0] + t * f.Pos[2][0],
                                         w0 * f.Pos[0][1] + s * f.Pos[1][1] + t * f.Pos[2][1]);
                        from = k;
                    }
                    if (expected == kNone)
                        continue;
                    ++painted;
                    fromEarlier += from + 20 < kFaces;
                    ASSERT_EQ(image.At(x, y), expected)
                        << x << "," << y << ", type " << bakeType << " on " << threads << " threads";
                }
            EXPECT_GT(painted, std::uint64_t(kWidth * kWidth / 3));
            EXPECT_GT(fromEarlier, painted / 10) << "faces far back should show through";
            EXPECT_EQ(samples.load(), tries) << "type " << bakeType << " on " << threads << " threads";
        }
}

TEST(BakeDirectionLayer, XRayPaintsBothSidesOfAWallAlike)
{
    // Two squares at z = 0.01 and z = -0.01 (front and back of a wall seen along Z), their
    // texture triangles side by side: left half and right half of a 32 x 32 texture.
    std::vector<TObjFace> faces = PlaneSquare(0.01, 0.5);
    for (TObjFace f : PlaneSquare(-0.01, 0.5)) {
        std::swap(f.Pos[1], f.Pos[2]); // wound the other way: it faces the other side
        std::swap(f.Map[1], f.Map[2]);
        for (TDbl2D& m : f.Map)
            m[0] += 0.5;
        faces.push_back(f);
    }
    TPicture32 source(4, 4);
    for (int i = 0; i < 16; ++i)
        source.Pixels[std::size_t(i)] = Rgb(std::uint8_t(i * 15), std::uint8_t(255 - i * 10), std::uint8_t(i));
    TTextures textures = MakeTextures(1, 32);
    TSelfShadows masks = AllocShadowMasks(1, 32);
    FillShadowMasks(masks, 255);
    NullProgress progress;
    BakeDirectionLayer(OnePart(faces), masks, progress, textures, source, kMeshPlacement, 2, kBakeXRay);
    const TPicture32& image = textures[0]->Layer(2).Image;
    for (int j = 0; j <= 16; ++j)
        for (int i = 0; i <= 15; ++i) {
            EXPECT_EQ(image.At(i, j) >> 24, 255u) << i << "," << j;
            EXPECT_EQ(image.At(i, j), image.At(i + 16, j)) << i << "," << j;
        }
}

TEST(BakeDirectionLayer, ProgressAndArguments)
{
    // 25 faces: step 3, an advance before faces 3, 6, ..., 24.
    std::vector<TObjFace> faces;
    for (int i = 0; i < 25; ++i)
        faces.push_back(PlaneSquare(0, 0.5)[0]);
    const TOBJStates object = OnePart(faces);
    TTextures textures = MakeTextures(1, 16);
    TSelfShadows masks = AllocShadowMasks(1, 16);
    RecordingProgress progress;
    BakeDirectionLayer(object, masks, progress, textures, Grid3(), kMeshPlacement, 2, kBakeSunrays);
    EXPECT_EQ(progress.Position(), 8);
    EXPECT_EQ(progress.messages, 8);

    // Bad arguments throw before anything changes.
    textures[0]->Layer(0).Visible = false;
    TSelfShadows narrow = AllocShadowMasks(1, 8);
    TTextures two = MakeTextures(2, 16);
    EXPECT_THROW(BakeDirectionLayer(object, masks, progress, textures, Grid3(), kMeshPlacement, 6, 0),
                 std::invalid_argument);
    EXPECT_THROW(BakeDirectionLayer(object, masks, progress, textures, Grid3(), kMeshPlacement, -1, 0),
                 std::invalid_argument);
    EXPECT_THROW(BakeDirectionLayer(object, narrow, progress, textures, Grid3(), kMeshPlacement, 0, 0),
                 std::invalid_argument);
    EXPECT_THROW(BakeDirectionLayer(object, masks, progress, two, Grid3(), kMeshPlacement, 0, 0),
                 std::invalid_argument);
    EXPECT_FALSE(textures[0]->Layer(0).Visible);
    EXPECT_EQ(progress.Position(), 8);
}

namespace {

// The edge distances as two chamfer passes over the whole picture work them out, forwards then
// backwards, each pixel taking the smallest of its own and a neighbour's plus the step.
std::vector<float> ChamferPasses(const TPicture32& image)
{
    const int w = image.Width, h = image.Height;
    std::vector<float> d(image.Pixels.size(), float(kEdgeReach));
    for (std::size_t i = 0; i < d.size(); ++i)
        if ((image.Pixels[i] >> 24) == 0)
            d[i] = 0;
    const float diagonal = 1.41421356f;
    auto relax = [&](int x, int y, int dx, int dy, float step) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h)
            return;
        float& here = d[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        here = std::min(here, d[std::size_t(ny) * std::size_t(w) + std::size_t(nx)] + step);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            relax(x, y, -1, 0, 1.0f);
            relax(x, y, 0, -1, 1.0f);
            relax(x, y, -1, -1, diagonal);
            relax(x, y, 1, -1, diagonal);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            relax(x, y, 1, 0, 1.0f);
            relax(x, y, 0, 1, 1.0f);
            relax(x, y, 1, 1, diagonal);
            relax(x, y, -1, 1, diagonal);
        }
    return d;
}

struct EdgeCase {
    const char* label;
    int width, height;
    unsigned transparentPerMille; // of the pixels, chosen pseudo-randomly
};

class EdgeDistanceTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeDistanceTest, MatchesTwoChamferPassesOverThePicture)
{
    const EdgeCase& c = GetParam();
    std::uint32_t state = 2024u + unsigned(c.width) * 31u + c.transparentPerMille;
    for (int round = 0; round < 20; ++round) {
        TPicture32 picture(c.width, c.height);
        for (TPixel32& p : picture.Pixels) {
            state = state * 1664525u + 1013904223u;
            p = (state >> 8) % 1000 < c.transparentPerMille ? 0x00102030u : 0x80405060u;
        }
        const std::vector<float> expected = ChamferPasses(picture);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(EdgeDistance(picture, x, y), expected[std::size_t(y) * std::size_t(c.width) + std::size_t(x)])
                    << "round " << round << ", pixel (" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EdgeDistanceTest,
                         ::testing::Values(EdgeCase{"one", 1, 1, 500}, EdgeCase{"row", 17, 1, 150},
                                           EdgeCase{"column", 1, 17, 150}, EdgeCase{"sparse", 41, 29, 8},
                                           EdgeCase{"scattered", 23, 31, 60}, EdgeCase{"dense", 19, 19, 400},
                                           EdgeCase{"opaque", 9, 7, 0}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(EdgeDistance, EachLoneHoleReachesThePixelsAroundIt)
{
    // One transparent pixel anywhere in a 7 x 7 picture, the border cases included.
    for (int hy = 0; hy < 7; ++hy)
        for (int hx = 0; hx < 7; ++hx) {
            TPicture32 picture(7, 7, 0xFF808080u);
            picture.At(hx, hy) = 0;
            const std::vector<float> expected = ChamferPasses(picture);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 7; ++x)
                    ASSERT_EQ(EdgeDistance(picture, x, y), expected[std::size_t(y) * 7 + std::size_t(x)])
                        << "hole (" << hx << ", " << hy << "), pixel (" << x << ", " << y << ")";
        }
}

TEST(SampleCutOut, AnOpaquePictureNeedsNoDistances)
{
    TPicture32 opaque(5, 4);
    for (std::size_t i = 0; i < opaque.Pixels.size(); ++i)
        opaque.Pixels[i] = Rgb(std::uint8_t(40 * i), std::uint8_t(255 - 9 * i), 77, std::uint8_t(100 + 7 * i));
    EXPECT_FALSE(AnyTransparentPixel(opaque));
    for (double h = -1; h <= 1; h += 0.125)
        for (double v = -1; v <= 1; v += 0.125) {
            double withLookUp = -1, without = -1;
            EXPECT_EQ(SampleCutOut(opaque, kMeshPlacement, h, v, withLookUp, true),
                      SampleCutOut(opaque, kMeshPlacement, h, v, without, false));
            EXPECT_EQ(withLookUp, without) << h << ", " << v;
        }
    opaque.At(4, 3) = Rgb(1, 2, 3, 0);
    EXPECT_TRUE(AnyTransparentPixel(opaque));
}

} // namespace
