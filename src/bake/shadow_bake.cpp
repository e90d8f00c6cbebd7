/*
 * Paints the shadow layer for one light and one view vector. For each covered texel a shading
 * function gives the surface normal, a lighting function turns it into a diffuse and a specular
 * amount, and ShadowPixel folds both into a grey with alpha. The painter holds the chosen
 * functions and the vectors worked out from the light and the view, so they are prepared once for
 * all parts. Within a part the layer is cleared, painted from the last face to the first, and then
 * dilated twice.
 */
#include "bake/shadow_bake.h"

#include <algorithm>
#include <cmath>

#include "bake/directions.h"
#include "bake/raster.h"
#include "bake/direction_bake.h"
#include "object/normals.h"

namespace {

double Dot(const TDbl3D& a, const TDbl3D& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A NaN fails the comparison and becomes 0.
double Max0(double a) { return a > 0 ? a : 0.0; }

// b to the power p, with pow(b, 0) = 1 for every b and pow(0, p) = 0 for p > 0 stated outright
// rather than left to the C library.
double Pow(double b, double p)
{
    if (p == 0)
        return 1.0;
    if (b == 0 && p > 0)
        return 0.0;
    return std::pow(b, p);
}

// Limited to 0..1, a NaN becoming 0.
double Unit(double v)
{
    if (!(v > 0))
        return 0.0;
    return v > 1 ? 1.0 : v;
}

// The mask factor sf scales only the Kd term, so Ka remains in shadow: Kd = 0.7, Ka = 0.2 and a
// dot product of 0.5 give 0.55 when lit and 0.2 when not. The sum may exceed 1; ShadowPixel limits
// it.
double Diffuse(const TDbl3D& ln, const TDbl3D& n, double sf, const TLightingCoefficients& k)
{
    return k.Kd * Max0(Dot(n, ln)) * sf + k.Ka;
}

double PhongBlinnSpecular(const TDbl3D& n, const TDbl3D& h, const TLightingCoefficients& k)
{
    // A normal facing away from h gets no highlight. A negative base would also make std::pow
    // return NaN for a fractional exponent.
    double nh = Dot(n, h);
    if (nh < 0)
        nh = 0;
    return Pow(nh, k.Kp) * k.Ks;
}

} // namespace

TDbl3D ShadeFlat(const TObjFace& face, double, double) { return face.FaceNormal; }

TDbl3D ShadeGouraud(const TObjFace& face, double s, double t)
{
    const double e = s + t;
    TDbl3D n;
    for (std::size_t k = 0; k < 3; ++k)
        n[k] = (1 - e) * face.Normal[0][k] + s * face.Normal[1][k] + t * face.Normal[2][k];
    // Blending shortens the normal: halfway between two perpendicular unit normals the length is
    // only about 0.71.
    return NormalizeVector(n);
}

TDbl3D ShadePhong(const TObjFace& face, double s, double t)
{
    TDbl3D n;
    if (s == 1) {
        n = face.Normal[1];
    } else if (t == 1) {
        // At corner 0 e would be 0 and the division below would give NaN, so that corner is taken
        // directly.
        n = face.Normal[2];
    } else if (s == 0 && t == 0) {
        n = face.Normal[0];
    } else {
        const double e = s + t;
        for (std::size_t k = 0; k < 3; ++k) {
            const double a = (1 - e) * face.Normal[0][k] + e * face.Normal[1][k];
            const double b = (1 - e) * face.Normal[0][k] + e * face.Normal[2][k];
            n[k] = (s * a + t * b) / e;
        }
    }
    return NormalizeVector(n);
}

TLight LightLambert(const TDbl3D& ln, const TDbl3D& n, const TDbl3D&, double sf, const TDbl3D&,
                    const TLightingCoefficients& k)
{
    return {Diffuse(ln, n, sf, k), 0.0};
}

TLight LightPhongBlinn(const TDbl3D& ln, const TDbl3D& n, const TDbl3D&, double sf, const TDbl3D& h,
                       const TLightingCoefficients& k)
{
    return {Diffuse(ln, n, sf, k), PhongBlinnSpecular(n, h, k)};
}

TLight LightOrenNayar(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                      const TLightingCoefficients& k)
{
    // Kd serves as the roughness here, not as a factor on the diffuse term. Kd = 0 gives a = 1 and
    // b = 0, which leaves r = cl.
    const double sigma2 = k.Kd * k.Kd;
    const double a = 1 - 0.5 * sigma2 / (sigma2 + 0.33);
    const double b = 0.45 * sigma2 / (sigma2 + 0.09);
    const double cl = std::fabs(Dot(n, ln));
    const double cv = std::fabs(Dot(n, vn));
    // With the light and the viewer on the normal's side, taking away the part along n leaves
    // their directions within the surface, and cphi is the cosine of the angle between those.
    const TDbl3D lp = NormalizeVector({ln[0] - cl * n[0], ln[1] - cl * n[1], ln[2] - cl * n[2]});
    const TDbl3D vp = NormalizeVector({vn[0] - cv * n[0], vn[1] - cv * n[1], vn[2] - cv * n[2]});
    double cphi = Dot(vp, lp);
    if (cphi < 0)
        cphi = 0;
    // A unit normal's dot product with a unit vector can come out an ulp above 1; acos would
    // then give NaN and the texel would count as fully lit.
    const double thetaA = std::acos(std::min(std::min(cl, cv), 1.0));
    const double thetaB = std::acos(std::min(std::max(cl, cv), 1.0));
    double r = cl * (a + b * cphi * std::sin(thetaA) * std::tan(thetaB));
    // The limits keep the growth of tan near grazing angles in check. For Ka = 0.2 a lit texel
    // ends up between 0.24 and 0.96.
    if (r <= 0.05)
        r = 0.05;
    if (r >= 0.95)
        r = 0.95;
    return {(1 - k.Ka) * sf * r + k.Ka, PhongBlinnSpecular(n, h, k)};
}

TLight LightCookTorrance(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                         const TLightingCoefficients& k)
{
    const double nh = Dot(n, h), nv = Dot(n, vn), vh = Dot(vn, h), nl = Dot(n, ln), lh = Dot(ln, h);
    const double dist = Beckmann(0.35, nh);
    double g = std::min(2 * nh * nv / vh, 2 * nh * nl / vh);
    if (g > 1)
        g = 1;
    const double f = Fresnel(20, lh);
    double s = sf * f * dist * g / nv;
    // Negated to catch NaN as well as negative values: a view along the surface makes nv 0, and g
    // / nv can then be 0 / 0.
    if (!(s >= 0))
        s = 0;
    return {Diffuse(ln, n, sf, k), s * k.Ks};
}

// The value at c = 1 is 1 / (4 * m * m), about 2.04 for m = 0.35. At c = 0 it is 0 / 0, a NaN that
// LightCookTorrance turns into no highlight.
double Beckmann(double m, double c)
{
    const double c2 = c * c, m2 = m * m;
    return std::exp((c2 - 1) / (m2 * c2)) / (4 * m2 * (c2 * c2));
}

// For n of at least 1 the root is real. At c = 1, g equals n, and n = 20 gives (19 / 21) squared,
// about 0.82.
double Fresnel(double n, double c)
{
    const double g = std::sqrt(n * n + c * c - 1);
    const double gmc = g - c, gpc = g + c;
    const double up = c * gpc - 1, down = c * gmc + 1;
    return 0.5 * ((gmc * gmc) / (gpc * gpc)) * (((up * up) / (down * down)) + 1);
}

TShadingFunction ShadingFunction(int shadingType)
{
    switch (shadingType) {
    case 0:
        return ShadeFlat;
    case 1:
        return ShadeGouraud;
    // Any number other than 0 and 1, negative ones included, selects ShadePhong.
    default:
        return ShadePhong;
    }
}

TLightingFunction LightingFunction(int lightingType)
{
    switch (lightingType) {
    case 0:
        return LightLambert;
    case 1:
        return LightPhongBlinn;
    case 2:
        return LightOrenNayar;
    default:
        return LightCookTorrance;
    }
}

// Darkness d acts as black and sp as white laid over it. D = 0.5 and S = 0.25 give d = 0.5, a grey
// of 255 / 3 = 85 and an alpha of 255 * 0.625, rounded to 159.
TPixel32 ShadowPixel(const TLight& light)
{
    const double d = Unit(1 - light.D);
    const double sp = Unit(light.S);
    // Full light without a highlight is a clear texel; going on would divide 0 by 0.
    if (d + sp == 0)
        return 0x00000000;
    const auto g = std::uint8_t(std::nearbyint(255 * (sp / (d + sp))));
    const auto a = std::uint8_t(std::nearbyint(255 * ((1 - sp) * d + sp)));
    return JoinPixel(a, g, g, g);
}

TShadowPainter::TShadowPainter(const TDbl3D& l, const TDbl3D& v, TLightingFunction lighting, TShadingFunction shading,
                               const TLightingCoefficients& k)
    : ln_(NormalizeVector(l)), vn_(NormalizeVector(v)), lighting_(lighting), shading_(shading), k_(k)
{
    h_ = NormalizeVector({v[0] + ln_[0], v[1] + ln_[1], v[2] + ln_[2]});
}

void TShadowPainter::PaintPart(const TOBJState& part, const TSelfShadow& mask, TTxClass& texture,
                               ProgressReporter* progress, TParallel parallel, TDilateScratch* scratch) const
{
    ClearLayer(texture, kShadowLayer);
    TTextureLayer& layer = texture.Layer(kShadowLayer);
    layer.Visible = true;
    TPicture32& image = layer.Image;
    const int w = image.Width;

    // The faces go last to first and a texel is shaded by the first face that reaches it, the one
    // that would win it in face order: stacked faces cost a coverage test each, not a shading,
    // and none over tiles already shaded.
    std::vector<std::uint8_t> shaded(std::size_t(w) * std::size_t(w), 0);
    const std::size_t faceCount = part.Faces.size();
    std::vector<TStripWalk> walks = StripWalks(parallel);
    TOpenCells open(w);
    ForFacesInStrips(parallel, progress, faceCount, [&](const TRowStrips& strips, std::size_t j) {
        // With 10 faces, j = 0 takes face 9.
        const TObjFace& face = part.Faces[faceCount - 1 - j];
        // Open is not set again in this walk: a visit shades every texel of its triangle in the
        // worker's rows, so a following face on the same triangle has nothing left to take.
        if (!walks[std::size_t(strips.Index)].Visits(face))
            return;
        CoverOpenTexels(
            open, face,
            [&](int x, int y, double s, double t) {
                // One byte per texel, so workers marking neighbouring texels write to separate
                // memory. Only the owner of row y touches its flags.
                std::uint8_t& done = shaded[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // Still needed although closed tiles are skipped: a tile with any open texel is
                // walked whole, shaded texels included.
                if (done)
                    return;
                done = 1;
                open.Close(x, y);
                // Relaxed order is enough, as workers only add to the count and nothing here reads
                // it.
                if (sampleCount_)
                    sampleCount_->fetch_add(1, std::memory_order_relaxed);
                const TDbl3D n = shading_(face, s, t);
                // mask / 255 rounded: a byte of 128 or more is lit.
                const double sf = mask.At(x, y) >= 128 ? 1.0 : 0.0;
                image.At(x, y) = ShadowPixel(lighting_(ln_, n, vn_, sf, h_, k_));
            },
            strips);
    });
    // Runs after the last face, so the dilation works from the finished layer.
    DilateLayer(image, parallel, scratch);
    DilateLayer(image, parallel, scratch);
}

void BakeShadowLayer(const TDbl3D& l, const TDbl3D& v, const TOBJStates& object, const TSelfShadows& masks,
                     TLightingFunction lighting, TShadingFunction shading, const TLightingCoefficients& k,
                     ProgressReporter& progress, TTextures& textures, TParallel parallel, TDilateScratch* scratch)
{
    // PaintParts checks the targets before the first part is painted, so a mismatch leaves the
    // shadow layers as they were.
    const TShadowPainter painter(l, v, lighting, shading, k);
    PaintParts(painter, object, masks, progress, textures, parallel, scratch);
}
