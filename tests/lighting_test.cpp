#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bake/blending.h"
#include "bake/highlights.h"
#include "bake/lighting.h"
#include "base/thread_pool.h"
#include "object/placement.h"
#include "rendered_photos.h"

namespace {

// The shading a lamp at the camera gives at a weight made with the default blend limit (75
// degrees) and sharpness (2): weight = 255 x^2 with x = (cos - cos 75) / (1 - cos 75).
double LambertAtWeight(int weight, double light)
{
    const double cosLimit = std::cos(75 * 3.14159265358979323846 / 180);
    const double cosine = cosLimit + (1 - cosLimit) * std::sqrt(weight / 255.0);
    return 1 - light + light * cosine;
}

constexpr int kShadedWidth = 64;
constexpr double kExposure[3][3] = {{1.1, 1.0, 0.9}, {0.9, 0.95, 1.1}, {1.0, 1.05, 1.0}};
constexpr int kShadedLayers[3] = {0, 2, 5};

// Three layers (kShadedLayers) seeing one surface at weights that differ texel by texel, each
// darkened by the shading of its weight and by its own exposure; with shine, the middle one also
// carries a highlight of that many levels over the left third of the texture.
TTextures ShadedLayers(int shine = 0)
{
    constexpr int kW = kShadedWidth;
    TTextures textures;
    CreateTextures(textures, 1, kW);
    TTxClass& texture = *textures[0];
    for (int i = 0; i < 3; ++i) {
        TTextureLayer& layer = texture.Layer(kShadedLayers[i]);
        layer.Visible = true;
        layer.Weight.assign(std::size_t(kW) * kW, 0);
    }
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t t = std::size_t(y) * kW + std::size_t(x);
            const double albedo[3] = {60 + 2.0 * x, 50 + 1.5 * y, 120 + 0.5 * (x - y)};
            for (int i = 0; i < 3; ++i) {
                // Weights from 2 to 255 in every mix across the layers (1 marks a texel seen edge on).
                const int weight = 2 + ((x * (i + 1) * 37 + y * (3 - i) * 11) % 254);
                const double shade = LambertAtWeight(weight, 1.0);
                const double extra = i == 1 && x < kW / 3 ? shine : 0;
                std::uint8_t c[3];
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = std::uint8_t(std::min(254L, std::lround(albedo[ch] * kExposure[i][ch] * shade + extra)));
                TTextureLayer& layer = texture.Layer(kShadedLayers[i]);
                layer.Image.Pixels[t] = JoinPixel(255, c[0], c[1], c[2]);
                layer.Weight[t] = std::uint8_t(weight);
            }
        }
    return textures;
}

// The fitted gains of the layers against their exposures: the largest distance of gain times
// exposure from the geometric mean of those products, over the layers and channels.
double GainError(const TLayerGains& gains)
{
    double worst = 0;
    for (int ch = 0; ch < 3; ++ch) {
        double mean = 0;
        for (int i = 0; i < 3; ++i)
            mean += std::log(kExposure[i][ch]) / 3;
        for (int i = 0; i < 3; ++i)
            worst = std::max(worst, std::abs(gains[std::size_t(kShadedLayers[i])][std::size_t(ch)] * kExposure[i][ch] -
                                             std::exp(mean)));
    }
    return worst;
}

// The fit finds the shading and the exposures.
TEST(SolveEvenLighting, RecoversTheShadingCurveAndTheGains)
{
    constexpr int kW = kShadedWidth;
    const double(&exposure)[3][3] = kExposure;
    const int(&ks)[3] = kShadedLayers;
    TTextures textures = ShadedLayers();
    TTxClass& texture = *textures[0];
    const TLightingFit fit = SolveEvenLighting(textures);
    for (int weight : {2, 10, 40, 100, 180, 255})
        EXPECT_NEAR(fit.Correction[std::size_t(weight)] * LambertAtWeight(weight, 1.0), 1.0, 0.03)
            << "weight " << weight;
    for (int ch = 0; ch < 3; ++ch) {
        double mean = 0;
        for (int i = 0; i < 3; ++i)
            mean += std::log(exposure[i][ch]) / 3;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(fit.Gains[std::size_t(ks[i])][std::size_t(ch)] * exposure[i][ch], std::exp(mean), 0.01)
                << "layer " << ks[i] << ", channel " << ch;
        EXPECT_EQ(fit.Gains[1][std::size_t(ch)], 1.0) << "a layer that overlaps none";
    }
    // Composed with the fit, every layer's colour at a texel comes out alike.
    TComposeOptions options = MakeComposeOptions(textures, false, TBlendMode::Angle, true, false, true);
    ASSERT_EQ(options.Shading.size(), 256u);
    EXPECT_FALSE(IsPlainCompose(MakeComposeOptions(textures, false, TBlendMode::Stack, false, false, true)));
    TTxClass single(kW);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            single.Layer(ks[k]) = texture.Layer(ks[k]);
        for (int k = 0; k < 3; ++k)
            single.Layer(ks[k]).Visible = k == i;
        const TPicture32 alone = ComposeTexture(single, options);
        for (int y = 0; y < kW; y += 7)
            for (int x = 0; x < kW; x += 5) {
                const double albedo = 50 + 1.5 * y;
                EXPECT_NEAR(double((alone.At(x, y) >> 8) & 0xFF), albedo, albedo * 0.05 + 1)
                    << "layer " << ks[i] << " at " << x << ", " << y;
            }
    }
    // Nothing overlapping: no correction.
    TTextures lone;
    CreateTextures(lone, 1, 8);
    const TLightingFit none = SolveEvenLighting(lone);
    EXPECT_EQ(none.Gains, kUnitGains);
    EXPECT_EQ(none.Correction, std::vector<double>(256, 1.0));
}

// A highlight over a third of one layer pulls the fitted gains; fitted again without the texels
// the highlight rule finds, they come out as without the highlight.
TEST(SolveEvenLighting, LeavesOutTheHighlights)
{
    const TTextures shiny = ShadedLayers(70);
    const TComposeOptions pulled = MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true);
    EXPECT_GT(GainError(pulled.Gains), 0.03);
    const TComposeOptions refitted = MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true, true);
    EXPECT_LT(GainError(refitted.Gains), 0.01) << "pulled by " << GainError(pulled.Gains);
    for (int weight : {10, 100, 255})
        EXPECT_NEAR(refitted.Shading[std::size_t(weight)] * LambertAtWeight(weight, 1.0), 1.0, 0.03)
            << "weight " << weight;
    // Without a threshold nothing is left out.
    TComposeOptions keepAll = pulled;
    keepAll.HighlightExcess = 0;
    EXPECT_EQ(SolveEvenLighting(shiny, keepAll).Gains, SolveEvenLighting(shiny).Gains);
}

struct TLitSceneCase {
    const char* Name;
    TSceneKind Kind;
    double CameraLight;
    double Highlight;
    double MinPsnr; // with the lighting evened out
    double Vignetting = 0;
};

class LitScene : public ::testing::TestWithParam<TLitSceneCase> {};

TTextures BakeLit(const TScene& scene, double cameraLight, double highlight, double vignetting = 0,
                  double highlightLampAngle = 0)
{
    const TExposures exposures = MixedExposures();
    TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        TPhotoOptions options;
        options.Width = options.Height = 320;
        options.Placement = MovedPlacement(DefaultPlacement(scene.Kind, d), 0, 0, 0.2, 0.2);
        options.Gains = exposures[std::size_t(d)];
        options.Background = 0xFFD0D4DC;
        options.CameraLight = cameraLight;
        options.Highlight = highlight;
        options.Vignetting = vignetting;
        options.HighlightLampAngle = highlightLampAngle;
        options.Noise = 2;
        options.Seed = unsigned(11 + d);
        options.JpegQuality = 90;
        sources.SourcePlacements[std::size_t(d)] = options.Placement;
        sources.SourcePictures[std::size_t(d)] = RenderPhoto(scene.Object, d, options).Picture;
    }
    return BakeSources(scene.Object, sources, 256);
}

// Photographs lit by a lamp beside each camera, noisy and compressed, with exposures that differ:
// with the lighting evened out the texture comes close to what evenly lit ones give, and much
// closer to the truth than matching colours alone.
TEST_P(LitScene, EvenLightingComesNearEvenlyLitPhotographs)
{
    const TLitSceneCase& c = GetParam();
    const TScene scene = LoadScene(c.Kind);
    const TTextures even = BakeLit(scene, 0, 0);
    const double evenPsnr =
        SceneGainFittedPsnr(scene, even, MakeComposeOptions(even, false, TBlendMode::Angle, true, false));
    const TTextures lit = BakeLit(scene, c.CameraLight, c.Highlight, c.Vignetting);
    const double before =
        SceneGainFittedPsnr(scene, lit, MakeComposeOptions(lit, false, TBlendMode::Angle, true, false));
    const double after =
        SceneGainFittedPsnr(scene, lit, MakeComposeOptions(lit, false, TBlendMode::Angle, true, false, true));
    std::printf("evenly lit %.2f dB; lit %.2f dB, evened out %.2f dB\n", evenPsnr, before, after);
    EXPECT_GE(after, c.MinPsnr);
    EXPECT_GE(after, evenPsnr - 5);
    EXPECT_GE(after, before + 3);
}

INSTANTIATE_TEST_SUITE_P(Scenes, LitScene,
                         ::testing::Values(TLitSceneCase{"Sphere", TSceneKind::Sphere, 0.8, 0, 30},
                                           TLitSceneCase{"BumpySculptMap", TSceneKind::BumpySculpt, 0.8, 0, 29},
                                           // The lens darkens the rim as the lamp does: the shading
                                           // curve takes up both.
                                           TLitSceneCase{"VignettedSphere", TSceneKind::Sphere, 0.8, 0, 30, 0.4}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

struct TShinySceneCase {
    const char* Name;
    TSceneKind Kind;
    double MinPsnr; // with lighting evened out and highlights dropped
    double MinGain; // over lighting evened out alone
    // Below evenly lit photographs of the same object. On the sphere the highlight's fringe lies
    // where only the photograph that carries it sees the surface, and nothing there tells it apart.
    double MaxShortfall;
};

class ShinyScene : public ::testing::TestWithParam<TShinySceneCase> {};

// A shiny surface under a lamp 60 degrees off each camera (the lamp beside the camera lights the
// rest): every photograph carries a highlight where another sees the surface too. Dropping
// highlights comes much closer to the truth; on a matte surface it costs next to nothing.
TEST_P(ShinyScene, DroppingHighlightsTakesTheHighlightsOut)
{
    const TShinySceneCase& c = GetParam();
    const TScene scene = LoadScene(c.Kind);
    const TTextures even = BakeLit(scene, 0, 0);
    const double evenPsnr =
        SceneGainFittedPsnr(scene, even, MakeComposeOptions(even, false, TBlendMode::Angle, true, false));
    const TTextures shiny = BakeLit(scene, 0.8, 0.3, 0, 60);
    const double evened =
        SceneGainFittedPsnr(scene, shiny, MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true));
    const double dropped =
        SceneGainFittedPsnr(scene, shiny, MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true, true));
    const TTextures matte = BakeLit(scene, 0.8, 0);
    const double matteEvened =
        SceneGainFittedPsnr(scene, matte, MakeComposeOptions(matte, false, TBlendMode::Angle, true, false, true));
    const double matteDropped =
        SceneGainFittedPsnr(scene, matte, MakeComposeOptions(matte, false, TBlendMode::Angle, true, false, true, true));
    std::printf("evenly lit %.2f dB; shiny: evened out %.2f dB, highlights dropped %.2f dB; matte: %.2f dB, %.2f dB\n",
                evenPsnr, evened, dropped, matteEvened, matteDropped);
    EXPECT_GE(dropped, c.MinPsnr);
    EXPECT_GE(dropped, evenPsnr - c.MaxShortfall);
    EXPECT_GE(dropped, evened + c.MinGain);
    EXPECT_GE(matteDropped, matteEvened - 0.3);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ShinyScene,
                         ::testing::Values(TShinySceneCase{"Sphere", TSceneKind::Sphere, 37.5, 10, 9.5},
                                           TShinySceneCase{"BumpySculptMap", TSceneKind::BumpySculpt, 30, 5, 5}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

// The fits, the highlights' shares, the composite and the layered document's pictures come out
// with the same bits on any number of threads.
TEST(EvenLightingAndHighlights, GiveTheBitsOfOneThread)
{
    const TScene scene = LoadScene(TSceneKind::Sphere);
    const TTextures shiny = BakeLit(scene, 0.8, 0.3, 0, 60);
    const TTxClass& texture = *shiny[0];
    const TComposeOptions one = MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true, true);
    const THighlightKeep keep = HighlightKeep(texture, one);
    ASSERT_TRUE(std::any_of(keep.begin(), keep.end(), [](const auto& kept) { return !kept.empty(); }));
    const TPicture32 composite = ComposeTexture(texture, one);
    TPicture32 fill;
    const std::array<TPicture32, kShadowLayer> layers = StackableDirectionLayers(texture, one, fill);
    for (int threads : {2, 3, 8}) {
        TThreadPool pool(threads);
        const TParallel parallel(pool);
        const TComposeOptions options =
            MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true, true, parallel);
        EXPECT_EQ(options.Gains, one.Gains) << threads << " threads";
        EXPECT_EQ(options.Shading, one.Shading) << threads << " threads";
        EXPECT_EQ(options.HighlightExcess, one.HighlightExcess) << threads << " threads";
        EXPECT_TRUE(HighlightKeep(texture, options, parallel) == keep) << threads << " threads";
        EXPECT_TRUE(ComposeTexture(texture, options, parallel).Pixels == composite.Pixels) << threads << " threads";
        TPicture32 parallelFill;
        const auto parallelLayers = StackableDirectionLayers(texture, options, parallelFill, parallel);
        for (int k = 0; k < kShadowLayer; ++k)
            EXPECT_TRUE(parallelLayers[std::size_t(k)].Pixels == layers[std::size_t(k)].Pixels)
                << threads << " threads, layer " << k;
    }
}

} // namespace
