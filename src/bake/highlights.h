#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bake/blending.h"

// Highlights: a shiny surface carries a bright spot that moves with the camera, so at a texel
// the photograph whose camera the surface faces may be far brighter than the others. Dropping
// highlights takes weight from such a photograph there, smoothly, when composing; the stored
// layers keep their colours.

// The threshold is this many times the robust spread of the overlaps' brightness ratios...
inline constexpr double kHighlightSpreads = 5.0;
// ...and no smaller than this (a log brightness ratio: about 8% brighter), so that photographs
// that agree almost exactly do not lose weight to their noise.
inline constexpr double kLeastHighlightExcess = 0.08;
// A layer loses its weight in full at this many times the threshold, from none at it.
inline constexpr double kFullHighlightLoss = 1.5;
// How far (in texels) a dropped texel's loss of weight reaches, fading out, so no edge appears.
inline constexpr int kHighlightSpread = 2;

// The log brightness by which a direction layer's corrected colour (colour times the options'
// gains and shading; brightness the sum of the channels) must exceed the others' at a texel to
// count as a highlight: kHighlightSpreads times 1.4826 times the median of |log ratio| over the
// pairs of visible direction layers that both painted a texel within the limit angle (weight
// above kEdgeOnWeight, on a grid of at most 256 x 256 texels of each texture of the set), at
// least kLeastHighlightExcess; kLeastHighlightExcess where nothing overlaps.
// Found over parallel's threads, the same on any number.
double HighlightThreshold(const TTextures& textures, const TComposeOptions& options, TParallel parallel = {});

// Per direction layer 0 to 5, the share of its weight (0 to 255) each texel keeps with
// options.HighlightExcess above 0; an empty vector where a layer keeps all of it (always, with
// HighlightExcess 0). Among the visible layers with weights that painted a texel within the limit
// angle: with three or more, a layer whose corrected log brightness exceeds the weighted median of
// the others' by e loses min(1, max(0, (e / excess - 1) / (kFullHighlightLoss - 1))) of its
// weight; with two, the brighter loses that share of its excess over the darker when its weight
// is the larger (its surface faces its camera, where a highlight sits). Each layer's losses then spread: their largest over
// the 3 x 3 texels around, then the mean of that over the square 2 kHighlightSpread + 1 texels
// wide (clipped at the texture's edges). The same bits on any number of threads.
using THighlightKeep = std::array<std::vector<std::uint8_t>, kShadowLayer>;
THighlightKeep HighlightKeep(const TTxClass& texture, const TComposeOptions& options, TParallel parallel = {});

// Where the lighting is fitted without the highlights, a layer counts as one from this share of
// the threshold, so that their fringes are left out too.
inline constexpr double kHighlightGridShare = 0.5;

// On the grid of every step-th texel of every step-th row of texture (step at least 1; the grid's
// rows of ceil(width / step) samples, row by row), a bit per direction layer (1 << k) set where
// HighlightKeep's rule finds layer k brighter than the others by more than kHighlightGridShare
// times options.HighlightExcess. All 0 with HighlightExcess 0.
std::vector<std::uint8_t> HighlightGrid(const TTxClass& texture, const TComposeOptions& options, int step,
                                        TParallel parallel = {});
