/*
 * Checks how a loaded object becomes the preview scene and how the camera looks at it.
 * BuildPreviewScene fills a group with a box and one mesh per part; SetPreviewTexture and
 * RefreshPreviewTextures then put pictures on the meshes, part i going to child i + 1. Revision
 * numbers on nodes and materials must change whenever their contents are replaced, and several
 * tests compare them before and after a call. The remaining tests cover the plain geometry: node
 * axes, orbiting, the lens and the reduced texture sizes. The objects built by the helpers carry
 * values that reveal which part, face or corner a result came from.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bake/texture.h"
#include "object/object_loader.h"
#include "view/preview_scene.h"
#include "test_support.h"

namespace {

// An object of partCount parts; part p has p + 1 faces whose numbers tell the part and face.
TOBJStates NumberedObject(int partCount)
{
    TOBJStates object;
    for (int p = 0; p < partCount; ++p) {
        TOBJState part;
        part.Name = "part" + std::to_string(p);
        for (int f = 0; f <= p; ++f) {
            TObjFace face{};
            for (int c = 0; c < 3; ++c) {
                // The first corner's x equals the part number, and later faces move by 0.1: face 2
                // of part 5 starts at 5.2. A mesh can therefore be traced back to its part.
                face.Pos[c] = {p + 0.1 * f, 0.25 * c, -1.0};
                face.Map[c] = {0.125 * c, 0.25};
                face.Normal[c] = {0.0, 0.0, 1.0};
            }
            part.Faces.push_back(face);
        }
        // Count is kept beside the array and the mesh builder looks at both, so the two must agree
        // for all the faces to appear.
        part.Count = std::int32_t(part.Faces.size());
        object.Parts.push_back(part);
    }
    object.Count = partCount;
    return object;
}

// One part with two faces whose every corner differs, in values a float holds exactly.
TOBJState TwoFacePart()
{
    TOBJState part;
    part.Name = "two";
    for (int f = 0; f < 2; ++f) {
        TObjFace face{};
        for (int c = 0; c < 3; ++c) {
            // k runs from 0 to 5 over the six corners, so a swapped or shared corner shows up. The
            // factors are powers of two, which lets the mesh test compare floats exactly.
            const double k = f * 3 + c;
            face.Pos[c] = {0.5 + k, -0.25 * k, 2.0 - k};
            face.Map[c] = {0.0625 * k, 0.125 * k};
            face.Normal[c] = {0.5 * k, -1.0, 0.25 - k};
        }
        // A value that no corner normal has: if the builder took the face normal instead of the
        // corner normals, the comparison would fail.
        face.FaceNormal = {9.0, 9.0, 9.0};
        part.Faces.push_back(face);
    }
    part.Count = 2;
    return part;
}

double Distance(const TDbl3D& a, const TDbl3D& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Takes a name for the colour because one test makes many such calls, and a failure should tell
// which colour and which channel differ.
void ExpectColour(const TPreviewColour& actual, const TPreviewColour& expected, const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << ", channel " << i;
}

} // namespace

TEST(PreviewScene, MeshNamesHaveAtLeastTwoDigits)
{
    // The number is padded with zeros to two digits and never cut: 100 and 1234 keep all their
    // digits, so large objects still get distinct names.
    const struct {
        int part;
        const char* name;
    } cases[] = {{0, "GLForm00"},  {7, "GLForm07"},    {10, "GLForm10"},
                 {99, "GLForm99"}, {100, "GLForm100"}, {1234, "GLForm1234"}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewMeshName(c.part), c.name) << "part " << c.part;
}

TEST(PreviewScene, TwelvePartsGiveTheBoxThenOneNamedMeshPerPart)
{
    TPreviewGroup group;
    BuildPreviewScene(NumberedObject(12), group);

    // Twelve parts plus the box. The box comes first, which is why the mesh of part i is found at
    // index i + 1 throughout these tests.
    ASSERT_EQ(group.Children.size(), 13u);
    EXPECT_EQ(group.Children[0].Name, "GLCube1");
    EXPECT_EQ(group.Children[0].Kind, TPreviewNodeKind::Cube);
    const char* names[] = {"GLForm00", "GLForm01", "GLForm02", "GLForm03", "GLForm04", "GLForm05",
                           "GLForm06", "GLForm07", "GLForm08", "GLForm09", "GLForm10", "GLForm11"};
    for (int i = 0; i < 12; ++i) {
        const TPreviewNode& mesh = group.Children[std::size_t(i) + 1];
        EXPECT_EQ(mesh.Name, names[i]);
        EXPECT_EQ(mesh.Kind, TPreviewNodeKind::FreeForm);
        // Stops the test before Meshes[0] is read from an empty list.
        ASSERT_EQ(mesh.Meshes.size(), 1u) << names[i];
        // Part i has i + 1 faces, and its first corner's x is i: the parts keep their order.
        EXPECT_EQ(mesh.Meshes[0].Positions.size(), std::size_t(3 * (i + 1))) << names[i];
        EXPECT_FLOAT_EQ(mesh.Meshes[0].Positions[0][0], float(i)) << names[i];
        EXPECT_EQ(mesh.Material.TextureRevision, 0u) << "no texture before the refresh";
        EXPECT_TRUE(mesh.Material.Texture.Empty());
    }

    // Every node has its own structure revision, so a renderer's cache cannot mix them up.
    std::set<std::uint64_t> revisions;
    for (const TPreviewNode& node : group.Children)
        revisions.insert(node.StructureRevision);
    EXPECT_EQ(revisions.size(), group.Children.size());
    // Zero is never given to a built node, so it can stand for a node that has not been built.
    EXPECT_EQ(revisions.count(0), 0u);

    // A rebuild replaces every child, whatever was there.
    BuildPreviewScene(NumberedObject(2), group);
    // The two new parts plus the box; the ten surplus meshes of the first build must be gone.
    ASSERT_EQ(group.Children.size(), 3u);
    EXPECT_EQ(group.Children[0].Name, "GLCube1");
    EXPECT_EQ(group.Children[2].Name, "GLForm01");
    // The set still holds the revisions of the first build. The new box and meshes must not reuse
    // any of them, even where the name is the same, or a renderer that caches by revision would go
    // on drawing the old shape.
    for (const TPreviewNode& node : group.Children)
        EXPECT_EQ(revisions.count(node.StructureRevision), 0u) << node.Name << " kept an old revision";

    // An object without parts still gets its box, and the meshes of the previous build are
    // removed.
    BuildPreviewScene(TOBJStates{}, group);
    ASSERT_EQ(group.Children.size(), 1u);
    EXPECT_EQ(group.Children[0].Name, "GLCube1");
}

TEST(PreviewScene, BoxAndMeshMaterials)
{
    TPreviewGroup group;
    BuildPreviewScene(NumberedObject(1), group);
    ASSERT_EQ(group.Children.size(), 2u);

    const TPreviewNode& box = group.Children[0];
    EXPECT_EQ(box.Scale, (TDbl3D{10.0, 10.0, 10.0}));
    EXPECT_EQ(box.Direction, (TDbl3D{0.0, 0.0, 1.0}));
    EXPECT_EQ(box.Up, (TDbl3D{0.0, 1.0, 0.0}));
    // The camera starts at distance 3 and the box is scaled to 10, so the box is seen from within.
    EXPECT_TRUE(box.FacesInward);
    EXPECT_EQ(box.Material.Blending, TPreviewBlending::Transparency);
    ExpectColour(box.Material.Front.Ambient, {0.2f, 0.2f, 0.2f, 0.5f}, "box front ambient");
    ExpectColour(box.Material.Front.Diffuse, {0.8f, 0.8f, 0.8f, 0.5f}, "box front diffuse");
    ExpectColour(box.Material.Front.Emission, {0.0f, 0.0f, 0.0f, 0.5f}, "box front emission");
    ExpectColour(box.Material.Front.Specular, {0.0f, 0.0f, 0.0f, 0.5f}, "box front specular");
    // The one colour of the box whose alpha is 0.1 and not 0.5.
    ExpectColour(box.Material.Back.Ambient, {1.0f, 1.0f, 1.0f, 0.1f}, "box back ambient");
    ExpectColour(box.Material.Back.Diffuse, {0.8f, 0.8f, 0.8f, 0.5f}, "box back diffuse");
    ExpectColour(box.Material.Back.Emission, {0.0f, 0.0f, 0.0f, 0.5f}, "box back emission");
    ExpectColour(box.Material.Back.Specular, {0.0f, 0.0f, 0.0f, 0.5f}, "box back specular");

    const TPreviewNode& mesh = group.Children[1];
    EXPECT_FALSE(mesh.ShowAxes);
    EXPECT_EQ(mesh.Direction, (TDbl3D{0.0, 0.0, 1.0}));
    EXPECT_EQ(mesh.Up, (TDbl3D{0.0, 1.0, 0.0}));
    EXPECT_EQ(mesh.Material.Blending, TPreviewBlending::Opaque);
    EXPECT_TRUE(mesh.Material.Texturing);
    EXPECT_TRUE(mesh.Material.IgnoreFog);
    // Both sides must have the same colours, so a triangle looks alike whichever way it is wound.
    for (const TPreviewFaceColours* side : {&mesh.Material.Front, &mesh.Material.Back}) {
        ExpectColour(side->Ambient, {0.5f, 0.5f, 0.5f, 1.0f}, "mesh ambient");
        ExpectColour(side->Diffuse, {0.9f, 0.9f, 0.9f, 1.0f}, "mesh diffuse");
        ExpectColour(side->Emission, {0.0f, 0.0f, 0.0f, 1.0f}, "mesh emission");
        ExpectColour(side->Specular, {0.0f, 0.0f, 0.0f, 1.0f}, "mesh specular");
    }
}

TEST(PreviewScene, MeshHasThreeUnsharedVerticesPerFaceWithFlippedTAndOutwardNormals)
{
    const TOBJState part = TwoFacePart();
    TPreviewNode node;
    BuildPreviewMesh(part, node);
    ASSERT_EQ(node.Meshes.size(), 1u);
    const TPreviewMesh& mesh = node.Meshes[0];
    ASSERT_EQ(mesh.Positions.size(), 6u);
    ASSERT_EQ(mesh.TexCoords.size(), 6u);
    ASSERT_EQ(mesh.Normals.size(), 6u);
    // Vertices are numbered straight through, three per face, with none reused: corners that meet
    // may differ in texture position or normal.
    EXPECT_EQ(mesh.Triangles, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));

    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) {
            const std::size_t v = std::size_t(f * 3 + c);
            const TObjFace& face = part.Faces[std::size_t(f)];
            // Vertex 4 (face 1, corner 1) has k = 4: position (4.5, -1, -2) unchanged, texture
            // position (0.25, 0.5) becomes (0.25, 1 - 0.5), and normal (2, -1, -3.75) becomes (-2,
            // 1, 3.75). The object's normals point inwards, hence the change of sign on all three
            // axes.
            const float k = float(v);
            EXPECT_EQ(mesh.Positions[v], (TPreviewVec3{0.5f + k, -0.25f * k, 2.0f - k})) << "vertex " << v;
            EXPECT_EQ(mesh.TexCoords[v], (TPreviewVec2{0.0625f * k, 1.0f - 0.125f * k})) << "vertex " << v;
            EXPECT_EQ(mesh.Normals[v], (TPreviewVec3{-0.5f * k, 1.0f, -(0.25f - k)})) << "vertex " << v;
            EXPECT_EQ(mesh.Positions[v][0], float(face.Pos[c][0]));
        }
    }

    // A second build replaces the mesh and renews the structure revision.
    const std::uint64_t first = node.StructureRevision;
    BuildPreviewMesh(part, node);
    EXPECT_EQ(node.Meshes.size(), 1u);
    EXPECT_NE(node.StructureRevision, first);
}

TEST(PreviewScene, MeshTakesTheFacesThatCountAndTheArrayAgreeOn)
{
    const struct {
        int count;
        // The number of faces used is the smaller of Count and the array's length, and never below
        // zero: -4 gives no vertices, and 7 gives the 6 vertices of the two faces present. An
        // empty mesh is still added to the node, so Meshes has one entry in every row.
        std::size_t vertices;
    } cases[] = {{2, 6}, {1, 3}, {0, 0}, {-4, 0}, {7, 6}};
    for (const auto& c : cases) {
        TOBJState part = TwoFacePart();
        part.Count = c.count;
        TPreviewNode node;
        BuildPreviewMesh(part, node);
        ASSERT_EQ(node.Meshes.size(), 1u);
        EXPECT_EQ(node.Meshes[0].Positions.size(), c.vertices) << "Count " << c.count;
        EXPECT_EQ(node.Meshes[0].TexCoords.size(), c.vertices) << "Count " << c.count;
        EXPECT_EQ(node.Meshes[0].Normals.size(), c.vertices) << "Count " << c.count;
        EXPECT_EQ(node.Meshes[0].Triangles.size(), c.vertices) << "Count " << c.count;
    }
}

TEST(PreviewScene, DefaultSphereNormalsReachTheRendererPointingOutwards)
{
    const TOBJStates sphere = DefaultSphere();
    TPreviewGroup group;
    BuildPreviewScene(sphere, group);
    ASSERT_EQ(group.Children.size(), 2u);
    const TPreviewMesh& mesh = group.Children[1].Meshes.at(0);
    // 2048 triangles with three vertices of their own each, 6144 in all.
    ASSERT_EQ(mesh.Positions.size(), 3u * 2048u);
    for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
        const TPreviewVec3& p = mesh.Positions[v];
        const TPreviewVec3& n = mesh.Normals[v];
        // On a unit sphere centred on the origin the position is itself the outward direction, so
        // the dot product is close to 1 for an outward normal and close to -1 for one that was not
        // reversed.
        ASSERT_GT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0.9f) << "vertex " << v;
    }
    // The texture's top row (v = 0) is the north pole, z = 1, at t = 1.
    EXPECT_FLOAT_EQ(mesh.Positions[0][2], 1.0f);
    EXPECT_FLOAT_EQ(mesh.TexCoords[0][1], 1.0f);
}

TEST(PreviewScene, TextureModeFollowsFullBright)
{
    const struct {
        bool fullBright;
        TPreviewTextureMode mode;
    } cases[] = {{true, TPreviewTextureMode::Decal}, {false, TPreviewTextureMode::Modulate}};
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewTextureMode(c.fullBright), c.mode);

        TPreviewNode node;
        // The node starts with the opposite mode, so a call that left the mode alone would be
        // noticed.
        node.Material.TextureMode = c.fullBright ? TPreviewTextureMode::Modulate : TPreviewTextureMode::Decal;
        TPicture32 image(2, 2, 0xFFC86432);
        image.At(1, 0) = 0xFF000000;
        SetPreviewTexture(image, node, c.fullBright);
        EXPECT_EQ(node.Material.TextureMode, c.mode) << "FullBright " << c.fullBright;
        EXPECT_EQ(node.Material.Texture.Pixels, image.Pixels);
        EXPECT_NE(node.Material.TextureRevision, 0u);

        // The scene holds a copy: the caller's picture may change or go.
        image.At(0, 0) = 0;
        // The caller's pixel is now 0, while the scene must still show the colour from the time of
        // the call.
        EXPECT_EQ(node.Material.Texture.At(0, 0), 0xFFC86432u);

        const std::uint64_t first = node.Material.TextureRevision;
        // The same node gets the changed picture and the other mode. The picture is moved in and
        // not used afterwards; the pixel of 0 set above proves that the new contents arrived.
        SetPreviewTexture(std::move(image), node, !c.fullBright);
        EXPECT_NE(node.Material.TextureRevision, first);
        EXPECT_EQ(node.Material.TextureMode, PreviewTextureMode(!c.fullBright));
        EXPECT_EQ(node.Material.Texture.At(0, 0), 0u);
    }
}

TEST(PreviewScene, RefreshGivesEachMeshItsPartsCompositeAndIgnoresExtraTextures)
{
    constexpr int kWidth = 64;
    TPreviewGroup group;
    BuildPreviewScene(NumberedObject(2), group);
    ASSERT_EQ(group.Children.size(), 3u);

    // Three textures for two meshes; each part's texture is told apart by an opaque texel.
    TTextures textures;
    CreateTextures(textures, 3, kWidth);
    const TPixel32 marks[] = {0xFF102030, 0xFF405060, 0xFF708090};
    // Each texture gets its own opaque colour at (5, 9) on a layer made visible, so a mesh that
    // received its neighbour's picture fails on that texel.
    for (std::size_t i = 0; i < 3; ++i) {
        textures[i]->Layer(2).Visible = true;
        textures[i]->Layer(2).Image.At(5, 9) = marks[i];
    }

    const struct {
        bool withGrid;
        bool fullBright;
    } cases[] = {{true, true}, {false, false}};
    // The second round runs on the same group, so the grid and the texture mode of the first round
    // must both be replaced.
    for (const auto& c : cases) {
        RefreshPreviewTextures(group, textures, PlainComposeOptions(c.withGrid), c.fullBright);
        for (std::size_t i = 0; i < 2; ++i) {
            const TPreviewMaterial& m = group.Children[i + 1].Material;
            // The size is checked first because At(5, 9) below needs a picture large enough to
            // hold that texel.
            ASSERT_EQ(m.Texture.Width, kWidth);
            ASSERT_EQ(m.Texture.Height, kWidth);
            EXPECT_EQ(m.Texture.Pixels, ComposeTexture(*textures[i], PlainComposeOptions(c.withGrid)).Pixels)
                << "part " << i;
            EXPECT_EQ(m.Texture.At(5, 9), marks[i]);
            EXPECT_EQ(m.Texture.At(0, 0), c.withGrid ? 0xFFFF0000u : 0xFFFFFFFFu) << "the grid's edge";
            EXPECT_EQ(m.TextureMode, PreviewTextureMode(c.fullBright));
        }
        EXPECT_TRUE(group.Children[0].Material.Texture.Empty()) << "the box takes no texture";
        EXPECT_EQ(group.Children.size(), 3u);
    }

    // Fewer textures than meshes, and an empty slot: the meshes without one keep what they had.
    const std::uint64_t kept = group.Children[2].Material.TextureRevision;
    const std::uint64_t before = group.Children[1].Material.TextureRevision;
    TTextures fewer;
    // Child 1 meets an empty slot and child 2 has no slot at all. Neither may be given a new
    // revision, as nothing about its picture changed.
    fewer.push_back(nullptr);
    RefreshPreviewTextures(group, fewer, PlainComposeOptions(true), true);
    EXPECT_EQ(group.Children[1].Material.TextureRevision, before);
    EXPECT_EQ(group.Children[2].Material.TextureRevision, kept);

    // No children at all: nothing to give a texture to.
    TPreviewGroup empty;
    RefreshPreviewTextures(empty, textures, PlainComposeOptions(true), true);
    EXPECT_TRUE(empty.Children.empty());
}

TEST(PreviewScene, GroupNodeTurnsObjectZUpAndObjectYAway)
{
    // A group as constructed already carries the turn: (x, y, z) goes to (x, z, -y), so (0.5, -2,
    // 3) lands on (0.5, 3, 2).
    const TPreviewGroup group;
    const struct {
        TDbl3D object;
        TDbl3D scene;
    } cases[] = {
        {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},
        {{0.0, 1.0, 0.0}, {0.0, 0.0, -1.0}},
        {{0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}},
        {{0.5, -2.0, 3.0}, {0.5, 3.0, 2.0}},
    };
    for (const auto& c : cases) {
        const TDbl3D s = PreviewGroupToScene(group, c.object);
        EXPECT_LT(Distance(s, c.scene), 1e-12) << c.object[0] << " " << c.object[1] << " " << c.object[2];
        // The shadow bake's conversion (x, y, z) -> (-x, z, -y) turns a scene vector back into the
        // object's frame and reverses it, so a light from the camera reaches the object's inward
        // normals of the lit side with a positive cosine.
        const TDbl3D converted = {-s[0], s[2], -s[1]};
        EXPECT_LT(Distance(converted, {-c.object[0], -c.object[1], -c.object[2]}), 1e-12);
    }

    const struct {
        TDbl3D direction;
        TDbl3D up;
        TDbl3D x, y, z;
    } axes[] = {
        {{0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        {{0.0, 2.0, 0.0}, {0.0, 0.0, -3.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}},
        // An up that leans towards the direction is straightened.
        {{0.0, 0.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        // Degenerate pairs keep the parent's axes.
        {{0.0, 0.0, 1.0}, {0.0, 0.0, 2.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        {{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
    };
    for (const auto& a : axes) {
        // The z axis is the direction at unit length, the y axis is the up vector without its
        // share along z, and x is y cross z. In the second row z = (0, 1, 0) and y = (0, 0, -1)
        // give x = (1, 0, 0). In the third, up (0, 1, 1) loses its z part and becomes (0, 1, 0).
        const std::array<TDbl3D, 3> got = PreviewNodeAxes(a.direction, a.up);
        EXPECT_LT(Distance(got[0], a.x), 1e-12);
        EXPECT_LT(Distance(got[1], a.y), 1e-12);
        EXPECT_LT(Distance(got[2], a.z), 1e-12);
    }
}

TEST(PreviewScene, OrbitMovesTheCameraAboutTheTargetAtItsDistance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double s30 = 3.0 * std::sin(std::numbers::pi / 6), c30 = 3.0 * std::cos(std::numbers::pi / 6);
    // The camera stops this many radians short of straight above or below the target, where the up
    // vector and the line of sight would coincide and leave no sideways direction.
    const double margin = 0.025;
    const TDbl3D up = {0.0, 1.0, 0.0};
    const TDbl3D origin = {0.0, 0.0, 0.0};
    const struct {
        const char* what;
        TDbl3D from;
        TDbl3D target;
        // Both angles are in degrees. A negative pitch raises the camera, and a positive turn
        // moves it from +z towards +x.
        double pitch, turn;
        TDbl3D to;
    } cases[] = {
        {"no move", {0.0, 0.0, 3.0}, origin, 0.0, 0.0, {0.0, 0.0, 3.0}},
        {"turn right", {0.0, 0.0, 3.0}, origin, 0.0, 90.0, {3.0, 0.0, 0.0}},
        {"turn left", {0.0, 0.0, 3.0}, origin, 0.0, -90.0, {-3.0, 0.0, 0.0}},
        {"half turn", {0.0, 0.0, 3.0}, origin, 0.0, 180.0, {0.0, 0.0, -3.0}},
        {"raise", {0.0, 0.0, 3.0}, origin, -30.0, 0.0, {0.0, s30, c30}},
        {"lower", {0.0, 0.0, 3.0}, origin, 30.0, 0.0, {0.0, -s30, c30}},
        {"raise then turn", {0.0, 0.0, 3.0}, origin, -30.0, 90.0, {c30, s30, 0.0}},
        {"stops short of the top",
         {0.0, 0.0, 3.0},
         origin,
         -120.0,
         0.0,
         {0.0, 3.0 * std::cos(margin), 3.0 * std::sin(margin)}},
        {"stops short of the bottom",
         {0.0, 0.0, 3.0},
         origin,
         200.0,
         0.0,
         {0.0, -3.0 * std::cos(margin), 3.0 * std::sin(margin)}},
        {"about another target", {1.0, 2.0, 5.0}, {1.0, 2.0, 3.0}, 0.0, 90.0, {3.0, 2.0, 3.0}},
        {"not a number", {0.0, 0.0, 3.0}, origin, nan, 10.0, {0.0, 0.0, 3.0}},
        {"on the target", {0.0, 0.0, 0.0}, origin, 10.0, 10.0, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        // Raising by 30 degrees from (0, 0, 3) gives y = 1.5 and z of about 2.6. Raising by 120
        // would pass over the top, so it stops 0.025 radians from it, at y of about 2.999 and z of
        // about 0.075. A pitch that is not a number cancels the whole move, the valid turn of 10
        // included.
        const TDbl3D to = OrbitAroundTarget(c.from, c.target, up, c.pitch, c.turn);
        EXPECT_LT(Distance(to, c.to), 1e-9) << c.what << ": " << to[0] << " " << to[1] << " " << to[2];
        // The distance is checked on its own: limiting the angle must not pull the camera nearer
        // or push it away.
        EXPECT_NEAR(Distance(to, c.target), Distance(c.from, c.target), 1e-9) << c.what;
    }

    // From a pole the first move leaves it without changing the distance.
    const TDbl3D pole = OrbitAroundTarget({0.0, 3.0, 0.0}, origin, up, 0.0, 0.0);
    EXPECT_NEAR(Distance(pole, origin), 3.0, 1e-12);
    EXPECT_NEAR(pole[1], 3.0 * std::cos(margin), 1e-9);

    // Zero up: nothing to orbit about.
    EXPECT_EQ(OrbitAroundTarget({0.0, 0.0, 3.0}, origin, {0.0, 0.0, 0.0}, 10.0, 10.0), (TDbl3D{0.0, 0.0, 3.0}));
}

TEST(PreviewScene, LensWidensWithTheViewAndNarrowsWithTheFocalLength)
{
    // The scale is twice the focal length times 96 / 25.4, about 378 pixels per unit of tangent at
    // 50.
    EXPECT_NEAR(PreviewPixelsPerTangent(50.0), 100.0 * 96.0 / 25.4, 1e-9);
    const struct {
        double focal, width, height;
        double halfX, halfY;
    } cases[] = {
        {50.0, 329.0, 413.0, 164.5 * 25.4 / (100.0 * 96.0), 206.5 * 25.4 / (100.0 * 96.0)},
        {100.0, 329.0, 413.0, 164.5 * 25.4 / (200.0 * 96.0), 206.5 * 25.4 / (200.0 * 96.0)},
        {400.0, 800.0, 600.0, 400.0 * 25.4 / (800.0 * 96.0), 300.0 * 25.4 / (800.0 * 96.0)},
    };
    for (const auto& c : cases) {
        // Half the view size divided by that scale: 164.5 / 378 is about 0.435 for a width of 329.
        // Doubling the focal length to 100 halves both tangents.
        const std::array<double, 2> half = PreviewHalfFieldTangents(c.focal, c.width, c.height);
        EXPECT_NEAR(half[0], c.halfX, 1e-12) << "focal " << c.focal;
        EXPECT_NEAR(half[1], c.halfY, 1e-12) << "focal " << c.focal;
    }
    // The unit sphere at distance 3 shows about 267 pixels wide at the start.
    EXPECT_NEAR(2.0 * PreviewPixelsPerTangent(50.0) / std::sqrt(8.0), 267.3, 0.1);
}

// Many textures together are shown at a smaller size, each 2 x 2 block averaged, so an object of
// many parts does not hold a full-size picture per part; textures with nothing to show share one.
TEST(PreviewScene, ManyTexturesAreShownSmaller)
{
    const struct {
        std::size_t count;
        int width, shown;
    } widths[] = {{1, 2048, 2048}, {64, 1024, 1024}, {65, 1024, 512}, {2000, 512, 128}, {100000, 512, 32}};
    for (const auto& w : widths)
        EXPECT_EQ(PreviewTextureWidth(w.count, w.width), w.shown) << w.count << " x " << w.width;

    TPicture32 picture(3, 2);
    // The third column has no partner and is dropped, so its two pixels must not affect the
    // result. The added 2 rounds to nearest; red and green come to (0 + 0 + 1 + 0 + 2) / 4 = 0.
    picture.Pixels = {0x00000000, 0xFF0000FF, 0x12345678, 0x01010101, 0xFF0000FE, 0xFFFFFFFF};
    const TPicture32 half = HalvePicture(picture);
    ASSERT_EQ(half.Width, 1);
    ASSERT_EQ(half.Height, 1);
    EXPECT_EQ(half.Pixels[0], 0x80000080u); // alpha (0 + 255 + 1 + 255 + 2) / 4, blue (0 + 255 + 1 + 254 + 2) / 4

    const int width = 512;
    const std::size_t parts = 600; // 600 MiB at full size
    TPreviewGroup group;
    // Plain nodes are enough here, with index 0 in the box's place and one node per texture after
    // it.
    group.Children.resize(parts + 1);
    TTextures textures;
    CreateTextures(textures, int(parts), width);
    // Texture 7 gets something drawn and texture 9 only another base colour, while the others stay
    // alike. Pictures shared between like textures must not reach these two.
    textures[7]->Layer(0).Visible = true;
    for (int y = 40; y < 44; ++y)
        for (int x = 20; x < 24; ++x)
            textures[7]->Layer(0).Image.At(x, y) = 0xFF204060;
    textures[9]->BaseColour = 0xFF00FF00;
    RefreshPreviewTextures(group, textures, PlainComposeOptions(true), false);
    // 600 pictures of 512 hold about 157 million pixels, over the limit; at 256 they hold about 39
    // million.
    const int shown = PreviewTextureWidth(parts, width);
    EXPECT_EQ(shown, 256);
    // Samples the first and last plain textures and both special ones. Each must equal its own
    // full-size composite halved once.
    for (std::size_t i : {std::size_t(0), std::size_t(7), std::size_t(9), parts - 1}) {
        const TPicture32& texture = group.Children[i + 1].Material.Texture;
        EXPECT_EQ(texture.Pixels, HalvePicture(ComposeTexture(*textures[i], PlainComposeOptions(true))).Pixels) << i;
    }
    // The block covers x 20 to 23 and y 40 to 43, so after halving it covers 10 to 11 and 20 to
    // 21. Texel (11, 21) averages four pixels of one colour and keeps it exactly.
    EXPECT_EQ(group.Children[8].Material.Texture.At(11, 21), 0xFF204060u);
    // Child 10 shows texture 9 and child 1 shows texture 0: neither has anything drawn on it, but
    // the base colours differ, so they must not share a picture.
    EXPECT_NE(group.Children[10].Material.Texture.Pixels, group.Children[1].Material.Texture.Pixels);

    // Made side by side, the pictures are the same.
    TThreadPool pool(4);
    TPreviewGroup parallelGroup;
    parallelGroup.Children.resize(parts + 1);
    RefreshPreviewTextures(parallelGroup, textures, PlainComposeOptions(true), false, TParallel(pool));
    // Starts at 1 because the box takes no texture. Comparing every mesh would reveal a picture
    // that a worker stored under the wrong part.
    for (std::size_t i = 1; i <= parts; ++i)
        ASSERT_EQ(parallelGroup.Children[i].Material.Texture.Pixels, group.Children[i].Material.Texture.Pixels) << i;
}
