/*
 * Checks how pictures from six directions are baked into texture layers and composed into one
 * texture, against results known in advance: a scene rendered at chosen exposures, layers set
 * texel by texel, or a second stacking by ImageMagick. The end-to-end tests render a picture per
 * direction, bake it into the layer of the same index together with a weight per texel, and then
 * compose. Colour gains are solved from the baked textures, so compose options come after the
 * bake. Pixels hold alpha in the top byte, then red, green and blue, and the expected values rely
 * on that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/layered_texture.h"
#include "bake/direction_bake.h"
#include "image_fixtures.h"
#include "imageio/image_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace {

const TExposures kMixed = MixedExposures();

// Each direction's placement is stored before its picture is rendered, because the renderer and
// the bake must use the same one; otherwise the picture would be projected back to the wrong
// place. Exposures are indexed by direction, so a solved gain can later be compared with the
// exposure of the same index.
TTextures BakeSix(const TScene& scene, const TExposures& exposures, int width, int pictureSize,
                  const TDirectionBakeOptions& options = {})
{
    TSources sources;
    for (int d = 0; d < 6; ++d) {
        sources.SourcePlacements[std::size_t(d)] = DefaultPlacement(scene.Kind, d);
        sources.SourcePictures[std::size_t(d)] =
            RenderDirection(scene.Object, d, pictureSize, sources.SourcePlacements[std::size_t(d)],
                            exposures[std::size_t(d)], 0xFFE028C8);
    }
    return BakeSources(scene.Object, sources, width, options);
}

struct TSeamCase {
    const char* Name;
    bool Bumpy;
};

class SeamlessBake : public ::testing::TestWithParam<TSeamCase> {};

TEST_P(SeamlessBake, AngleBlendAndMatchedColoursComeCloserToTheKnownTexture)
{
    const TScene scene = LoadScene(GetParam().Bumpy ? TSceneKind::BumpySculpt : TSceneKind::Sphere);
    // Everything below pairs part 0 with texture 0, so a scene with more parts would be checked
    // only in part.
    ASSERT_EQ(scene.Object.Parts.size(), 1u);
    constexpr int kWidth = 512;
    // Pictures of half the texture's resolution, as photographs of a detailed object often are.
    const TPicture32 known = KnownTexture(scene.Object.Parts[0], kWidth);
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "mixed exposures" : "even exposure");
        const TExposures& exposures = mixed ? kMixed : kEven;
        const TTextures textures = BakeSix(scene, exposures, kWidth, 256);
        const TTxClass& texture = *textures[0];

        // The same baked textures are composed three ways, and only the blend mode and the
        // matching flag differ. A difference between the scores therefore comes from composing,
        // not from the bake.
        const TComposeOptions stack = MakeComposeOptions(textures, false, TBlendMode::Stack, false, false);
        const TComposeOptions unmatched = MakeComposeOptions(textures, false, TBlendMode::Angle, false, false);
        const TComposeOptions angle = MakeComposeOptions(textures, false, TBlendMode::Angle, true, false);
        const double stackPsnr = CoveredPsnr(known, texture, ComposeTexture(texture, stack));
        const double unmatchedPsnr = CoveredPsnr(known, texture, ComposeTexture(texture, unmatched));
        const double anglePsnr = CoveredPsnr(known, texture, ComposeTexture(texture, angle));
        std::printf("%s, %s exposure: stack %.2f dB, angle %.2f dB, angle + matched colours %.2f dB\n", GetParam().Name,
                    mixed ? "mixed" : "even", stackPsnr, unmatchedPsnr, anglePsnr);
        // The absolute limits are lower for mixed exposures, while the margin over stacking is the
        // same for both. PSNR is logarithmic: 6 dB more means about a quarter of the mean squared
        // error.
        EXPECT_GE(anglePsnr, mixed ? 32.0 : 34.0);
        EXPECT_GE(anglePsnr, stackPsnr + 6.0);
        if (mixed) {
            EXPECT_GE(anglePsnr, unmatchedPsnr + 6.0) << "matching must matter when the exposures differ";
        }

        // The solved gains undo the exposures: gain k is 1 / exposure k (their products are 1).
        for (int d = 0; d < 6; ++d)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(angle.Gains[d][c] * exposures[d][c], 1.0, 0.02) << "direction " << d << ", channel " << c;
    }
}

// GoogleTest allows no spaces in a parameter's name, so the generator returns its own identifiers
// instead of the Name field, which serves the printed report.
INSTANTIATE_TEST_SUITE_P(Objects, SeamlessBake,
                         ::testing::Values(TSeamCase{"sphere", false}, TSeamCase{"bumpy sculpt map", true}),
                         [](const auto& param) { return param.param.Bumpy ? "BumpySculptMap" : "Sphere"; });

// The layered document of an angle bake, stacked by ImageMagick, shows the program's composite.
std::string Command(const std::string& command)
{
    // Collects what the command writes to its standard output, in pieces of at most 255
    // characters. The result stays empty if the pipe can't be opened, and the exit status is not
    // passed on, so callers judge by the text or by the file the command should have made.
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(AngleDocument, ImageMagickStacksTheLayersToTheComposite)
{
    if (Command("convert -version 2>/dev/null").find("Version: ImageMagick") == std::string::npos) {
        GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps.sh installs it)";
    }
    const TScene scene = LoadScene(TSceneKind::BumpySculpt);
    // Mixed exposures make the solved gains differ from 1, so the document's layers can match the
    // composite only if they carry the gains as well as the weights.
    const TTextures textures = BakeSix(scene, kMixed, 512, 256);
    const TTxClass& texture = *textures[0];
    const std::string dir = MakeTempDir("blend-psd");
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "with Fill Unseen" : "without filling");
        const TComposeOptions options = MakeComposeOptions(textures, true, TBlendMode::Angle, true, fill);
        const std::string psd = dir + "/angle.psd", png = dir + "/stacked.png";
        SaveBytes(psd, EncodeLayeredTexture(texture, options, psd));
        // Both passes write to the same path. Without the removal, a failed conversion in the
        // second pass would leave the first pass's picture in place and the existence check would
        // accept it.
        std::filesystem::remove(png);
        // [1--1]: the layers only, not the merged image that comes first.
        Command("convert '" + psd + "[1--1]' -background white -layers flatten -depth 8 'PNG24:" + png + "' 2>&1");
        ASSERT_TRUE(std::filesystem::exists(png)) << "convert wrote nothing";
        const TPicture32 stacked = ToPicture32(ReadImageFile(png));
        const TPicture32 composite = ComposeTexture(texture, options);
        // The loop below reads both pictures with one index, so a difference in size must end the
        // test here.
        ASSERT_EQ(stacked.Width, composite.Width);
        ASSERT_EQ(stacked.Height, composite.Height);
        // Counts colour channels, not pixels; the shifts 0, 8 and 16 pick blue, green and red and
        // leave alpha out. The limit below is a thousandth of the pixel count: for 512 x 512
        // texels at most 262 of the 786432 channels may differ by 2, and none by more.
        std::size_t beyondOne = 0;
        int worst = 0;
        for (std::size_t t = 0; t < composite.Pixels.size(); ++t)
            for (int shift = 0; shift <= 16; shift += 8) {
                const int d =
                    std::abs(int((stacked.Pixels[t] >> shift) & 0xFF) - int((composite.Pixels[t] >> shift) & 0xFF));
                worst = std::max(worst, d);
                beyondOne += d > 1;
            }
        std::printf("stacked by ImageMagick: worst %d, %zu of %zu channels beyond 1\n", worst, beyondOne,
                    3 * composite.Pixels.size());
        EXPECT_LE(worst, 2);
        EXPECT_LE(double(beyondOne), 0.001 * double(composite.Pixels.size()));
        // The merged image, what a reader without layers shows, is the composite itself.
        EXPECT_EQ(ToPicture32(ReadImageFile(psd)).Pixels, composite.Pixels);
    }
}

// One row of the weight table: the cosine between surface and axis, the limit in degrees, the
// exponent of the fall-off and the resulting weight from 0 to 255.
struct TWeightCase {
    double C;
    double Limit;
    double Sharpness;
    int Expected;
};

class AngleWeightTable : public ::testing::TestWithParam<TWeightCase> {};

TEST_P(AngleWeightTable, FallsFromFullAlongTheAxisToNoneAtTheLimit)
{
    // The weight is the cosine's position between the limit's cosine and 1, raised to the
    // sharpness and scaled to 255. For 0.8, 60 and 2: (0.8 - 0.5) / (1 - 0.5) = 0.6, squared 0.36,
    // times 255 is 91.8, which rounds to 92.
    const TWeightCase& c = GetParam();
    EXPECT_EQ(int(AngleWeight(c.C, c.Limit, c.Sharpness)), c.Expected);
}

const double kCos60 = 0.5;
INSTANTIATE_TEST_SUITE_P(Cases, AngleWeightTable,
                         ::testing::Values(TWeightCase{1.0, 75, 2, 255}, TWeightCase{1.0, 30, 16, 255},
                                           TWeightCase{kCos60, 60, 1, 0}, TWeightCase{0.1, 60, 1, 0},
                                           TWeightCase{0.0, 89, 1, 0},
                                           // 60 % of the way from cos 60 to 1: 255 times 0.6, 0.36 and 0.6^16
                                           TWeightCase{0.8, 60, 1, 153}, TWeightCase{0.8, 60, 2, 92},
                                           TWeightCase{0.8, 60, 16, 0},
                                           TWeightCase{std::numeric_limits<double>::quiet_NaN(), 75, 2, 0}));

TEST(DirectionBake, KeepsWeightsOnlyWhereItPaintedAndInTheMargin)
{
    // The sphere's texture coordinates squeezed into the middle half, so that a margin surrounds them.
    TScene scene = LoadScene(TSceneKind::Sphere);
    // Coordinates from 0 to 1 end up between 0.25 and 0.75, which is texels 32 to 96 of 128. This
    // has to happen before the bake, since the faces' coordinates decide where the bake paints.
    for (TObjFace& face : scene.Object.Parts[0].Faces)
        for (TDbl2D& map : face.Map)
            map = {0.25 + 0.5 * map[0], 0.25 + 0.5 * map[1]};
    const TTextures textures = BakeSix(scene, kEven, 128, 128);
    const TTxClass& texture = *textures[0];
    ASSERT_EQ(texture.Covered().size(), 128u * 128u);
    for (int k = 0; k < 6; ++k) {
        // Weights run parallel to the layer's pixels, one per texel. A texel with alpha 0 must
        // have weight 0, or the angle blend would mix in a colour that was never painted.
        const TTextureLayer& layer = texture.Layer(k);
        ASSERT_EQ(layer.Weight.size(), layer.Image.Pixels.size());
        std::size_t full = 0, margin = 0;
        for (std::size_t t = 0; t < layer.Weight.size(); ++t) {
            if ((layer.Image.Pixels[t] >> 24) == 0) {
                EXPECT_EQ(layer.Weight[t], 0) << "layer " << k << " texel " << t;
            }
            full += layer.Weight[t] >= 250;
            // Covered() tells whether a face lies on the texel. A positive weight where none does
            // can only come from the dilation, which spreads painted texels outwards.
            margin += !texture.Covered()[t] && layer.Weight[t] > 0;
        }
        EXPECT_GT(full, 0u) << "layer " << k << ": where the surface faces the direction";
        EXPECT_GT(margin, 0u) << "layer " << k << ": the dilation carries weights into the margin";
    }
    // A sharper fall-off never weighs a texel more.
    const TTextures sharp = BakeSix(scene, kEven, 128, 128, {75, 8, false});
    for (int k = 0; k < 6; ++k)
        for (std::size_t t = 0; t < texture.Layer(k).Weight.size(); ++t)
            ASSERT_LE(sharp[0]->Layer(k).Weight[t], texture.Layer(k).Weight[t]) << "layer " << k << " texel " << t;

    // Clearing has to drop the weights with the picture. An empty weight list means that alpha
    // counts instead, so pixels set later are not held back by old weights.
    TTxClass cleared = texture;
    ClearLayer(cleared, 2);
    EXPECT_TRUE(cleared.Layer(2).Weight.empty());
}

TEST(DirectionBake, DilatesWeightsWithTheColoursAndLeavesTheColoursAsBefore)
{
    // Two painted neighbours in a transparent picture, at (3, 3) and (4, 3); weights are indexed y
    // * 8 + x. The checks pin the reach to two texels in each direction, corners included: (1, 5)
    // is two columns from the first but three from the second, and (3, 0) is three rows from both.
    // Where both reach, the result is the plain mean, (100 + 200) / 2 = 150.
    TPicture32 layer(8, 8, 0x00FFFFFF);
    layer.At(3, 3) = 0xFF102030;
    layer.At(4, 3) = 0xFF405060;
    std::vector<std::uint8_t> weights(64, 0);
    weights[3 * 8 + 3] = 100;
    weights[3 * 8 + 4] = 200;
    // The copy must be made before either call, because the dilation works in place. It shows that
    // passing weights changes no colour.
    TPicture32 plain = layer;
    DilateLayer(plain);
    DilateLayer(layer, weights);
    EXPECT_EQ(layer.Pixels, plain.Pixels);
    EXPECT_EQ(weights[0 * 8 + 3], 0) << "beyond the reach of either";
    EXPECT_EQ(weights[5 * 8 + 1], 100) << "only the first within reach";
    EXPECT_EQ(weights[5 * 8 + 6], 200) << "only the second within reach";
    EXPECT_EQ(weights[4 * 8 + 3], 150) << "both within reach";
    EXPECT_EQ(weights[3 * 8 + 3], 100) << "painted texels keep theirs";
    // Ten weights for 64 texels: a list of the wrong length is refused with an exception.
    std::vector<std::uint8_t> wrongSize(10);
    EXPECT_THROW(DilateLayer(layer, wrongSize), std::invalid_argument);
}

TEST(PlainCompose, BlendsVisibleLayersInOrder)
{
    TTxClass texture(512);
    // No visible layer, and a visible layer that was only cleared: plain white.
    texture.Layer(0).Visible = true;
    TPicture32 composite = ComposeTexture(texture, PlainComposeOptions(false));
    EXPECT_EQ(std::count(composite.Pixels.begin(), composite.Pixels.end(), 0xFFFFFFFFu), 512 * 512);

    texture.Layer(0).Image.At(1, 1) = 0xFF102030; // opaque: replaces
    texture.Layer(0).Image.At(2, 1) = 0x00102030; // transparent: leaves
    texture.Layer(3).Image.At(3, 1) = 0x80000000; // half black over white
    texture.Layer(3).Visible = true;
    // Layer 5 stays hidden and layer 6 is visible, both at the texel that layer 0 fills. The
    // expected blue at (1, 1) shows both that hidden layers are skipped and that the highest
    // visible one wins.
    texture.Layer(5).Image.At(1, 1) = 0xFF00FF00; // hidden: no effect
    texture.Layer(6).Image.At(1, 1) = 0xFF0000FF; // the shadow layer lies on top
    texture.Layer(6).Visible = true;
    texture.Layer(2).Image.At(4, 1) = 0xFFABCDEF;
    texture.Layer(2).Visible = true;
    texture.Layer(4).Image.At(4, 1) = 0x40000000;
    texture.Layer(4).Visible = true;
    composite = ComposeTexture(texture, PlainComposeOptions(false));
    EXPECT_EQ(composite.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(composite.At(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(composite.At(3, 1), 0xFF7F7F7Fu); // 255 * 127 / 255
    // 0xAB, 0xCD, 0xEF under black at alpha 64: c * 191 / 255, rounded.
    EXPECT_EQ(composite.At(4, 1), JoinPixel(255, 128, 154, 179));
}

// A plain stack made a band at a time, as the PNG writer takes it, is the whole composite row for
// row, with and without the grid, also with a visible layer smaller than the texture; the bands
// refuse every other compose, whose fill or weights may look beyond a band.
TEST(PlainCompose, BandsMakeTheWholeCompositeAndOnlyAPlainStackIsBanded)
{
    const int w = 96;
    TTxClass texture(w);
    // The pattern leaves about a fifth of the texels transparent and varies alpha along x, so the
    // order of the layers affects the result. The channel values stay below 192 and fit a byte
    // without wrapping.
    for (int i : {1, 4, kShadowLayer}) {
        TTextureLayer& layer = texture.Layer(i);
        layer.Visible = true;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                if ((x * 7 + y * 3 + i) % 5 != 0)
                    layer.Image.At(x, y) =
                        JoinPixel(std::uint8_t((x * 11 + i * 40) % 256), std::uint8_t(x * 2), std::uint8_t(y * 2), 90);
    }
    texture.Layer(2).Visible = true;
    texture.Layer(2).Image = TPicture32(w, w / 2, 0xFF204060); // covers the top half only
    for (const bool withGrid : {false, true}) {
        const TComposeOptions options = PlainComposeOptions(withGrid);
        ASSERT_TRUE(IsPlainCompose(options));
        const TPicture32 whole = ComposeTexture(texture, options);
        if (!withGrid) {
            // Every visible layer over white in order; layer 2 only where it reaches.
            auto stacked = [&](int x, int y) {
                // Recomputes a texel from the bottom layer up. The order matters, because blending
                // over a colour is not commutative, and the height check keeps the half-height
                // layer 2 from being read past its end.
                TPixel32 c = 0xFFFFFFFFu;
                for (int i : {1, 2, 4, kShadowLayer})
                    if (y < texture.Layer(i).Image.Height)
                        c = BlendTexel(c, texture.Layer(i).Image.At(x, y));
                return c;
            };
            // Rows 47 and 48 lie on either side of layer 2's lower edge, where an error of one row
            // would show.
            for (const auto& [x, y] : {std::pair{3, 10}, std::pair{3, 70}, std::pair{50, 47}, std::pair{50, 48}})
                EXPECT_EQ(whole.At(x, y), stacked(x, y)) << x << "," << y;
        }
        std::vector<TPixel32> banded(std::size_t(w) * w);
        // The texture's 96 rows are not a multiple of 13: seven full bands leave one of 5 rows,
        // which std::min cuts to size. Each band is written at its own offset, as the function
        // fills the buffer from its start with row first.
        for (int first = 0; first < w; first += 13) {
            const int last = std::min(w, first + 13);
            ComposeTextureRows(texture, options, first, last, banded.data() + std::size_t(first) * w);
        }
        EXPECT_EQ(banded, whole.Pixels) << (withGrid ? "grid" : "no grid");
    }
    // The other two are copied while the first is still plain, so each variant breaks exactly one
    // condition. A gain other than 1 is enough even for layer 3, which is not visible here,
    // because the check sees only the options and not the layers.
    TComposeOptions angle = PlainComposeOptions(false), fill = angle, gained = angle;
    angle.Blend = TBlendMode::Angle;
    fill.FillUnseen = true;
    gained.Gains[3] = {1, 0.5, 1};
    std::vector<TPixel32> rows(static_cast<std::size_t>(w));
    for (const TComposeOptions& other : {angle, fill, gained}) {
        EXPECT_FALSE(IsPlainCompose(other));
        EXPECT_THROW(ComposeTextureRows(texture, other, 0, 1, rows.data()), std::invalid_argument);
    }
}

// A 2 x 1 texture with hand-set layers: each texel shows one rule of the angle composite.
TEST(AngleCompose, WeighsEachTexelByItsLayersAndFallsBackAsStacked)
{
    // Four by four texels, stored row by row, so the bare indices 0 to 3 are the top row and 5 is
    // (1, 1).
    TTxClass texture(4);
    texture.BaseColour = 0xFF808080;
    // Makes the layer visible and gives it one weight per texel. The resize keeps weights set by
    // earlier calls, so a layer can be filled one texel at a time.
    auto set = [&](int layer, int texel, TPixel32 colour, std::uint8_t weight) {
        TTextureLayer& l = texture.Layer(layer);
        l.Visible = true;
        l.Weight.resize(16, 0);
        l.Image.Pixels[std::size_t(texel)] = colour;
        l.Weight[std::size_t(texel)] = weight;
    };
    set(1, 0, 0xFF0000FF, 255); // texel 0: blue at 255, red at 85: a quarter red
    set(4, 0, 0xFFFF0000, 85);
    set(1, 1, 0xFF00FF00, 0); // texel 1: painted, but no weight anywhere: stacked, so layer 4 wins
    set(4, 1, 0xFF0000FF, 0);
    set(4, 2, 0xFF00FF00, 10); // texel 2: layer 4 alone
    set(2, 2, 0xFFFF0000, 0);
    // Texel 3: nothing painted, the base shows.
    texture.Layer(0).Visible = true; // a loaded layer without weights: its alpha counts
    texture.Layer(0).Image.Pixels[5] = 0xFFFFFFFF;
    texture.Layer(3).Visible = false; // hidden: not counted
    texture.Layer(3).Weight.assign(16, 255);
    texture.Layer(3).Image.Pixels[0] = 0xFF00FF00;

    TComposeOptions options;
    options.WithGrid = false;
    options.Blend = TBlendMode::Angle;
    const TPicture32 angle = ComposeTexture(texture, options);
    // Weights count relative to their sum: red has 85 / (255 + 85) = 0.25, so 255 * 0.25 = 63.75
    // rounds to 64 and blue gets 191. For the same reason a weight of 10 gives texel 2 the full
    // green of layer 4, as nothing else weighs there.
    EXPECT_EQ(angle.Pixels[0], JoinPixel(255, 64, 0, 191));
    EXPECT_EQ(angle.Pixels[1], 0xFF0000FFu);
    EXPECT_EQ(angle.Pixels[2], 0xFF00FF00u);
    EXPECT_EQ(angle.Pixels[3], 0xFF808080u);
    EXPECT_EQ(angle.Pixels[5], 0xFFFFFFFFu);

    // Gains scale the colours before the blend and leave the weights alone: blue is 255 * 0.5 *
    // 0.75 = 95.6, rounded to 96, and red 255 * 0.5 * 0.25 = 31.9, rounded to 32.
    options.Gains[1] = {1, 1, 0.5};
    options.Gains[4] = {0.5, 1, 1};
    EXPECT_EQ(ComposeTexture(texture, options).Pixels[0], JoinPixel(255, 32, 0, 96));

    // The shadow layer goes over the blend as it is.
    texture.Layer(kShadowLayer).Visible = true;
    texture.Layer(kShadowLayer).Image.Pixels[3] = 0x80000000;
    options.Gains = kUnitGains;
    // The shadow's alpha of 128 leaves 127 / 255 of the grey: 128 * 127 / 255 = 63.7, which rounds
    // to 64, or 0x40.
    EXPECT_EQ(ComposeTexture(texture, options).Pixels[3], 0xFF404040u);

    // Blending rows in bands gives the same picture as all at once.
    TPicture32 banded = BuildBaseImage(texture, false), whole = banded;
    BlendDirectionRows(texture, options, whole, 0, 4);
    for (int y = 3; y >= 0; --y)
        BlendDirectionRows(texture, options, banded, y, y + 1);
    EXPECT_EQ(banded.Pixels, whole.Pixels);
}

// Layers that see one texture at known exposures, with outliers and clipped texels among them.
TEST(ColourMatching, RecoversKnownGainsDespiteOutliersAndClipping)
{
    constexpr int kW = 128;
    const std::array<TChannelGains, 4> exposure = {{{1.2, 0.9, 1.1}, {0.8, 1.0, 1.05}, {1.0, 1.15, 0.85}, {1, 1, 1}}};
    TTextures textures;
    CreateTextures(textures, 2, kW);
    // A fixed seed gives the same texels on every run. The shift drops the low bits, which repeat
    // after short periods in a generator of this kind.
    std::uint32_t seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (auto& texture : textures)
        for (int k : {0, 2, 5}) {
            TTextureLayer& layer = texture->Layer(k);
            layer.Visible = true;
            layer.Weight.assign(std::size_t(kW) * kW, 200);
        }
    for (std::size_t t = 0; t < std::size_t(kW) * kW; ++t)
        for (auto& texture : textures) {
            // The layers share one true colour per texel, so where they overlap their ratio is the
            // ratio of their exposures. Values run from 30 to 209, and 209 * 1.2 is 250.8, so no
            // exposure clips by itself; the clipped texels are those set to 255 below.
            const std::uint8_t truth[3] = {std::uint8_t(30 + next() % 180), std::uint8_t(30 + next() % 180),
                                           std::uint8_t(30 + next() % 180)};
            const int ks[3] = {0, 2, 5};
            for (int i = 0; i < 3; ++i) {
                // Layers 0 and 2 overlap on the left two thirds, 2 and 5 on the right two thirds.
                const std::size_t x = t % kW;
                if ((i == 0 && x >= 2 * kW / 3) || (i == 2 && x < kW / 3))
                    continue;
                std::uint8_t c[3];
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = std::uint8_t(std::min(255.0, std::nearbyint(truth[ch] * exposure[std::size_t(i)][ch])));
                if (next() % 10 == 0) // a misplaced texel: any colour
                    c[0] = std::uint8_t(next()), c[1] = std::uint8_t(next()), c[2] = std::uint8_t(next());
                if (next() % 20 == 0) // blown out
                    c[0] = c[1] = c[2] = 255;
                texture->Layer(ks[i]).Image.Pixels[t] = JoinPixel(255, c[0], c[1], c[2]);
            }
        }
    // Layer 3 paints, but with weight 0 (seen beyond the limit): it takes no part and keeps 1.
    // Layer 4 overlaps the others but is hidden.
    for (auto& texture : textures) {
        texture->Layer(3).Visible = true;
        texture->Layer(3).Image.Pixels.assign(std::size_t(kW) * kW, 0xFF404040);
        texture->Layer(3).Weight.assign(std::size_t(kW) * kW, 0);
        texture->Layer(4).Image.Pixels.assign(std::size_t(kW) * kW, 0xFF101010);
    }
    // One set of gains is solved from both textures together, since a direction's picture has the
    // same exposure wherever it lands.
    const TLayerGains gains = SolveColourGains(textures);
    for (int ch = 0; ch < 3; ++ch) {
        // Overlaps fix only the ratios between gains, and the solver settles the common factor by
        // making their product 1. Gain times exposure is therefore the geometric mean of the
        // exposures rather than 1. For red that is the cube root of 1.2 * 0.8 * 1.0 = 0.96, about
        // 0.986, so layer 0's gain should be near 0.822.
        double mean = 0;
        for (int i = 0; i < 3; ++i)
            mean += std::log(exposure[std::size_t(i)][ch]) / 3;
        const int ks[3] = {0, 2, 5};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(gains[std::size_t(ks[i])][ch] * exposure[std::size_t(i)][ch], std::exp(mean), 0.005)
                << "layer " << ks[i] << ", channel " << ch;
        EXPECT_NEAR(std::log(gains[0][ch]) + std::log(gains[2][ch]) + std::log(gains[5][ch]), 0.0, 1e-9);
        EXPECT_EQ(gains[3][ch], 1.0);
        EXPECT_EQ(gains[1][ch], 1.0);
        EXPECT_EQ(gains[4][ch], 1.0);
    }
    // Without an overlap every gain stays 1.
    TTextures lone;
    CreateTextures(lone, 1, 8);
    EXPECT_EQ(SolveColourGains(lone), kUnitGains);
}

TEST(FillUnseen, PushPullContinuesTheSurroundingColours)
{
    constexpr int kW = 64;
    TTxClass texture(kW);
    texture.Covered().assign(std::size_t(kW) * kW, 1);
    for (int x = 0; x < kW; ++x)
        texture.Covered()[std::size_t(60) * kW + x] = 0; // a row no face covers
    TTextureLayer& layer = texture.Layer(1);
    layer.Visible = true;
    layer.Weight.assign(std::size_t(kW) * kW, 255);
    auto gradient = [](int x, int y) { return JoinPixel(255, std::uint8_t(40 + 2 * x), std::uint8_t(30 + 3 * y), 90); };
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x) {
            // The hole is 16 x 16 texels on covered ground. Row 60 is left unpainted as well, but
            // no face covers it, so it must not count as unseen, which leaves 256 texels.
            const bool hole = x >= 20 && x < 36 && y >= 24 && y < 40;
            if (!hole && y != 60)
                layer.Image.At(x, y) = gradient(x, y);
        }
    const std::vector<std::uint8_t> unseen = UnseenTexels(texture);
    EXPECT_EQ(std::count(unseen.begin(), unseen.end(), 1), 16 * 16);

    TComposeOptions options;
    options.WithGrid = false;
    const TPicture32 plain = ComposeTexture(texture, options);
    options.FillUnseen = true;
    const TPicture32 filled = ComposeTexture(texture, options);
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t t = std::size_t(y) * kW + x;
            // Filling may change unseen texels only; painted ones and the uncovered row 60 must
            // stay as they were.
            if (!unseen[t]) {
                EXPECT_EQ(filled.Pixels[t], plain.Pixels[t]) << x << "," << y;
                continue;
            }
            EXPECT_EQ(plain.Pixels[t], kWhite) << "the base shows without filling";
            // A smooth guess: within a few steps of the gradient that surrounds the hole.
            std::uint8_t a, r, g, b, ea, er, eg, eb;
            SplitPixel(filled.Pixels[t], a, r, g, b);
            SplitPixel(gradient(x, y), ea, er, eg, eb);
            EXPECT_EQ(a, 255);
            // Red climbs 2 per column and green 3 per row, so the tolerances allow a shift of
            // about six columns or five rows. Blue is constant all around the hole and must come
            // out exactly.
            EXPECT_NEAR(r, er, 12) << x << "," << y;
            EXPECT_NEAR(g, eg, 16) << x << "," << y;
            EXPECT_EQ(b, eb) << x << "," << y;
        }
}

// Pictures with a transparent, garish background: cut-outs.
TEST(SourceAlpha, TransparentPixelsPaintNothingAndNoBackgroundBleedsIn)
{
    const TScene scene = LoadScene(TSceneKind::BumpySculpt);
    constexpr TPixel32 kBackground = 0x00FF00FF; // transparent magenta
    TSources sources;
    for (int d = 0; d < 6; ++d) {
        sources.SourcePlacements[std::size_t(d)] = DefaultPlacement(scene.Kind, d);
        // Direction 1 alone gets the square: 56 x 56 pixels lose their alpha but keep their
        // colour, so a bake that ignores alpha still paints them.
        TPicture32 picture =
            RenderDirection(scene.Object, d, 256, sources.SourcePlacements[std::size_t(d)], {1, 1, 1}, kBackground);
        // A transparent square in the middle of direction 1's picture.
        for (int y = 100; d == 1 && y < 156; ++y)
            for (int x = 100; x < 156; ++x)
                picture.At(x, y) &= 0x00FFFFFF;
        sources.SourcePictures[std::size_t(d)] = std::move(picture);
    }
    const TPicture32 known = KnownTexture(scene.Object.Parts[0], 256);
    // Texels a direction painted that lie further than 24 in some channel from the known colour.
    auto bled = [&](const TTextureLayer& layer) {
        // Counts a texel once, however many channels are off. It skips texels without a known
        // colour and those without weight, which the layer didn't paint; the known texture has the
        // same width as the baked one, so one index serves both.
        std::size_t count = 0;
        for (std::size_t t = 0; t < known.Pixels.size(); ++t) {
            if ((known.Pixels[t] >> 24) == 0 || layer.Weight[t] == 0)
                continue;
            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs(int((known.Pixels[t] >> shift) & 0xFF) - int((layer.Image.Pixels[t] >> shift) & 0xFF)) >
                    24) {
                    ++count;
                    break;
                }
        }
        return count;
    };
    // The arrays are indexed by cutOut: entry 0 is the bake that ignores the pictures' alpha,
    // entry 1 the one that obeys it.
    std::size_t bleeding[2] = {0, 0}, paintedByOne[2] = {0, 0};
    double psnr[2];
    for (const bool cutOut : {false, true}) {
        // New textures for each pass, so that nothing painted without the alpha remains in the
        // second. Within a pass the six bakes fill different layers of the same textures.
        TTextures textures;
        CreateTextures(textures, 1, 256);
        NullProgress progress;
        for (int d = 0; d < 6; ++d)
            Bake(scene.Object, {d, kBakeSunrays, 1024}, sources, textures, progress, {}, {75, 2, cutOut});
        for (int k = 0; k < 6; ++k)
            bleeding[cutOut] += bled(textures[0]->Layer(k));
        const std::vector<std::uint8_t>& weights = textures[0]->Layer(1).Weight;
        paintedByOne[cutOut] = std::size_t(std::count_if(weights.begin(), weights.end(), [](auto w) { return w > 0; }));
        TComposeOptions options;
        options.WithGrid = false;
        options.Blend = TBlendMode::Angle;
        psnr[cutOut] = CoveredPsnr(known, *textures[0], ComposeTexture(*textures[0], options));
    }
    std::printf("background colour in %zu texels, %zu with Source Alpha; angle blend %.2f dB, %.2f dB with it\n",
                bleeding[0], bleeding[1], psnr[0], psnr[1]);
    EXPECT_GT(bleeding[0], 100u) << "without Source Alpha the outline takes the background's colour";
    EXPECT_LT(bleeding[1], bleeding[0] / 20);
    // The margin is added on the left because the counts are unsigned, and a subtraction could
    // wrap round to a huge number.
    EXPECT_LT(paintedByOne[1] + 1000, paintedByOne[0]) << "the transparent square paints nothing";
    EXPECT_GT(psnr[1], psnr[0]);
}

} // namespace
