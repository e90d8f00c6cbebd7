#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "bake/depth_map.h"
#include "bake/part_painter.h"
#include "bake/texture.h"
#include "imageio/picture.h"
#include "object/object_model.h"
#include "base/progress.h"
#include "bake/sources.h"

// The projection bake: paints the layer of one source direction of every texture from that
// direction's source picture, through its placement on the direction's plane.

// The bake types of the setting Type: Sunrays paints only texels the direction's light reaches,
// X-ray every covered texel. Any value other than kBakeXRay bakes as Sunrays.
inline constexpr int kBakeSunrays = 0;
inline constexpr int kBakeXRay = 1;

// The opaque, bilinearly interpolated colour of the picture at plane point (h, v), each channel
// rounded half to even; 0x00FFFFFF when the point lies outside the picture, when the position is
// NaN, and everywhere for an empty picture. The picture's alpha is not read.
TPixel32 SampleSource(const TPicture32& image, const TSourcePlacement& placement, double h, double v);

// What a direction bake reads besides its source: the limit angle (degrees) and sharpness of the
// angle weights and whether the source's alpha cuts it out.
struct TDirectionBakeOptions {
    double BlendLimit = 75;
    double BlendSharpness = 2;
    bool SourceAlpha = false;
};

// The angle weight of a texel as a byte (0..255 for 0..1): round(255 clamp((c - cos L) /
// (1 - cos L), 0, 1)^p), c = |n . d| the cosine between the surface normal and the viewing axis,
// L the limit in degrees and p the sharpness. 0 for a NaN c.
std::uint8_t AngleWeight(double c, double limitDegrees, double sharpness);

// The source as a cut-out at plane point (h, v): the mean of the four pixels around the point
// weighted by their bilinear weights times their alphas, so that the colour of a transparent pixel
// never shows; 0x00FFFFFF where the interpolated alpha is below one half or the point lies outside
// the picture, as SampleSource. edge receives how far in from the cut-out's outline the point
// lies, 0 at the outline to 1 kEdgeReach source pixels or more inside (the four pixels'
// EdgeDistance, bilinearly), times the interpolated alpha (0 where there is no colour). Where
// anyTransparent is false the picture has no pixel of alpha 0, every distance is kEdgeReach and
// none is worked out.
inline constexpr double kEdgeReach = 3.0;
TPixel32 SampleCutOut(const TPicture32& image, const TSourcePlacement& placement, double h, double v, double& edge,
                      bool anyTransparent = true);

// The distance in pixels (steps of 1 and sqrt 2, summed in float) from pixel (x, y), which must
// lie in the picture, to the nearest pixel of alpha 0, at most kEdgeReach: the chamfer distance
// of two passes over the whole picture, worked out from the 5 x 5 pixels around it alone, since
// every path shorter than kEdgeReach stays among them. No map of the picture's size is kept.
float EdgeDistance(const TPicture32& image, int x, int y);

// Whether any pixel of the picture has alpha 0 (rows spread over parallel's threads).
bool AnyTransparentPixel(const TPicture32& image, TParallel parallel = {});

// Sets the alpha byte of every texel to a; red, green and blue stay.
void SetLayerAlpha(TPicture32& layer, std::uint8_t a, TParallel parallel = {});

// The copy of a layer (and its weights) that a dilation step reads from, kept by a caller that
// dilates again and again so the storage is reused; every texel of it is copied anew each step.
struct TDilateScratch {
    TPicture32 Before;
    std::vector<std::uint8_t> WeightsBefore;
    std::vector<std::uint8_t> RowCounts; // per texel, the texels with colour among its row's five
};

// One dilation step: every transparent texel takes the mean of the un-premultiplied colours and
// of the alphas of the non-transparent texels in its 5 x 5 neighbourhood (wrapping round the
// edges), read from the layer as it was before the step; 0x00000000 when there are none. Texels
// with alpha above 0 stay. Rows spread over parallel's threads. scratch, when given, holds the
// copy between calls instead of a fresh one.
void DilateLayer(TPicture32& layer, TParallel parallel = {}, TDilateScratch* scratch = nullptr);
// The same step, the weights (one byte per texel) taking the mean of the same neighbours' weights
// where a texel takes a colour, 0 where it stays transparent. Throws std::invalid_argument unless
// weights holds one byte per texel.
void DilateLayer(TPicture32& layer, std::vector<std::uint8_t>& weights, TParallel parallel = {},
                 TDilateScratch* scratch = nullptr);

// Paints layer soDir of every texture (texture p for part p) from source, placed by placement on
// the plane of direction soDir: the layer's alpha first goes to 0, then each texel that a face
// covers (CoverTriangle at the texture's width) takes SampleSource of the surface point's plane
// position (through the camera when placement.Distance D > 0: (h, v) D / (D - z), every point of
// the object nearer than D) where the sample has a colour, in Sunrays only where masks[p](x, y) is 255; then two
// DilateLayer steps, and the layer is made visible. Each painted texel also gets its AngleWeight
// from the normal interpolated over the face (the cosine taken to 1 / 65535; against the ray to
// the camera when D > 0, else against the axis): kEdgeOnWeight where that weight is 0 (seen
// beyond the limit angle), else at least kEdgeOnWeight + 1 (weight 0 means not painted);
// the dilation carries weights with the colours into texels no face covers, every other texel
// keeps weight 0. The texture's Covered mask is set anew. With options.SourceAlpha the picture is
// sampled by SampleCutOut instead (a point without colour paints nothing) and each weight is
// multiplied by the point's edge factor. Advances progress about ten times per part
// from the calling thread; texture rows spread over parallel's threads
// (ForFacesInStrips). Throws std::invalid_argument, before anything is changed, unless soDir is
// 0..5 and textures and masks hold one entry per part with each mask as wide as its texture.
void BakeDirectionLayer(const TOBJStates& object, const TSelfShadows& masks, ProgressReporter& progress,
                        TTextures& textures, const TPicture32& source, const TSourcePlacement& placement, int soDir,
                        int bakeType, TParallel parallel = {}, const TDirectionBakeOptions& options = {},
                        TDilateScratch* scratch = nullptr);

// BakeDirectionLayer one part at a time: the tables of the bake (the angle weights, with
// SourceAlpha the source's edge distances) are made once, and each part is painted by PaintPart
// alone, so that parts can be painted side by side, each on one thread, with the bits of
// BakeDirectionLayer. The source must outlive the painter.
class TDirectionPainter final : public TPartPainter {
public:
    // Throws std::invalid_argument unless soDir is 0..5.
    TDirectionPainter(const TPicture32& source, const TSourcePlacement& placement, int soDir, int bakeType,
                      const TDirectionBakeOptions& options);
    // What BakeDirectionLayer does to one part, its texture and its mask (as wide as the texture).
    void PaintPart(const TOBJState& part, const TSelfShadow& mask, TTxClass& texture, ProgressReporter* progress,
                   TParallel parallel, TDilateScratch* scratch) const override;
    // For tests and benchmarks: counter, when not null, counts every texel the painter samples
    // from then on (at most one per texel a face paints, plus one per face that covers a texel
    // where no later face's sample had a colour). The counter must outlive the painting.
    void CountSamples(std::atomic<std::uint64_t>* counter) { sampleCount_ = counter; }

private:
    static constexpr int kCosineSteps = 65535;
    std::atomic<std::uint64_t>* sampleCount_ = nullptr;
    const TPicture32& source_;
    TSourcePlacement placement_;
    int soDir_;
    bool xray_;
    bool cutOut_;
    bool anyTransparent_ = false;
    std::vector<std::uint8_t> weightOf_;
};
