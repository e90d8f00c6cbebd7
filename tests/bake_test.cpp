#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bake/bake.h"
#include "bake/direction_bake.h"
#include "bake/raster.h"
#include "image_fixtures.h"
#include "object/normals.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace {

constexpr TPixel32 kSourceColour = 0xFF20A040;

// Records what a command reports: the maximum, the highest position reached, the position at
// the end, and whether every position change was followed by letting messages run.
class RecordingProgress final : public ProgressReporter {
public:
    void SetMaximum(int maximum) override { Maximum = maximum; }
    void SetPosition(int position) override
    {
        if (Pending)
            Unpumped = true;
        Position_ = position;
        Peak = std::max(Peak, position);
        Pending = true;
    }
    int Position() const override { return Position_; }
    void ProcessMessages() override { Pending = false; }

    int Maximum = -1, Position_ = 0, Peak = 0;
    bool Pending = false, Unpumped = false;
};

// The box from -1 to 1, two triangles per side, wound counter-clockwise seen from outside, with
// a texture atlas: side i in cell (i mod 3, i div 3) of 32 x 32 texels of a 96 texture, on
// texels 8..24 of the cell. Sides in the order -Y, +X, -Z, +Y, -X, +Z: the side that direction
// i's source looks at.
constexpr int kAtlasWidth = 96;
struct TBoxSide {
    TDbl3D N, A, B; // outward normal and the side's axes, A x B = N
};
const TBoxSide kBoxSides[6] = {
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
};

int CellLeft(int side) { return (side % 3) * 32 + 8; }
int CellTop(int side) { return (side / 3) * 32 + 8; }

TOBJStates Box()
{
    TOBJState part{"box", 12, {}};
    for (int i = 0; i < 6; ++i) {
        const TBoxSide& side = kBoxSides[i];
        auto corner = [&](double a, double b, TDbl3D& pos, TDbl2D& map) {
            for (std::size_t k = 0; k < 3; ++k)
                pos[k] = side.N[k] + a * side.A[k] + b * side.B[k];
            map = {(CellLeft(i) + (a + 1) * 8) / kAtlasWidth, (CellTop(i) + (b + 1) * 8) / kAtlasWidth};
        };
        const double quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : triangles) {
            TObjFace f{};
            for (int k = 0; k < 3; ++k)
                corner(quad[tri[k]][0], quad[tri[k]][1], f.Pos[k], f.Map[k]);
            part.Faces.push_back(f);
        }
    }
    TOBJStates object;
    object.Parts.push_back(part);
    object.Count = 1;
    ComputeFaceNormals(object);
    for (TObjFace& f : object.Parts[0].Faces)
        f.Normal[0] = f.Normal[1] = f.Normal[2] = f.FaceNormal;
    return object;
}

TSources SolidSources(TPixel32 colour)
{
    TSources sources;
    sources.SourcePictures.fill(TPicture32(4, 4, colour));
    return sources;
}

TTextures MakeTextures(std::size_t count, int width)
{
    TTextures textures;
    CreateTextures(textures, int(count), width);
    return textures;
}

std::size_t CountNot(const TPicture32& p, TPixel32 value)
{
    return std::size_t(std::count_if(p.Pixels.begin(), p.Pixels.end(), [&](TPixel32 q) { return q != value; }));
}

// The texels of side i's region, 17 x 17.
template <class Check> void ForSideTexels(int side, Check&& check)
{
    for (int y = CellTop(side); y <= CellTop(side) + 16; ++y)
        for (int x = CellLeft(side); x <= CellLeft(side) + 16; ++x)
            check(x, y);
}

} // namespace

TEST(BoxFixture, SidesAreWoundCounterClockwiseFromOutside)
{
    const TOBJStates box = Box();
    ASSERT_EQ(box.Parts[0].Faces.size(), 12u);
    for (std::size_t f = 0; f < 12; ++f) {
        const TDbl3D& n = kBoxSides[f / 2].N;
        EXPECT_EQ(box.Parts[0].Faces[f].FaceNormal, (TDbl3D{-n[0], -n[1], -n[2]})) << "face " << f << " points inwards";
    }
}

TEST(Bake, SunraysPaintsTheSideFacingTheSource)
{
    const TOBJStates box = Box();
    const TSources sources = SolidSources(kSourceColour);
    for (int d = 0; d < 6; ++d) {
        TTextures textures = MakeTextures(1, kAtlasWidth);
        NullProgress progress;
        Bake(box, {d, kBakeSunrays, 64}, sources, textures, progress);
        const TTextureLayer& layer = textures[0]->Layer(d);
        EXPECT_TRUE(layer.Visible) << "direction " << d;
        for (int side = 0; side < 6; ++side) {
            int wrong = 0;
            ForSideTexels(side,
                          [&](int x, int y) { wrong += layer.Image.At(x, y) != (side == d ? kSourceColour : 0u); });
            EXPECT_EQ(wrong, 0) << "direction " << d << ", side " << side;
        }
        // The lit 17 x 17 side smooths to a full 15 x 15 core, which two dilation steps grow to
        // 23 x 23; nothing else is painted.
        EXPECT_EQ(CountNot(layer.Image, 0x00000000), 23u * 23u) << "direction " << d;
        for (int other = 0; other < kLayerCount; ++other) {
            if (other != d) {
                EXPECT_FALSE(textures[0]->Layer(other).Visible) << "direction " << d;
            }
        }
    }
}

namespace {

// A thin wall across the Y axis: its front side at y = -0.01 faces -Y, its back side at
// y = +0.01 faces +Y; the sides lie in the left and right halves of a 64 texture with the same
// (x, z) -> texel layout, offset by 32 columns.
TOBJStates ThinWall()
{
    TOBJState part{"wall", 4, {}};
    for (int side = 0; side < 2; ++side) {
        const double y = side == 0 ? -0.01 : 0.01;
        auto at = [&](double x, double z, TObjFace& f, int k) {
            f.Pos[k] = {x, y, z};
            f.Map[k] = {(side * 32 + 8 + (x + 1) * 8) / 64, (8 + (z + 1) * 8) / 64};
        };
        const double quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        // Counter-clockwise seen from -Y for the front, from +Y for the back.
        const int order[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{0, 2, 1}, {0, 3, 2}}};
        for (const auto& tri : order[side]) {
            TObjFace f{};
            for (int k = 0; k < 3; ++k)
                at(quad[tri[k]][0], quad[tri[k]][1], f, k);
            part.Faces.push_back(f);
        }
    }
    TOBJStates object;
    object.Parts.push_back(part);
    object.Count = 1;
    ComputeFaceNormals(object);
    return object;
}

} // namespace

TEST(Bake, XRayPaintsBothSidesOfAThinWallSunraysOnlyTheFront)
{
    const TOBJStates wall = ThinWall();
    TSources sources;
    TPicture32 gradient(8, 8);
    for (int i = 0; i < 64; ++i)
        gradient.Pixels[std::size_t(i)] =
            JoinPixel(255, std::uint8_t(i * 4), std::uint8_t(255 - i * 3), std::uint8_t(i % 8 * 30));
    sources.SourcePictures[0] = gradient;

    TTextures textures = MakeTextures(1, 64);
    NullProgress progress;
    Bake(wall, {0, kBakeXRay, 64}, sources, textures, progress);
    const TPicture32& xray = textures[0]->Layer(0).Image;
    for (int y = 8; y <= 24; ++y)
        for (int x = 8; x <= 24; ++x) {
            EXPECT_EQ(xray.At(x, y) >> 24, 255u) << x << "," << y;
            EXPECT_EQ(xray.At(x, y), xray.At(x + 32, y)) << x << "," << y;
        }
    const std::size_t xrayPainted = CountNot(xray, 0x00000000);

    // Sunrays on the same layer: the back side, turned away, is not painted, and nothing of the
    // X-ray bake survives there.
    Bake(wall, {0, kBakeSunrays, 64}, sources, textures, progress);
    const TPicture32& sunrays = textures[0]->Layer(0).Image;
    for (int y = 8; y <= 24; ++y)
        for (int x = 8; x <= 24; ++x) {
            EXPECT_EQ(sunrays.At(x, y), xray.At(x, y)) << "front " << x << "," << y;
            EXPECT_EQ(sunrays.At(x + 32, y), 0x00000000u) << "back " << x << "," << y;
        }
    EXPECT_LT(CountNot(sunrays, 0x00000000), xrayPainted);
}

TEST(Bake, ProgressOfBothCommands)
{
    // The box has 12 faces: step 2, five advances per pass and part.
    TOBJStates twoBoxes = Box();
    twoBoxes.Parts.push_back(twoBoxes.Parts[0]);
    twoBoxes.Count = 2;
    const TSources sources = SolidSources(kSourceColour);
    struct Case {
        const char* name;
        bool shadow;
        int type;
        bool selfShadow;
        std::size_t parts;
        int peak;
    };
    const Case cases[] = {
        {"Sunrays", false, kBakeSunrays, false, 1, 10},
        {"X-ray: no depth map", false, kBakeXRay, false, 1, 5},
        {"Sunrays, two parts", false, kBakeSunrays, false, 2, 20},
        {"Bake Shadow, self shadow on", true, 0, true, 1, 10},
        {"Bake Shadow, self shadow off", true, 0, false, 1, 5},
        {"Bake Shadow, two parts", true, 0, true, 2, 20},
    };
    for (const Case& c : cases) {
        TOBJStates object = twoBoxes;
        object.Parts.resize(c.parts);
        object.Count = std::int32_t(c.parts);
        TTextures textures = MakeTextures(c.parts, 32);
        RecordingProgress progress;
        if (c.shadow) {
            TShadowSettings settings;
            settings.SelfShadow = c.selfShadow;
            settings.DepthMapWidth = 32;
            BakeShadow(object, {0, 0, -1}, {0, 0, -1}, settings, textures, progress);
        } else {
            Bake(object, {2, c.type, 32}, sources, textures, progress);
        }
        EXPECT_EQ(progress.Maximum, int(20 * c.parts)) << c.name;
        EXPECT_EQ(progress.Peak, c.peak) << c.name;
        EXPECT_EQ(progress.Position(), 0) << c.name;
        EXPECT_FALSE(progress.Pending) << c.name;
        EXPECT_FALSE(progress.Unpumped) << c.name;
    }
}

TEST(Bake, NoPartsAndBadArguments)
{
    TOBJStates empty;
    TTextures none;
    RecordingProgress progress;
    Bake(empty, {}, SolidSources(kSourceColour), none, progress);
    EXPECT_EQ(progress.Maximum, 0);
    BakeShadow(empty, {0, 0, 1}, {0, 0, 1}, {}, none, progress);
    EXPECT_EQ(progress.Maximum, 0);
    EXPECT_EQ(progress.Position(), 0);

    const TOBJStates box = Box();
    TTextures two = MakeTextures(2, 32);
    TTextures one = MakeTextures(1, 32);
    RecordingProgress untouched;
    EXPECT_THROW(Bake(box, {6, 0, 32}, {}, one, untouched), std::invalid_argument);
    EXPECT_THROW(Bake(box, {-1, 0, 32}, {}, one, untouched), std::invalid_argument);
    EXPECT_THROW(Bake(box, {0, 0, 32}, {}, two, untouched), std::invalid_argument);
    EXPECT_THROW(BakeShadow(box, {0, 0, 1}, {0, 0, 1}, {}, two, untouched), std::invalid_argument);
    TOBJStates twoParts = box;
    twoParts.Parts.push_back(box.Parts[0]);
    twoParts.Count = 2;
    TTextures mixed = MakeTextures(1, 32);
    mixed.push_back(std::make_unique<TTxClass>(64));
    EXPECT_THROW(Bake(twoParts, {0, 0, 32}, {}, mixed, untouched), std::invalid_argument);
    EXPECT_EQ(untouched.Maximum, -1) << "nothing reported before the arguments are checked";
    EXPECT_FALSE(one[0]->Layer(0).Visible);
}

namespace {

// Two squares facing +Z, each its own part filling its 32 texture: the front one at z = 0.5
// (half size 0.75) hides the back one at z = -0.5 (half size 0.5) from a light travelling -Z.
TOBJStates TwoSquares()
{
    auto square = [](double z, double half) {
        TOBJState part{"square", 2, {}};
        const double quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : triangles) {
            TObjFace f{};
            for (int k = 0; k < 3; ++k) {
                f.Pos[k] = {quad[tri[k]][0] * half, quad[tri[k]][1] * half, z};
                f.Map[k] = {(quad[tri[k]][0] + 1) / 2, (quad[tri[k]][1] + 1) / 2};
            }
            part.Faces.push_back(f);
        }
        return part;
    };
    TOBJStates object;
    object.Parts = {square(0.5, 0.75), square(-0.5, 0.5)};
    object.Count = 2;
    ComputeFaceNormals(object);
    for (TOBJState& part : object.Parts)
        for (TObjFace& f : part.Faces)
            f.Normal[0] = f.Normal[1] = f.Normal[2] = f.FaceNormal;
    return object;
}

} // namespace

TEST(BakeShadow, SelfShadowDarkensTheHiddenPart)
{
    const TOBJStates squares = TwoSquares();
    ASSERT_EQ(squares.Parts[1].Faces[0].FaceNormal, (TDbl3D{0, 0, -1}));
    struct Case {
        const char* name;
        bool selfShadow;
        TDbl3D light;
        TLightingCoefficients k;
        TPixel32 front, back;
    };
    // Lambert, Ka 0.9, Kd 0.3: lit texels facing the light are 0x00000000, shadowed 0x19000000.
    // With Ka 0, Kd 0.5 a lit texel is half dark only if the light was normalised.
    const Case cases[] = {
        {"self shadow on", true, {0, 0, -1}, {0.9, 0.3, 0.1, 0}, 0x00000000, 0x19000000},
        {"self shadow off: every texel lit", false, {0, 0, -1}, {0.9, 0.3, 0.1, 0}, 0x00000000, 0x00000000},
        {"the light is normalised", true, {0, 0, -7}, {0, 0.5, 0, 0}, 0x80000000, 0xFF000000},
    };
    for (const Case& c : cases) {
        TTextures textures = MakeTextures(2, 32);
        textures[0]->Layer(3).Visible = true;
        textures[0]->Layer(kShadowLayer).Image.At(16, 16) = 0xFF0000FF;
        TShadowSettings settings;
        settings.SelfShadow = c.selfShadow;
        settings.ShadingType = 0;
        settings.LightingType = 0;
        settings.Coefficients = c.k;
        settings.DepthMapWidth = 64;
        NullProgress progress;
        BakeShadow(squares, c.light, {0, 0, -1}, settings, textures, progress);
        EXPECT_EQ(textures[0]->Layer(kShadowLayer).Image.At(16, 16), c.front) << c.name;
        EXPECT_EQ(textures[1]->Layer(kShadowLayer).Image.At(16, 16), c.back) << c.name;
        EXPECT_TRUE(textures[0]->Layer(kShadowLayer).Visible) << c.name;
        EXPECT_TRUE(textures[1]->Layer(kShadowLayer).Visible) << c.name;
        EXPECT_TRUE(textures[0]->Layer(3).Visible) << c.name << ": other layers stay";
        EXPECT_EQ(CountNot(textures[0]->Layer(3).Image, kClearTexel), 0u) << c.name;
    }
}

TEST(BakeShadow, TheMapReachesBeyondTheUnitCube)
{
    // A back square of half size 1.4 at z = -0.5 and, in front of its right edge, a strip from
    // x = 1.1 to 1.4 at z = 0.5. The map of 2 round(1.5 R) - 1 cells holds both; one of 2R - 1
    // cells would clip the strip away and light the texels behind it.
    TOBJStates object = TwoSquares();
    for (TObjFace& f : object.Parts[1].Faces)
        for (TDbl3D& p : f.Pos)
            p = {p[0] / 0.5 * 1.4, p[1] / 0.5 * 1.4, p[2]};
    for (TObjFace& f : object.Parts[0].Faces)
        for (TDbl3D& p : f.Pos)
            p = {1.25 + p[0] / 0.75 * 0.15, p[1] / 0.75 * 0.3, p[2]};
    TTextures textures = MakeTextures(2, 32);
    TShadowSettings settings;
    settings.ShadingType = 0;
    settings.LightingType = 0;
    settings.Coefficients = {0.9, 0.3, 0.1, 0};
    settings.DepthMapWidth = 64;
    NullProgress progress;
    BakeShadow(object, {0, 0, -1}, {0, 0, -1}, settings, textures, progress);
    // Back texel (29, 16) lies at x = 1.4 (2 29 / 32 - 1) = 1.14, y = 0: behind the strip.
    EXPECT_EQ(textures[1]->Layer(kShadowLayer).Image.At(29, 16), 0x19000000u);
    EXPECT_EQ(textures[1]->Layer(kShadowLayer).Image.At(8, 16), 0x00000000u);
}

TEST(BakeShadow, TheHalfVectorComesFromTheNormalisedView)
{
    // Phong-Blinn, fully lit, Ks 1, Kp 1: S = N.H. With the view normalised first,
    // H = normalize((0, 0, -1) + (1, 0, 0)) and N.H = 1 / sqrt(2): alpha 180.
    const TOBJStates squares = TwoSquares();
    TTextures textures = MakeTextures(2, 32);
    TShadowSettings settings;
    settings.SelfShadow = false;
    settings.ShadingType = 0;
    settings.LightingType = 1;
    settings.Coefficients = {1, 0, 1, 1};
    NullProgress progress;
    BakeShadow(squares, {1, 0, 0}, {0, 0, -10}, settings, textures, progress);
    EXPECT_EQ(textures[0]->Layer(kShadowLayer).Image.At(16, 16), 0xB4FFFFFFu);
}

TEST(BakeShadow, SettingsChooseTheModels)
{
    // Face normals of half length, corner normals of unit length: Flat reads the former as
    // stored, Gouraud and Phong the latter.
    TOBJStates squares = TwoSquares();
    for (TOBJState& part : squares.Parts)
        for (TObjFace& f : part.Faces)
            f.FaceNormal = {0, 0, -0.5};
    struct Case {
        const char* name;
        int shading, lighting;
        TLightingCoefficients k;
        TPixel32 expected;
    };
    // Everything along the normal. Fully lit (Ka 1) with Ks 0.5 and Kp 0: Lambert shows
    // nothing, Phong-Blinn and Oren-Nayar white at S = 0.5, Cook-Torrance white at
    // S = 0.5 F Dist = 0.835. Lambert with Ka 0, Kd 0.5: D = 0.25 under Flat, 0.5 otherwise.
    const Case cases[] = {
        {"Lambert", 2, 0, {1, 0, 0.5, 0}, 0x00000000},    {"Phong-Blinn", 2, 1, {1, 0, 0.5, 0}, 0x80FFFFFF},
        {"Oren-Nayar", 2, 2, {1, 0, 0.5, 0}, 0x80FFFFFF}, {"Cook-Torrance", 2, 3, {1, 0, 0.5, 0}, 0xD5FFFFFF},
        {"Flat", 0, 0, {0, 0.5, 0, 0}, 0xBF000000},       {"Gouraud", 1, 0, {0, 0.5, 0, 0}, 0x80000000},
        {"Phong", 2, 0, {0, 0.5, 0, 0}, 0x80000000},
    };
    for (const Case& c : cases) {
        TTextures textures = MakeTextures(2, 32);
        TShadowSettings settings;
        settings.SelfShadow = false;
        settings.ShadingType = c.shading;
        settings.LightingType = c.lighting;
        settings.Coefficients = c.k;
        NullProgress progress;
        BakeShadow(squares, {0, 0, -1}, {0, 0, -1}, settings, textures, progress);
        EXPECT_EQ(textures[0]->Layer(kShadowLayer).Image.At(16, 16), c.expected) << c.name;
    }
}

TEST(SaveTextures, NumberedNames)
{
    struct Case {
        std::string path;
        std::size_t index, count;
        std::string expected;
    };
    const Case cases[] = {
        {"skin.png", 0, 1, "skin.png"},
        {"skin.png", 0, 3, "skin-00.png"},
        {"skin.png", 2, 3, "skin-02.png"},
        {"/t/skin.psd", 99, 120, "/t/skin-99.psd"},
        {"/t/skin.psd", 100, 120, "/t/skin-100.psd"},
        {"dir.v2/skin", 1, 2, "dir.v2/skin-01"},
        {"a.b/t.tar.tga", 5, 6, "a.b/t.tar-05.tga"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedTextureName(c.path, c.index, c.count), c.expected) << c.path << " " << c.index;
}

TEST(SaveTextures, OneFilePerTexture)
{
    namespace fs = std::filesystem;
    const std::string dir = MakeTempDir("save_textures");
    TTextureSaveOptions options;
    std::string notices;

    EXPECT_TRUE(SaveTextures({}, dir + "/none.png", options, notices).empty());
    EXPECT_TRUE(fs::is_empty(dir));

    TTextures one = MakeTextures(1, 32);
    EXPECT_EQ(SaveTextures(one, dir + "/one.png", options, notices), std::vector<std::string>{dir + "/one.png"});
    EXPECT_TRUE(fs::exists(dir + "/one.png"));

    TTextures three = MakeTextures(3, 32);
    const std::vector<std::string> first = SaveTextures(three, dir + "/t.png", options, notices);
    EXPECT_EQ(first, (std::vector<std::string>{dir + "/t-00.png", dir + "/t-01.png", dir + "/t-02.png"}));
    EXPECT_TRUE(notices.empty());
    for (const std::string& name : first)
        EXPECT_TRUE(fs::exists(name)) << name;
    // Saved again: each name is made unique on its own, with a notice each.
    const std::vector<std::string> again = SaveTextures(three, dir + "/t.png", options, notices);
    EXPECT_EQ(again, (std::vector<std::string>{dir + "/t-00_001.png", dir + "/t-01_001.png", dir + "/t-02_001.png"}));
    EXPECT_EQ(std::count(notices.begin(), notices.end(), '\n'), 2);

    // 120 parts: the 101st is numbered -100.
    TTextures many = MakeTextures(120, 32);
    const std::vector<std::string> written = SaveTextures(many, dir + "/m.tga", options, notices);
    ASSERT_EQ(written.size(), 120u);
    EXPECT_EQ(written[100], dir + "/m-100.tga");
    EXPECT_TRUE(fs::exists(dir + "/m-100.tga"));

    EXPECT_THROW(SaveTextures(one, dir + "/missing/x.png", options, notices), TFileError);
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

namespace {

// A picture whose red and green are its column and row: bilinear sampling of it gives back the
// point sampled, so a texel's colour tells where on the picture it was taken from.
TPicture32 CoordinatePicture(int side)
{
    TPicture32 picture(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.At(x, y) = JoinPixel(255, std::uint8_t(x), std::uint8_t(y), 0);
    return picture;
}

// The surface point at every texel a face of the part covers (the last face's), NaN elsewhere.
std::vector<TDbl3D> SurfacePoints(const TOBJState& part, int width)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TDbl3D> points(std::size_t(width) * std::size_t(width), TDbl3D{nan, nan, nan});
    for (const TObjFace& face : part.Faces)
        CoverFaceTexels(width, face, [&](int x, int y, double s, double t) {
            for (std::size_t k = 0; k < 3; ++k)
                points[std::size_t(y) * std::size_t(width) + std::size_t(x)][k] =
                    (1 - s - t) * face.Pos[0][k] + s * face.Pos[1][k] + t * face.Pos[2][k];
        });
    return points;
}

class CameraBake : public ::testing::TestWithParam<double> {};

} // namespace

// The unit sphere seen from +Z (direction 5) through a camera at D: the camera sees the cap
// z > 1 / D, each point at (x, -y) D / (D - z) of the picture, weighted by the angle between the
// normal and the ray to the camera. Far away (D = 0) the cap is the front half, seen along -Z.
// Texels seen at grazing angles are left out: the map's cells there are much coarser than the
// texels, and the test of them is loose with or without a lens.
TEST_P(CameraBake, PaintsWhatTheCameraSeesFromWhereItSeesIt)
{
    const double distance = GetParam();
    const TOBJStates sphere = DefaultSphere();
    constexpr int kWidth = 256, kSide = 241;
    TSources sources;
    sources.SourcePictures[5] = CoordinatePicture(kSide);
    sources.SourcePlacements[5] = {-1.2, -1.2, 2.4, 2.4, distance};
    TTextures textures = MakeTextures(1, kWidth);
    NullProgress progress;
    const TDirectionBakeOptions options{75, 2, false};
    Bake(sphere, {5, kBakeSunrays, 512}, sources, textures, progress, {}, options);
    const TTextureLayer& layer = textures[0]->Layer(5);
    const std::vector<TDbl3D> points = SurfacePoints(sphere.Parts[0], kWidth);
    int seen = 0, hidden = 0, wrongPlace = 0, wrongWeight = 0, wrongSight = 0;
    for (std::size_t t = 0; t < points.size(); ++t) {
        const TDbl3D& p = points[t];
        // The mask's smoothing takes the light from texels beside gaps between the faces'
        // texture triangles and (wrapping round) beside the texture's edges: only texels
        // amid covered ones are judged.
        const std::size_t tx = t % kWidth, ty = t / kWidth;
        bool amid = tx >= 1 && ty >= 1 && tx + 1 < kWidth && ty + 1 < kWidth;
        for (std::size_t y = ty - 1; amid && y <= ty + 1; ++y)
            for (std::size_t x = tx - 1; x <= tx + 1; ++x)
                amid = amid && !std::isnan(points[y * kWidth + x][0]);
        if (!amid)
            continue;
        const double f = distance > 0 ? distance / (distance - p[2]) : 1;
        const double h = p[0] * f, v = -p[1] * f; // on the plane through the centre
        // The cosine between the outward normal p and the ray to the camera, below 0 where
        // the surface turns away from it.
        const TDbl3D ray = distance > 0 ? TDbl3D{-p[0], -p[1], distance - p[2]} : TDbl3D{0, 0, 1};
        const double cosine = (p[0] * ray[0] + p[1] * ray[1] + p[2] * ray[2]) /
                              std::sqrt((p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) *
                                        (ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]));
        const bool painted = layer.Weight[t] != 0;
        if (cosine < -0.05) {
            ++hidden;
            wrongSight += painted;
            continue;
        }
        if (cosine < 0.3 || std::max(std::abs(h), std::abs(v)) > 1.18)
            continue;
        ++seen;
        wrongSight += !painted;
        const double column = (h + 1.2) / 2.4 * (kSide - 1), row = (v + 1.2) / 2.4 * (kSide - 1);
        std::uint8_t a, r, g, b;
        SplitPixel(layer.Image.Pixels[t], a, r, g, b);
        wrongPlace += std::abs(r - column) > 1 || std::abs(g - row) > 1;
        wrongWeight += std::abs(int(layer.Weight[t]) - int(AngleWeight(cosine, 75, 2))) > 4;
    }
    EXPECT_GT(seen, 2000);
    EXPECT_GT(hidden, 3000);
    EXPECT_EQ(wrongSight, 0);
    EXPECT_EQ(wrongPlace, 0);
    EXPECT_EQ(wrongWeight, 0);
}

INSTANTIATE_TEST_SUITE_P(Distances, CameraBake, ::testing::Values(0.0, 1.5, 2.5, 6.0, 20.0));

TEST(Bake, RefusesACameraInsideTheObject)
{
    const TOBJStates box = Box();
    TSources sources = SolidSources(kSourceColour);
    TTextures textures = MakeTextures(1, kAtlasWidth);
    RecordingProgress untouched;
    for (double distance : {1.0, -2.0, 1e6}) {
        sources.SourcePlacements[1].Distance = distance;
        try {
            Bake(box, {1, kBakeXRay, 64}, sources, textures, untouched);
            ADD_FAILURE() << "baked from " << distance;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("direction 1: a camera distance of"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(untouched.Maximum, -1);
    EXPECT_FALSE(textures[0]->Layer(1).Visible);
}

namespace {

struct TCameraPhotoCase {
    const char* Name;
    TSceneKind Kind;
    double Distance;
    double MinPsnr; // what the bake through the camera must reach at least
};

class CameraPhotos : public ::testing::TestWithParam<TCameraPhotoCase> {};

// The six photographs of the scene taken from distance (0: orthographic) as a camera takes them
// (exposures and white balance differing, a lit backdrop, noise, JPEG), in frames 1.2 times the
// default; baked with the placements given bakeDistance, blended by angle with colours matched,
// scored after one gain per channel. The pictures are twice the texture's width: a near camera
// sees some of the surface only at grazing angles, where fewer pixels show more of it.
TPhotoOptions CameraPhotoOptions(const TScene& scene, int d, double distance)
{
    TPhotoOptions options;
    options.Width = options.Height = 512;
    options.Placement = MovedPlacement(DefaultPlacement(scene.Kind, d), 0, 0, 0.2, 0.2);
    options.Placement.Distance = distance;
    options.Gains = MixedExposures()[std::size_t(d)];
    options.Supersample = 2;
    options.LitBackdrop = true;
    options.Background = 0xFFD0D4DC;
    options.Noise = 4;
    options.Seed = unsigned(d + 1);
    options.JpegQuality = 80;
    return options;
}

double PhotoBakePsnr(const TScene& scene, double distance, double bakeDistance)
{
    TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        const TPhotoOptions options = CameraPhotoOptions(scene, d, distance);
        sources.SourcePictures[std::size_t(d)] = RenderPhoto(scene.Object, d, options).Picture;
        sources.SourcePlacements[std::size_t(d)] = options.Placement;
        sources.SourcePlacements[std::size_t(d)].Distance = bakeDistance;
    }
    const TTextures textures = BakeSources(scene.Object, sources, 256);
    return SceneGainFittedPsnr(scene, textures, MakeComposeOptions(textures, false, TBlendMode::Angle, true, false));
}

double SourcesBakePsnr(const TScene& scene, const TSources& sources)
{
    const TTextures textures = BakeSources(scene.Object, sources, 256);
    return SceneGainFittedPsnr(scene, textures, MakeComposeOptions(textures, false, TBlendMode::Angle, true, false));
}

} // namespace

// The same photographs as JPEG files whose EXIF data carries the lens's 35 mm equivalent focal
// length in whole millimetres, as cameras write it: the distance each lens gives for its
// placement bakes about as well as the distance given.
TEST_P(CameraPhotos, WithTheirLensBakeAsWellAsWithTheirDistance)
{
    const TCameraPhotoCase& c = GetParam();
    const TScene scene = LoadScene(c.Kind);
    const std::string dir = MakeTempDir("bake-lens");
    TSources lens, given;
    for (int d = 0; d < kSourceCount; ++d) {
        const auto i = std::size_t(d);
        TPhotoOptions options = CameraPhotoOptions(scene, d, c.Distance);
        const int jpegQuality = options.JpegQuality;
        options.JpegQuality = 0;
        const std::string file = dir + "/photo" + std::to_string(d) + ".jpg";
        const int focal35 = LensFor(options.Placement, options.Width, options.Height);
        SaveBytes(file, EncodePhotoJpegFixture(RenderPhoto(scene.Object, d, options).Picture, jpegQuality, focal35));
        OpenSourceImage(lens, d, file);
        lens.SourcePlacements[i] = options.Placement;
        lens.SourcePlacements[i].Distance = 0;
        SetDistanceFromPhoto(lens, d, true);
        // Off by no more than the rounding to whole millimetres.
        EXPECT_NEAR(lens.SourcePlacements[i].Distance, c.Distance, c.Distance * 0.5 / focal35) << d;
        given.SourcePictures[i] = lens.SourcePictures[i];
        given.SourcePlacements[i] = options.Placement;
    }
    const double withGiven = SourcesBakePsnr(scene, given), withLens = SourcesBakePsnr(scene, lens);
    std::printf("%s at %g: distance given %.2f dB, from the lens %.2f dB\n", c.Name, c.Distance, withGiven, withLens);
    EXPECT_GE(withLens, withGiven - 0.7);
}

// Photographs through a camera near the object, given their distance, bake about as well as
// orthographic ones; without it they bake worse, far worse the nearer the camera.
TEST_P(CameraPhotos, WithTheirDistanceBakeAsWellAsOrthographicOnes)
{
    const TCameraPhotoCase& c = GetParam();
    const TScene scene = LoadScene(c.Kind);
    const double orthographic = PhotoBakePsnr(scene, 0, 0);
    const double given = PhotoBakePsnr(scene, c.Distance, c.Distance);
    const double ignored = PhotoBakePsnr(scene, c.Distance, 0);
    std::printf("%s at %g: orthographic %.2f dB, distance given %.2f dB, ignored %.2f dB\n", c.Name, c.Distance,
                orthographic, given, ignored);
    EXPECT_GE(given, orthographic - 1.5);
    EXPECT_GE(given, c.MinPsnr);
    EXPECT_LT(ignored, given - (c.Distance < 10 ? 3 : 1));
}

INSTANTIATE_TEST_SUITE_P(Scenes, CameraPhotos,
                         ::testing::Values(TCameraPhotoCase{"SphereNear", TSceneKind::Sphere, 2.5, 32},
                                           TCameraPhotoCase{"SphereMiddle", TSceneKind::Sphere, 6, 32},
                                           TCameraPhotoCase{"SphereFar", TSceneKind::Sphere, 20, 32},
                                           TCameraPhotoCase{"BumpyNear", TSceneKind::BumpySculpt, 2.5, 33},
                                           TCameraPhotoCase{"BumpyMiddle", TSceneKind::BumpySculpt, 6, 33},
                                           TCameraPhotoCase{"PartsMiddle", TSceneKind::PartsObj, 6, 33}),
                         [](const auto& row) { return std::string(row.param.Name); });
