#pragma once

#include <vector>

#include "bake/blending.h"

// Light that differs from photograph to photograph: a lamp on or beside the camera darkens the
// surface a photograph sees at a grazing angle. Each direction's colour at a texel is modelled as
// the surface colour times that direction's gain per channel times a shading factor shared by all
// directions, a function of the angle the texel's weight stands for (the weight falls with the
// angle between the surface and the direction's camera, the same way for every direction of a
// bake). The fit divides the shading out when composing; the stored layers keep their colours.

// The shading curve's knots lie evenly in sqrt(weight / 255), where a weight's exponent of 2 (the
// default sharpness) makes them even in the cosine of the angle.
inline constexpr int kShadingKnots = 12;
// No texel is brightened or darkened by more than this factor.
inline constexpr double kMaxShadingCorrection = 4.0;

struct TLightingFit {
    TLayerGains Gains = kUnitGains;
    // What a layer's colours are multiplied by at a texel of each weight byte (0 to 255): 1 over
    // the fitted shading factor, 1 at weight 255, within 1 / kMaxShadingCorrection ..
    // kMaxShadingCorrection. 256 entries, all 1 when nothing overlaps.
    std::vector<double> Correction = std::vector<double>(256, 1.0);
};

// Fits the gains and the shading curve of the direction layers of every texture of the set: from
// texels where two visible direction layers both painted at full alpha with a weight above
// kEdgeOnWeight + 1 (on a grid of at most 256 x 256 texels of each texture), per channel, the
// logarithm of the ratio of
// their colours, values of 0 or 255 left out; every pair of layers at a texel gives one equation
// per channel, which the log gains and the log shading at the two weights must explain. Least
// squares, reweighted three times against outliers (misplaced texels, highlights), the curve kept
// smooth where few texels fall and the gains of each group of overlapping layers having a
// geometric mean of 1 (a layer that overlaps no other keeps gain 1). Corrected colours are
// colour * gain * Correction[weight]; weight kEdgeOnWeight (seen only beyond the limit) takes 1,
// the byte the smallest weights within the limit share the curve as it runs on below the fitted
// ones.
// The equations are summed over parallel's threads, with the same bits as on one.
TLightingFit SolveEvenLighting(const TTextures& textures, TParallel parallel = {});
// The same for the one texture.
TLightingFit SolveEvenLighting(const TTxClass& texture, TParallel parallel = {});
// The same, leaving out at each texel the layers HighlightGrid finds bright under highlights'
// gains, shading and threshold (every layer kept with a HighlightExcess of 0).
TLightingFit SolveEvenLighting(const TTextures& textures, const TComposeOptions& highlights, TParallel parallel = {});
