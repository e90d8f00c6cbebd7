#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bake/texture.h"
#include "imageio/picture.h"
#include "base/thread_pool.h"

// How the six direction layers of a texture come together in its composite: stacked in layer
// order (the last visible layer that painted a texel wins), or blended by the angle weights the
// bakes kept; the colours of each direction optionally matched by per-channel gains, and the
// texels that faces cover but no direction painted optionally filled from their surroundings.

enum class TBlendMode {
    Stack = 0,
    Angle = 1
};

// One gain per colour channel (red, green, blue) for each direction layer 0 to 5.
using TChannelGains = std::array<double, 3>;
using TLayerGains = std::array<TChannelGains, kShadowLayer>;
inline constexpr TLayerGains kUnitGains = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};

struct TComposeOptions {
    bool WithGrid = true; // the setting MeshTexure: the grid in the base picture
    TBlendMode Blend = TBlendMode::Stack;
    bool FillUnseen = false;
    TLayerGains Gains = kUnitGains; // applied to the direction layers' colours, never stored
    // Empty, or 256 factors by weight byte that a direction layer's colours are multiplied by at
    // each texel besides the gains (the even lighting's correction); layers without weights take
    // none. Never stored either.
    std::vector<double> Shading;
    // Above 0: highlights are dropped (bake/highlights.h), a direction layer losing weight where
    // its corrected colour is brighter than the others' by more than this log ratio. Not stored.
    double HighlightExcess = 0;
};

// How many times MakeComposeOptions fits the lighting again without the highlights.
inline constexpr int kHighlightRefits = 2;

// The options for composing textures of the set: with matchColours the gains SolveColourGains
// finds for it, else unit gains. With evenLighting the shading SolveEvenLighting fits, and with
// matchColours too the gains fitted with it instead. With dropHighlights the HighlightThreshold
// of the textures under those gains and shading; with evenLighting as well, the lighting is then
// fitted again kHighlightRefits times, each time without the highlights the last threshold finds
// (SolveEvenLighting with the options), and the threshold found again under the new fit. The
// lighting fits run on parallel's threads, with the same result as on one.
TComposeOptions MakeComposeOptions(const TTextures& textures, bool withGrid, TBlendMode blend, bool matchColours,
                                   bool fillUnseen, bool evenLighting = false, bool dropHighlights = false,
                                   TParallel parallel = {});

// The options of a plain stack (stacked, unit gains, nothing filled), the grid as withGrid.
TComposeOptions PlainComposeOptions(bool withGrid);

// True when the options ask for a plain stack: stacked, unit gains, no shading, highlights kept,
// nothing filled. The composite
// then is the base picture with every visible layer blended over it in layer order, made by a
// faster path than the blending's.
bool IsPlainCompose(const TComposeOptions& options);

// Solves the colour gains of the direction layers of every texture of the set (one photograph
// per direction, so one gain per direction and channel over all parts). Texels where two visible
// direction layers both painted at full alpha with a weight above 0 give, per channel, the
// logarithm of the ratio of their colours, values of 0 or 255 left out. Each pair of layers gets
// the median of its ratios (robust to misplaced texels; on a grid of at most 512 x 512 texels of
// each texture, every texel up to that width); the log gains are then the least-squares
// fit of those medians, each pair weighted by the number of its texels, with the gains of each
// group of overlapping layers having a geometric mean of 1. A layer that overlaps no other keeps
// gain 1. Matched colours are colour * gain.
TLayerGains SolveColourGains(const TTextures& textures);
// The same for the one texture.
TLayerGains SolveColourGains(const TTxClass& texture);

// Draws the direction layers 0 to 5 onto rows firstRow to endRow - 1 of image, which holds the
// base picture: stacked (straight-alpha blending in layer order), or in Angle mode each texel
// the weighted mean sum(w_k c_k) / sum(w_k) of the visible layers that painted it (alpha above 0;
// TexelWeight, a weight of kEdgeOnWeight counting as 0; rounded to nearest, halves up), stacked as
// before where all their weights are 0; where all are 0 or kEdgeOnWeight, their own weights.
// Colours are multiplied by the gains first, and by the shading factor of their weight when the
// options have one (rounded, clamped to 0..255). With HighlightExcess above 0 each layer's part
// in the weighted mean is scaled by its HighlightKeep share s (0 to 255), the layers that keep all
// of theirs taking up the rest: a losing layer's weight becomes w s K / (255 K + L), K the
// keepers' total weight, L the sum of (255 - s) w over the losers, and then all the texel's
// weights are scaled so that the largest is 255, rounded; where no layer with a weight keeps all
// (and in Stack mode, on the alphas) each is scaled by its share, rounded, unless that leaves a
// texel none. Every texel depends on its own inputs only (but for HighlightKeep, which is found
// for the whole texture at each call), so rows may be drawn in any order or at once.
void BlendDirectionRows(const TTxClass& texture, const TComposeOptions& options, TPicture32& image, int firstRow,
                        int endRow);

// Texels that faces cover (texture.Covered) where no visible direction layer painted: none has
// alpha and a weight (TexelWeight) above 0; in Angle mode the weight as BlendDirectionRows counts
// it (a texel every direction sees only beyond the limit angle is unseen there). One byte per texel, 1 for such a
// texel; all 0 for a texture no direction bake has run on.
std::vector<std::uint8_t> UnseenTexels(const TTxClass& texture, TBlendMode blend = TBlendMode::Stack);

// The composite: the base picture, the direction layers by BlendDirectionRows, with FillUnseen the
// unseen texels filled by FillTexels, then the visible shadow layer blended over as it is. Opaque.
// When IsPlainCompose(options), the base picture with every visible layer blended over it in
// layer order (BlendTexel), visible layers never written skipped, as their clear texels would
// leave the picture as it is. Rows spread over parallel's threads, with the same bits as on one.
TPicture32 ComposeTexture(const TTxClass& texture, const TComposeOptions& options, TParallel parallel = {});

// Rows first .. last - 1 of ComposeTexture's picture into rows (last - first rows of the
// texture's width), for writers that take the composite a band at a time. Only for a plain stack
// (IsPlainCompose): every other compose may look beyond a band. Throws std::invalid_argument for
// other options.
void ComposeTextureRows(const TTxClass& texture, const TComposeOptions& options, int first, int last, TPixel32* rows);

// The pictures that a layered document stacks in normal mode to show the composite: for each
// visible direction layer k its colours times the gains; in Stack mode its own alpha, in Angle
// mode alpha w_k / (sum of w_j over the visible layers j <= k that painted the texel; the weights as
// BlendDirectionRows counts them), so that
// stacking them gives the weighted mean to within the rounding of 8-bit alpha (where all weights
// of a texel are 0, the layers' own alphas); weights and Stack mode's alphas taking HighlightKeep's
// shares as BlendDirectionRows's do. Hidden layers give empty pictures. fill receives,
// with FillUnseen, the filled texels at alpha 255 over transparent white, else an empty picture.
std::array<TPicture32, kShadowLayer> StackableDirectionLayers(const TTxClass& texture, const TComposeOptions& options,
                                                              TPicture32& fill, TParallel parallel = {});
