#include "bake/object_export.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bake/bake.h"
#include "base/file_error.h"
#include "base/file_names.h"
#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "object/texture_layout.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A cube of three parts whose faces each have their own texture coordinates, some corners
// shared by faces with other coordinates (so indexing must keep them apart).
constexpr const char* kCubeObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                                 "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                 "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nvt 0.25 0.75\nvt 1 1\n"
                                 "usemtl Top\nf 5/1 6/2 7/3 8/4\nf 1/4 4/3 3/2 2/1\n"
                                 "usemtl Sides\nf 1/5 2/6 6/2 5/1\nf 2/1 3/2 7/3 6/4\nf 3/6 4/5 8/1 7/2\n"
                                 "usemtl Back\nf 4/1 1/2 5/5 8/6\n";

// The object as a loaded file is held: read, normals computed, fitted.
TOBJStates LoadText(const std::string& name, const std::string& text)
{
    Touch(name, text);
    TOBJStates object;
    NullProgress progress;
    const TLoadReport report = LoadObject(object, name, progress);
    EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
    return object;
}

// One texture per part, each with its own picture in layer 0 so the files can tell them apart.
TTextures PaintedTextures(std::size_t parts)
{
    TTextures textures;
    CreateTextures(textures, int(parts), 512);
    for (std::size_t i = 0; i < parts; ++i) {
        TTextureLayer& layer = textures[i]->Layer(0);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                layer.Image.At(x, y) =
                    JoinPixel(255, std::uint8_t(x / 2), std::uint8_t(y / 2), std::uint8_t(60 * i + (x ^ y) % 7));
        layer.Visible = true;
    }
    return textures;
}

struct TCornerTolerance {
    double Pos;
    double Map;
};

bool CornersMatch(const TObjFace& a, const TObjFace& b, int shift, const TCornerTolerance& tolerance)
{
    for (int c = 0; c < 3; ++c) {
        const int d = (c + shift) % 3;
        for (int k = 0; k < 3; ++k)
            if (!(std::abs(a.Pos[c][k] - b.Pos[d][k]) <= tolerance.Pos))
                return false;
        for (int k = 0; k < 2; ++k)
            if (!(std::abs(a.Map[c][k] - b.Map[d][k]) <= tolerance.Map))
                return false;
    }
    return true;
}

// Every face of expected has a face of its own in the same part of actual whose corners, in the
// same turning order from any start, match within the tolerances; the parts' names and face
// counts agree. The faces may come in any order.
void ExpectSameTriangles(const TOBJStates& expected, const TOBJStates& actual, const std::vector<std::string>& names,
                         const TCornerTolerance& tolerance)
{
    ASSERT_EQ(actual.Parts.size(), expected.Parts.size());
    for (std::size_t p = 0; p < expected.Parts.size(); ++p) {
        const std::vector<TObjFace>& want = expected.Parts[p].Faces;
        const std::vector<TObjFace>& got = actual.Parts[p].Faces;
        EXPECT_EQ(actual.Parts[p].Name, names[p]);
        ASSERT_EQ(got.size(), want.size()) << "part " << p;
        std::vector<bool> used(got.size(), false);
        for (std::size_t i = 0; i < want.size(); ++i) {
            bool found = false;
            for (std::size_t j = 0; j < got.size() && !found; ++j)
                for (int shift = 0; shift < 3 && !found && !used[j]; ++shift)
                    if (CornersMatch(want[i], got[j], shift, tolerance))
                        found = used[j] = true;
            EXPECT_TRUE(found) << "part " << p << " face " << i << " has no match";
        }
    }
}

// The face of a read-back mesh as the object would hold it: v = 1 - the library's v (its
// importers give OBJ's vt as written and glTF's v turned up).
TObjFace AssimpFace(const aiMesh& mesh, const aiFace& face)
{
    TObjFace result{};
    for (unsigned c = 0; c < 3; ++c) {
        const aiVector3D& p = mesh.mVertices[face.mIndices[c]];
        const aiVector3D& t = mesh.mTextureCoords[0][face.mIndices[c]];
        result.Pos[c] = {p.x, p.y, p.z};
        result.Map[c] = {t.x, 1.0 - t.y};
    }
    return result;
}

// The file read by the assimp library itself, without the program's reader: one part per mesh,
// named after its material; the diffuse texture each names, in part order.
TOBJStates ReadWithAssimp(const std::string& fileName, std::vector<std::string>& textures)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(fileName, aiProcess_Triangulate);
    TOBJStates object;
    if (!scene) {
        ADD_FAILURE() << fileName << ": " << importer.GetErrorString();
        return object;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        const aiMaterial& material = *scene->mMaterials[mesh.mMaterialIndex];
        aiString name, texture;
        material.Get(AI_MATKEY_NAME, name);
        material.GetTexture(aiTextureType_DIFFUSE, 0, &texture);
        TOBJState part;
        part.Name = name.C_Str();
        EXPECT_TRUE(mesh.HasTextureCoords(0)) << part.Name;
        if (!mesh.HasTextureCoords(0))
            continue;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            part.Faces.push_back(AssimpFace(mesh, mesh.mFaces[f]));
        part.Count = int(part.Faces.size());
        object.Parts.push_back(std::move(part));
        textures.push_back(texture.C_Str());
    }
    object.Count = int(object.Parts.size());
    return object;
}

// The glb's JSON chunk and its binary chunk.
struct TGlb {
    nlohmann::json Json;
    Bytes Bin;
};

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

TGlb SplitGlb(const Bytes& file)
{
    TGlb glb;
    EXPECT_GE(file.size(), 28u);
    EXPECT_EQ(Le32(file, 0), 0x46546C67u);
    EXPECT_EQ(Le32(file, 4), 2u);
    EXPECT_EQ(Le32(file, 8), file.size());
    const std::uint32_t jsonLength = Le32(file, 12);
    EXPECT_EQ(Le32(file, 16), 0x4E4F534Au);
    EXPECT_EQ(jsonLength % 4, 0u);
    glb.Json = nlohmann::json::parse(file.begin() + 20, file.begin() + 20 + jsonLength);
    const std::size_t bin = 20 + jsonLength;
    EXPECT_EQ(Le32(file, bin + 4), 0x004E4942u);
    EXPECT_EQ(bin + 8 + Le32(file, bin), file.size());
    glb.Bin.assign(file.begin() + std::ptrdiff_t(bin + 8), file.end());
    return glb;
}

// The PNG the texture saver writes for texture under name.
Bytes SavedPng(const TTxClass& texture, const std::string& name)
{
    return EncodeTextureFile(texture, name, TTextureSaveOptions{});
}

struct TFormatCase {
    std::string File;
    std::set<std::string> Written; // every file the export makes, in sorted order
    TCornerTolerance OwnReader;    // read back by the program
    TCornerTolerance Library;      // read back by the library alone
};

void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.File; }

// glTF holds 32-bit floats: half a float's step at 1 is 6e-8. OBJ holds the doubles exactly; the
// program's reader fits the object again, which moves a position by rounding alone.
const TFormatCase kFormats[] = {
    {"cube.glb", {"cube.glb"}, {1e-6, 1e-7}, {1e-6, 1e-7}},
    {"cube.gltf", {"cube.gltf", "cube.bin", "cube-00.png", "cube-01.png", "cube-02.png"}, {1e-6, 1e-7}, {1e-6, 1e-7}},
    {"cube.obj", {"cube.obj", "cube.mtl", "cube-00.png", "cube-01.png", "cube-02.png"}, {1e-12, 1e-12}, {1e-6, 1e-6}},
};

class ExportFormatTest : public InTempFolder, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(ExportFormatTest, ReadsBackAsTheSameTrianglesWithEitherReader)
{
    const TFormatCase& format = GetParam();
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    ASSERT_EQ(object.Parts.size(), 3u);
    const TTextures textures = PaintedTextures(3);
    std::string notices;
    const std::vector<std::string> written =
        ExportTexturedObject(object, {}, textures, format.File, TTextureSaveOptions{}, notices);
    EXPECT_EQ(written.front(), format.File);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), format.Written);
    std::set<std::string> expectedFolder = format.Written;
    expectedFolder.insert("source.obj");
    EXPECT_EQ(FolderEntries("."), expectedFolder);
    EXPECT_EQ(notices, "");

    TOBJStates back;
    NullProgress progress;
    const TLoadReport report = LoadObject(back, format.File, progress);
    ASSERT_FALSE(report.DefaultSphere) << report.Read.Message;
    const std::vector<std::string> names = {"Top", "Sides", "Back"};
    ExpectSameTriangles(object, back, names, format.OwnReader);

    std::vector<std::string> textureNames;
    const TOBJStates library = ReadWithAssimp(format.File, textureNames);
    ExpectSameTriangles(object, library, names, format.Library);
    // Each part names its own texture: the PNG beside it, or an image embedded in the file.
    ASSERT_EQ(textureNames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string png = "cube-0" + std::to_string(i) + ".png";
        EXPECT_EQ(textureNames[i], format.File == "cube.glb" ? "*" + std::to_string(i) : png);
    }
}

TEST_P(ExportFormatTest, CarriesALayoutMadeForAMeshWithoutOne)
{
    const TFormatCase& format = GetParam();
    // The cube again, its corners without texture coordinates: the load lays them out anew.
    std::string text;
    for (const char* line = kCubeObj; *line;) {
        const char* end = std::strchr(line, '\n');
        std::string row(line, end);
        line = end + 1;
        if (row.rfind("vt ", 0) == 0)
            continue;
        if (row[0] == 'f')
            for (std::size_t slash; (slash = row.find('/')) != std::string::npos;)
                row.erase(slash, row.find_first_of(" ", slash) - slash);
        text += row + "\n";
    }
    Touch("plain.obj", text);
    TOBJStates object;
    NullProgress progress;
    ASSERT_FALSE(LoadObject(object, "plain.obj", progress, {}, TLayoutMode::Auto).DefaultSphere);
    std::string notices;
    ExportTexturedObject(object, {}, PaintedTextures(3), format.File, TTextureSaveOptions{}, notices);

    // Read back under the file's own coordinates: they are the layout made.
    TOBJStates back;
    ASSERT_FALSE(LoadObject(back, format.File, progress).DefaultSphere);
    ExpectSameTriangles(object, back, {"Top", "Sides", "Back"}, format.OwnReader);
}

TEST_P(ExportFormatTest, AttachesTheBytesTheTextureSaverWrites)
{
    const TFormatCase& format = GetParam();
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    const TTextures textures = PaintedTextures(3);
    std::string notices;
    ExportTexturedObject(object, {}, textures, format.File, TTextureSaveOptions{}, notices);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string png = "cube-0" + std::to_string(i) + ".png";
        const Bytes expected = SavedPng(*textures[i], png);
        if (format.File != "cube.glb") {
            EXPECT_EQ(LoadBytes(png), expected) << png;
            continue;
        }
        const TGlb glb = SplitGlb(LoadBytes(format.File));
        const nlohmann::json& image = glb.Json["images"][i];
        EXPECT_EQ(image["mimeType"], "image/png");
        const nlohmann::json& view = glb.Json["bufferViews"][image["bufferView"].get<std::size_t>()];
        const std::size_t offset = view["byteOffset"], length = view["byteLength"];
        ASSERT_LE(offset + length, glb.Bin.size());
        EXPECT_EQ(Bytes(glb.Bin.begin() + std::ptrdiff_t(offset), glb.Bin.begin() + std::ptrdiff_t(offset + length)),
                  expected)
            << "image " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& row) { return std::string(LowerExtension(row.param.File)).substr(1); });

// ---------------------------------------------------------------------------------------------
// Never replacing a file unless asked, and nothing left by a failed export.

using ExportFilesTest = InTempFolder;

TEST_F(ExportFilesTest, WritesTheFileCoordinatesWithTheFitOfTheLoad)
{
    // The cube moved away from the origin and stretched, so that the fit changes every position.
    const std::string text = "v 97 -10 2\nv 103 -10 2\nv 103 -4 2\nv 97 -4 2\nv 97 -10 4.5\nv 103 -10 4.5\n"
                             "v 103 -4 4.5\nv 97 -4 4.5\n" +
                             std::string(std::strstr(kCubeObj, "vt "));
    Touch("far.obj", text);
    TOBJStates object;
    NullProgress progress;
    const TLoadReport report = LoadObject(object, "far.obj", progress);
    ASSERT_FALSE(report.DefaultSphere) << report.Read.Message;
    // The positions as written: the reader alone does not fit them.
    TOBJStates source;
    ASSERT_TRUE(ReadObjText(source, text, "far"));
    std::vector<std::string> unused;
    const std::vector<std::string> names = {"Top", "Sides", "Back"};
    for (const auto& [file, tolerance] :
         {std::pair<std::string, double>{"far-out.glb", 1e-5}, {"far-out.obj", 1e-12}}) {
        SCOPED_TRACE(file);
        std::string notices;
        ExportTexturedObject(object, report.Fit, PaintedTextures(3), file, TTextureSaveOptions{}, notices);
        ExpectSameTriangles(source, ReadWithAssimp(file, unused), names, {tolerance, 1e-7});
    }
}

TEST_F(ExportFilesTest, NumbersEveryFileTogetherAndTheFilesNameEachOther)
{
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    const TTextures textures = PaintedTextures(3);
    for (const std::string main : {"a.gltf", "a.obj"}) {
        SCOPED_TRACE(main);
        std::string notices;
        ExportTexturedObject(object, {}, textures, main, TTextureSaveOptions{}, notices);
        // Only one file of the set is taken: every file of the next export moves on together.
        const std::string side = WithoutExtension(main) + (main == "a.gltf" ? ".bin" : ".mtl");
        std::filesystem::remove(side);
        const std::vector<std::string> written =
            ExportTexturedObject(object, {}, textures, main, TTextureSaveOptions{}, notices);
        const std::string numbered = "a_001" + LowerExtension(main);
        ASSERT_EQ(written.size(), 5u);
        EXPECT_EQ(written[0], numbered);
        EXPECT_EQ(written[1], "a_001" + LowerExtension(side));
        EXPECT_EQ(written[2], "a-00_001.png");
        EXPECT_NE(notices.find("\"a\" is Renamed to \"" + numbered + "\"."), std::string::npos) << notices;
        // The numbered files read back whole: each names the others by their new names.
        TOBJStates back;
        NullProgress progress;
        ASSERT_FALSE(LoadObject(back, numbered, progress).DefaultSphere);
        std::vector<std::string> textureNames;
        ReadWithAssimp(numbered, textureNames);
        EXPECT_EQ(textureNames, (std::vector<std::string>{"a-00_001.png", "a-01_001.png", "a-02_001.png"}));
        for (const std::string& name : written)
            std::filesystem::remove(name);
        for (const std::string& name : FolderEntries("."))
            if (name != "source.obj")
                std::filesystem::remove(name);
    }
}

TEST_F(ExportFilesTest, ReplacesOnlyWhenAskedToOverwrite)
{
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    const TTextures textures = PaintedTextures(3);
    Touch("a.glb");
    std::string notices;
    TTextureSaveOptions options;
    EXPECT_EQ(ExportTexturedObject(object, {}, textures, "a.glb", options, notices),
              std::vector<std::string>{"a_001.glb"});
    EXPECT_EQ(Content("a.glb"), "old");
    options.Overwrite = true;
    notices.clear();
    EXPECT_EQ(ExportTexturedObject(object, {}, textures, "a.glb", options, notices), std::vector<std::string>{"a.glb"});
    EXPECT_EQ(notices, "");
    // The same bytes as an export under that name into a folder where it is free.
    std::filesystem::create_directory("x");
    ExportTexturedObject(object, {}, textures, "x/a.glb", TTextureSaveOptions{}, notices);
    EXPECT_EQ(LoadBytes("a.glb"), LoadBytes("x/a.glb"));
}

TEST_F(ExportFilesTest, AFailedExportLeavesNothingAndTheOldFilesWhole)
{
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    const TTextures textures = PaintedTextures(3);
    for (const std::string main : {"t.glb", "t.gltf", "t.obj"}) {
        SCOPED_TRACE(main);
        std::string notices;
        try {
            ExportTexturedObject(object, {}, textures, "gone/" + main, TTextureSaveOptions{}, notices);
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("gone/", 0), 0u) << error.what();
        }
        EXPECT_EQ(FolderEntries("."), std::set<std::string>{"source.obj"});

        // A full disk part way, over an older export: every old file stays as it was.
        TTextureSaveOptions overwrite;
        overwrite.Overwrite = true;
        const std::vector<std::string> old = ExportTexturedObject(object, {}, textures, main, overwrite, notices);
        std::vector<Bytes> before;
        for (const std::string& name : old)
            before.push_back(LoadBytes(name));
        try {
            const FileSizeLimit limit(2000);
            ExportTexturedObject(object, {}, textures, main, overwrite, notices);
            ADD_FAILURE() << "no error";
        } catch (const TFileError&) {}
        std::set<std::string> expected(old.begin(), old.end());
        expected.insert("source.obj");
        EXPECT_EQ(FolderEntries("."), expected);
        for (std::size_t i = 0; i < old.size(); ++i)
            EXPECT_EQ(LoadBytes(old[i]), before[i]) << old[i];
        for (const std::string& name : old)
            std::filesystem::remove(name);
    }
}

TEST_F(ExportFilesTest, RefusesAnotherFormatOrAMissingTextureBeforeWriting)
{
    const TOBJStates object = LoadText("source.obj", kCubeObj);
    std::string notices;
    EXPECT_THROW(ExportTexturedObject(object, {}, PaintedTextures(3), "a.fbx", TTextureSaveOptions{}, notices),
                 std::invalid_argument);
    EXPECT_THROW(ExportTexturedObject(object, {}, PaintedTextures(2), "a.glb", TTextureSaveOptions{}, notices),
                 std::invalid_argument);
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"source.obj"});
}

// ---------------------------------------------------------------------------------------------
// Material names

struct TNamesCase {
    std::vector<std::string> Parts;
    std::vector<std::string> Expected;
};

class ExportMaterialNamesTest : public ::testing::TestWithParam<TNamesCase> {};

TEST_P(ExportMaterialNamesTest, KeepsThePartsApartWhenReadBack)
{
    TOBJStates object;
    for (const std::string& name : GetParam().Parts)
        object.Parts.push_back(TOBJState{name, 0, {}});
    object.Count = int(object.Parts.size());
    EXPECT_EQ(ExportMaterialNames(object), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportMaterialNamesTest,
                         ::testing::Values(TNamesCase{{"Wood", "Metal"}, {"Wood", "Metal"}},
                                           TNamesCase{{"Wood", "wood", "WOOD"}, {"Wood", "wood_2", "WOOD_3"}},
                                           TNamesCase{{"", "  "}, {"Part1", "Part2"}},
                                           TNamesCase{{"a\tb", " c d \r"}, {"a_b", "c d _"}},
                                           // A made name that a later part already has is moved on too.
                                           TNamesCase{{"x", "x", "x_2"}, {"x", "x_2", "x_2_2"}}));

// ---------------------------------------------------------------------------------------------
// The glTF validator

// The validator's verdict ("errors E warnings W" and the messages), or why it cannot be run.
std::string Validate(const std::string& file, int& status)
{
    const std::string node = TEXORA_NODE_PATH;
    const std::string modules = TEXORA_GLTF_VALIDATOR_DIR;
    const std::string command =
        "'" + node + "' '" + TEXORA_VALIDATE_GLTF_SCRIPT + "' '" + modules + "' '" + file + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return "popen failed";
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

class GltfValidatorTest : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        if (std::string(TEXORA_NODE_PATH).empty() || !std::filesystem::exists(TEXORA_NODE_PATH))
            GTEST_SKIP() << "node is not installed (scripts/install-deps.sh --test installs it)";
        if (!std::filesystem::exists(std::string(TEXORA_GLTF_VALIDATOR_DIR) + "/gltf-validator/package.json"))
            GTEST_SKIP() << "the glTF validator is not in " << TEXORA_GLTF_VALIDATOR_DIR
                         << " (scripts/install-deps.sh --test installs it)";
    }
};

TEST_F(GltfValidatorTest, FindsNoErrorInEitherGltfFile)
{
    TOBJStates sphere;
    NullProgress progress;
    BuildDefaultSphere(sphere, progress);
    NormalizeObject(sphere);
    const TOBJStates cube = LoadText("source.obj", kCubeObj);
    for (const std::string file : {"cube.glb", "cube.gltf", "sphere.glb"}) {
        SCOPED_TRACE(file);
        const TOBJStates& object = file == "sphere.glb" ? sphere : cube;
        std::string notices;
        ExportTexturedObject(object, {}, PaintedTextures(object.Parts.size()), file, TTextureSaveOptions{}, notices);
        int status = 0;
        const std::string verdict = Validate(file, status);
        EXPECT_EQ(status, 0) << verdict;
        EXPECT_EQ(verdict.rfind("errors 0 ", 0), 0u) << verdict;
    }
}

TEST_F(GltfValidatorTest, TellsAnErrorInABrokenFile)
{
    // The check above can fail: a file whose bounds disagree with its positions is an error.
    const TOBJStates cube = LoadText("source.obj", kCubeObj);
    std::string notices;
    ExportTexturedObject(cube, {}, PaintedTextures(3), "cube.gltf", TTextureSaveOptions{}, notices);
    nlohmann::json json = nlohmann::json::parse(Content("cube.gltf"));
    json["accessors"][0]["max"][0] = 5.0;
    Touch("cube.gltf", json.dump());
    int status = 0;
    const std::string verdict = Validate("cube.gltf", status);
    EXPECT_EQ(status, 1) << verdict;
    EXPECT_NE(verdict.find("ACCESSOR_MAX_MISMATCH"), std::string::npos) << verdict;
}

// ---------------------------------------------------------------------------------------------
// Normals

TEST(ExportNormalsTest, WritesUnitNormalsPointingOutOfTheObject)
{
    TOBJStates sphere;
    NullProgress progress;
    BuildDefaultSphere(sphere, progress);
    const std::string dir = MakeTempDir("export-normals");
    std::string notices;
    ExportTexturedObject(sphere, {}, PaintedTextures(1), dir + "/s.glb", TTextureSaveOptions{}, notices);
    const TGlb glb = SplitGlb(LoadBytes(dir + "/s.glb"));
    const nlohmann::json& attributes = glb.Json["meshes"][0]["primitives"][0]["attributes"];
    auto floats = [&](const char* attribute) {
        const nlohmann::json& accessor = glb.Json["accessors"][attributes[attribute].get<std::size_t>()];
        const nlohmann::json& view = glb.Json["bufferViews"][accessor["bufferView"].get<std::size_t>()];
        std::vector<float> values(accessor["count"].get<std::size_t>() * 3);
        std::memcpy(values.data(), glb.Bin.data() + view["byteOffset"].get<std::size_t>(), values.size() * 4);
        return values;
    };
    const std::vector<float> positions = floats("POSITION"), normals = floats("NORMAL");
    ASSERT_EQ(positions.size(), normals.size());
    // Fewer vertices than corners: the sphere's faces share them.
    EXPECT_LT(positions.size(), sphere.Parts[0].Faces.size() * 9);
    for (std::size_t i = 0; i < positions.size(); i += 3) {
        const double length =
            std::sqrt(normals[i] * normals[i] + normals[i + 1] * normals[i + 1] + normals[i + 2] * normals[i + 2]);
        EXPECT_NEAR(length, 1.0, 1e-6);
        // On a sphere about the origin the outward normal is the position itself.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(normals[i + k], positions[i + k], 0.05) << "vertex " << i / 3;
    }
}

} // namespace
