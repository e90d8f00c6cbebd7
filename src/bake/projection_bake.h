#pragma once

#include <cstdint>

#include "bake/depth_map.h"
#include "bake/texture.h"
#include "imageio/picture.h"
#include "object/object_model.h"
#include "object/progress.h"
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

// Sets the alpha byte of every texel to a; red, green and blue stay.
void SetLayerAlpha(TPicture32& layer, std::uint8_t a, TParallel parallel = {});

// One dilation step: every transparent texel takes the mean of the un-premultiplied colours and
// of the alphas of the non-transparent texels in its 5 x 5 neighbourhood (wrapping round the
// edges), read from the layer as it was before the step; 0x00000000 when there are none. Texels
// with alpha above 0 stay. Rows spread over parallel's threads.
void DilateLayer(TPicture32& layer, TParallel parallel = {});

// Throws std::invalid_argument unless textures and masks hold one entry per part of the object
// and each mask is as wide as its texture: the passes check this before they change anything.
void CheckBakeTargets(const TOBJStates& object, const TSelfShadows& masks, const TTextures& textures);

// Paints layer soDir of every texture (texture p for part p) from source, placed by placement on
// the plane of direction soDir: the layer's alpha first goes to 0, then each texel that a face
// covers (CoverTriangle at the texture's width) takes SampleSource of the surface point's plane
// position where the sample has a colour, in Sunrays only where masks[p](x, y) is 255; then two
// DilateLayer steps, and the layer is made visible. Advances progress about ten times per part
// (TPartProgress) from the calling thread; texture rows spread over parallel's threads
// (ForFacesInStrips). Throws std::invalid_argument, before anything is changed, unless soDir is
// 0..5 and textures and masks hold one entry per part with each mask as wide as its texture.
void BakeDirectionLayer(const TOBJStates& object, const TSelfShadows& masks, ProgressReporter& progress,
                        TTextures& textures, const TPicture32& source, const TSourcePlacement& placement, int soDir,
                        int bakeType, TParallel parallel = {});
