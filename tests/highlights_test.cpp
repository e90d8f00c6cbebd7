#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "bake/blending.h"
#include "bake/highlights.h"

namespace {

constexpr int kW = 48;
constexpr int kCentre = 24;
constexpr int kBlobRadius = 6;

struct THighlightCase {
    const char* Name;
    int Layers;     // direction layers 0 .. Layers - 1 see every texel
    int Weights[3]; // their weights
    int Bright;     // the layer with a highlight in the middle of the texture
    bool Dropped;   // whether it loses its weight there
    TBlendMode Blend;
};

class HighlightKeepCase : public ::testing::TestWithParam<THighlightCase> {};

// The surface's green at a texel: a gentle slope.
int Albedo(int x, int y) { return 70 + x + y / 2; }

// Layers that agree up to noise of noise levels, but for a highlight of 90 levels in a disc of
// kBlobRadius texels about the middle of layer bright (none when bright is -1).
TTextures Layers(int count, const int (&weights)[3], int bright, double noise)
{
    TTextures textures;
    CreateTextures(textures, 1, kW);
    TTxClass& texture = *textures[0];
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, std::max(noise, 1e-9));
    for (int k = 0; k < count; ++k) {
        TTextureLayer& layer = texture.Layer(k);
        layer.Visible = true;
        layer.Weight.assign(std::size_t(kW) * kW, std::uint8_t(weights[k]));
        for (int y = 0; y < kW; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool blob = k == bright && (x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre) <=
                                                     kBlobRadius * kBlobRadius;
                auto level = [&](int base) {
                    const double v = base + (blob ? 90 : 0) + (noise > 0 ? normal(random) : 0.0);
                    return std::uint8_t(std::clamp(std::lround(v), 1L, 254L));
                };
                layer.Image.At(x, y) = JoinPixel(255, level(Albedo(x, y) + 20), level(Albedo(x, y)), level(90));
            }
    }
    return textures;
}

// Stacks the layered document's direction pictures in normal mode, as an image editor would.
TPixel32 Stacked(const std::array<TPicture32, kShadowLayer>& layers, std::size_t t)
{
    TPixel32 out = 0xFF000000u;
    for (const TPicture32& layer : layers)
        if (!layer.Pixels.empty())
            out = BlendTexel(out, layer.Pixels[t]);
    return out;
}

int Green(TPixel32 c) { return int((c >> 8) & 0xFF); }

// Where one layer is far brighter: with three or more layers it loses its weight, with two only
// when it faces its camera more squarely than the other; the loss fades over a few texels, the
// composite keeps the surface's colour, and the layered document still stacks to the composite.
TEST_P(HighlightKeepCase, DropsTheBrightLayerWhereTheRuleSaysAndFadesTheLoss)
{
    const THighlightCase& c = GetParam();
    const TTextures textures = Layers(c.Layers, c.Weights, c.Bright, 0);
    const TTxClass& texture = *textures[0];
    const TComposeOptions options = MakeComposeOptions(textures, false, c.Blend, false, false, false, true);
    ASSERT_EQ(options.HighlightExcess, kLeastHighlightExcess); // the layers agree exactly elsewhere
    EXPECT_FALSE(IsPlainCompose(options));
    const THighlightKeep keep = HighlightKeep(texture, options);
    const std::size_t centre = std::size_t(kCentre) * kW + kCentre;
    for (int k = 0; k < kShadowLayer; ++k) {
        const std::vector<std::uint8_t>& kept = keep[std::size_t(k)];
        if (k != c.Bright || !c.Dropped) {
            EXPECT_TRUE(kept.empty()) << "layer " << k;
            continue;
        }
        ASSERT_EQ(kept.size(), std::size_t(kW) * kW);
        EXPECT_EQ(kept[centre], 0);
        EXPECT_EQ(kept[5 * kW + 5], 255);
        // No edge: along the row through the middle the share changes by a fraction at a time.
        for (int x = 1; x < kW; ++x)
            EXPECT_LE(std::abs(int(kept[std::size_t(kCentre) * kW + std::size_t(x)]) -
                               int(kept[std::size_t(kCentre) * kW + std::size_t(x) - 1])),
                      255 / (2 * kHighlightSpread + 1) + 1)
                << "at " << x;
    }
    const TPicture32 composite = ComposeTexture(texture, options);
    if (c.Dropped && c.Blend == TBlendMode::Angle) {
        // Across the fade the mean moves from the one with the bright layer to the one without it
        // in step with its share kept, however little weight the others have.
        const std::vector<std::uint8_t>& kept = keep[std::size_t(c.Bright)];
        int others = 0;
        for (int k = 0; k < c.Layers; ++k)
            others += k == c.Bright ? 0 : c.Weights[k];
        for (int x = 0; x < kW; ++x) {
            const std::size_t t = std::size_t(kCentre) * kW + std::size_t(x);
            const double part = kept[t] / 255.0 * c.Weights[c.Bright] / double(others + c.Weights[c.Bright]);
            const double bright = Green(texture.Layer(c.Bright).Image.Pixels[t]);
            EXPECT_NEAR(Green(composite.Pixels[t]), part * bright + (1 - part) * Albedo(x, kCentre), 1) << "at " << x;
        }
    }
    const int highlighted = Green(composite.Pixels[centre]);
    if (c.Dropped)
        EXPECT_NEAR(highlighted, Albedo(kCentre, kCentre), 1);
    else
        EXPECT_GT(highlighted, Albedo(kCentre, kCentre) + 10);
    TPicture32 fill;
    const std::array<TPicture32, kShadowLayer> layers = StackableDirectionLayers(texture, options, fill);
    for (int x = 0; x < kW; ++x) {
        const std::size_t t = std::size_t(kCentre) * kW + std::size_t(x);
        EXPECT_NEAR(Green(Stacked(layers, t)), Green(composite.Pixels[t]), 2) << "at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighlightKeepCase,
    ::testing::Values(THighlightCase{"ThreeByAngle", 3, {200, 60, 90}, 1, true, TBlendMode::Angle},
                      THighlightCase{"ThreeStacked", 3, {200, 60, 90}, 2, true, TBlendMode::Stack},
                      THighlightCase{"TwoBrighterFacesItsCamera", 2, {40, 220}, 1, true, TBlendMode::Angle},
                      THighlightCase{"TwoTheOtherAtAGrazingAngle", 2, {3, 250}, 1, true, TBlendMode::Angle},
                      THighlightCase{"TwoBrighterSeesASlant", 2, {220, 40}, 1, false, TBlendMode::Angle},
                      THighlightCase{"TwoStackedBrighterFacesItsCamera", 2, {40, 220}, 1, true, TBlendMode::Stack}),
    [](const auto& param) { return std::string(param.param.Name); });

// The threshold follows the noise the overlaps show, so noise alone takes weight from no layer,
// while a highlight well above it still loses its weight.
TEST(HighlightThreshold, FollowsTheOverlapsNoise)
{
    const int weights[3] = {200, 60, 90};
    double last = 0;
    for (double noise : {0.0, 3.0, 6.0}) {
        const TTextures textures = Layers(3, weights, -1, noise);
        TComposeOptions options = PlainComposeOptions(false);
        options.Blend = TBlendMode::Angle;
        options.HighlightExcess = HighlightThreshold(textures, options);
        EXPECT_GE(options.HighlightExcess, kLeastHighlightExcess);
        if (noise > 0) {
            EXPECT_GT(options.HighlightExcess, last) << noise;
        }
        last = options.HighlightExcess;
        const THighlightKeep keep = HighlightKeep(*textures[0], options);
        for (int k = 0; k < kShadowLayer; ++k)
            EXPECT_TRUE(keep[std::size_t(k)].empty()) << "noise " << noise << ", layer " << k;

        const TTextures shiny = Layers(3, weights, 0, noise);
        const THighlightKeep shinyKeep = HighlightKeep(*shiny[0], options);
        ASSERT_FALSE(shinyKeep[0].empty()) << noise;
        EXPECT_EQ(shinyKeep[0][std::size_t(kCentre) * kW + kCentre], 0) << noise;
    }
    TComposeOptions off = PlainComposeOptions(false);
    const TTextures shiny = Layers(3, weights, 0, 0);
    for (const auto& kept : HighlightKeep(*shiny[0], off))
        EXPECT_TRUE(kept.empty());
    EXPECT_EQ(MakeComposeOptions(shiny, false, TBlendMode::Angle, true, false, true).HighlightExcess, 0.0);
}

} // namespace
