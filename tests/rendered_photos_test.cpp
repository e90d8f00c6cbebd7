#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/directions.h"
#include "object/placement.h"
#include "rendered_photos.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct TSilhouetteCase {
    const char* Name;
    int Width;
    int Height;
    int Direction;
    double Dx, Dy, Sx, Sy;
    int Supersample;
};

class RenderedSilhouette : public ::testing::TestWithParam<TSilhouetteCase> {};

// The default sphere (radius 1 about the origin) lands where the placement puts the plane: its
// centre at the pixel of h = v = 0, its radius 1 / size of the picture's span across.
TEST_P(RenderedSilhouette, LiesWhereThePlacementPutsIt)
{
    const TSilhouetteCase& c = GetParam();
    const TScene scene = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options;
    options.Width = c.Width;
    options.Height = c.Height;
    // A frame a fifth larger than the sphere, so the moves leave it whole.
    options.Placement = MovedPlacement(MovedPlacement(DefaultPlacement(scene.Kind, c.Direction), 0, 0, 0.2, 0.2), c.Dx,
                                       c.Dy, c.Sx, c.Sy);
    options.Supersample = c.Supersample;
    options.Gains = {1.1, 0.9, 1.0};
    const TRenderedPhoto photo = RenderPhoto(scene.Object, c.Direction, options);
    ASSERT_EQ(photo.Picture.Width, c.Width);
    ASSERT_EQ(photo.Picture.Height, c.Height);
    ASSERT_EQ(photo.Coverage.size(), std::size_t(c.Width) * std::size_t(c.Height));

    const TSourcePlacement& p = options.Placement;
    const double cx = -p.XOffset / p.XSize * (c.Width - 1), cy = -p.YOffset / p.YSize * (c.Height - 1);
    const double rx = (c.Width - 1) / p.XSize, ry = (c.Height - 1) / p.YSize;
    double area = 0, mx = 0, my = 0;
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(c.Width) + std::size_t(x);
            const double share = photo.Coverage[i] / 255.0;
            area += share;
            mx += share * x;
            my += share * y;
            if (photo.Coverage[i] == 0) {
                EXPECT_EQ(photo.Picture.Pixels[i], options.Background) << x << "," << y;
            }
            if (photo.Coverage[i] == 255) {
                EXPECT_EQ(photo.Picture.Pixels[i] >> 24, 255u) << x << "," << y;
            }
        }
    // The sphere of 2048 faces is a little smaller than its disc.
    EXPECT_NEAR(area / (kPi * rx * ry), 0.995, 0.01);
    EXPECT_NEAR(mx / area, cx, 0.1);
    EXPECT_NEAR(my / area, cy, 0.1);

    // The middle pixel shows the sphere's point nearest the source, in the known colour times
    // the gains.
    const TDirection& row = DirectionTable[std::size_t(c.Direction)];
    const TDbl3D toward = BakeVector(row);
    const TPixel32 known = KnownColour({-toward[0], -toward[1], -toward[2]});
    const TPixel32 seen = photo.Picture.At(int(std::lround(cx)), int(std::lround(cy)));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(double((seen >> (16 - 8 * k)) & 0xFF),
                    ((known >> (16 - 8 * k)) & 0xFF) * options.Gains[std::size_t(k)], 6)
            << "channel " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderedSilhouette,
                         ::testing::Values(TSilhouetteCase{"DefaultSquare", 256, 256, 0, 0, 0, 0, 0, 1},
                                           TSilhouetteCase{"MovedWide", 320, 200, 1, 0.03, -0.02, 0.015, -0.01, 1},
                                           TSilhouetteCase{"MovedTallSupersampled", 180, 300, 2, -0.03, 0.03, -0.015,
                                                           0.015, 4},
                                           TSilhouetteCase{"GrownSupersampled", 240, 240, 5, 0.01, 0.02, 0.4, 0.4, 3}),
                         [](const auto& param) { return std::string(param.param.Name); });

double PictureRms(const TPicture32& a, const TPicture32& b, double& mean)
{
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < a.Pixels.size(); ++i)
        for (int shift = 0; shift <= 16; shift += 8) {
            const double e = double((a.Pixels[i] >> shift) & 0xFF) - double((b.Pixels[i] >> shift) & 0xFF);
            sum += e;
            squares += e * e;
        }
    const double n = 3.0 * double(a.Pixels.size());
    mean = sum / n;
    return std::sqrt(squares / n);
}

int Grey(TPixel32 c) { return int(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

// A lit backdrop is not pure: darker towards the bottom right and under the shadow beside the
// object; noise and JPEG change the pixels by about what they are asked for; the coverage stays.
TEST(RenderedBackdrop, IsLitShadowedNoisyAndCompressedAsAsked)
{
    const TScene scene = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options;
    options.Width = options.Height = 300;
    options.Placement = {-1.4, -1.4, 2.8, 2.8};
    options.Background = 0xFFC8C8C8;
    options.Supersample = 2;
    const TRenderedPhoto plain = RenderPhoto(scene.Object, 0, options);
    options.LitBackdrop = true;
    const TRenderedPhoto lit = RenderPhoto(scene.Object, 0, options);
    EXPECT_EQ(lit.Coverage, plain.Coverage);
    EXPECT_GE(Grey(lit.Picture.At(2, 2)) - Grey(lit.Picture.At(297, 297)), 12) << "the gradient";
    EXPECT_LE(Grey(lit.Picture.At(2, 2)) - Grey(lit.Picture.At(297, 297)), 40) << "a gentle one";
    // The sphere's rim at its lower right is near (150 + 76, 150 + 76); beyond it lies the shadow,
    // while the mirror point at the upper left is lit.
    EXPECT_GE(Grey(lit.Picture.At(2, 2)) - Grey(lit.Picture.At(232, 232)), 30) << "the shadow";
    EXPECT_EQ(lit.Coverage[232 * 300 + 232], 0);
    EXPECT_LE(Grey(lit.Picture.At(2, 2)) - Grey(lit.Picture.At(68, 68)), 7) << "no more than the gradient";

    // Vignetting: the corners darker by its share, the centre as it was, the outline kept.
    {
        TPhotoOptions vignetted = options;
        vignetted.LitBackdrop = false;
        vignetted.Vignetting = 0.4;
        const TRenderedPhoto dark = RenderPhoto(scene.Object, 0, vignetted);
        EXPECT_EQ(dark.Coverage, plain.Coverage);
        EXPECT_NEAR(Grey(dark.Picture.At(0, 299)), Grey(plain.Picture.At(0, 299)) * 0.6, 2) << "a corner";
        EXPECT_NEAR(Grey(dark.Picture.At(150, 150)), Grey(plain.Picture.At(150, 150)), 1) << "the centre";
        EXPECT_NEAR(Grey(dark.Picture.At(150, 0)), Grey(plain.Picture.At(150, 0)) * 0.8, 2) << "an edge's middle";
    }

    options.Noise = 4;
    options.Seed = 7;
    const TRenderedPhoto noisy = RenderPhoto(scene.Object, 0, options);
    double mean = 0;
    EXPECT_NEAR(PictureRms(noisy.Picture, lit.Picture, mean), 4.0, 0.2);
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_EQ(RenderPhoto(scene.Object, 0, options).Picture.Pixels, noisy.Picture.Pixels) << "seeded";

    options.Noise = 0;
    for (const int quality : {95, 60}) {
        options.JpegQuality = quality;
        const TRenderedPhoto jpeg = RenderPhoto(scene.Object, 0, options);
        const double rms = PictureRms(jpeg.Picture, lit.Picture, mean);
        std::printf("JPEG at quality %d: %.2f levels RMS\n", quality, rms);
        EXPECT_GT(rms, 0.3) << quality;
        EXPECT_LT(rms, quality > 90 ? 2.0 : 5.0) << quality;
        EXPECT_EQ(jpeg.Coverage, plain.Coverage);
    }
}

struct TYardstickCase {
    const char* Name;
    std::array<double, 3> Gains;
    double Noise;
    double MinPlain, MaxPlain;   // PSNR as it is
    double MinFitted, MaxFitted; // after the gains are fitted
};

class Yardstick : public ::testing::TestWithParam<TYardstickCase> {};

// Baked colours that are the known ones divided by a gain per channel, with an error of Noise
// levels now and then: fitting the gains takes away exactly the gains' share of the error.
TEST_P(Yardstick, FittingOneGainPerChannelForgivesOnlyTheGains)
{
    const TYardstickCase& c = GetParam();
    TScoredTexels scored;
    for (int i = 0; i < 3000; ++i)
        for (int k = 0; k < 3; ++k) {
            const double known = 40 + (i * 37 + k * 11) % 180;
            const double error = (i % 2 ? 1 : -1) * ((i / 2) % 3 == 0 ? c.Noise * std::sqrt(3.0) : 0.0);
            scored.Known.push_back(known);
            scored.Baked.push_back(known / c.Gains[std::size_t(k)] + error);
        }
    const double plain = Psnr(scored), fitted = GainFittedPsnr(scored);
    EXPECT_GE(plain, c.MinPlain);
    EXPECT_LE(plain, c.MaxPlain);
    EXPECT_GE(fitted, c.MinFitted);
    EXPECT_LE(fitted, c.MaxFitted);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// Noise of n levels RMS is 20 log10(255 / n) dB: 36.1 dB at 4.
INSTANTIATE_TEST_SUITE_P(Cases, Yardstick,
                         ::testing::Values(TYardstickCase{"Exact", {1, 1, 1}, 0, kInf, kInf, kInf, kInf},
                                           TYardstickCase{"GainsOnly", {1.1, 0.9, 1.05}, 0, 15, 30, 100, kInf},
                                           TYardstickCase{"NoiseOnly", {1, 1, 1}, 4, 36.0, 36.2, 36.0, 36.2},
                                           TYardstickCase{"GainsAndNoise", {1.1, 0.9, 1.05}, 4, 15, 30, 35.9, 36.2}),
                         [](const auto& param) { return std::string(param.param.Name); });

class PartsScene : public ::testing::TestWithParam<TSceneKind> {};

TEST_P(PartsScene, ReadsAsThreePartsWoundAsTheSphereIs)
{
    const TScene parts = LoadScene(GetParam());
    ASSERT_EQ(parts.Object.Parts.size(), 3u);
    // Face normals point into the object, as the default sphere's do: each face's normal
    // against the way from the ball's (or the pebble's) centre to the face.
    auto inwardShare = [](const TOBJState& part, const TDbl3D& centre) {
        std::size_t inward = 0;
        for (const TObjFace& face : part.Faces) {
            double dot = 0;
            for (std::size_t k = 0; k < 3; ++k)
                dot += face.FaceNormal[k] * ((face.Pos[0][k] + face.Pos[1][k] + face.Pos[2][k]) / 3 - centre[k]);
            inward += dot < 0;
        }
        return double(inward) / double(part.Faces.size());
    };
    auto centreOf = [](const TOBJState& part) {
        TDbl3D sum = {0, 0, 0};
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& p : face.Pos)
                for (std::size_t k = 0; k < 3; ++k)
                    sum[k] += p[k] / (3.0 * double(part.Faces.size()));
        return sum;
    };
    const TScene sphere = LoadScene(TSceneKind::Sphere);
    EXPECT_EQ(inwardShare(sphere.Object.Parts[0], {0, 0, 0}), 1.0);
    EXPECT_EQ(inwardShare(parts.Object.Parts[0], centreOf(parts.Object.Parts[0])), 1.0) << "the ball";
    EXPECT_EQ(inwardShare(parts.Object.Parts[2], centreOf(parts.Object.Parts[2])), 1.0) << "the pebble";
    // Each part's faces keep to texture space of their own: the known texture covers most of it.
    for (const TOBJState& part : parts.Object.Parts) {
        const TPicture32 known = KnownTexture(part, 128);
        std::size_t covered = 0;
        for (TPixel32 c : known.Pixels)
            covered += (c >> 24) != 0;
        EXPECT_GT(double(covered), 0.5 * 128 * 128) << part.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PartsScene, ::testing::Values(TSceneKind::PartsObj, TSceneKind::PartsCollada),
                         [](const auto& param) { return param.param == TSceneKind::PartsObj ? "Obj" : "Collada"; });

struct TSceneBakeCase {
    const char* Name;
    TSceneKind Kind;
    // Below the sphere's: texels next to where one part hides another take some of its colour.
    double MinPsnr;
};

class SceneBake : public ::testing::TestWithParam<TSceneBakeCase> {};

// Photographs taken off the default placement, wider than tall, bake to the known texture when
// each source is given the placement it was taken at: the renderer and the bake agree on where
// a picture lies.
TEST_P(SceneBake, PhotosAtTheirTruePlacementsBakeToTheKnownTexture)
{
    const TScene scene = LoadScene(GetParam().Kind);
    const TExposures exposures = MixedExposures();
    TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        TPhotoOptions options;
        options.Width = 320;
        options.Height = 256;
        // Frames about a fifth larger than the object, moved by up to 3% of them, a little wider
        // than the picture's pixels are.
        options.Placement = MovedPlacement(DefaultPlacement(scene.Kind, d), 0.03 - 0.01 * d, 0.02 * (d % 3) - 0.02,
                                           0.2 + 0.01 * d, 0.18);
        options.Gains = exposures[std::size_t(d)];
        options.LitBackdrop = true;
        options.Background = 0xFFD0D4DC;
        sources.SourcePlacements[std::size_t(d)] = options.Placement;
        sources.SourcePictures[std::size_t(d)] = RenderPhoto(scene.Object, d, options).Picture;
    }
    const TTextures textures = BakeSources(scene.Object, sources, 256);
    ASSERT_EQ(textures.size(), scene.Object.Parts.size());
    const double psnr =
        SceneGainFittedPsnr(scene, textures, MakeComposeOptions(textures, false, TBlendMode::Angle, true, false));
    std::printf("%zu part(s): %.2f dB\n", scene.Object.Parts.size(), psnr);
    EXPECT_GE(psnr, GetParam().MinPsnr);
    // One source moved by 3% of its frame after it was taken paints the wrong colours.
    sources.SourcePlacements[1] = MovedPlacement(sources.SourcePlacements[1], 0.03, 0, 0, 0);
    const TTextures moved = BakeSources(scene.Object, sources, 256);
    EXPECT_LT(SceneGainFittedPsnr(scene, moved, MakeComposeOptions(moved, false, TBlendMode::Angle, true, false)),
              psnr - 2.0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneBake,
                         ::testing::Values(TSceneBakeCase{"Sphere", TSceneKind::Sphere, 50},
                                           TSceneBakeCase{"BumpySculptMap", TSceneKind::BumpySculpt, 37},
                                           TSceneBakeCase{"PartsObj", TSceneKind::PartsObj, 36},
                                           TSceneBakeCase{"PartsCollada", TSceneKind::PartsCollada, 36}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

struct TPinholeCase {
    const char* Name;
    int Direction;
    double Distance;
};

class PinholePhoto : public ::testing::TestWithParam<TPinholeCase> {};

// Through a pinhole at D the unit sphere's outline has radius D / sqrt(D^2 - 1) on the plane
// through the centre, and a surface point at depth z shows at its plane point times D / (D - z).
TEST_P(PinholePhoto, ShowsTheSphereAsTheCameraSeesIt)
{
    const TPinholeCase& c = GetParam();
    const TScene scene = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options;
    options.Width = options.Height = 301;
    options.Placement = {-1.5, -1.5, 3, 3, c.Distance};
    options.Supersample = 3;
    const TRenderedPhoto photo = RenderPhoto(scene.Object, c.Direction, options);
    const double d = c.Distance, radius = d / std::sqrt(d * d - 1) * 100; // 100 pixels a unit
    double area = 0;
    for (std::uint8_t share : photo.Coverage)
        area += share / 255.0;
    EXPECT_NEAR(area / (kPi * radius * radius), 0.995, 0.01);
    // Points 20 and 50 degrees off the axis, towards +h and towards +v.
    const TDirection& row = DirectionTable[std::size_t(c.Direction)];
    for (double degrees : {20.0, 50.0})
        for (int along : {0, 1}) {
            const double a = degrees * kPi / 180, off = std::sin(a), z = std::cos(a);
            TDbl3D p{};
            p[std::size_t(along == 0 ? row.HAxis : row.VAxis)] = off * (along == 0 ? row.HSign : row.VSign);
            p[std::size_t(row.DepthAxis)] = z * row.DepthSign;
            const double shown = off * d / (d - z) * 100;
            const int x = 150 + (along == 0 ? int(std::lround(shown)) : 0);
            const int y = 150 + (along == 1 ? int(std::lround(shown)) : 0);
            const TPixel32 known = KnownColour(p), seen = photo.Picture.At(x, y);
            for (int shift = 0; shift <= 16; shift += 8)
                EXPECT_NEAR(double((seen >> shift) & 0xFF), double((known >> shift) & 0xFF), 4)
                    << degrees << " degrees, along " << along << ", shift " << shift;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, PinholePhoto,
                         ::testing::Values(TPinholeCase{"Near", 5, 2.5}, TPinholeCase{"Middle", 1, 6},
                                           TPinholeCase{"Far", 2, 20}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

int TexelGrey(TPixel32 c) { return int(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)); }

struct TArtefactCounts {
    int DarkSingles = 0; // darker than each of its eight neighbours, by 12 levels below their mean
    int Light = 0;       // lighter than the known colour by 30 levels in every channel
};

// The artefacts among the texels of composite that the known texture covers.
TArtefactCounts CountArtefacts(const TPicture32& composite, const TPicture32& known)
{
    TArtefactCounts counts;
    const int w = composite.Width;
    auto covered = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < w && (known.At(x, y) >> 24) != 0; };
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            if (!covered(x, y))
                continue;
            const TPixel32 c = composite.At(x, y), k = known.At(x, y);
            bool lighter = true;
            for (int shift = 0; shift <= 16; shift += 8)
                lighter = lighter && int((c >> shift) & 0xFF) - int((k >> shift) & 0xFF) > 30;
            counts.Light += lighter;
            int sum = 0, n = 0, least = 1 << 20;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && covered(x + dx, y + dy)) {
                        const int g = TexelGrey(composite.At(x + dx, y + dy));
                        sum += g;
                        least = std::min(least, g);
                        ++n;
                    }
            counts.DarkSingles += n == 8 && least > TexelGrey(c) && sum / 8 - TexelGrey(c) > 3 * 12;
        }
    return counts;
}

class TorusArtefacts : public ::testing::TestWithParam<int> {};

// A torus photographed from the six directions at exact placements (on white, exposures mixed),
// blended by angle with matched colours. The rim of its hole is seen by no direction but edge on,
// against the backdrop: it must count as unseen, so that Fill Unseen covers it with the colours
// around it rather than a noisy light line. Where the depth test misses single texels along
// faces' edges and leaves only a direction that sees them edge on, they are unseen as well, and
// the fill covers the dark dots they made.
TEST_P(TorusArtefacts, AngleBlendLeavesNoDarkDotsAndFillCoversTheRim)
{
    const int depthMap = GetParam();
    const TScene scene = LoadScene(TSceneKind::TorusObj);
    ASSERT_EQ(scene.Object.Parts.size(), 1u);
    ASSERT_EQ(scene.Object.Parts[0].Faces.size(), 576u);
    TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        TPhotoOptions options;
        options.Placement = DefaultPlacement(scene.Kind, d);
        options.Gains = MixedExposures()[std::size_t(d)];
        options.Background = 0xFFFFFFFF;
        sources.SourcePlacements[std::size_t(d)] = options.Placement;
        sources.SourcePictures[std::size_t(d)] = RenderPhoto(scene.Object, d, options).Picture;
    }
    TTextures textures;
    CreateTextures(textures, 1, 256);
    NullProgress progress;
    for (int d = 0; d < kSourceCount; ++d)
        Bake(scene.Object, {d, kBakeSunrays, depthMap}, sources, textures, progress, {}, {});
    const TTxClass& texture = *textures[0];
    const TPicture32 known = KnownTexture(scene.Object.Parts[0], 256);

    const std::vector<std::uint8_t> unseen = UnseenTexels(texture, TBlendMode::Angle);
    const auto unseenByAngle = std::size_t(std::count(unseen.begin(), unseen.end(), 1));
    // Stacked, a texel any direction painted counts as seen: by angle, the band along the rim
    // that every direction sees only edge on joins the texels hidden from all, at least a row.
    const std::vector<std::uint8_t> unseenStacked = UnseenTexels(texture, TBlendMode::Stack);
    const auto hidden = std::size_t(std::count(unseenStacked.begin(), unseenStacked.end(), 1));
    EXPECT_GT(unseenByAngle, hidden + 256);
    // With the fill: neither dots nor a light line anywhere, and the colours close to the truth.
    const TPicture32 filled =
        ComposeTexture(texture, MakeComposeOptions(textures, false, TBlendMode::Angle, true, true));
    const TArtefactCounts counts = CountArtefacts(filled, known);
    EXPECT_EQ(counts.DarkSingles, 0);
    EXPECT_EQ(counts.Light, 0);
    const double psnr = CoveredPsnr(known, texture, filled);
    std::printf("depth map %d: %zu unseen texels by angle, %zu stacked, %.2f dB\n", depthMap, unseenByAngle, hidden,
                psnr);
    EXPECT_GE(psnr, 38.0);
}

INSTANTIATE_TEST_SUITE_P(DepthMaps, TorusArtefacts, ::testing::Values(512, 1024, 2048),
                         [](const auto& param) { return "Map" + std::to_string(param.param); });

} // namespace
