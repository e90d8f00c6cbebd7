/*
 * Writes a textured object as one .glb, as a .gltf with a .bin and PNGs, or as an .obj with a .mtl
 * and PNGs. The faces of each part are first merged into indexed vertices, and both the glTF
 * document and the OBJ text are built from those meshes. Bytes are made in Encode callbacks, which
 * get the name their file takes, so that names written inside one file can follow the names of the
 * others. Part i, texture i, material i and image i belong together throughout, and parts without
 * faces keep their number.
 */
#include "bake/object_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bake/bake.h"
#include "base/file_error.h"
#include "base/file_names.h"

namespace {

using TJson = nlohmann::ordered_json;

// glTF's numbers for the kinds of data and of buffer views.
constexpr int kGlFloat = 5126;
constexpr int kGlUnsignedInt = 5125;
constexpr int kGlArrayBuffer = 34962;
constexpr int kGlElementArrayBuffer = 34963;
constexpr int kGlLinear = 9729;
constexpr int kGlLinearMipmapLinear = 9987;
constexpr int kGlClampToEdge = 33071;
constexpr int kGlTriangles = 4;

// AppendU32 writes the low byte first, so these three come out as the characters "glTF", "JSON"
// and "BIN" followed by a zero byte.
constexpr std::uint32_t kGlbMagic = 0x46546C67; // "glTF"
constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kGlbBinChunk = 0x004E4942;

// One corner as written: position, texture coordinate as the object holds it, outward normal.
struct TVertex {
    std::array<double, 3> Pos;
    std::array<double, 2> Map;
    std::array<double, 3> Normal;
};

// Hashes the raw bytes, one xor and one multiplication per byte. This works because TVertex is
// eight doubles with no padding between them; a smaller field would bring in padding bytes of no
// fixed value, and equal corners could then hash differently.
struct TVertexHash {
    std::size_t operator()(const TVertex& v) const noexcept
    {
        std::uint64_t h = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof(TVertex); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
        return std::size_t(h);
    }
};

// Compares bytes, in step with the hash. Unlike ==, this finds a NaN coordinate equal to another
// with the same bits, so such corners can still be looked up; but it tells -0 from +0, which
// IndexPart evens out before the lookup.
struct TVertexEqual {
    bool operator()(const TVertex& a, const TVertex& b) const noexcept
    {
        return std::memcmp(&a, &b, sizeof(TVertex)) == 0;
    }
};

// One part as indexed triangles.
struct TPartMesh {
    // Distinct corners, in the order the faces first use them.
    std::vector<TVertex> Vertices;
    // Three per face, in face order, each below Vertices.size().
    std::vector<std::uint32_t> Indices;
    // Every vertex has a normal of length 1 (glTF refuses any other).
    bool UnitNormals = true;
};

TDbl3D Negated(const TDbl3D& v) { return {-v[0], -v[1], -v[2]}; }

// The normal as written: the corner's, turned outwards; the face's where the corner has none.
std::array<double, 3> OutwardNormal(const TObjFace& face, int corner, bool& unit)
{
    // Tries the corner's normal first and the face's second. Zero, NaN or overflowing lengths fall
    // through to the next candidate: an inward (0, 0, -2) becomes (0, 0, 1), while (0, 0, 0) hands
    // over to the face's normal.
    for (const TDbl3D& inward : {face.Normal[corner], face.FaceNormal}) {
        const TDbl3D n = Negated(inward);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (std::isfinite(length) && length > 0)
            return {n[0] / length, n[1] / length, n[2] / length};
    }
    // The flag is cleared here and never set again, so one corner without a usable normal marks
    // the whole part. AddGeometry then leaves out the part's normals, while ObjText still writes
    // this zero vector.
    unit = false;
    return {0, 0, 0};
}

// Corners share a vertex only when position, texture coordinate and normal all agree, so a texture
// seam or a hard edge keeps separate vertices. Two triangles that agree fully along a common edge
// give 4 vertices and 6 indices.
TPartMesh IndexPart(const TOBJState& part, const TObjectFit& fit, const std::string& fileName)
{
    TPartMesh mesh;
    std::unordered_map<TVertex, std::uint32_t, TVertexHash, TVertexEqual> seen;
    seen.reserve(part.Faces.size() * 3);
    mesh.Indices.reserve(part.Faces.size() * 3);
    for (const TObjFace& face : part.Faces)
        for (int c = 0; c < 3; ++c) {
            TVertex v{};
            const TDbl3D p = UnfitPosition(fit, face.Pos[c]);
            v.Pos = {p[0], p[1], p[2]};
            v.Map = {face.Map[c][0], face.Map[c][1]};
            v.Normal = OutwardNormal(face, c, mesh.UnitNormals);
            // +0 for -0 so that equal corners always share a vertex.
            for (double& x : v.Pos)
                x += 0.0;
            for (double& x : v.Map)
                x += 0.0;
            for (double& x : v.Normal)
                x += 0.0;
            // Checked before the size is narrowed to 32 bits below, where it would wrap. The
            // highest index handed out is 0xFFFFFFFE, as glTF does not allow the largest value of
            // the index type.
            if (mesh.Vertices.size() >= std::numeric_limits<std::uint32_t>::max())
                ThrowFileError(fileName, "the part \"" + part.Name + "\" has more corners than the file can index");
            // The size before the push is the index the new vertex will have. For a corner already
            // seen, try_emplace changes nothing and returns the earlier index.
            const auto [it, added] = seen.try_emplace(v, std::uint32_t(mesh.Vertices.size()));
            if (added)
                mesh.Vertices.push_back(v);
            mesh.Indices.push_back(it->second);
        }
    return mesh;
}

std::vector<TPartMesh> IndexObject(const TOBJStates& object, const TObjectFit& fit, const std::string& fileName,
                                   TParallel parallel)
{
    std::vector<TPartMesh> meshes(object.Parts.size());
    // The vector has its full size beforehand and each call writes its own element, so the threads
    // need no lock and the meshes stay in part order.
    parallel.For(int(object.Parts.size()),
                 [&](int i) { meshes[std::size_t(i)] = IndexPart(object.Parts[std::size_t(i)], fit, fileName); });
    return meshes;
}

// The composite of texture as the ".png" SaveTextureImage writes under pngName.
std::vector<std::uint8_t> TexturePng(const TTxClass& texture, const std::string& pngName,
                                     const TTextureSaveOptions& options, TParallel parallel)
{
    return ReadPacked(texture, [&](const TTxClass& t) { return EncodeTextureFile(t, pngName, options, parallel); });
}

std::string PngName(const std::string& mainName, std::size_t index, std::size_t count)
{
    return NumberedTextureName(WithoutExtension(mainName) + ".png", index, count);
}

// A file name as a relative URI reference: every byte but the unreserved ones percent-encoded.
std::string UriOf(const std::string& name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (const char ch : name) {
        // Unsigned, because a byte above 0x7F could be negative as a char and c >> 4 would then
        // index before the table. A space becomes %20. A slash is encoded too, so callers strip
        // the folder first.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

void AppendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Writes the low byte first on any host, as GLB and glTF buffers require: 0x01020304 becomes 04 03
// 02 01.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(v >> shift));
}

void AppendFloat(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    AppendU32(out, bits);
}

// Adds 0 to 3 bytes. The fill depends on the content: zeros in binary data, spaces after JSON
// text, where a zero byte would not parse.
void PadTo4(std::vector<std::uint8_t>& out, std::uint8_t fill)
{
    while (out.size() % 4 != 0)
        out.push_back(fill);
}

// The glTF document and its buffer: the geometry, then (embedded) the images.
struct TGltf {
    TJson Json;
    // Grows only at its end, since the buffer views in Json hold byte offsets into it.
    std::vector<std::uint8_t> Buffer;
};

// Adds a buffer view of bytes appended to the buffer, at a 4-byte boundary; returns its index.
int AddBufferView(TGltf& gltf, const std::vector<std::uint8_t>& bytes, std::optional<int> target)
{
    // Must come before byteOffset is read: with 10 bytes in the buffer, the view starts at 12. The
    // padding belongs to no view, and byteLength counts the data alone.
    PadTo4(gltf.Buffer, 0);
    TJson view = {{"buffer", 0}, {"byteOffset", gltf.Buffer.size()}, {"byteLength", bytes.size()}};
    // Vertex and index data name their target; embedded images pass none, as glTF defines targets
    // only for those two uses.
    if (target)
        view["target"] = *target;
    gltf.Json["bufferViews"].push_back(view);
    AppendBytes(gltf.Buffer, bytes.data(), bytes.size());
    return int(gltf.Json["bufferViews"].size()) - 1;
}

// count is in elements, not in numbers: 24 positions of type VEC3 count as 24. No byteOffset is
// written, so an accessor starts at the beginning of its view, and each array needs a view of its
// own.
int AddAccessor(TGltf& gltf, int view, int componentType, std::size_t count, const char* type)
{
    gltf.Json["accessors"].push_back(
        {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
    return int(gltf.Json["accessors"].size()) - 1;
}

// The geometry of every part with faces as one primitive with its material, in part order.
void AddGeometry(TGltf& gltf, const std::vector<TPartMesh>& meshes)
{
    TJson primitives = TJson::array();
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const TPartMesh& mesh = meshes[i];
        // glTF does not allow accessors with no elements, so an empty part gets no primitive.
        if (mesh.Indices.empty())
            continue;
        std::vector<std::uint8_t> positions, normals, maps, indices;
        std::array<float, 3> lo{}, hi{};
        for (std::size_t k = 0; k < mesh.Vertices.size(); ++k) {
            const TVertex& v = mesh.Vertices[k];
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // Narrowed before the comparison, so that the bounds are taken over the values
                // actually stored.
                const float p = float(v.Pos[axis]);
                AppendFloat(positions, p);
                // The first vertex sets both bounds. Starting from the zeros of lo and hi would
                // draw the origin in: x values of 2 and 5 would give a minimum of 0 instead of 2.
                lo[axis] = k == 0 ? p : std::min(lo[axis], p);
                hi[axis] = k == 0 ? p : std::max(hi[axis], p);
                AppendFloat(normals, float(v.Normal[axis]));
            }
            // Written as held, since glTF also puts v = 0 at the top of the image; ObjText has to
            // flip it.
            AppendFloat(maps, float(v.Map[0]));
            AppendFloat(maps, float(v.Map[1]));
        }
        for (const std::uint32_t index : mesh.Indices)
            AppendU32(indices, index);

        TJson attributes;
        const int position =
            AddAccessor(gltf, AddBufferView(gltf, positions, kGlArrayBuffer), kGlFloat, mesh.Vertices.size(), "VEC3");
        // The bounds as the floats themselves, so that they match the data exactly.
        gltf.Json["accessors"][std::size_t(position)]["min"] = {double(lo[0]), double(lo[1]), double(lo[2])};
        gltf.Json["accessors"][std::size_t(position)]["max"] = {double(hi[0]), double(hi[1]), double(hi[2])};
        attributes["POSITION"] = position;
        // Decided for the part as a whole, because an accessor must cover every vertex. Without
        // NORMAL, a glTF reader works out flat normals itself.
        if (mesh.UnitNormals)
            attributes["NORMAL"] =
                AddAccessor(gltf, AddBufferView(gltf, normals, kGlArrayBuffer), kGlFloat, mesh.Vertices.size(), "VEC3");
        attributes["TEXCOORD_0"] =
            AddAccessor(gltf, AddBufferView(gltf, maps, kGlArrayBuffer), kGlFloat, mesh.Vertices.size(), "VEC2");
        const int index = AddAccessor(gltf, AddBufferView(gltf, indices, kGlElementArrayBuffer), kGlUnsignedInt,
                                      mesh.Indices.size(), "SCALAR");
        // The material is the part's number, not the primitive's: if part 0 has no faces, part 1
        // becomes primitive 0 and still uses material 1.
        primitives.push_back({{"attributes", attributes}, {"indices", index}, {"material", i}, {"mode", kGlTriangles}});
    }
    // A glTF mesh needs at least one primitive. For .gltf this is thrown before SaveFileSet is
    // called, for .glb from within Encode; the .obj path does not come through here.
    if (primitives.empty())
        throw std::invalid_argument("ExportTexturedObject: the object has no faces");
    gltf.Json["meshes"][0]["primitives"] = primitives;
}

// The document without its images: materials, textures and one sampler, the geometry in the
// buffer. imageUris empty: the images go into the buffer afterwards (AddEmbeddedImages).
TGltf BuildGltf(const std::vector<TPartMesh>& meshes, const std::vector<std::string>& materials,
                const std::string& objectName)
{
    TGltf gltf;
    TJson& j = gltf.Json;
    j["asset"] = {{"version", "2.0"}, {"generator", "TEXORA"}};
    j["scene"] = 0;
    // A brace list made up of pairs that begin with a string turns into a JSON object, so the
    // array is asked for by name. The result is [{"nodes": [0]}].
    j["scenes"] = TJson::array({{{"nodes", {0}}}});
    j["nodes"] = TJson::array({{{"name", objectName}, {"mesh", 0}}});
    j["meshes"] = TJson::array({{{"name", objectName}}});
    j["accessors"] = TJson::array();
    j["bufferViews"] = TJson::array();
    // Needs meshes[0] to exist, as it stores the primitives there; assigning meshes after this
    // call would discard them.
    AddGeometry(gltf, meshes);
    j["materials"] = TJson::array();
    j["textures"] = TJson::array();
    for (std::size_t i = 0; i < materials.size(); ++i) {
        // Both factors are written out because glTF's default metallicFactor is 1, which would
        // show the baked colours as metal.
        j["materials"].push_back(
            {{"name", materials[i]},
             {"pbrMetallicRoughness",
              {{"baseColorTexture", {{"index", i}}}, {"metallicFactor", 0}, {"roughnessFactor", 1}}}});
        // Refers to an image that is not there yet: the caller must append one image per material,
        // in the same order.
        j["textures"].push_back({{"sampler", 0}, {"source", i}});
    }
    j["samplers"] = TJson::array({{{"magFilter", kGlLinear},
                                   {"minFilter", kGlLinearMipmapLinear},
                                   {"wrapS", kGlClampToEdge},
                                   {"wrapT", kGlClampToEdge}}});
    j["images"] = TJson::array();
    return gltf;
}

std::string JsonText(const TJson& json)
{
    // Names from files need not be UTF-8: a stray byte becomes U+FFFD rather than failing.
    return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// Takes the document by value, since it adds the buffer entry and pads the data; a caller that is
// done with it moves it in.
std::vector<std::uint8_t> GlbBytes(TGltf gltf)
{
    // Set before the text is made and before the buffer is padded, so it gives the true data
    // length; the chunk may be up to 3 bytes longer, which the format permits. With no uri, the
    // entry means the binary chunk of the same file.
    gltf.Json["buffers"] = TJson::array({{{"byteLength", gltf.Buffer.size()}}});
    const std::string text = JsonText(gltf.Json);
    std::vector<std::uint8_t> json(text.begin(), text.end());
    PadTo4(json, ' ');
    PadTo4(gltf.Buffer, 0);
    std::vector<std::uint8_t> out;
    // A 12-byte file header and 8 bytes ahead of each chunk. JSON of 1001 bytes padded to 1004 and
    // a buffer of 2000 give 12 + 8 + 1004 + 8 + 2000 = 3032.
    const std::size_t total = 12 + 8 + json.size() + 8 + gltf.Buffer.size();
    // The length fields have 32 bits. Checking the total also covers both chunk lengths, which are
    // smaller.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("glb");
    AppendU32(out, kGlbMagic);
    AppendU32(out, 2);
    AppendU32(out, std::uint32_t(total));
    AppendU32(out, std::uint32_t(json.size()));
    AppendU32(out, kGlbJsonChunk);
    AppendBytes(out, json.data(), json.size());
    AppendU32(out, std::uint32_t(gltf.Buffer.size()));
    AppendU32(out, kGlbBinChunk);
    AppendBytes(out, gltf.Buffer.data(), gltf.Buffer.size());
    return out;
}

// The shortest text that reads back as the same double.
void AppendNumber(std::string& out, double value)
{
    // The shortest form of a double takes at most 24 characters, so the conversion always fits and
    // its error code is not looked at. to_chars also ignores the locale, which could otherwise put
    // a comma in the number.
    char buffer[32];
    // Adding 0.0 turns -0 into 0, so no "-0" is written.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value + 0.0);
    out.append(buffer, result.ptr);
}

std::string ObjText(const std::vector<TPartMesh>& meshes, const std::vector<std::string>& materials,
                    const std::string& mtlName)
{
    std::string out = "mtllib " + mtlName + "\n";
    // The vertices of all parts come first, then all faces. Each vertex writes exactly one v, one
    // vt and one vn, which keeps the three lists in step.
    for (const TPartMesh& mesh : meshes)
        for (const TVertex& v : mesh.Vertices) {
            out += "v";
            for (const double p : v.Pos) {
                out += ' ';
                AppendNumber(out, p);
            }
            out += "\nvt ";
            AppendNumber(out, v.Map[0]);
            out += ' ';
            // OBJ counts v from the bottom of the image: a held 0.25 is written as 0.75.
            AppendNumber(out, 1 - v.Map[1]);
            out += "\nvn";
            for (const double n : v.Normal) {
                out += ' ';
                AppendNumber(out, n);
            }
            out += '\n';
        }
    std::size_t first = 1; // OBJ counts from 1, over the whole file
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        // Must match a newmtl line of MtlText, so both have to be given the same list of names.
        out += "usemtl " + materials[i] + "\n";
        const std::vector<std::uint32_t>& indices = meshes[i].Indices;
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
            out += 'f';
            for (std::size_t c = 0; c < 3; ++c) {
                // One number serves position, texture coordinate and normal. After a first part
                // with 4 vertices, first is 5, and index 0 of the second part is written as 5/5/5.
                const std::string n = std::to_string(first + indices[k + c]);
                out += ' ' + n + '/' + n + '/' + n;
            }
            out += '\n';
        }
        // Advances by the vertices written, not by the indices, and also for parts without faces.
        first += meshes[i].Vertices.size();
    }
    return out;
}

std::string MtlText(const std::vector<std::string>& materials, const std::vector<std::string>& pngNames)
{
    std::string out;
    // Kd 1 1 1 leaves the texture's colours unscaled, and the zero Ka and Ks add no light of their
    // own. The PNG is named without its folder, so the files can be moved together.
    for (std::size_t i = 0; i < materials.size(); ++i)
        out += "newmtl " + materials[i] + "\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nillum 1\nmap_Kd " +
               WithoutFolder(pngNames[i]) + "\n" + (i + 1 < materials.size() ? "\n" : "");
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 letters pass through; names that
// differ only in the case of an accented letter count as different.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Folded(std::string s)
{
    for (char& c : s)
        c = FoldAscii(c);
    return s;
}

} // namespace

// Any other ending gives nullopt, which ExportTexturedObject turns into an exception.
std::optional<TExportFormat> ExportFormatOf(const std::string& fileName)
{
    const std::string ext = LowerExtension(fileName);
    if (ext == ".glb")
        return TExportFormat::Glb;
    if (ext == ".gltf")
        return TExportFormat::Gltf;
    if (ext == ".obj")
        return TExportFormat::Obj;
    return std::nullopt;
}

// Returns one name per part, at the part's index, and no two alike even when the case of ASCII
// letters is ignored.
std::vector<std::string> ExportMaterialNames(const TOBJStates& object)
{
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (std::size_t i = 0; i < object.Parts.size(); ++i) {
        std::string name = object.Parts[i].Name;
        // A line break in a name would end its usemtl or newmtl line early. The cast keeps bytes
        // from 0x80 up from looking like negative control characters.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '_';
        // The OBJ reader drops spaces around a name; so does every name here.
        const std::size_t begin = name.find_first_not_of(' ');
        // "  Arm " has begin 2 and its last other character at 4, so 3 characters remain: "Arm". A
        // name of nothing but spaces becomes empty and is replaced below.
        name = begin == std::string::npos ? "" : name.substr(begin, name.find_last_not_of(' ') - begin + 1);
        if (name.empty())
            name = "Part" + std::to_string(i + 1);
        std::string unique = name;
        // Each try starts from name again, so suffixes do not pile up, and is compared with the
        // names already given out: "Skin", "skin", "Skin" become "Skin", "skin_2", "Skin_3".
        for (int n = 2; std::find(folded.begin(), folded.end(), Folded(unique)) != folded.end(); ++n)
            unique = name + "_" + std::to_string(n);
        folded.push_back(Folded(unique));
        names.push_back(unique);
    }
    return names;
}

// Checks its arguments first, then builds the meshes and names once for all files. The Encode
// callbacks refer to this function's locals, so they must not run after it has returned.
std::vector<std::string> ExportTexturedObject(const TOBJStates& object, const TObjectFit& fit,
                                              const TTextures& textures, const std::string& fileName,
                                              const TTextureSaveOptions& options, std::string& saveNotices,
                                              TParallel parallel)
{
    const std::optional<TExportFormat> format = ExportFormatOf(fileName);
    if (!format)
        throw std::invalid_argument("ExportTexturedObject: '" + fileName + "' does not end in .glb, .gltf or .obj");
    if (textures.size() != object.Parts.size())
        throw std::invalid_argument("ExportTexturedObject: one texture per part is needed");
    for (const auto& texture : textures)
        if (!texture)
            throw std::invalid_argument("ExportTexturedObject: a part has no texture");

    const std::vector<TPartMesh> meshes = IndexObject(object, fit, fileName, parallel);
    const std::vector<std::string> materials = ExportMaterialNames(object);
    const std::size_t count = textures.size();
    const std::string base = WithoutExtension(fileName);
    // Cut from the name as given, so its spelling is kept.
    const std::string mainExtension = fileName.substr(ExtensionStart(fileName));
    const std::string objectName = WithoutFolder(base);

    std::vector<TFileToSave> files;
    TFileToSave main;
    main.Base = base;
    main.Extension = mainExtension;
    // The PNG of texture i as the set names it, given the name the main file takes.
    auto pngTarget = [base, mainExtension, count](const std::string& mainTarget, std::size_t i) {
        // Names are worked out in two steps: the PNG's name as asked for, then its counterpart in
        // the set whose main file is mainTarget.
        const std::string asked = PngName(base + mainExtension, i, count);
        return SetSiblingName(base, mainExtension, mainTarget, WithoutExtension(asked), ".png");
    };

    if (*format == TExportFormat::Glb) {
        main.Encode = [&](const std::string& target, TParallel threads) {
            // Built anew in each call, as the loop below appends the images to it; a second call
            // with another target would otherwise add them twice.
            TGltf gltf = BuildGltf(meshes, materials, objectName);
            for (std::size_t i = 0; i < count; ++i) {
                // The PNG goes into the buffer and not to a file of its own; its name serves only
                // the encoder.
                const int view = AddBufferView(
                    gltf, TexturePng(*textures[i], PngName(target, i, count), options, threads), std::nullopt);
                gltf.Json["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
            }
            return GlbBytes(std::move(gltf));
        };
        return SaveFileSet({main}, options.Overwrite, saveNotices, parallel);
    }

    const std::string sideExtension = *format == TExportFormat::Gltf ? ".bin" : ".mtl";
    auto sideTarget = [base, mainExtension, sideExtension](const std::string& mainTarget) {
        return SetSiblingName(base, mainExtension, mainTarget, base, sideExtension);
    };
    // The side file's bytes do not depend on the names but for the PNGs it names.
    std::vector<std::uint8_t> geometry;
    TJson document;
    if (*format == TExportFormat::Gltf) {
        // Built once here: the buffer becomes the .bin, and the document still lacks its images
        // and buffers, whose names depend on the target.
        TGltf gltf = BuildGltf(meshes, materials, objectName);
        geometry = std::move(gltf.Buffer);
        document = std::move(gltf.Json);
    }
    if (*format == TExportFormat::Gltf) {
        main.Encode = [&](const std::string& target, TParallel) {
            // A copy, so that each call starts from a document without images.
            TJson json = document;
            for (std::size_t i = 0; i < count; ++i)
                json["images"].push_back({{"uri", UriOf(WithoutFolder(pngTarget(target, i)))}});
            // byteLength must equal the size of the .bin, which holds exactly these bytes.
            json["buffers"] =
                TJson::array({{{"uri", UriOf(WithoutFolder(sideTarget(target)))}, {"byteLength", geometry.size()}}});
            return Bytes(JsonText(json));
        };
    } else {
        main.Encode = [&](const std::string& target, TParallel) {
            return Bytes(ObjText(meshes, materials, WithoutFolder(sideTarget(target))));
        };
    }
    // Copies main, so its Encode has to be set by now.
    files.push_back(main);

    TFileToSave side;
    side.Base = base;
    side.Extension = sideExtension;
    if (*format == TExportFormat::Gltf) {
        side.Encode = [&](const std::string&, TParallel) { return geometry; };
    } else {
        side.Encode = [&](const std::string& target, TParallel) {
            // The main file's name follows from this one's, as both carry the set's number.
            const std::string mainTarget = SetSiblingName(base, sideExtension, target, base, mainExtension);
            std::vector<std::string> pngs;
            for (std::size_t i = 0; i < count; ++i)
                pngs.push_back(pngTarget(mainTarget, i));
            return Bytes(MtlText(materials, pngs));
        };
    }
    files.push_back(side);

    for (std::size_t i = 0; i < count; ++i) {
        TFileToSave png;
        // Has to give the same name as asked in pngTarget, or the links in the main or side file
        // would miss the PNGs.
        const std::string asked = PngName(fileName, i, count);
        png.Base = WithoutExtension(asked);
        png.Extension = ".png";
        // i is captured by value: the callback runs after the loop, when a reference to i would no
        // longer be valid.
        png.Encode = [&, i](const std::string& target, TParallel threads) {
            return TexturePng(*textures[i], target, options, threads);
        };
        files.push_back(std::move(png));
    }
    return SaveFileSet(files, options.Overwrite, saveNotices, parallel);
}
