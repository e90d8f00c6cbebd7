/*
 * Checks the path from a surface normal to a baked texture pixel, first one function at a time and
 * then as a whole. Tables of hand-worked cases pin the shading functions, the lighting functions
 * and the conversion of a light value into a pixel. The bake tests then put small faces and a mask
 * through the full pass and read the shadow layer back. Where faces overlap, the expected pixel
 * comes from calling the lighting and pixel functions directly, so those tests rely on the earlier
 * tables. The painter is driven directly where samples must be counted, because its counter has to
 * be attached before painting starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bake/raster.h"
#include "bake/shadow_bake.h"
#include "object/normals.h"
#include "test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const TDbl3D kZ = {0, 0, 1};
const TDbl3D kZero = {0, 0, 0};

// The face is value-initialised, so positions and texture coordinates stay zero. Leaving out the
// last argument gives a zero face normal, which suits the interpolating functions but leaves flat
// shading nothing to return.
TObjFace CornerNormals(const TDbl3D& n0, const TDbl3D& n1, const TDbl3D& n2, const TDbl3D& face = kZero)
{
    TObjFace f{};
    f.Normal[0] = n0;
    f.Normal[1] = n1;
    f.Normal[2] = n2;
    f.FaceNormal = face;
    return f;
}

// The tolerance is absolute and only a few rounding steps wide for components near 1. A NaN
// component fails too, since no comparison with NaN holds.
void ExpectNear(const TDbl3D& actual, const TDbl3D& expected, const std::string& what)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-15) << what << " component " << k;
}

// The four doubles are easy to swap without a compile error: ambient-like Ka comes first, then Kd,
// Ks and Kp.
TLightingCoefficients Coefficients(double ka, double kd, double ks, double kp)
{
    TLightingCoefficients k;
    k.Ka = ka;
    k.Kd = kd;
    k.Ks = ks;
    k.Kp = kp;
    return k;
}

} // namespace

TEST(Shading, NormalsAcrossAFace)
{
    // The lengths 2, 5 and 1 show who normalises: Gouraud and Phong must turn (0, 3, 4) into (0,
    // 0.6, 0.8), while flat shading must hand back (0, 0, 2) unchanged.
    const TObjFace face = CornerNormals({2, 0, 0}, {0, 3, 4}, {0, 0, -1}, {0, 0, 2});
    struct Case {
        const char* name;
        TShadingFunction shade;
        double s, t;
        TDbl3D expected;
    };
    // s is the weight of corner 1 and t that of corner 2, so (1, 0) selects corner 1 and (0, 0)
    // leaves all the weight on corner 0.
    const Case cases[] = {
        {"flat: the face normal as stored", ShadeFlat, 0.3, 0.3, {0, 0, 2}},
        {"flat at a corner", ShadeFlat, 1, 0, {0, 0, 2}},
        {"Gouraud at corner 0", ShadeGouraud, 0, 0, {1, 0, 0}},
        {"Gouraud at corner 1", ShadeGouraud, 1, 0, {0, 0.6, 0.8}},
        {"Gouraud at corner 2", ShadeGouraud, 0, 1, {0, 0, -1}},
        {"Phong at corner 0", ShadePhong, 0, 0, {1, 0, 0}},
        {"Phong at corner 1", ShadePhong, 1, 0, {0, 0.6, 0.8}},
        {"Phong at corner 2", ShadePhong, 0, 1, {0, 0, -1}},
    };
    for (const Case& c : cases)
        ExpectNear(c.shade(face, c.s, c.t), c.expected, c.name);

    // Inside the face both interpolate and normalise: (1 - e) N0 + s N1 + t N2.
    const TObjFace axes = CornerNormals({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // With s = t = 0.25, corner 0 keeps a weight of 0.5. The blend has length sqrt(0.375), so the
    // expected normal is about (0.816, 0.408, 0.408).
    const TDbl3D inside = NormalizeVector({0.5, 0.25, 0.25});
    ExpectNear(ShadeGouraud(axes, 0.25, 0.25), inside, "Gouraud inside");
    ExpectNear(ShadePhong(axes, 0.25, 0.25), inside, "Phong inside");
    // Here s + t = 1, so corner 0 has no weight and its normal must leave no trace.
    ExpectNear(ShadePhong(axes, 0.5, 0.5), NormalizeVector({0, 0.5, 0.5}), "Phong on the far edge");
    EXPECT_NE(ShadeGouraud(axes, 0.1, 0.2), ShadeGouraud(axes, 0.3, 0.2));
    // Zero normals stay zero rather than becoming NaN.
    EXPECT_EQ(ShadeGouraud(CornerNormals(kZero, kZero, kZero), 0.2, 0.2), kZero);
    // Exact comparison is deliberate: a NaN from dividing by a zero length would not equal zero
    // and would fail here.
    EXPECT_EQ(ShadePhong(CornerNormals(kZero, kZero, kZero), 0.2, 0.2), kZero);
}

TEST(Shading, FunctionsBySetting)
{
    EXPECT_EQ(ShadingFunction(0), &ShadeFlat);
    EXPECT_EQ(ShadingFunction(1), &ShadeGouraud);
    EXPECT_EQ(ShadingFunction(2), &ShadePhong);
    // Settings outside the known range, above or below, select the last function instead of
    // failing.
    EXPECT_EQ(ShadingFunction(7), &ShadePhong);
    EXPECT_EQ(ShadingFunction(-1), &ShadePhong);
    EXPECT_EQ(LightingFunction(0), &LightLambert);
    EXPECT_EQ(LightingFunction(1), &LightPhongBlinn);
    EXPECT_EQ(LightingFunction(2), &LightOrenNayar);
    EXPECT_EQ(LightingFunction(3), &LightCookTorrance);
    // The same rule holds for lighting: 9 and -1 both give the last entry, Cook-Torrance.
    EXPECT_EQ(LightingFunction(9), &LightCookTorrance);
    EXPECT_EQ(LightingFunction(-1), &LightCookTorrance);
}

TEST(Lighting, LambertAndPhongBlinn)
{
    struct Case {
        const char* name;
        TLightingFunction light;
        TLightingCoefficients k;
        TDbl3D ln, n, h;
        double sf;
        double d, s;
    };
    const TLightingCoefficients k = Coefficients(0.9, 0.3, 0.1, 0);
    const TLightingCoefficients k2 = Coefficients(0.9, 0.3, 1, 2);
    // Since 0.75 + 0.25 = 1 the vector has unit length, so its dot product with Z is exactly the
    // cosine 0.5.
    const TDbl3D halfUp = {0, std::sqrt(0.75), 0.5}; // N . H = 0.5 with N = Z
    const TDbl3D halfDown = {0, std::sqrt(0.75), -0.5};
    // D is Ka + sf Kd max(N.Ln, 0), so at 60 degrees it is 0.9 + 0.3 * 0.5 = 1.05. S is Ks
    // (N.H)^Kp and does not depend on sf: 0.5 squared gives 0.25 both lit and in shadow. Kp 0 must
    // yield Ks even for a negative or zero N.H, while with a positive Kp those cases give no
    // highlight. In the last case 0.25^0.5 = 0.5.
    const Case cases[] = {
        {"Lambert in shadow", LightLambert, k, kZ, kZ, kZ, 0, 0.9, 0},
        {"Lambert facing the light", LightLambert, k, kZ, kZ, kZ, 1, 0.3 + 0.9, 0},
        {"Lambert at 60 degrees", LightLambert, k, halfUp, kZ, kZ, 1, 0.3 * 0.5 + 0.9, 0},
        {"Lambert turned away", LightLambert, k, {0, 0, -1}, kZ, kZ, 1, 0.9, 0},
        {"Lambert with a NaN normal", LightLambert, k, kZ, {kNaN, 0, 0}, kZ, 1, 0.9, 0},
        {"Phong-Blinn Kp 0: Ks everywhere", LightPhongBlinn, k, kZ, kZ, halfDown, 1, 1.2, 0.1},
        {"Phong-Blinn Kp 0 with a zero half vector", LightPhongBlinn, k, kZ, kZ, kZero, 1, 1.2, 0.1},
        {"Phong-Blinn Kp 2", LightPhongBlinn, k2, kZ, kZ, halfUp, 1, 1.2, 0.25},
        {"Phong-Blinn highlight in shadow", LightPhongBlinn, k2, kZ, kZ, halfUp, 0, 0.9, 0.25},
        {"Phong-Blinn N.H < 0", LightPhongBlinn, k2, kZ, kZ, halfDown, 1, 1.2, 0},
        {"Phong-Blinn N.H = 0", LightPhongBlinn, k2, kZ, kZ, {1, 0, 0}, 1, 1.2, 0},
        {"Phong-Blinn Kp 0.5",
         LightPhongBlinn,
         Coefficients(0, 0, 1, 0.5),
         kZ,
         kZ,
         {0, std::sqrt(0.9375), 0.25},
         1,
         0,
         0.5},
    };
    for (const Case& c : cases) {
        // The view is fixed at Z, which is why the table has no column for it.
        const TLight r = c.light(c.ln, c.n, kZ, c.sf, c.h, c.k);
        EXPECT_DOUBLE_EQ(r.D, c.d) << c.name;
        EXPECT_DOUBLE_EQ(r.S, c.s) << c.name;
    }
}

TEST(Lighting, OrenNayar)
{
    const TDbl3D ln = {0.6, 0, 0.8};
    struct Case {
        const char* name;
        // The table lists kd before ka, the reverse of the order Coefficients takes, so the call
        // in the loop must name each one.
        double kd, ka;
        TDbl3D ln, vn;
        double sf;
        double d;
    };
    // Kd = 1: A = 1 - 0.5 / 1.33, B = 0.45 / 1.09. With N = Z, Ln = (0.6, 0, 0.8) and
    // Vn = (0.8, 0, 0.6): cl 0.8, cv 0.6, both projections (1, 0, 0) so cos phi = 1,
    // sin(theta a) = 0.8 and tan(theta b) = 0.75.
    const double a = 1 - 0.5 / 1.33, b = 0.45 / 1.09;
    // D is (1 - Ka) r + Ka, and the leading 0.8 in the expected values is 1 - Ka. With Kd 1, r is
    // cl (A + B cos phi sin(theta a) tan(theta b)), where a is the larger angle and b the smaller.
    // On the same side that is 0.8 * (0.624 + 0.413 * 0.6) = 0.697, so D is about 0.758. On
    // opposite sides the B term drops out and r is 0.499. Both lie between the limits 0.05 and
    // 0.95, so the limits do not hide the formula.
    const Case cases[] = {
        {"Kd 0: r = cl", 0, 0.2, {0, 0.8, 0.6}, kZ, 1, 0.8 * 0.6 + 0.2},
        {"Kd 0, grazing: r raised to 0.05", 0, 0.2, {0.999, 0, 0.01}, kZ, 1, 0.8 * 0.05 + 0.2},
        {"Kd 0, head on: r lowered to 0.95", 0, 0.2, kZ, kZ, 1, 0.8 * 0.95 + 0.2},
        {"Kd 0, r 0.045 raised to 0.05", 0, 0.2, {std::sqrt(1 - 0.045 * 0.045), 0, 0.045}, kZ, 1, 0.8 * 0.05 + 0.2},
        {"Kd 0, r 0.96 lowered to 0.95", 0, 0.2, {0.28, 0, 0.96}, kZ, 1, 0.8 * 0.95 + 0.2},
        {"|N.Ln|: a face turned away is lit alike", 0, 0.2, {0, 0.8, -0.6}, kZ, 1, 0.8 * 0.6 + 0.2},
        {"in shadow: Ka", 0, 0.2, {0, 0.8, 0.6}, kZ, 0, 0.2},
        {"Kd 1, same side", 1, 0.2, ln, {0.8, 0, 0.6}, 1, 0.8 * 0.8 * (a + b * 0.8 * 0.75) + 0.2},
        {"Kd 1, opposite sides: cos phi 0", 1, 0.2, ln, {-0.8, 0, 0.6}, 1, 0.8 * 0.8 * a + 0.2},
        {"Kd 1, view along N: no azimuth", 1, 0.2, ln, kZ, 1, 0.8 * 0.8 * a + 0.2},
    };
    for (const Case& c : cases) {
        const TLight r = LightOrenNayar(c.ln, kZ, c.vn, c.sf, kZ, Coefficients(c.ka, c.kd, 0.1, 0));
        EXPECT_NEAR(r.D, c.d, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(r.S, 0.1) << c.name << ": S as Phong-Blinn, with Kp 0";
    }

    // A normal and light whose dot product rounds to just above 1 are still lit head on.
    const TDbl3D n = NormalizeVector({1, 1, 1});
    // Stops the test if rounding does not push the product above 1, because the check below would
    // then prove nothing. Above 1 an arc cosine or the square root of 1 - x^2 is NaN, which would
    // spoil D.
    ASSERT_GT(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0);
    const TLight headOn = LightOrenNayar(n, n, n, 1, n, Coefficients(0.2, 0, 0.1, 0));
    EXPECT_NEAR(headOn.D, 0.8 * 0.95 + 0.2, 1e-12);
}

TEST(Lighting, CookTorranceAndItsTerms)
{
    // The first argument is the roughness m and the second N.H. At N.H = 1 the exponential is 1,
    // leaving 1 / (4 m^2): 1 / (4 * 0.1225) = 1 / 0.49.
    EXPECT_NEAR(Beckmann(0.35, 1), 1 / 0.49, 1e-14);
    EXPECT_NEAR(Beckmann(1, 1), 0.25, 1e-15);
    EXPECT_NEAR(Beckmann(0.35, 0.8), 0.05049340013893972, 1e-15);
    // Normal incidence gives ((n - 1) / (n + 1))^2, grazing incidence 1.
    EXPECT_NEAR(Fresnel(20, 1), 361.0 / 441.0, 1e-15);
    EXPECT_NEAR(Fresnel(1.5, 1), 0.04, 1e-15);
    EXPECT_NEAR(Fresnel(20, 0), 1, 1e-15);
    // The result lies slightly below the 0.8186 of normal incidence, although grazing incidence
    // gives 1: the curve dips before it rises.
    EXPECT_NEAR(Fresnel(20, 0.8), 0.8153220932725845, 1e-15);

    // Kp is set to 7 but enters none of the expected values, so the highlight here must come from
    // the roughness terms alone.
    const TLightingCoefficients k = Coefficients(0.9, 0.3, 0.5, 7);
    struct Case {
        const char* name;
        TDbl3D ln, vn, h;
        double sf;
        double d, s;
    };
    // S is Ks Dist G F / nv. For the oblique light that is 0.5 * 0.0505 * 0.56 * 0.8153 / 1, and G
    // is the smallest of 1, 2 and 0.56. Unlike Phong-Blinn, the highlight also disappears when sf
    // is 0.
    const Case cases[] = {
        // Everything along N: Dist 1 / 0.49, G limited to 1, F 361 / 441.
        {"head on", kZ, kZ, kZ, 1, 1.2, 0.5 * (361.0 / 441.0) / 0.49},
        {"head on, in shadow", kZ, kZ, kZ, 0, 0.9, 0},
        // nh 0.8, nv 1, vh 0.8, nl 0.28, lh 0.8: G = 2 nh nl / vh = 0.56.
        {"oblique light", {0.96, 0, 0.28}, kZ, {0.6, 0, 0.8}, 1, 0.3 * 0.28 + 0.9, 0.5 * 0.023054295430729108},
        // nv = -1 with G > 0: a negative S becomes 0.
        {"seen from behind", {0, 0, -1}, {0, 0, -1}, kZ, 1, 0.9, 0},
        // A zero half vector: Beckmann(0.35, 0) is 0 / 0, and the NaN becomes 0.
        {"zero half vector", kZ, kZ, kZero, 1, 1.2, 0},
    };
    for (const Case& c : cases) {
        const TLight r = LightCookTorrance(c.ln, kZ, c.vn, c.sf, c.h, k);
        EXPECT_DOUBLE_EQ(r.D, c.d) << c.name;
        EXPECT_NEAR(r.S, c.s, 1e-15) << c.name;
    }
}

TEST(ShadowPixel, DarknessAndHighlight)
{
    struct Case {
        double d, s;
        // The top byte is alpha and the other three hold one grey level g.
        TPixel32 expected;
    };
    // With d = 1 - D and s = S, both limited to 0..1, alpha is 255 (d (1 - s) + s) and g is 255 s
    // / (s + d). For D 0.0625 and S 0.1875, d is 0.9375, giving alpha 242 (0xF2) and g 42.5.
    // Halves go to the even neighbour, so this g becomes 42 where rounding up would give 43. When
    // d and s are both 0 the quotient has no value, and the pixel must be fully transparent.
    const Case cases[] = {
        {0.9, 0, 0x19000000},                                // d = 0.1 (a hair less): black with alpha 25
        {1.2, 0, 0x00000000},                                // fully lit, no highlight
        {1, 0, 0x00000000},           {kNaN, 0, 0x00000000}, // a NaN darkness is none
        {-1, 0, 0xFF000000},                                 // d limited to 1
        {0, 1, 0xFF808080},                                  // g = 127.5 rounds to even 128
        {1, 0.5, 0x80FFFFFF},                                // white with alpha 127.5 -> 128
        {0.5, kNaN, 0x80000000},                             // a NaN highlight is none
        {0.5, -3, 0x80000000},        {0.5, 2, 0xFFAAAAAA},  // sp limited to 1: g = 255 / 1.5
        {0.5, 0.5, 0xBF808080},                              // alpha 255 (0.25 + 0.5) = 191.25
        {0.0625, 0.1875, 0xF22A2A2A},                        // g = 255 / 6 = 42.5 rounds to even 42
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadowPixel({c.d, c.s}), c.expected) << "D " << c.d << " S " << c.s;
}

namespace {

// A square in the plane z = 0, face normals as given, texture coordinates scaled so that at
// width 32 it fills texels 0..size of both axes.
std::vector<TObjFace> Square(const TDbl3D& normal, double size)
{
    // Size 8 gives a scale of 0.25, so the texture coordinates end at 0.25, which is texel 8 at
    // width 32.
    const double scale = size / 32;
    auto face = [&](TDbl2D m0, TDbl2D m1, TDbl2D m2) {
        TObjFace f = CornerNormals(normal, normal, normal, normal);
        const TDbl2D m[3] = {m0, m1, m2};
        for (int k = 0; k < 3; ++k) {
            f.Map[k] = {m[k][0] * scale, m[k][1] * scale};
            // Positions span -1..1 whatever the size; only the texture coordinates shrink.
            f.Pos[k] = {m[k][0] * 2 - 1, m[k][1] * 2 - 1, 0};
        }
        return f;
    };
    // The triangles share the diagonal and wind the same way. The first covers the half at the
    // origin, the second the half at the far corner, and a later test uses them separately.
    return {face({0, 0}, {1, 0}, {0, 1}), face({1, 1}, {0, 1}, {1, 0})};
}

// Owns textures 32 texels wide, so masks passed along with it must also be 32 wide. Layer() looks
// at the first part only.
struct ShadowRun {
    TTextures textures;
    explicit ShadowRun(int parts = 1) { CreateTextures(textures, parts, 32); }
    const TPicture32& Layer() const { return textures[0]->Layer(kShadowLayer).Image; }
};

} // namespace

TEST(BakeShadowLayer, WritesShadowPixelsAndDilates)
{
    const TLightingCoefficients k = Coefficients(0.9, 0.3, 0.1, 0);
    struct Case {
        const char* name;
        TDbl3D normal, light;
        std::uint8_t mask;
        TPixel32 inside; // the square's texels
        TPixel32 near;   // three texels beyond its edge: filled by the dilation
    };
    // In shadow D is Ka = 0.9, which becomes alpha 25, or 0x19. A fully lit texel is transparent,
    // so it has nothing to spread and the texels beyond the edge stay empty. A face turned away
    // gets the same pixel as a shadowed one, through its negative N.Ln and not through the mask.
    const Case cases[] = {
        {"lit, facing the light", kZ, kZ, 255, 0x00000000, 0x00000000},
        {"in shadow", kZ, kZ, 0, 0x19000000, 0x19000000},
        {"mask 128 counts as lit", kZ, kZ, 128, 0x00000000, 0x00000000},
        {"mask 127 counts as shadow", kZ, kZ, 127, 0x19000000, 0x19000000},
        {"turned away from the light, no orientation test", {0, 0, -1}, kZ, 255, 0x19000000, 0x19000000},
    };
    for (const Case& c : cases) {
        ShadowRun run;
        // Whatever was there goes.
        run.textures[0]->Layer(kShadowLayer).Image = TPicture32(32, 32, 0xFF123456);
        TSelfShadows masks = AllocShadowMasks(1, 32);
        FillShadowMasks(masks, c.mask);
        NullProgress progress;
        BakeShadowLayer(c.light, kZ, OnePart(Square(c.normal, 8)), masks, LightLambert, ShadeFlat, k, progress,
                        run.textures);
        EXPECT_TRUE(run.textures[0]->Layer(kShadowLayer).Visible) << c.name;
        EXPECT_EQ(run.Layer().At(4, 4), c.inside) << c.name;
        // The square ends at texel 8, so column 11 can only get its colour from the dilation.
        EXPECT_EQ(run.Layer().At(11, 4), c.near) << c.name;
        EXPECT_EQ(run.Layer().At(20, 20), 0x00000000u) << c.name << ": far from every face";
        // The layers below the shadow layer must stay hidden: the bake switches on only its own.
        for (int i = 0; i < kShadowLayer; ++i)
            EXPECT_FALSE(run.textures[0]->Layer(i).Visible) << c.name;
    }
}

TEST(BakeShadowLayer, StackedFacesShadeEachTexelOnceForTheLastFace)
{
    // Sixty faces on one texture triangle, each with a normal of its own: the last one wins
    // every texel, as when each face was shaded in turn, and each texel is shaded once.
    constexpr int kFaces = 60, kWidth = 32;
    std::vector<TObjFace> faces;
    for (int k = 0; k < kFaces; ++k) {
        TObjFace f = Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1, 0.1}, {0.9, 0.2}, {0.2, 0.8});
        // The normals turn from 0 to 1.18 radians, with the light at 0.785. The first face gets D
        // 0.995 and alpha 1, the last D 1.146 and a transparent pixel.
        const double a = 0.02 * k;
        f.FaceNormal = {std::sin(a), 0, std::cos(a)};
        faces.push_back(f);
    }
    const TLightingCoefficients k = Coefficients(0.5, 0.7, 0.1, 0);
    const TDbl3D light = NormalizeVector({1, 0, 1});
    // One thread and four must agree, so the winner may not depend on which worker finishes first.
    for (const int threads : {1, 4}) {
        TThreadPool pool(threads);
        ShadowRun run;
        TSelfShadows masks = AllocShadowMasks(1, kWidth);
        FillShadowMasks(masks, 255);
        NullProgress progress;
        // Atomic because the painter may add to it from several pool threads at once.
        std::atomic<std::uint64_t> shaded{0};
        TShadowPainter painter(light, kZ, LightLambert, ShadeFlat, k);
        painter.CountSamples(&shaded);
        PaintParts(painter, OnePart(faces), masks, progress, run.textures, TParallel(pool));
        const TPixel32 expected = ShadowPixel(LightLambert(light, faces.back().FaceNormal, kZ, 1.0, kZ, k));
        // If the first and last faces gave the same pixel, the comparison below could not tell
        // which one won.
        ASSERT_NE(expected, ShadowPixel(LightLambert(light, faces[0].FaceNormal, kZ, 1.0, kZ, k)));
        std::uint64_t texels = 0;
        // Walking the coverage of one face lists the texels of all sixty, as they share texture
        // coordinates. Shading every face in turn would count sixty times as many samples.
        CoverFaceTexels(kWidth, faces[0], [&](int x, int y, double, double) {
            ++texels;
            EXPECT_EQ(run.Layer().At(x, y), expected) << x << "," << y << " on " << threads << " threads";
        });
        // Keeps the next check from passing on an empty triangle, where both counts would be 0.
        EXPECT_GT(texels, 100u);
        EXPECT_EQ(shaded.load(), texels) << threads << " threads";
    }
}

TEST(BakeShadowLayer, FacesOverlappingOnOtherTextureTrianglesShadeEachTexelOnceForTheLastFace)
{
    // Eighty faces on texture triangles that overlap but differ, each with a normal of its own:
    // every texel takes the last face covering it and is shaded once.
    constexpr int kFaces = 80, kWidth = 32;
    std::vector<TObjFace> faces;
    for (int k = 0; k < kFaces; ++k) {
        // The triangle shrinks as k grows: its corners move from (0.02, 0.05), (0.95, 0.03),
        // (0.05, 0.97) to about (0.34, 0.05), (0.95, 0.43), (0.05, 0.73). Later faces therefore
        // leave a rim where earlier ones remain the last to cover a texel.
        TObjFace f = Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.02 + 0.004 * k, 0.05}, {0.95, 0.03 + 0.005 * k},
                          {0.05, 0.97 - 0.003 * k});
        // From 1.6 to 2.39 radians the normals turn steadily away from the light, so alpha rises
        // from about 5 for the first face to 128 for the last.
        const double a = 1.6 + 0.01 * k;
        f.FaceNormal = {std::sin(a), 0, std::cos(a)};
        faces.push_back(f);
    }
    const TLightingCoefficients k = Coefficients(0.5, 0.7, 0.1, 0);
    const TDbl3D light = NormalizeVector({1, 0, 1});
    // Dark enough that no texel is transparent, where the dilation would fill it.
    const TPixel32 first = ShadowPixel(LightLambert(light, faces.front().FaceNormal, kZ, 1.0, kZ, k));
    const TPixel32 final = ShadowPixel(LightLambert(light, faces.back().FaceNormal, kZ, 1.0, kZ, k));
    ASSERT_NE(first, final);
    // The first face is the lightest of the set, so if its pixel has some alpha, every other one
    // has too.
    ASSERT_NE(first >> 24, 0u);
    // Holds the index of the last face covering each texel. The loop runs in ascending order and
    // overwrites, and -1 marks texels no face covers.
    std::vector<int> last(kWidth * kWidth, -1);
    for (int f = 0; f < kFaces; ++f)
        CoverFaceTexels(kWidth, faces[std::size_t(f)],
                        [&](int x, int y, double, double) { last[std::size_t(y * kWidth + x)] = f; });
    for (const int threads : {1, 4}) {
        TThreadPool pool(threads);
        ShadowRun run;
        TSelfShadows masks = AllocShadowMasks(1, kWidth);
        FillShadowMasks(masks, 255);
        NullProgress progress;
        std::atomic<std::uint64_t> shaded{0};
        TShadowPainter painter(light, kZ, LightLambert, ShadeFlat, k);
        painter.CountSamples(&shaded);
        PaintParts(painter, OnePart(faces), masks, progress, run.textures, TParallel(pool));
        std::uint64_t texels = 0, notLast = 0;
        for (int y = 0; y < kWidth; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Uncovered texels are skipped because the dilation may have coloured them, and
                // they must not enter the sample count.
                const int f = last[std::size_t(y * kWidth + x)];
                if (f < 0)
                    continue;
                ++texels;
                notLast += f + 1 < kFaces;
                const TPixel32 expected =
                    ShadowPixel(LightLambert(light, faces[std::size_t(f)].FaceNormal, kZ, 1.0, kZ, k));
                EXPECT_EQ(run.Layer().At(x, y), expected) << x << "," << y << " on " << threads << " threads";
            }
        // Without a fair share of texels owned by earlier faces, this test would say little more
        // than the stacked one.
        EXPECT_GT(notLast, texels / 10) << "earlier faces should win where the later ones do not reach";
        EXPECT_EQ(shaded.load(), texels) << threads << " threads";
    }
}

TEST(BakeShadowLayer, LitTexelsAreFilledOnlyWithinReachOfDarkOnes)
{
    // The square fills texels 0..16; columns 0..7 lit, 8 and beyond in shadow. A lit texel is
    // transparent, so the two dilation steps fill it up to four columns from the dark ones.
    ShadowRun run;
    TSelfShadows masks = AllocShadowMasks(1, 32);
    // The values 128 and 127 sit on either side of the lit threshold, so the edge between lit and
    // dark falls exactly at column 8.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            masks[0].At(x, y) = x < 8 ? 128 : 127;
    NullProgress progress;
    BakeShadowLayer(kZ, kZ, OnePart(Square(kZ, 16)), masks, LightLambert, ShadeFlat, Coefficients(0.9, 0.3, 0.1, 0),
                    progress, run.textures);
    // Column 1 is seven columns from the nearest dark one and stays transparent. Column 4 is just
    // within reach, and column 12 is dark by its own mask.
    EXPECT_EQ(run.Layer().At(1, 8), 0x00000000u);
    EXPECT_EQ(run.Layer().At(4, 8), 0x19000000u);
    EXPECT_EQ(run.Layer().At(12, 8), 0x19000000u);
}

TEST(BakeShadowLayer, NormalisesTheLightButBuildsTheHalfVectorFromTheViewAsPassed)
{
    struct Case {
        const char* name;
        TLightingCoefficients k;
        TDbl3D light, view;
        TPixel32 expected;
    };
    const Case cases[] = {
        // Lambert with Ka 0, Kd 0.5: N.Ln = 1 after normalising L = (0, 0, 0.5): d = 0.5.
        {"light normalised", Coefficients(0, 0.5, 0, 0), {0, 0, 0.5}, kZ, 0x80000000},
        // Phong-Blinn, fully lit (Ka 1), Ks 1, Kp 1: S = N.H. H = normalize(V + Ln) =
        // normalize(1, 0, 10): N.H = 10 / sqrt(101), alpha 254; with Vn it would be 1 / sqrt(2).
        {"half vector from V as passed", Coefficients(1, 0, 1, 1), {1, 0, 0}, {0, 0, 10}, 0xFEFFFFFF},
    };
    for (const Case& c : cases) {
        ShadowRun run;
        TSelfShadows masks = AllocShadowMasks(1, 32);
        FillShadowMasks(masks, 255);
        NullProgress progress;
        // Both cases run through Phong-Blinn; Ks 0 removes the highlight in the first, leaving the
        // diffuse part. An unnormalised light would give N.L = 0.5 there, hence D 0.25 and alpha
        // 191 instead of 128. In the second, Ka 1 removes all darkness, so the pixel is white and
        // its alpha is 255 times N.H.
        BakeShadowLayer(c.light, c.view, OnePart(Square(kZ, 8)), masks, LightPhongBlinn, ShadeFlat, c.k, progress,
                        run.textures);
        EXPECT_EQ(run.Layer().At(4, 4), c.expected) << c.name;
    }
}

TEST(BakeShadowLayer, ProgressPartsAndArguments)
{
    // Two parts of 25 and 10 faces: 8 and 4 advances; each part's layer written.
    std::vector<TObjFace> many;
    for (int i = 0; i < 25; ++i)
        many.push_back(Square(kZ, 8)[0]);
    TOBJStates object = OnePart(many);
    // The 10 beside the vector matches its length, and Count is raised by hand afterwards because
    // adding to Parts does not change it.
    object.Parts.push_back({"second", 10, std::vector<TObjFace>(10, Square(kZ, 8)[1])});
    object.Count = 2;
    ShadowRun run(2);
    // These masks are not filled. The dark pixel expected below, on faces turned straight to the
    // light, shows that new masks count as shadow.
    TSelfShadows masks = AllocShadowMasks(2, 32);
    NullProgress progress;
    BakeShadowLayer(kZ, kZ, object, masks, LightLambert, ShadeFlat, Coefficients(0.9, 0.3, 0.1, 0), progress,
                    run.textures);
    EXPECT_EQ(progress.Position(), 12);
    // Texel (7, 7) lies in the half covered by the second part's triangle, not in the half used by
    // the first part.
    EXPECT_EQ(run.textures[1]->Layer(kShadowLayer).Image.At(7, 7), 0x19000000u);
    EXPECT_TRUE(run.textures[1]->Layer(kShadowLayer).Visible);

    // One set has too few masks for the two parts; the other has enough, but 16 wide instead of
    // 32.
    TSelfShadows one = AllocShadowMasks(1, 32);
    TSelfShadows narrow = AllocShadowMasks(2, 16);
    // Cleared so that the final check can show both calls throw before the first part's layer is
    // made visible.
    run.textures[0]->Layer(kShadowLayer).Visible = false;
    EXPECT_THROW(BakeShadowLayer(kZ, kZ, object, one, LightLambert, ShadeFlat, {}, progress, run.textures),
                 std::invalid_argument);
    EXPECT_THROW(BakeShadowLayer(kZ, kZ, object, narrow, LightLambert, ShadeFlat, {}, progress, run.textures),
                 std::invalid_argument);
    EXPECT_FALSE(run.textures[0]->Layer(kShadowLayer).Visible);
}
