#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bake/blending.h"
#include "bake/direction_bake.h"
#include "bake/sources.h"
#include "bake/texture.h"
#include "object/object_model.h"

// Photographs of a known object rendered by the tests themselves, and the yardstick the textures
// baked from them are scored by. The object wears KnownColour on its surface, so a texture can be
// told against the truth texel by texel whichever way its parts are mapped.

// The colour of the surface at object point p: a smooth field over the directions from the
// object's centre, so the same point has the same colour in every picture and at every texel that
// maps to it. Opaque.
TPixel32 KnownColour(const TDbl3D& p);

// How a photograph of the object is taken. The defaults give a plain render: a square picture,
// each pixel the colour at its centre, no backdrop, noise or compression.
struct TPhotoOptions {
    int Width = 256;
    int Height = 256;
    // Where the picture lies on the direction's plane, as a source's placement says: column 0 at
    // h = XOffset, the last column at XOffset + XSize, row 0 at v = YOffset. A Distance D above 0
    // takes the picture through a pinhole at D on the direction's axis, the rectangle then being
    // the one of the plane through the centre the picture shows; D must lie beyond the object.
    TSourcePlacement Placement;
    // Exposure and white balance: each channel of the object's colour times its gain, clipped.
    std::array<double, 3> Gains = {1, 1, 1};
    // The backdrop's colour, alpha included (a transparent one makes a cut-out).
    TPixel32 Background = 0xFFE028C8;
    // A gentle gradient across the backdrop (up to 10% darker towards the bottom right) and a
    // soft shadow of the object beside it, down and to the right.
    bool LitBackdrop = false;
    // Samples per pixel along each side; above 1 the edge pixels mix object and backdrop as a
    // camera's do.
    int Supersample = 1;
    // Gaussian sensor noise of this many levels (0 to 255) per channel, from std::mt19937(Seed).
    double Noise = 0;
    unsigned Seed = 1;
    // Above 0: the picture is encoded by libjpeg at this quality (4:2:0 chroma) and decoded by the
    // program's JPEG reader.
    int JpegQuality = 0;
    // A lamp beside the camera: this share of the light falls on the surface as the cosine of the
    // angle between its normal and the ray to the camera (Lambert), the rest evenly.
    double CameraLight = 0;
    // A shiny surface: a highlight of this share of white times the cosine to the power Shininess
    // (a Blinn lobe, the half-way vector being the ray to the camera), added before the gains.
    double Highlight = 0;
    double Shininess = 40;
    // The lens's vignetting: the picture darker by this share at its corners, as the square of
    // the distance from its centre.
    double Vignetting = 0;
    // The lamp that makes the highlight stands this many degrees off the camera (towards the
    // picture's columns), which moves the highlight's centre half as far from where the surface
    // faces the camera.
    double HighlightLampAngle = 0;
    // The surface's colour at an object point; another paint makes a picture that matches no
    // other, or gives the surface detail.
    TPixel32 (*Paint)(const TDbl3D&) = KnownColour;
};

// A rendered photograph and how much of each pixel the object covers (0 to 255, row by row), the
// outline a perfect finder would give.
struct TRenderedPhoto {
    TPicture32 Picture;
    std::vector<std::uint8_t> Coverage;
};

// The orthographic picture direction d's source would show of object under options (or the one
// through a pinhole, with a Distance): the nearest surface at each sample, in KnownColour times
// the gains, the backdrop where nothing is seen.
TRenderedPhoto RenderPhoto(const TOBJStates& object, int d, const TPhotoOptions& options);

// The width of a width x height picture in 35 mm terms: 43.27 mm, the full frame's diagonal,
// times the width over the picture's diagonal in pixels.
double Width35(int width, int height);
// The whole 35 mm equivalent focal length nearest to the one a camera at placement's Distance
// needs to show XSize across a width x height picture.
int LensFor(const TSourcePlacement& placement, int width, int height);

// A plain square render (RenderPhoto with only these options changed).
TPicture32 RenderDirection(const TOBJStates& object, int d, int size, const TSourcePlacement& placement,
                           const std::array<double, 3>& gains, TPixel32 background);

// placement moved by dx and dy of its own width and height and grown by sx and sy of them (0.01
// is 1%), about its centre.
TSourcePlacement MovedPlacement(const TSourcePlacement& placement, double dx, double dy, double sx, double sy);

// The texture the part wears: KnownColour at every texel a face covers, 0 elsewhere.
TPicture32 KnownTexture(const TOBJState& part, int width);

// The objects the photographs are taken of.
enum class TSceneKind {
    Sphere,       // the default sphere
    BumpySculpt,  // a sculpt map whose bumps hide parts of the surface from some directions
    PartsObj,     // an OBJ of three parts, each with texture coordinates of its own
    PartsCollada, // the same three parts as a COLLADA document
    TorusObj,     // a plain torus whose hole's rim every direction sees edge on or not at all
};
struct TScene {
    TOBJStates Object;
    TObjectKind Kind = TObjectKind::Mesh;
};
// The object as LoadObject reads it (normalised), unrotated. The files it reads are written to a
// temporary folder.
TScene LoadScene(TSceneKind kind);

// A sphere of radius 0.7 with three bumps, as a 64 x 64 sculpt map PNG in dir; returns its path.
std::string WriteBumpySculptMap(const std::string& dir);
// A ball, a ring through it and a pebble on the ring, each its own material with texture coordinates
// that do not overlap within it, as an OBJ in dir; returns its path.
std::string WritePartsObj(const std::string& dir);
// A torus about the Z axis (ring radius 0.6, tube 0.3) of 24 x 12 quads, two triangles each, its
// texture coordinates a grid over the whole texture, as an OBJ in dir; returns its path.
std::string WriteTorusObj(const std::string& dir);
// The same parts as a COLLADA document in dir; returns its path.
std::string WritePartsCollada(const std::string& dir);

// One exposure (channel gains) per direction.
using TExposures = std::array<std::array<double, 3>, kSourceCount>;
inline constexpr TExposures kEven = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
// Gains of 0.8 to 1.2 with white-balance shifts; the last direction's make each channel's product
// 1, so that matched colours land on the known ones.
TExposures MixedExposures();

// Sunrays bakes of every direction that has a picture in sources, at depth map 1024, into fresh
// textures of width, one per part.
TTextures BakeSources(const TOBJStates& object, const TSources& sources, int width,
                      const TDirectionBakeOptions& options = {});

// The texels scored: those the known texture covers and some direction painted (the dilation
// reaches some covered texels too, with weight 0: those no picture shows are left out), the
// known and the composed colour of each, channel by channel.
struct TScoredTexels {
    std::vector<double> Known;
    std::vector<double> Baked;
};
void AddScoredTexels(const TPicture32& known, const TTxClass& texture, const TPicture32& composite,
                     TScoredTexels& scored);

// PSNR of the scored texels as they are.
double Psnr(const TScoredTexels& scored);
// PSNR after the one gain per channel that brings the baked colours closest to the known ones
// (least squares), so an exposure shared by every direction costs nothing.
double GainFittedPsnr(const TScoredTexels& scored);

// CoveredPsnr of one part's texture: Psnr of its scored texels.
double CoveredPsnr(const TPicture32& known, const TTxClass& texture, const TPicture32& composite);

// GainFittedPsnr over every part of scene, each texture composed with options.
double SceneGainFittedPsnr(const TScene& scene, const TTextures& textures, const TComposeOptions& options);
