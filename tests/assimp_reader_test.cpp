/*
 * Tests the reading of mesh files through the Assimp library, from bytes in memory and from disk,
 * by comparing the faces that come out with faces known beforehand. The files are either built
 * here byte by byte, so that a count or length in them can be falsified, or kept in the test data,
 * or converted from a corpus of OBJ files. Most comparisons go through ExpectSameFaces, which
 * allows for another face order, another first corner and polygons cut otherwise. The last groups
 * cover a crash of the library, a timeout and reads made beside busy threads.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "object/assimp_reader.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// ---- Comparing objects -------------------------------------------------------------------------

// A face's corners turned (winding kept) so that the smallest position comes first.
TObjFace Canonical(TObjFace face)
{
    // Orders positions by x, then y, then z. A tie on all three is not less, so the earliest of
    // equal corners stays first.
    auto less = [](const TDbl3D& a, const TDbl3D& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    };
    int first = 0;
    for (int c = 1; c < 3; ++c)
        if (less(face.Pos[c], face.Pos[first]))
            first = c;
    TObjFace turned = face;
    for (int c = 0; c < 3; ++c) {
        // With the smallest position at corner 2 the new order is 2, 0, 1, a rotation and not a
        // swap, so the face keeps its side. Texture coordinates turn with their positions.
        turned.Pos[c] = face.Pos[(first + c) % 3];
        turned.Map[c] = face.Map[(first + c) % 3];
    }
    return turned;
}

// Compares corner by corner, so both faces must have been through Canonical first.
bool Near(const TObjFace& a, const TObjFace& b, double posTolerance, double mapTolerance)
{
    for (int c = 0; c < 3; ++c) {
        // Written as a negated "within tolerance" so that a NaN, for which each comparison is
        // false, counts as a mismatch.
        for (int k = 0; k < 3; ++k)
            if (!(std::abs(a.Pos[c][k] - b.Pos[c][k]) <= posTolerance))
                return false;
        // A negative tolerance ends this loop before its first pass, which leaves the texture
        // coordinates out.
        for (int k = 0; k < 2 && mapTolerance >= 0; ++k)
            if (!(std::abs(a.Map[c][k] - b.Map[c][k]) <= mapTolerance))
                return false;
    }
    return true;
}

// Flattens the parts into one list, so how the faces are split among parts has no say in a
// comparison. Tests that care about the parts compare their names separately.
std::vector<TObjFace> AllFaces(const TOBJStates& object)
{
    std::vector<TObjFace> faces;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            faces.push_back(Canonical(face));
    return faces;
}

// Half the length of the cross product of two edges from the first corner. A face with its corners
// on one line gives 0.
double Area(const TObjFace& f)
{
    const TDbl3D e1 = {f.Pos[1][0] - f.Pos[0][0], f.Pos[1][1] - f.Pos[0][1], f.Pos[1][2] - f.Pos[0][2]};
    const TDbl3D e2 = {f.Pos[2][0] - f.Pos[0][0], f.Pos[2][1] - f.Pos[0][1], f.Pos[2][2] - f.Pos[0][2]};
    const TDbl3D n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

// Every corner of these faces lies on a corner of those.
bool CornersAmong(const std::vector<TObjFace>& these, const std::vector<TObjFace>& those, double tolerance)
{
    for (const TObjFace& face : these)
        for (const TDbl3D& p : face.Pos) {
            bool found = false;
            for (const TObjFace& other : those)
                for (const TDbl3D& q : other.Pos)
                    found = found || (std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
                                      std::abs(p[2] - q[2]) <= tolerance);
            if (!found)
                return false;
        }
    return true;
}

// Every face of expected matches one face of actual, each used once, whatever the face order and
// whichever corner comes first; a negative mapTolerance leaves texture coordinates out. Up to
// recut faces may differ, as polygons of more than four corners cut along other diagonals do:
// then those of each side have the same total area and corners.
void ExpectSameFaces(const TOBJStates& expected, const TOBJStates& actual, double posTolerance, double mapTolerance,
                     const std::string& what, std::size_t recut = 0)
{
    const std::vector<TObjFace> want = AllFaces(expected);
    std::vector<TObjFace> have = AllFaces(actual);
    // ASSERT and FAIL leave this function alone, not the test that called it. Equal counts here
    // also mean that as many faces stay unmatched on one side as on the other.
    ASSERT_EQ(want.size(), have.size()) << what;
    // Sorting by the first corner's x lets each search below look at a narrow band instead of the
    // whole list. It works because Canonical has made that corner the one with the smallest
    // position.
    auto byX = [](const TObjFace& a, const TObjFace& b) { return a.Pos[0][0] < b.Pos[0][0]; };
    std::sort(have.begin(), have.end(), byX);
    // Marks the faces of actual already paired, so a triangle that expected holds twice needs two
    // copies in actual.
    std::vector<bool> used(have.size(), false);
    std::vector<TObjFace> unmatchedWant, unmatchedHave;
    for (const TObjFace& face : want) {
        TObjFace low = face;
        // The band reaches twice the tolerance to either side, for instance from 0.4998 to 0.5002
        // around x = 0.5 with a tolerance of 1e-4. It is wider than what Near accepts, so rounding
        // at its edge cannot hide a match.
        low.Pos[0][0] -= 2 * posTolerance;
        bool found = false;
        for (auto it = std::lower_bound(have.begin(), have.end(), low, byX);
             it != have.end() && it->Pos[0][0] <= face.Pos[0][0] + 2 * posTolerance; ++it) {
            const std::size_t i = std::size_t(it - have.begin());
            if (!used[i] && Near(face, *it, posTolerance, mapTolerance)) {
                used[i] = found = true;
                break;
            }
        }
        if (!found)
            unmatchedWant.push_back(face);
    }
    for (std::size_t i = 0; i < have.size(); ++i)
        if (!used[i])
            unmatchedHave.push_back(have[i]);
    // Past the allowance the difference is no longer a matter of diagonals. Three faces are
    // printed as a sample, since a wholly wrong mesh would otherwise flood the output.
    if (unmatchedWant.size() > recut) {
        for (std::size_t i = 0; i < std::min<std::size_t>(3, unmatchedWant.size()); ++i) {
            const TObjFace& face = unmatchedWant[i];
            ADD_FAILURE() << what << ": no face matches the one at (" << face.Pos[0][0] << ", " << face.Pos[0][1]
                          << ", " << face.Pos[0][2] << ") (" << face.Pos[1][0] << ", " << face.Pos[1][1] << ", "
                          << face.Pos[1][2] << ") (" << face.Pos[2][0] << ", " << face.Pos[2][1] << ", "
                          << face.Pos[2][2] << ")";
        }
        FAIL() << what << ": " << unmatchedWant.size() << " faces unmatched, " << recut << " may be cut otherwise";
    }
    double wantArea = 0, haveArea = 0;
    for (const TObjFace& face : unmatchedWant)
        wantArea += Area(face);
    for (const TObjFace& face : unmatchedHave)
        haveArea += Area(face);
    // The margin is absolute for small areas and relative for large ones: 1e-6 at area 0, about
    // 1e-4 at area 100. With nothing left unmatched both sums are 0, and the two corner checks
    // below hold trivially.
    EXPECT_NEAR(wantArea, haveArea, 1e-6 * (1 + wantArea)) << what << ": the faces cut otherwise";
    // Checked both ways, because one side's corners could all lie among the other's while that
    // other side has corners of its own.
    EXPECT_TRUE(CornersAmong(unmatchedWant, unmatchedHave, posTolerance)) << what;
    EXPECT_TRUE(CornersAmong(unmatchedHave, unmatchedWant, posTolerance)) << what;
}

// The triangles an OBJ text's faces of more than four corners make: those a reader may cut
// along other diagonals.
std::size_t PolygonTriangles(const std::string& text)
{
    std::size_t triangles = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack its newline; pos then ends past the text and stops the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("f ", 0) != 0)
            continue;
        std::size_t corners = 0;
        // A corner starts where a space is followed by something else, so repeated spaces count
        // once. A carriage return after a trailing space is not taken for a corner.
        for (std::size_t i = 1; i < line.size(); ++i)
            corners += line[i - 1] == ' ' && line[i] != ' ' && line[i] != '\r';
        // A polygon of n corners cuts into n - 2 triangles, so "f 1 2 3 4 5" adds 3. Quads add
        // nothing and must match triangle for triangle.
        if (corners > 4)
            triangles += corners - 2;
    }
    return triangles;
}

// The file read as LoadObject reads it, texture coordinates required or not.
TAssimpRead LoadFitted(TOBJStates& object, const std::string& file, bool requireTextureCoordinates = true)
{
    TAssimpOptions options;
    options.RequireTextureCoordinates = requireTextureCoordinates;
    TAssimpRead read = LoadAssimpFile(object, file, options);
    // A refused read leaves the object alone, so there is nothing to fit.
    if (read.Read)
        NormalizeObject(object);
    return read;
}

// Reads an OBJ that is meant to be good, as the reference for a comparison. The default sphere
// standing in for a refused file would be a false reference, so it fails the test, though the
// object is still returned.
TOBJStates LoadedObj(const std::string& file)
{
    TOBJStates object;
    NullProgress progress;
    const TLoadReport report = LoadObject(object, file, progress);
    EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
    return object;
}

// ---- Files made here ---------------------------------------------------------------------------

std::string Base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes make 24 bits, written as four digits of 6 bits each. Bytes missing from the last
    // group count as zero and their digits become '='. A single byte 255 gives the digits 63 and
    // 48 and so "/w==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

void AppendFloats(std::vector<std::uint8_t>& out, std::initializer_list<float> values)
{
    for (float v : values) {
        // Copies the float as the machine holds it. glTF stores its numbers little-endian, so the
        // bytes are right on a little-endian machine.
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
}

// One triangle (0,0,0) (1,0,0) (0,1,0) with texture coordinates (0,0) (1,0) (0,1) and normals
// +z, as mesh "tri" of material materialName, instanced by every node given (JSON objects).
struct GltfTriangle {
    // Clearing either flag drops the attribute from the primitives alone. The data stays in the
    // buffer, so the byte offsets in the text hold for all variants.
    bool TexCoords = true;
    bool Normals = true;
    // Every entry also becomes a root of the scene, so a node that another one names as its child
    // is placed twice.
    std::vector<std::string> Nodes = {"{\"mesh\": 0}"};
    std::string BufferUri; // empty: the data in the file
    // One primitive is written per name, each with the same triangle, so n names give n triangles
    // per instance.
    std::vector<std::string> Materials = {"Wood"};
};

// Builds the whole glTF as text around one buffer of 36 + 36 + 24 + 8 = 104 bytes. Accessors 0 to
// 3 stand for positions, normals, texture coordinates and indices, each on the buffer view of the
// same number. A change to the data has to be carried into the lengths and offsets written out
// below.
std::string GltfText(const GltfTriangle& g)
{
    std::vector<std::uint8_t> data;
    AppendFloats(data, {0, 0, 0, 1, 0, 0, 0, 1, 0});   // 36 bytes of positions
    AppendFloats(data, {0, 0, 1, 0, 0, 1, 0, 0, 1});   // normals
    AppendFloats(data, {0, 0, 1, 0, 0, 1});            // 24 bytes of texture coordinates
    data.insert(data.end(), {0, 0, 1, 0, 2, 0, 0, 0}); // three 16-bit indices, padded
    // With a BufferUri the data built above is unused and the text points to that file, which has
    // to hold the same 104 bytes to be readable.
    const std::string uri = g.BufferUri.empty() ? "data:application/octet-stream;base64," + Base64(data) : g.BufferUri;
    std::string nodes, nodeList, primitives, materials;
    for (std::size_t i = 0; i < g.Nodes.size(); ++i) {
        nodes += (i ? ", " : "") + g.Nodes[i];
        nodeList += (i ? ", " : "") + std::to_string(i);
    }
    std::string attributes = "\"POSITION\": 0";
    if (g.Normals)
        attributes += ", \"NORMAL\": 1";
    if (g.TexCoords)
        attributes += ", \"TEXCOORD_0\": 2";
    for (std::size_t i = 0; i < g.Materials.size(); ++i) {
        primitives += std::string(i ? ", " : "") + "{\"attributes\": {" + attributes +
                      "}, \"indices\": 3, \"material\": " + std::to_string(i) + "}";
        materials += std::string(i ? ", " : "") + "{\"name\": \"" + g.Materials[i] + "\"}";
    }
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" + nodeList + R"(]}], "nodes": [)" +
           nodes + R"(], "meshes": [{"name": "tri", "primitives": [)" + primitives + R"(]}], "materials": [)" +
           materials + R"(], "buffers": [{"byteLength": 104, "uri": ")" + uri +
           R"("}], "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},)"
           R"( {"buffer": 0, "byteOffset": 36, "byteLength": 36}, {"buffer": 0, "byteOffset": 72, "byteLength": 24},)"
           R"( {"buffer": 0, "byteOffset": 96, "byteLength": 6}], "accessors": [)"
           R"({"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},)"
           R"( {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},)"
           R"( {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},)"
           R"( {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The fixed name "noname" is what a part is called when its material gives no usable name.
TAssimpRead ReadGltf(TOBJStates& object, const GltfTriangle& g, const TAssimpOptions& options = {})
{
    return ReadAssimpBytes(object, Bytes(GltfText(g)), ".gltf", "noname", options);
}

// ---- Scenes: transforms, instances, materials, normals -----------------------------------------

TEST(AssimpReader, InstancesTakeTheirNodesTransformsAndMirrorsKeepTheirWinding)
{
    GltfTriangle g;
    // Five nodes, four of them with the mesh, make five instances. Node 4 under node 3 is doubled
    // and then moved, so corner (1, 0, 0) lands on (2, 0, 2); as a root it is just doubled and
    // lands on (2, 0, 0). The mirrored node 2 would turn the triangle over, so its last two
    // corners are expected swapped, texture coordinates included.
    g.Nodes = {R"({"mesh": 0})", R"({"mesh": 0, "translation": [5, 0, 0]})", R"({"mesh": 0, "scale": [-1, 1, 1]})",
               R"({"children": [4], "translation": [0, 0, 2]})", R"({"mesh": 0, "scale": [2, 2, 2]})"};
    TOBJStates object;
    const TAssimpRead read = ReadGltf(object, g);
    ASSERT_TRUE(read.Read) << read.Read.Message;
    ASSERT_EQ(object.Parts.size(), 1u);
    EXPECT_EQ(object.Parts[0].Name, "Wood");
    // Node 4 is node 3's child as well as a root of the scene: both instances count.
    // glTF's texture coordinates already count v from the top row.
    std::vector<TObjFace> want = {
        Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {1, 0}, {0, 1}),
        Face({5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {0, 0}, {1, 0}, {0, 1}),
        Face({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0}, {0, 1}, {1, 0}),
        Face({0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {0, 0}, {1, 0}, {0, 1}),
        Face({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0}, {1, 0}, {0, 1}),
    };
    ExpectSameFaces(OnePart(want), object, 1e-12, 1e-12, "instances");
    ASSERT_TRUE(read.FileNormals);
    UpdateFaceNormals(object);
    // Every copy, mirrored or not, faces the way its file normal says (into the object: -z).
    for (const TObjFace& face : object.Parts[0].Faces) {
        for (const TDbl3D& normal : face.Normal)
            EXPECT_NEAR(normal[2], -1, 1e-12);
        EXPECT_NEAR(face.FaceNormal[2], -1, 1e-12);
    }
}

// One glTF and what its reading should give. Message is compared for a refused row, FileNormals
// for one that is read.
struct SceneCase {
    const char* Name;
    GltfTriangle Gltf;
    std::int64_t MaxFaces;
    std::vector<std::string> Parts; // empty: refused
    bool FileNormals;
    std::string Message;
};

class AssimpScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(AssimpScenes, ReadAsTheFileSays)
{
    const SceneCase& c = GetParam();
    TAssimpOptions options;
    options.MaxFaces = c.MaxFaces;
    // The object starts with a triangle found in none of the files, so that a refused read can be
    // seen to leave it untouched.
    TOBJStates object = OnePart({Face({9, 9, 9}, {8, 8, 8}, {7, 7, 7})});
    const TOBJStates before = object;
    const TAssimpRead read = ReadGltf(object, c.Gltf, options);
    if (c.Parts.empty()) {
        ASSERT_FALSE(read.Read);
        EXPECT_EQ(read.Read.Message, c.Message);
        // Zero tolerances, since an object left alone must be equal to the last bit and not just
        // close.
        ExpectSameFaces(before, object, 0, 0, "left as it was");
        return;
    }
    ASSERT_TRUE(read.Read) << read.Read.Message;
    EXPECT_EQ(read.FileNormals, c.FileNormals);
    std::vector<std::string> names;
    for (const TOBJState& part : object.Parts) {
        names.push_back(part.Name);
        // Count is kept beside the vector and has to follow its size, here for the faces and below
        // for the parts.
        EXPECT_EQ(std::size_t(part.Count), part.Faces.size());
    }
    EXPECT_EQ(names, c.Parts);
    EXPECT_EQ(std::size_t(object.Count), object.Parts.size());
}

// Lets a table row state just what differs from the default triangle. It takes a plain function
// pointer, so the lambdas passed to it cannot capture anything.
GltfTriangle With(void (*change)(GltfTriangle&))
{
    GltfTriangle g;
    change(g);
    return g;
}

// One triangle in the file but three in the object. The two limit rows show that MaxFaces counts
// after instancing: 3 is accepted and 2 is refused.
const GltfTriangle kThreeInstances = With([](GltfTriangle& g) {
    g.Nodes = {R"({"mesh": 0})", R"({"mesh": 0})", R"({"mesh": 0})"};
});

INSTANTIATE_TEST_SUITE_P(
    Gltf, AssimpScenes,
    ::testing::Values(
        SceneCase{"Plain", {}, 100, {"Wood"}, true, ""},
        SceneCase{"NoNormals", With([](GltfTriangle& g) { g.Normals = false; }), 100, {"Wood"}, false, ""},
        SceneCase{"NoTextureCoordinates",
                  With([](GltfTriangle& g) { g.TexCoords = false; }),
                  100,
                  {},
                  false,
                  MissingTextureCoordinatesMessage("tri")},
        SceneCase{"MaterialsByNameFoldingCase",
                  With([](GltfTriangle& g) {
                      // Five materials end as three parts. "WOOD" joins "Wood" under the spelling
                      // met first, and both the empty name and "DefaultMaterial" go to "noname".
                      g.Materials = {"Wood", "Stone", "WOOD", "", "DefaultMaterial"};
                  }),
                  100,
                  {"Wood", "Stone", "noname"},
                  true,
                  ""},
        SceneCase{"InstancesUpToTheLimit", kThreeInstances, 3, {"Wood"}, true, ""},
        SceneCase{
            "InstancesPastTheLimit", kThreeInstances, 2, {}, false, "the file's meshes hold more than 2 triangles"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(AssimpReader, FilesBesideAGltfAreReadOnlyWhenRegular)
{
    const std::string dir = MakeTempDir("assimp-gltf");
    std::vector<std::uint8_t> data;
    GltfTriangle beside;
    beside.BufferUri = "tri.bin";
    // The same floats in the same order as GltfText lays them out, because the offsets in its text
    // apply to this file too.
    AppendFloats(data, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    data.insert(data.end(), {0, 0, 1, 0, 2, 0, 0, 0});
    SaveBytes(dir + "/tri.bin", data);
    Touch(dir + "/beside.gltf", GltfText(beside));
    GltfTriangle device;
    // A device opens like a file but never comes to an end, so it has to be refused for its kind
    // before it is read.
    device.BufferUri = "/dev/zero";
    Touch(dir + "/device.gltf", GltfText(device));
    GltfTriangle folder;
    // The folder holding the glTF itself: a path that exists but is no regular file.
    folder.BufferUri = ".";
    Touch(dir + "/folder.gltf", GltfText(folder));

    TOBJStates object;
    const TAssimpRead read = LoadAssimpFile(object, dir + "/beside.gltf");
    ASSERT_TRUE(read.Read) << read.Read.Message;
    EXPECT_EQ(FaceCount(object), 1u);
    for (const char* name : {"/device.gltf", "/folder.gltf"}) {
        const TAssimpRead refused = LoadAssimpFile(object, dir + name);
        EXPECT_FALSE(refused.Read) << name;
        // The message has to begin with the full path of the file that was asked for.
        EXPECT_EQ(refused.Read.Message.rfind(dir + name + ": ", 0), 0u) << refused.Read.Message;
    }
    // Bytes in memory never open a file, even one that is there.
    EXPECT_FALSE(ReadAssimpBytes(object, Bytes(GltfText(beside)), ".gltf", "x").Read);
}

// ---- Headers that claim more than the file holds -----------------------------------------------

std::vector<std::uint8_t> BinaryStl(std::uint32_t claimed, std::uint32_t held)
{
    // A binary STL is an 80-byte header, a 32-bit count and 50 bytes per triangle. Claimed and
    // held are separate so that the count can lie: 2 held make 84 + 100 = 184 bytes whatever the
    // count says.
    std::vector<std::uint8_t> stl(80, ' ');
    AppendLE32(stl, claimed);
    stl.resize(stl.size() + 50 * std::size_t(held), 0);
    return stl;
}

// Takes the counts as text, so that a row can claim any number. A vertex has five floats, so in
// the binary form 3 vertices fill 60 bytes.
std::string PlyHeader(const char* format, const char* vertices, const char* faces)
{
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + vertices +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty float s\nproperty float t\n"
           "element face " +
           faces + "\nproperty list uchar int vertex_index\nend_header\n";
}

// One file made in memory and the exact message expected for it. Rows that read stand next to the
// refused ones, to show that the checks do not turn good files away.
struct HeaderCase {
    const char* Name;
    const char* Ext;
    std::vector<std::uint8_t> File;
    std::int64_t MaxFaces;
    std::string Message; // empty: read
};

class AssimpHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AssimpHeaders, CountsAreHeldToTheFileAndTheLimits)
{
    const HeaderCase& c = GetParam();
    TAssimpOptions options;
    options.MaxFaces = c.MaxFaces;
    // STL holds no texture coordinates, and their absence would refuse a file before its counts
    // were the matter.
    options.RequireTextureCoordinates = false;
    TOBJStates object;
    const TAssimpRead read = ReadAssimpBytes(object, c.File, c.Ext, "x", options);
    if (c.Message.empty()) {
        EXPECT_TRUE(read.Read) << read.Read.Message;
        EXPECT_GT(FaceCount(object), 0u);
    } else {
        EXPECT_FALSE(read.Read);
        EXPECT_EQ(read.Read.Message, c.Message);
    }
}

std::vector<std::uint8_t> StlOf(std::uint32_t count)
{
    std::vector<std::uint8_t> stl = BinaryStl(count, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The last corner's z counts up with i, so no two triangles are the same and none is
        // without area.
        float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, float(i)};
        // Skips the 84 bytes before the first record and the 12 bytes of normal that open each
        // one. The corners of triangle 1 therefore start at 84 + 50 + 12 = 146.
        std::memcpy(stl.data() + 84 + 50 * i + 12, corners, sizeof corners);
    }
    return stl;
}

// Three vertex lines of x, y, z, s, t and one face line, 10 + 10 + 10 + 8 = 38 bytes. An expected
// message below states that size, so the two must change together.
const std::string kPlyBody = "0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n";

// A text PLY of one triangle whose header has line4 as its fourth line.
std::vector<std::uint8_t> PlyWithLine4(const std::string& line4)
{
    // The replaced line stands where the vertices' x is declared. A row that should be read must
    // therefore declare x itself, as the one with a tab and a trailing carriage return does.
    return Bytes("ply\nformat ascii 1.0\nelement vertex 3\n" + line4 +
                 "\nproperty float y\nproperty float z\nproperty float s\nproperty float t\n"
                 "element face 1\nproperty list uchar int vertex_index\nend_header\n" +
                 kPlyBody);
}

// A binary FBX 7400 whose node "Objects" holds a node "Vertices" with one array of doubles that
// states count values, encoding and stored bytes and holds `held` bytes (zeros).
std::vector<std::uint8_t> FbxArray(std::uint32_t count, std::uint32_t encoding, std::uint32_t stored,
                                   std::uint32_t held)
{
    // The length is given because the text holds zero bytes, at the first of which a plain literal
    // would end.
    const std::string magic("Kaydara FBX Binary  \0\x1a\0", 23);
    std::vector<std::uint8_t> fbx(magic.begin(), magic.end());
    AppendLE32(fbx, 7400);
    const std::string parent = "Objects", child = "Vertices";
    // The array's type letter, its three 32-bit numbers and the bytes really present. The record
    // is consistent in itself whatever the array claims, so a refusal can come from the claim
    // alone.
    const std::uint32_t propertyBytes = 1 + 12 + held;
    // A record opens with three 32-bit numbers and a length byte, 13 bytes, and then its name. Its
    // end is counted from the start of the file, so all positions are worked out before anything
    // is written. With 16 bytes held, the child starts at 27 + 13 + 7 = 47 and ends at 47 + 13 + 8
    // + 29 = 97, and the parent ends at 110.
    const std::uint32_t childStart = std::uint32_t(fbx.size() + 13 + parent.size());
    const std::uint32_t childEnd = childStart + 13 + std::uint32_t(child.size()) + propertyBytes;
    const std::uint32_t parentEnd = childEnd + 13;
    // Appends at the current end of the file, so the calls have to follow the order in which the
    // positions above were computed.
    auto record = [&fbx](std::uint32_t end, std::uint32_t properties, std::uint32_t bytes, const std::string& name) {
        AppendLE32(fbx, end);
        AppendLE32(fbx, properties);
        AppendLE32(fbx, bytes);
        fbx.push_back(std::uint8_t(name.size()));
        fbx.insert(fbx.end(), name.begin(), name.end());
    };
    record(parentEnd, 0, 0, parent);
    record(childEnd, 1, propertyBytes, child);
    fbx.push_back('d');
    AppendLE32(fbx, count);
    AppendLE32(fbx, encoding);
    AppendLE32(fbx, stored);
    fbx.resize(fbx.size() + held + 13, 0); // the array's bytes and the record closing Objects' list
    fbx.resize(fbx.size() + 13, 0);        // and the one closing the file's
    return fbx;
}

// The kept text FBX prism with its positions' length claimed as claim, and the bytes after it.
std::pair<std::vector<std::uint8_t>, std::size_t> FbxTextClaiming(const std::string& claim)
{
    const std::vector<std::uint8_t> kept = LoadBytes(TestDataPath("mesh/prism.fbx"));
    std::string text(kept.begin(), kept.end());
    // The prism's 10 corners have 3 coordinates each, hence 30. The kept file must contain exactly
    // this text: were it not found, the replace below would throw.
    const std::string field = "Vertices: *30 {";
    const std::size_t at = text.find(field);
    text.replace(at, field.size(), "Vertices: *" + claim + " {");
    // "Vertices: *" is 11 characters long, so this counts what follows the claimed number. The
    // expected message needs it, as its value changes with the number of digits in the claim.
    return {Bytes(text), text.size() - (at + 11 + claim.size())};
}

// The kept prism's glb with its stated length, or its JSON chunk's, replaced.
std::vector<std::uint8_t> GlbClaiming(std::size_t offset, std::uint32_t claim)
{
    std::vector<std::uint8_t> glb = LoadBytes(TestDataPath("mesh/prism.glb"));
    // Writes the claim lowest byte first. Offset 8 is the file's stated length and offset 12 that
    // of the first chunk; 1u << 31 becomes the bytes 0, 0, 0, 128.
    for (int i = 0; i < 4; ++i)
        glb[offset + std::size_t(i)] = std::uint8_t(claim >> (8 * i));
    return glb;
}

// Each refusal can be checked by hand: 3 doubles need 24 bytes where 16 are stored, and the chunk
// of the glb has the file's size less 20, the 12 bytes of the file header and the 8 of its own.
// Some rows load kept files while the table is being built, so those must be there before any test
// runs.
INSTANTIATE_TEST_SUITE_P(
    Claims, AssimpHeaders,
    ::testing::Values(
        HeaderCase{"StlWithinTheLimit", ".stl", StlOf(3), 3, ""},
        HeaderCase{"StlPastTheLimit", ".stl", StlOf(3), 2,
                   "the header claims 3 triangles, more than the 2 a mesh may have"},
        HeaderCase{"StlClaimingAFourthOfTheFile", ".stl", BinaryStl(1u << 30, 2), 1 << 22,
                   "the header claims 1073741824 triangles, more than the file's 184 bytes hold"},
        HeaderCase{"StlShorterThanItsHeader", ".stl", std::vector<std::uint8_t>(40, 0), 1 << 22,
                   "too short for a binary STL header (84 bytes)"},
        HeaderCase{"PlyText", ".ply", Bytes(PlyHeader("ascii", "3", "1") + kPlyBody), 1, ""},
        HeaderCase{"PlyTextClaimingMoreThanItHolds", ".ply", Bytes(PlyHeader("ascii", "4000000000", "1") + kPlyBody),
                   1 << 22, "the header claims 4000000000 vertex records, more than the file's 38 bytes after it hold"},
        HeaderCase{"PlyBinaryClaimingMoreThanItHolds", ".ply",
                   Bytes(PlyHeader("binary_little_endian", "3", "100") + std::string(60, '\0')), 1 << 22,
                   "the header claims 100 face records, more than the file's 60 bytes after it hold"},
        HeaderCase{"PlyPastTheLimit", ".ply", Bytes(PlyHeader("ascii", "3", "2") + kPlyBody + "3 0 2 1\n"), 1,
                   "the header claims 2 face records, more than a mesh of 1 faces may have"},
        HeaderCase{"PlyWellFormedLine", ".ply", PlyWithLine4("property float\tx \r"), 1 << 22, ""},
        HeaderCase{"PlyPropertyOfNoType", ".ply", PlyWithLine4("property floaty x"), 1 << 22,
                   "line 4 of the header is not one a PLY header has"},
        HeaderCase{"PlyListOfNoType", ".ply", PlyWithLine4("property list uchar \x0fint x"), 1 << 22,
                   "line 4 of the header is not one a PLY header has"},
        HeaderCase{"PlyCountNotANumber", ".ply", PlyWithLine4("element edge 3x"), 1 << 22,
                   "line 4 of the header is not one a PLY header has"},
        HeaderCase{"PlyNameWithANul", ".ply", PlyWithLine4(std::string("property float \0x", 17)), 1 << 22,
                   "line 4 of the header is not one a PLY header has"},
        HeaderCase{"PlyUnknownLine", ".ply", PlyWithLine4("vertex 0 0 0"), 1 << 22,
                   "line 4 of the header is not one a PLY header has"},
        HeaderCase{"PlyEndHeaderWithinALine", ".ply", Bytes("ply\nformat ascii 1.0\nelement vertex 0 end_header\n"),
                   1 << 22, "line 3 of the header is not one a PLY header has"},
        HeaderCase{"FbxCompressedArrayClaimingMoreThanItInflatesTo", ".fbx", FbxArray(1u << 28, 1, 4, 4), 1 << 22,
                   "an array claims 268435456 values, more than its 4 stored bytes hold"},
        HeaderCase{"FbxArrayClaimingMoreThanItStores", ".fbx", FbxArray(3, 0, 16, 16), 1 << 22,
                   "an array claims 3 values, more than its 16 stored bytes hold"},
        HeaderCase{"FbxArrayPastItsRecord", ".fbx", FbxArray(1, 0, 1000, 8), 1 << 22,
                   "an array claims 1000 bytes, more than the 8 left in its record"},
        HeaderCase{"FbxText", ".fbx", FbxTextClaiming("30").first, 1 << 22, ""},
        HeaderCase{"FbxTextArrayClaimingMoreThanTheFile", ".fbx", FbxTextClaiming("3000000000").first, 1 << 22,
                   "an array claims 3000000000 values, more than the " +
                       std::to_string(FbxTextClaiming("3000000000").second) + " bytes after it hold"},
        HeaderCase{"FbxTextArrayPastANumber", ".fbx", FbxTextClaiming("123456789012345678901").first, 1 << 22,
                   "an array claims more values than a number can hold"},
        HeaderCase{"Glb", ".glb", LoadBytes(TestDataPath("mesh/prism.glb")), 1 << 22, ""},
        HeaderCase{"GlbClaimingMoreThanTheFile", ".glb", GlbClaiming(8, 1u << 31), 1 << 22,
                   "the header claims 2147483648 bytes, more than the file's " +
                       std::to_string(LoadBytes(TestDataPath("mesh/prism.glb")).size())},
        HeaderCase{"GlbChunkClaimingMoreThanTheFile", ".glb", GlbClaiming(12, 2483029368u), 1 << 22,
                   "a chunk claims 2483029368 bytes, more than the " +
                       std::to_string(LoadBytes(TestDataPath("mesh/prism.glb")).size() - 20) +
                       " bytes after its header"}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- Kept files of every format ----------------------------------------------------------------

struct KeptCase {
    // One kept file and what it should give. Where the format brings no material names, the part
    // is named after the file, as "prism" and "prism_text" are.
    const char* File;
    std::vector<std::string> Parts; // empty: refused for want of texture coordinates
    bool FileNormals;
};

// Its two pentagons.
constexpr std::size_t kPrismPolygonTriangles = 6;

class AssimpKeptFiles : public ::testing::TestWithParam<KeptCase> {};

// Each file is the prism of tests/data/mesh/prism.obj (two materials, pentagonal caps) as
// another program wrote it; each reads to the prism's faces.
TEST_P(AssimpKeptFiles, ReadToThePrism)
{
    const KeptCase& c = GetParam();
    // 3DS is written z up, the prism's (x, y, z) as (x, z, -y): it too reads y up.
    const TOBJStates prism = LoadedObj(TestDataPath("mesh/prism.obj"));
    TOBJStates object;
    NullProgress progress;
    const TLoadReport report = LoadObject(object, TestDataPath(std::string("mesh/") + c.File), progress);
    // A file without texture coordinates is refused by LoadObject, which puts the default sphere
    // in its place. It is then read once more without that demand, so that its positions are
    // checked all the same.
    if (c.Parts.empty()) {
        EXPECT_TRUE(report.DefaultSphere);
        EXPECT_NE(report.Read.Message.find("has no texture coordinates"), std::string::npos) << report.Read.Message;
        ASSERT_TRUE(LoadFitted(object, TestDataPath(std::string("mesh/") + c.File), false).Read);
        ExpectSameFaces(prism, object, 1e-4, -1, c.File, kPrismPolygonTriangles);
        return;
    }
    ASSERT_FALSE(report.DefaultSphere) << report.Read.Message;
    std::vector<std::string> names;
    for (const TOBJState& part : object.Parts)
        names.push_back(part.Name);
    EXPECT_EQ(names, c.Parts);
    ExpectSameFaces(prism, object, 1e-4, 1e-5, c.File, kPrismPolygonTriangles);
    EXPECT_EQ(report.ObjectKind, TObjectKind::Mesh);
    TOBJStates again;
    // The load report is not asked about normals here, so the file is read again directly to learn
    // whether they came from it.
    EXPECT_EQ(LoadAssimpFile(again, TestDataPath(std::string("mesh/") + c.File)).FileNormals, c.FileNormals);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AssimpKeptFiles,
    ::testing::Values(KeptCase{"prism.glb", {"Caps", "Sides"}, true}, KeptCase{"prism.ply", {"prism"}, true},
                      KeptCase{"prism.3ds", {"Caps_1", "Sides_2"}, true}, KeptCase{"prism.x3d", {"prism"}, true},
                      KeptCase{"prism.stl", {}, true}, KeptCase{"prism.3mf", {}, false},
                      KeptCase{"prism.fbx", {"Caps", "Sides"}, true}, KeptCase{"prism_text.ply", {"prism_text"}, true}),
    [](const auto& row) {
        // GoogleTest accepts letters, digits and underscores in a test's name, so "prism.glb"
        // becomes "prism_glb". The file name is used whole because the stem "prism" would occur
        // several times.
        std::string name = row.param.File;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// The library refuses an X3D ImageTexture that names its picture; the reader drops the name,
// whatever the quoting, and the kept prism reads as it does without one.
class AssimpX3dTextures : public ::testing::TestWithParam<const char*> {};

TEST_P(AssimpX3dTextures, ReadAsWithoutThePicture)
{
    const std::vector<std::uint8_t> kept = LoadBytes(TestDataPath("mesh/prism.x3d"));
    std::string text(kept.begin(), kept.end());
    const std::string plain = "<ImageTexture/>";
    // Without a tag to replace, the kept file would be compared with itself and pass.
    ASSERT_NE(text.find(plain), std::string::npos);
    // Searches on from behind the start of the last replacement. None of the values contains the
    // plain tag, so a replaced tag is not found again.
    for (std::size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at + 1))
        text.replace(at, plain.size(), GetParam());
    TOBJStates expected, object;
    ASSERT_TRUE(ReadAssimpBytes(expected, kept, ".x3d", "prism").Read);
    const TAssimpRead read = ReadAssimpBytes(object, Bytes(text), ".x3d", "prism");
    ASSERT_TRUE(read.Read) << read.Read.Message;
    // The tolerances are zero because nothing but the texture tags differs between the two texts.
    ExpectSameFaces(expected, object, 0, 0, GetParam());
}

// The values try what a simple search for the attribute would trip over: a list in double quotes
// within single ones, spaces around the equals sign, a '>' and a whole tag inside the value, and a
// DEF whose value is itself "url".
INSTANTIATE_TEST_SUITE_P(Urls, AssimpX3dTextures,
                         ::testing::Values("<ImageTexture url='\"caps.png\"'/>",
                                           "<ImageTexture DEF='t' url = \"&quot;a.png&quot; &quot;b.png&quot;\" "
                                           "repeatS='false'/>",
                                           "<ImageTexture\n\turl='\"x>y.png\" \"<ImageTexture url=z\"'></ImageTexture>",
                                           "<ImageTexture DEF='url' url='\"a.png\"'/>"));

// Prefixes of a kept file (every one of the first 256 bytes, then every seventh) are read or
// refused with a message; a copy of exactly the prefix's size, so a read past it is caught.
TEST(AssimpReader, TruncatedFilesAreRefusedWithAMessage)
{
    for (const char* file :
         {"prism.glb", "prism.ply", "prism_text.ply", "prism.stl", "prism.3ds", "prism.x3d", "prism.fbx"}) {
        const std::vector<std::uint8_t> bytes = LoadBytes(TestDataPath(std::string("mesh/") + file));
        const std::string ext = fs::path(file).extension().string();
        for (std::size_t size = 0; size < bytes.size(); size += size < 256 ? 1 : 7) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
            TOBJStates object;
            TAssimpOptions options;
            // Keeps a shortened file from being refused merely for lacking texture coordinates, so
            // more prefixes get further into the reader.
            options.RequireTextureCoordinates = false;
            const TAssimpRead read = ReadAssimpBytes(object, prefix, ext, "x", options);
            // Both outcomes are allowed, since a cut near the end may take away nothing that
            // matters. What is not allowed is a refusal without a reason.
            if (!read.Read) {
                EXPECT_FALSE(read.Read.Message.empty()) << file << " cut at " << size;
            }
            for (const TOBJState& part : object.Parts)
                EXPECT_EQ(std::size_t(part.Count), part.Faces.size()) << file << " cut at " << size;
        }
    }
}

// ---- The reader process ------------------------------------------------------------------------

// A file on which the library itself dereferences a null pointer ends its process, not ours.
TEST(AssimpReader, ALibraryCrashIsARefusal)
{
    // Goes through LoadAssimpFile, as the crash has to happen in the separate reader process. If
    // the library ran in this one, the whole test program would end here.
    const std::string file = TestDataPath("crashers/library-accessor-type.glb");
    TOBJStates object;
    const TAssimpRead read = LoadAssimpFile(object, file);
    ASSERT_FALSE(read.Read);
#if defined(__SANITIZE_ADDRESS__)
    // The reader's AddressSanitizer turns the fault into an abort or an exit of its own.
    EXPECT_EQ(read.Read.Message.rfind(file + ": the mesh library", 0), 0u) << read.Read.Message;
#else
    EXPECT_EQ(read.Read.Message, file + ": the mesh library failed on the file (signal 11)");
#endif
    // A crash has to leave the object as a plain refusal does, with no half-read parts in it.
    EXPECT_TRUE(object.Parts.empty());
}

TEST(AssimpReader, AReadPastTheTimeoutIsStopped)
{
    TAssimpOptions options;
    options.TimeoutSeconds = 0.5; // the library takes about 10 s over it
    TOBJStates object;
    const std::string file = TestDataPath("slow/library-busy.ply");
    const TAssimpRead read = LoadAssimpFile(object, file, options);
    ASSERT_FALSE(read.Read);
    // The time in the message is the limit set above, not the time that passed.
    EXPECT_EQ(read.Read.Message, file + ": the mesh library did not finish reading the file within 0.5 s");
}

// Reads started while other threads allocate without pause, as the window's pool does: a fork
// would copy malloc's locks as those threads hold them, and a reader that allocates would wait
// on them for ever (until the timeout). Each read must finish with the prism's faces.
TEST(AssimpReader, ReadsBesideBusyThreadsFinish)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 4; ++t)
        busy.emplace_back([&stop] {
            // Each new block frees the one held 64 rounds before, so the threads keep both
            // allocating and freeing, with sizes from 1 to 999 ints.
            std::vector<std::unique_ptr<std::vector<int>>> blocks(64);
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
                blocks[i % blocks.size()] = std::make_unique<std::vector<int>>(1 + i % 999);
        });
    std::vector<std::thread> readers;
    std::atomic<int> read{0};
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&read] {
            for (int i = 0; i < 8; ++i) {
                TAssimpOptions options;
                options.TimeoutSeconds = 30;
                TOBJStates object;
                // The prism has 16 triangles: two pentagons of 3 each and five quads of 2 each.
                // Failures are not reported from the threads but show up as a lower count.
                if (LoadAssimpFile(object, TestDataPath("mesh/prism.glb"), options).Read && FaceCount(object) == 16)
                    ++read;
            }
        });
    // The readers are joined before stop is set, so the allocating threads are busy for as long as
    // any read lasts.
    for (std::thread& thread : readers)
        thread.join();
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    // Three threads with eight reads each; a single one that hung until its timeout would leave
    // the count below 24.
    EXPECT_EQ(read.load(), 24);
}

// ---- The corpus, converted ---------------------------------------------------------------------

struct ConvertCase {
    // One target of the conversion. Format and extension are separate because "ply" and "plyb" are
    // two forms written to the same extension.
    const char* Format; // as the assimp command names it
    const char* Ext;
    bool KeepsTextureCoordinates;
};

class AssimpReaderCorpus : public ::testing::TestWithParam<ConvertCase> {};

// Each corpus OBJ that reads, converted by the assimp command, reads to the same faces after
// fitting; texture coordinates come along where the format keeps them, and a file without them
// is refused unless asked otherwise.
TEST_P(AssimpReaderCorpus, ConvertedObjReadsToTheSameFaces)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    const ConvertCase& c = GetParam();
    // The folder carries the format's name, which keeps the two PLY forms apart.
    const std::string dir = MakeTempDir(std::string("assimp-convert-") + c.Format);
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusPath("mesh/obj"))) {
        if (entry.path().extension() != ".obj")
            continue;
        const std::string source = entry.path().string();
        TOBJStates expected;
        NullProgress progress;
        // An OBJ that does not read itself gives no faces to compare with.
        if (LoadObject(expected, source, progress).DefaultSphere)
            continue;
        // The stem drops the source's folder, so two sources of one name share a target. That does
        // no harm, as each is compared before the next is converted.
        const std::string converted = dir + "/" + entry.path().stem().string() + c.Ext;
        const std::string command = "assimp export '" + source + "' '" + converted + "' " + c.Format + " >/dev/null";
        // A missing assimp command or a failed conversion stops the test here instead of looking
        // like a fault of the reader.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string text = Content(source);
        // Coordinates are expected when the target format keeps them and the source has a line
        // that begins with "vt".
        const bool hasTexCoords = c.KeepsTextureCoordinates && text.find("\nvt ") != std::string::npos;

        TOBJStates object;
        const TLoadReport report = LoadObject(object, converted, progress);
        EXPECT_EQ(report.DefaultSphere, !hasTexCoords) << converted << ": " << report.Read.Message;
        if (!hasTexCoords) {
            EXPECT_NE(report.Read.Message.find("has no texture coordinates"), std::string::npos) << report.Read.Message;
        }
        TOBJStates read;
        // Read again without the demand for texture coordinates, because the load above may have
        // left the default sphere in object.
        const TAssimpRead again = LoadFitted(read, converted, false);
        ASSERT_TRUE(again.Read) << again.Read.Message;
        // The allowance comes from the source text: a file with one hexagon and otherwise
        // triangles or quads may differ in 4 triangles, one without larger polygons in none.
        ExpectSameFaces(expected, read, 1e-4, hasTexCoords ? 1e-5 : -1, converted, PolygonTriangles(text));
        ++compared;
    }
    // Guards against passing on an empty corpus, or on one in which nearly all files were skipped.
    EXPECT_GE(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, AssimpReaderCorpus,
                         ::testing::Values(ConvertCase{"glb2", ".glb", true}, ConvertCase{"ply", ".ply", true},
                                           ConvertCase{"plyb", ".ply", true}, ConvertCase{"stlb", ".stl", false},
                                           ConvertCase{"3ds", ".3ds", true}, ConvertCase{"x3d", ".x3d", true}),
                         [](const auto& row) { return std::string(row.param.Format); });

} // namespace
