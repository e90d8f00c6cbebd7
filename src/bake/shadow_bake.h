#pragma once

#include <atomic>
#include <cstdint>

#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "bake/part_painter.h"
#include "bake/texture.h"
#include "imageio/picture.h"
#include "object/object_model.h"
#include "base/progress.h"

// The shadow layer: per covered texel a surface normal from one of three shading methods, one of
// four lighting models against a light and a view vector, and a grey, partly transparent pixel
// that darkens or lightens the direction layers below it. Arithmetic follows the written order of
// operations; NaNs flow on as values and the final limits turn them into "no effect".

// The four coefficients of the settings: Ka "Ambient", Kd "Diffuse" (the roughness in
// Oren-Nayar), Ks "Specular", Kp "Sp. Exp" (the Phong-Blinn exponent).
struct TLightingCoefficients {
    double Ka = 0.9;
    double Kd = 0.3;
    double Ks = 0.1;
    double Kp = 0.0;
};

// What a lighting model returns: D, the diffuse value (1 or more is fully lit), and S, the
// specular value (0 is no highlight).
struct TLight {
    double D = 0.0;
    double S = 0.0;
};

// N for the texel with weights s, t (corner 0 gets 1 - s - t) of a face.
using TShadingFunction = TDbl3D (*)(const TObjFace& face, double s, double t);
// (D, S) from the unit (or zero) light, normal, view and half vectors and the shadow factor sf
// (0 in shadow, 1 lit).
using TLightingFunction = TLight (*)(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                                     const TLightingCoefficients& k);

// The face normal as stored, for every texel.
TDbl3D ShadeFlat(const TObjFace& face, double s, double t);
// The corner normals interpolated with (1 - (s + t)), s, t, then normalised.
TDbl3D ShadeGouraud(const TObjFace& face, double s, double t);
// N1, N2 or N0 at the corners; elsewhere the mean of the normals interpolated along the edges
// from corner 0 towards corners 1 and 2, weighted by s and t; normalised in every case.
TDbl3D ShadePhong(const TObjFace& face, double s, double t);

// D = Kd * max0(N.Ln) * sf + Ka, S = 0.
TLight LightLambert(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                    const TLightingCoefficients& k);
// D as LightLambert; S = pow(max(N.H, 0), Kp) * Ks, in shadow too (pow(b, 0) = 1 for every b).
TLight LightPhongBlinn(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                       const TLightingCoefficients& k);
// Oren-Nayar with Kd as the roughness: D = (1 - Ka) * sf * r + Ka with r limited to 0.05..0.95;
// S as LightPhongBlinn.
TLight LightOrenNayar(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                      const TLightingCoefficients& k);
// D as LightLambert; S = Ks * max(sf * F * Dist * G / (N.Vn), 0) with Beckmann(0.35, N.H), the
// geometric term G limited to 1 and Fresnel(20, Ln.H). A NaN S becomes 0.
TLight LightCookTorrance(const TDbl3D& ln, const TDbl3D& n, const TDbl3D& vn, double sf, const TDbl3D& h,
                         const TLightingCoefficients& k);

// exp((c^2 - 1) / (m^2 c^2)) / (4 m^2 c^4).
double Beckmann(double m, double c);
// The Fresnel reflectance for refractive index n and cosine c.
double Fresnel(double n, double c);

// The function of the setting ShadingType: 0 Flat, 1 Gouraud, any other value Phong.
TShadingFunction ShadingFunction(int shadingType);
// The function of the setting LightingType: 0 Lambert, 1 Phong-Blinn, 2 Oren-Nayar, any other
// value Cook-Torrance.
TLightingFunction LightingFunction(int lightingType);

// The shadow-layer pixel of (D, S): d = 1 - D and sp = S, each limited to 0..1 with NaN as 0;
// 0x00000000 when d + sp = 0, else grey round(255 sp / (d + sp)) with alpha
// round(255 ((1 - sp) d + sp)), halves to even.
TPixel32 ShadowPixel(const TLight& light);

// Writes layer 6 of every texture (texture p for part p): cleared, made visible, then each texel
// that a face covers (no orientation test) gets ShadowPixel of lighting(Ln, shading(face, s, t),
// Vn, sf, H) with Ln = normalize(l), Vn = normalize(v), H = normalize(v + Ln) and sf = 1 where
// masks[p](x, y) >= 128, else 0; then two DilateLayer steps (with scratch). Advances progress about ten times
// per part from the calling thread; texture rows spread over parallel's threads
// (ForFacesInStrips). Throws std::invalid_argument, before anything is changed, unless
// textures and masks hold one entry per part with each mask as wide as its texture.
void BakeShadowLayer(const TDbl3D& l, const TDbl3D& v, const TOBJStates& object, const TSelfShadows& masks,
                     TLightingFunction lighting, TShadingFunction shading, const TLightingCoefficients& k,
                     ProgressReporter& progress, TTextures& textures, TParallel parallel = {},
                     TDilateScratch* scratch = nullptr);

// BakeShadowLayer one part at a time, as TDirectionPainter is to BakeDirectionLayer.
class TShadowPainter final : public TPartPainter {
public:
    TShadowPainter(const TDbl3D& l, const TDbl3D& v, TLightingFunction lighting, TShadingFunction shading,
                   const TLightingCoefficients& k);
    // What BakeShadowLayer does to one part, its texture and its mask (as wide as the texture).
    void PaintPart(const TOBJState& part, const TSelfShadow& mask, TTxClass& texture, ProgressReporter* progress,
                   TParallel parallel, TDilateScratch* scratch) const override;
    // For tests and benchmarks: counter, when not null, counts every texel the painter shades
    // from then on (one per texel a face covers). The counter must outlive the painting.
    void CountSamples(std::atomic<std::uint64_t>* counter) { sampleCount_ = counter; }

private:
    std::atomic<std::uint64_t>* sampleCount_ = nullptr;
    TDbl3D ln_, vn_, h_;
    TLightingFunction lighting_;
    TShadingFunction shading_;
    TLightingCoefficients k_;
};
