#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bake/depth_map.h"
#include "bake/direction_bake.h"
#include "bake/shadow_bake.h"
#include "bake/texture.h"
#include "bake/texture_files.h"
#include "object/object_model.h"
#include "base/progress.h"
#include "bake/sources.h"

// The two bake commands and the saving and loading of textures. The window runs Bake outside
// shadow mode and BakeShadow in it; the drivers themselves do not look at the mode. The depth
// normals and the shadow masks of a bake belong to the call and are gone when it returns; only
// the written layer remains. The depth map and the dilation's copy belong to the call too unless
// a TBakeScratch is given, which keeps them for the next bake.

// The big buffers a bake fills and throws away, kept by a caller that bakes again and again (the
// window's session) so their storage is reused while the sizes stay. Every bake sets them anew
// in full: what one bake leaves in them never reaches the next.
struct TBakeScratch {
    TDepthMap DepthMap;
    TDilateScratch Dilate;
};

// What Bake reads of the settings: the direction SoDir (0..5), the bake type Type (kBakeXRay, or
// Sunrays for any other value) and DepthMapWidth R, whose depth map has 2R - 1 cells a side.
struct TBakeSettings {
    int SoDir = 4;
    int Type = 0;
    int DepthMapWidth = 1024;
};

// What BakeShadow reads of the settings. ShadingType and LightingType choose the functions as
// ShadingFunction and LightingFunction do; with SelfShadow on the depth map has
// 2 round(1.5 R) - 1 cells a side, R = DepthMapWidth.
struct TShadowSettings {
    bool SelfShadow = true;
    int ShadingType = 2;
    int LightingType = 1;
    TLightingCoefficients Coefficients;
    int DepthMapWidth = 1024;
};

// Paints layer SoDir of every texture from sources' picture and placement of that direction: in
// Sunrays only the texels that a depth map along the direction's BakeVector shows lit (mask 255
// after smoothing), in X-ray every covered texel. Progress: maximum 20 x part count, position 0,
// about ten steps per part for the depth map (Sunrays only) and ten for the painting, position 0
// at the end. Throws std::invalid_argument, before anything is changed, unless SoDir is 0..5 and
// textures holds one texture per part, all of one width, and (std::invalid_argument with
// SourceDistanceProblem's message) unless the placement's Distance suits the object. With a
// Distance D > 0 the source is painted through a camera at D and the depth map is seen from it
// (BuildDepthMap with distance). layer carries the angle weights' limit
// and sharpness and whether the source's alpha cuts it out (BakeDirectionLayer).
// Every pass spreads over parallel's threads with the same bits as on one thread.
// Objects of this many parts or more are baked part by part, several parts side by side, their
// textures packed as each is done (TTxClass::Pack); so are fewer parts whose shadow masks would
// together outweigh the depth map, or of four parts or more per thread. The bits are the same.
inline constexpr int kPartByPartCount = 64;
// Whether a bake of partCount parts at width, with a depth map of mapCells cells (0 for none), on
// threads threads goes part by part: when the masks of all parts would outweigh the depth map,
// or the parts are too many for row strips within each to pay.
bool PaintsPartByPart(std::size_t partCount, int width, std::size_t mapCells, int threads);
// awaitSource, when given, is called once on the calling thread when the depth map is built and
// the self-shadow test made (at the start in X-ray), before the source picture is first read, so
// that a caller may still be decoding it meanwhile; it may set the direction's picture in
// sources, never its placement, which is read before. An exception it throws leaves the
// textures as they were.
using TAwaitSource = std::function<void()>;
void Bake(const TOBJStates& object, const TBakeSettings& settings, const TSources& sources, TTextures& textures,
          ProgressReporter& progress, TParallel parallel = {}, const TDirectionBakeOptions& layer = {},
          TBakeScratch* scratch = nullptr, const TAwaitSource& awaitSource = {});

// Paints the shadow layer of every texture with BakeShadowLayer from the light direction light
// and the camera position view (object coordinates, normalised here; a zero vector stays zero).
// With SelfShadow on a depth map along the light decides which texels lie in shadow, else every
// texel is lit. Progress as for Bake (the depth map only with SelfShadow). Throws
// std::invalid_argument, before anything is changed, unless textures holds one texture per part,
// all of one width.
void BakeShadow(const TOBJStates& object, const TDbl3D& light, const TDbl3D& view, const TShadowSettings& settings,
                TTextures& textures, ProgressReporter& progress, TParallel parallel = {},
                TBakeScratch* scratch = nullptr);

// Saves every texture with SaveTextureImage, which makes each name unique on its own and picks
// the format by the extension. One texture is saved under path itself; with more, texture i goes
// under path with "-" and i in at least two digits ("-00", "-01", ..., "-99", "-100") before the
// extension (from the last "." of the file name; none when it has no "."). Returns the names
// written, in texture order; nothing is written for an empty set. All or nothing: after a write
// error (TFileError, the first in texture order) every file is as it was before the save. The
// files are encoded and written side by side over parallel's threads; the names are chosen and
// the files take them in texture order.
std::vector<std::string> SaveTextures(const TTextures& textures, const std::string& path,
                                      const TTextureSaveOptions& options, std::string& saveNotices,
                                      TParallel parallel = {});

// The name SaveTextures asks for texture index of count: path itself when count is 1.
std::string NumberedTextureName(const std::string& path, std::size_t index, std::size_t count);
