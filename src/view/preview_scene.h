#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bake/blending.h"
#include "bake/texture.h"
#include "imageio/picture.h"
#include "object/object_model.h"
#include "base/vector_types.h"

// The 3D preview's scene: what the preview puts under its group node, and the few pieces of
// geometry its camera needs. It holds data only; the window's renderer draws it, and finds out
// what changed by the revision numbers.
//
// Coordinates: a node's Direction is its local z axis and Up its local y axis, both in its
// parent's coordinates; its local x axis is Up x Direction. The group node of the preview is
// pitched by 90 degrees (Direction (0, 1, 0), Up (0, 0, -1)), so a point (x, y, z) of the object
// lies at (x, z, -y) in the scene, where y is up on the screen.

using TPreviewColour = std::array<float, 4>; // red, green, blue, alpha, each 0..1
using TPreviewVec3 = std::array<float, 3>;
using TPreviewVec2 = std::array<float, 2>;

// The colours of one side of a material, for the fixed lighting model: emission, plus ambient
// times the scene's and the light's ambient, plus diffuse times the light's diffuse and the
// cosine to the light, plus specular (none here); alpha is the diffuse alpha.
struct TPreviewFaceColours {
    TPreviewColour Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    TPreviewColour Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    TPreviewColour Emission = {0.0f, 0.0f, 0.0f, 1.0f};
    TPreviewColour Specular = {0.0f, 0.0f, 0.0f, 1.0f};
};

enum class TPreviewBlending : std::uint8_t {
    Opaque,
    Transparency, // alpha blended over what lies behind
};

enum class TPreviewTextureMode : std::uint8_t {
    Decal,    // the texture's colours, unlit
    Modulate, // the texture's colours times the lit material colour
};

struct TPreviewMaterial {
    TPreviewFaceColours Front;
    TPreviewFaceColours Back;
    TPreviewBlending Blending = TPreviewBlending::Opaque;
    bool IgnoreFog = false;
    bool Texturing = false;
    TPreviewTextureMode TextureMode = TPreviewTextureMode::Decal;
    // The texture image (rows top first; the top row lies at t = 1), empty until one is set.
    TPicture32 Texture;
    // A number no other texture image of the process has had; 0 while there is none.
    std::uint64_t TextureRevision = 0;
};

// One mesh of a free-form object: Positions, TexCoords and Normals hold one entry per vertex,
// Triangles three vertex indices per face.
struct TPreviewMesh {
    std::vector<TPreviewVec3> Positions;
    std::vector<TPreviewVec2> TexCoords;
    std::vector<TPreviewVec3> Normals;
    std::vector<std::uint32_t> Triangles;
};

enum class TPreviewNodeKind : std::uint8_t {
    Cube,     // a cube of edge 1 about the node's origin, before Scale
    FreeForm, // the meshes in Meshes
};

// A child of the group node.
struct TPreviewNode {
    TPreviewNodeKind Kind = TPreviewNodeKind::FreeForm;
    std::string Name;
    TDbl3D Direction = {0.0, 0.0, 1.0};
    TDbl3D Up = {0.0, 1.0, 0.0};
    TDbl3D Scale = {1.0, 1.0, 1.0};
    bool ShowAxes = false;
    bool FacesInward = false; // a cube whose faces are seen from inside
    TPreviewMaterial Material;
    std::vector<TPreviewMesh> Meshes;
    // A number no other structure of the process has had: renewed whenever Meshes change.
    std::uint64_t StructureRevision = 0;
};

// The group node: its own placement and its children, the backdrop box first.
struct TPreviewGroup {
    std::string Name = "GLDummyCube1";
    TDbl3D Direction = {0.0, 1.0, 0.0};
    TDbl3D Up = {0.0, 0.0, -1.0};
    bool ShowAxes = true;
    double CubeSize = 1.0;
    std::vector<TPreviewNode> Children;
};

inline constexpr const char* kPreviewBoxName = "GLCube1";
inline constexpr const char* kPreviewMeshPrefix = "GLForm";

// "GLForm" and part written in decimal with at least two digits: "GLForm00", "GLForm07",
// "GLForm123".
std::string PreviewMeshName(int part);

// The backdrop: a cube of edge 1 scaled by 10, faces inward, alpha blended, with the box's front
// and back colours.
TPreviewNode MakePreviewBox();

// Removes every child of group, then adds the backdrop box and one free-form node per part of
// object in part order, named by PreviewMeshName and filled by BuildPreviewMesh. The new nodes
// have no texture yet.
void BuildPreviewScene(const TOBJStates& object, TPreviewGroup& group);

// Replaces mesh's meshes by one mesh of part: per face and corner, in order and unshared, the
// corner's Pos as floats, (u, 1 - v) of its Map and its Normal negated (the object's normals
// point inwards); triangles 0, 1, 2, ..., 3 n - 1 for n faces (the smaller of Count and the
// faces held). Gives the mesh a new StructureRevision. When memory runs out the mesh keeps the
// whole faces filled so far.
void BuildPreviewMesh(const TOBJState& part, TPreviewNode& mesh);

// Decal when fullBright (the setting FullBright), else Modulate.
TPreviewTextureMode PreviewTextureMode(bool fullBright);

// Gives mesh's material a copy of image (or image itself, moved) with a new TextureRevision, and
// the texture mode of fullBright.
void SetPreviewTexture(const TPicture32& image, TPreviewNode& mesh, bool fullBright);
void SetPreviewTexture(TPicture32&& image, TPreviewNode& mesh, bool fullBright);

// What the preview's textures of one object may take together: beyond it each is shown at half
// the size (again and again, down to kSmallestPreviewWidth), as many small parts fill little of
// the view.
inline constexpr std::uint64_t kPreviewTextureBytes = std::uint64_t(256) << 20;
inline constexpr int kSmallestPreviewWidth = 32;
// The width textures of width are shown at when there are count of them.
int PreviewTextureWidth(std::size_t count, int width);
// Each 2 x 2 block of texels as one, every channel the rounded mean of the four; an odd last row or
// column is dropped.
TPicture32 HalvePicture(const TPicture32& picture);

// For each texture i that has a child 1 + i in group: SetPreviewTexture with the texture's
// composite (ComposeTexture of bake/blending.h with options), halved to PreviewTextureWidth.
// Textures beyond the children, and null entries, are passed over. Without FillUnseen, textures
// with no layer to show share one composite. The composites are made side by side over
// parallel's threads.
void RefreshPreviewTextures(TPreviewGroup& group, const TTextures& textures, const TComposeOptions& options,
                            bool fullBright, TParallel parallel = {});

// The preview's camera and lens, in scene coordinates.

// The local x, y and z axes of a node in its parent's coordinates: x = Up x Direction, y = Up
// made perpendicular to Direction, z = Direction, all of unit length. A zero or parallel pair
// gives the parent's axes.
std::array<TDbl3D, 3> PreviewNodeAxes(const TDbl3D& direction, const TDbl3D& up);

// Where the group node puts a point of the object: (x, y, z) -> (x, z, -y) for the preview's
// pitch.
TDbl3D PreviewGroupToScene(const TPreviewGroup& group, const TDbl3D& local);

// The camera's new position after an orbit about target: the angle between up and the offset
// from target grows by pitchDegrees (a positive pitch lowers the camera), limited to stay 0.025
// radians off both poles, then the offset turns by turnDegrees about up (a positive turn moves
// the camera to its right). The distance to target is kept. A camera on target, a zero up or a
// non-finite angle leave the position as it was.
TDbl3D OrbitAroundTarget(const TDbl3D& position, const TDbl3D& target, const TDbl3D& up, double pitchDegrees,
                         double turnDegrees);

// The lens: a focal length f, taken in millimetres, puts the image plane 2 f mm behind it at 96
// pixels per inch; a point seen at angle a off the view axis shows tan(a) * 2 f * 96 / 25.4
// (device-independent) pixels from the centre of the view, whatever the view's size. At the
// start value 50 the unit sphere at distance 3 is about 267 pixels wide; a larger focal length
// narrows the field of view in proportion.
double PreviewPixelsPerTangent(double focalLength);

// The tangents of half the horizontal and vertical field of view of a view of width x height
// pixels.
std::array<double, 2> PreviewHalfFieldTangents(double focalLength, double width, double height);
