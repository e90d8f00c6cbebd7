#include "object/assimp_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/file_bytes.h"
#include "base/file_error.h"
#include "base/file_names.h"
#include "object/texture_layout.h"

#ifndef TEXORA_MESH_READER_DIR
#define TEXORA_MESH_READER_DIR "../libexec/texora"
#endif

namespace {

// Triangles only; the checks of every index and count the library offers before we look.
constexpr unsigned kImportFlags = aiProcess_Triangulate | aiProcess_ValidateDataStructure;

// What the library names a material it makes up for a file without any.
constexpr std::string_view kLibraryDefaultMaterial = AI_DEFAULT_MATERIAL_NAME;

struct Failure {
    std::string Message;
};

// Opens only regular files no larger than any reader takes, so that a glTF naming /dev/zero or a
// folder as its buffer is refused instead of read without end.
class RegularFilesOnly : public Assimp::DefaultIOSystem {
public:
    bool Exists(const char* file) const override { return IsSmallRegularFile(file); }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override
    {
        if (!IsSmallRegularFile(file) || std::strchr(mode, 'r') == nullptr || std::strchr(mode, 'w') != nullptr)
            return nullptr;
        return Assimp::DefaultIOSystem::Open(file, mode);
    }

private:
    static bool IsSmallRegularFile(const char* file)
    {
        struct stat status {};
        return stat(file, &status) == 0 && S_ISREG(status.st_mode) &&
               std::uint64_t(status.st_size) <= kMaxInputFileBytes;
    }
};

// For bytes in memory: no other file is ever opened.
class NoFiles : public Assimp::DefaultIOSystem {
public:
    bool Exists(const char*) const override { return false; }
    Assimp::IOStream* Open(const char*, const char* = "rb") override { return nullptr; }
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string FoldedName(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
    return folded;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A binary STL states its triangle count after an 80-byte header; the library allocates for it.
// A file that begins with "solid" may be text, whose facets the file's own bytes bound.
void CheckStlHeader(std::span<const std::uint8_t> bytes, const TAssimpOptions& options)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t start = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    if (bytes.size() < 84) {
        if (StartsWith(text.substr(start), "solid"))
            return;
        throw Failure{"too short for a binary STL header (84 bytes)"};
    }
    const std::uint64_t count = Le32(bytes.data() + 80);
    const bool binarySized = 84 + 50 * count == bytes.size();
    if (!binarySized && StartsWith(text.substr(start), "solid"))
        return;
    if (84 + 50 * count > bytes.size())
        throw Failure{"the header claims " + std::to_string(count) + " triangles, more than the file's " +
                      std::to_string(bytes.size()) + " bytes hold"};
    if (std::int64_t(count) > options.MaxFaces)
        throw Failure{"the header claims " + std::to_string(count) + " triangles, more than the " +
                      std::to_string(options.MaxFaces) + " a mesh may have"};
}

// The bytes one value of a binary PLY property type takes; 0 for a name that is no type.
std::size_t PlyTypeBytes(std::string_view type)
{
    static constexpr std::pair<std::string_view, std::size_t> kTypes[] = {
        {"char", 1},   {"uchar", 1},   {"int8", 1},   {"uint8", 1},  {"short", 2}, {"ushort", 2},
        {"int16", 2},  {"uint16", 2},  {"int", 4},    {"uint", 4},   {"float", 4}, {"int32", 4},
        {"uint32", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& [name, size] : kTypes)
        if (type == name)
            return size;
    return 0;
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > begin)
            words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

// Whether every character of word is a decimal digit, and its value fits count.
bool ParseCount(std::string_view word, std::uint64_t& count)
{
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), count);
    return ec == std::errc() && ptr == word.data() + word.size();
}

// A PLY header states every element's count; the library sizes a record list by each at once.
// Every record takes at least its fixed bytes (binary) or two characters a property (text), so a
// count the rest of the file cannot hold is refused, and so is one above the face limits. The
// library also reads some malformed headers for ever, so every line must be one a PLY header
// has: the format, a comment, an element with its count, a property of a known type, the end.
void CheckPlyHeader(std::span<const std::uint8_t> bytes, const TAssimpOptions& options)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!StartsWith(text, "ply"))
        return;
    bool binary = false;
    struct Element {
        std::string Name;
        std::uint64_t Count = 0;
        std::uint64_t RecordBytes = 0;
    };
    std::vector<Element> elements;
    std::size_t pos = 0;
    std::size_t bodyStart = std::string_view::npos;
    for (std::size_t lineNumber = 1; pos < text.size() && bodyStart == std::string_view::npos; ++lineNumber) {
        const std::size_t lineEnd = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, lineEnd - pos);
        const std::vector<std::string_view> words = Words(line);
        pos = lineEnd + 1;
        auto malformed = [lineNumber] {
            return Failure{"line " + std::to_string(lineNumber) + " of the header is not one a PLY header has"};
        };
        // A name with control bytes in it (a NUL ends it early for the library) sends the
        // library allocating without end.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return (unsigned char)c < 0x20 && c != '\t' && c != '\r'; }))
            throw malformed();
        if (lineNumber == 1) {
            if (words.size() != 1 || words[0] != "ply")
                throw malformed();
        } else if (words.empty() || words[0] == "comment" || words[0] == "obj_info") {
            continue;
        } else if (words[0] == "end_header" && words.size() == 1) {
            bodyStart = std::min(pos, text.size());
        } else if (words[0] == "format") {
            if (words.size() != 3 ||
                (words[1] != "ascii" && words[1] != "binary_little_endian" && words[1] != "binary_big_endian"))
                throw malformed();
            binary = words[1] != "ascii";
        } else if (words[0] == "element") {
            Element element;
            if (words.size() != 3 || !ParseCount(words[2], element.Count))
                throw malformed();
            element.Name = std::string(words[1]);
            elements.push_back(element);
        } else if (words[0] == "property" && !elements.empty()) {
            // "property TYPE NAME" or "property list COUNTTYPE ITEMTYPE NAME": a list takes its count.
            const bool list = words.size() > 1 && words[1] == "list";
            if (words.size() != (list ? 5u : 3u) || PlyTypeBytes(words[1 + list]) == 0 ||
                (list && PlyTypeBytes(words[3]) == 0))
                throw malformed();
            elements.back().RecordBytes += binary ? PlyTypeBytes(words[1 + list]) : 2;
        } else {
            throw malformed();
        }
    }
    // The library reads a header without its end line for ever.
    if (bodyStart == std::string_view::npos)
        throw Failure{"the header has no end_header line"};
    const std::uint64_t bodyBytes = text.size() - bodyStart;
    for (const Element& element : elements) {
        const std::uint64_t atLeast = std::max<std::uint64_t>(element.RecordBytes, 1);
        if (element.Count > bodyBytes / atLeast)
            throw Failure{"the header claims " + std::to_string(element.Count) + " " + element.Name +
                          " records, more than the file's " + std::to_string(bodyBytes) + " bytes after it hold"};
        // A face is a polygon of at least one triangle; the vertices of separate triangles are 3 each.
        const std::int64_t limit = element.Name == "face" ? options.MaxFaces : 3 * options.MaxFaces;
        if (element.Count > std::uint64_t(limit))
            throw Failure{"the header claims " + std::to_string(element.Count) + " " + element.Name +
                          " records, more than a mesh of " + std::to_string(options.MaxFaces) + " faces may have"};
    }
}

// A binary glTF states its length and each chunk's (the JSON, the binary buffer); the library
// allocates a chunk's length before it reads the chunk. Text under the name is left to the
// library, which reads it as a text glTF or refuses it.
void CheckGlbHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return;
    const std::uint64_t length = Le32(bytes.data() + 8);
    if (length > bytes.size())
        throw Failure{"the header claims " + std::to_string(length) + " bytes, more than the file's " +
                      std::to_string(bytes.size())};
    for (std::uint64_t pos = 12; pos + 8 <= length;) {
        const std::uint64_t chunk = Le32(bytes.data() + pos);
        const std::uint64_t left = length - pos - 8;
        if (chunk > left)
            throw Failure{"a chunk claims " + std::to_string(chunk) + " bytes, more than the " + std::to_string(left) +
                          " bytes after its header"};
        pos += 8 + chunk;
    }
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The library's X3D reader refuses every ImageTexture that names its picture ("failed to convert
// attribute value "url" from string to array of integers"), as the assimp command's own X3D files
// do. Pictures are never read here, so the url attribute of each such element is dropped; empty
// when there is none to drop.
std::vector<std::uint8_t> WithoutImageTextureUrls(std::span<const std::uint8_t> bytes)
{
    static constexpr std::string_view kElement = "<ImageTexture";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::uint8_t> out;
    std::size_t copied = 0;
    // The next element is looked for past the last attribute dropped, whose value may hold one.
    for (std::size_t tag = text.find(kElement); tag != std::string_view::npos;
         tag = text.find(kElement, std::max(tag + 1, copied))) {
        const std::size_t close = text.find('>', tag);
        if (close == std::string_view::npos)
            break;
        // Looked for within the tag only, so that each byte is searched once.
        const std::string_view element = text.substr(0, close);
        for (std::size_t at = element.find("url", tag); at != std::string_view::npos;
             at = element.find("url", at + 3)) {
            std::size_t next = at + 3;
            while (next < text.size() && IsXmlSpace(text[next]))
                ++next;
            if (!IsXmlSpace(text[at - 1]) || next >= text.size() || text[next] != '=')
                continue;
            do
                ++next;
            while (next < text.size() && IsXmlSpace(text[next]));
            if (next >= text.size() || (text[next] != '\'' && text[next] != '"'))
                continue;
            const std::size_t end = text.find(text[next], next + 1);
            if (end == std::string_view::npos)
                break;
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(copied), bytes.begin() + std::ptrdiff_t(at));
            copied = end + 1;
            break;
        }
    }
    if (copied == 0)
        return {};
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(copied), bytes.end());
    return out;
}

std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | std::uint64_t(Le32(p + 4)) << 32; }

// The bytes of one value of a binary FBX array property of this type; 0 for a type that is no array.
std::uint64_t FbxArrayValueBytes(std::uint8_t type)
{
    switch (type) {
    case 'b':
        return 1;
    case 'f':
    case 'i':
        return 4;
    case 'd':
    case 'l':
        return 8;
    default:
        return 0;
    }
}

// A binary FBX array states how many values it holds; the library allocates for them before it
// inflates the bytes stored, of which deflate makes at most 1032 bytes each. An array claiming
// more than its stored bytes can give is refused. The node records are walked as they nest, by
// their end offsets; where they do not fit together the walk stops and leaves the file to the
// library, which refuses it.
// FBX's text form states an array's length after a star ("Vertices: *30 {"), and the library
// sizes the array by it before reading the values, each of which takes at least a byte.
void CheckFbxTextArrays(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t star = text.find('*'); star != std::string_view::npos; star = text.find('*', star + 1)) {
        std::size_t end = star + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        std::uint64_t count = 0;
        if (end == star + 1 || !ParseCount(text.substr(star + 1, end - star - 1), count)) {
            if (end - star - 1 > 19) // too many digits for any count
                throw Failure{"an array claims more values than a number can hold"};
            continue;
        }
        const std::uint64_t left = text.size() - end;
        if (count > left)
            throw Failure{"an array claims " + std::to_string(count) + " values, more than the " +
                          std::to_string(left) + " bytes after it hold"};
    }
}

void CheckFbxHeader(std::span<const std::uint8_t> bytes)
{
    static constexpr std::string_view kMagic{"Kaydara FBX Binary  \0", 21};
    constexpr std::size_t kStart = 27; // the magic, two bytes, the version
    constexpr std::uint64_t kMaxInflation = 1032;
    if (bytes.size() < kStart || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return CheckFbxTextArrays(bytes);
    const std::uint8_t* data = bytes.data();
    const std::uint64_t size = bytes.size();
    // From version 7500 on, a record's three numbers take 8 bytes each.
    const bool wide = Le32(data + 23) >= 7500;
    const std::uint64_t numberBytes = wide ? 8 : 4;
    const std::uint64_t headerBytes = 3 * numberBytes + 1;
    auto number = [&](std::uint64_t at) { return wide ? Le64(data + at) : Le32(data + at); };
    std::vector<std::uint64_t> ends; // of the records whose children are being walked
    std::uint64_t pos = kStart;
    for (;;) {
        if (!ends.empty() && pos >= ends.back()) {
            if (pos > ends.back())
                return;
            ends.pop_back();
            continue;
        }
        if (headerBytes > size - pos)
            return;
        const std::uint64_t end = number(pos);
        const std::uint64_t properties = number(pos + numberBytes);
        const std::uint64_t propertyBytes = number(pos + 2 * numberBytes);
        if (end == 0) { // the record that closes a list of children
            if (ends.empty())
                return;
            pos += headerBytes;
            continue;
        }
        const std::uint64_t first = pos + headerBytes + data[pos + 3 * numberBytes];
        if (end <= pos || end > size || first > end || propertyBytes > end - first)
            return;
        const std::uint64_t last = first + propertyBytes;
        std::uint64_t p = first;
        for (std::uint64_t i = 0; i < properties && p < last; ++i) {
            const std::uint8_t type = data[p++];
            const std::uint64_t valueBytes = FbxArrayValueBytes(type);
            if (valueBytes == 0) {
                // Y C I F D L: 2 1 4 4 8 8 bytes; S R: a length and that many bytes.
                static constexpr std::string_view kScalars = "YCIFDL";
                static constexpr std::uint64_t kScalarBytes[] = {2, 1, 4, 4, 8, 8};
                const std::size_t scalar = kScalars.find(char(type));
                if (scalar != std::string_view::npos)
                    p += kScalarBytes[scalar];
                else if ((type == 'S' || type == 'R') && last - p >= 4)
                    p += 4 + std::uint64_t(Le32(data + p));
                else
                    return;
                continue;
            }
            if (last - p < 12)
                return;
            const std::uint64_t count = Le32(data + p);
            const std::uint32_t encoding = Le32(data + p + 4);
            const std::uint64_t stored = Le32(data + p + 8);
            p += 12;
            if (stored > last - p)
                throw Failure{"an array claims " + std::to_string(stored) + " bytes, more than the " +
                              std::to_string(last - p) + " left in its record"};
            const std::uint64_t held = encoding == 0 ? stored : kMaxInflation * stored;
            if (count > held / valueBytes)
                throw Failure{"an array claims " + std::to_string(count) + " values, more than its " +
                              std::to_string(stored) + " stored bytes hold"};
            p += stored;
        }
        pos = last;
        if (pos < end)
            ends.push_back(end);
    }
}

void CheckHeader(std::span<const std::uint8_t> bytes, std::string_view ext, const TAssimpOptions& options)
{
    if (ext == ".glb")
        CheckGlbHeader(bytes);
    else if (ext == ".fbx")
        CheckFbxHeader(bytes);
    else if (ext == ".stl")
        CheckStlHeader(bytes, options);
    else if (ext == ".ply")
        CheckPlyHeader(bytes, options);
}

using TMatrix = std::array<double, 12>; // rows of a 3 x 4 affine transform

TMatrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }

TMatrix Product(const TMatrix& a, const aiMatrix4x4& m)
{
    const double b[12] = {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4};
    TMatrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] =
                a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + (j == 3 ? a[4 * i + 3] : 0);
    return r;
}

TDbl3D Apply(const TMatrix& m, const aiVector3D& v)
{
    const double x = v.x, y = v.y, z = v.z;
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11]};
}

double Determinant(const TMatrix& m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// The cofactor matrix of the linear part, negated for a mirror: the inverse transpose times a
// positive scale, which normals turn by.
TMatrix NormalMatrix(const TMatrix& m)
{
    const double sign = Determinant(m) < 0 ? -1 : 1;
    auto at = [&m](int i, int j) { return m[4 * i + j]; };
    TMatrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[4 * i + j] = sign * (at(i1, j1) * at(i2, j2) - at(i1, j2) * at(i2, j1));
        }
    return c;
}

// Turned into the object, normalised; the zero vector stays zero.
TDbl3D InwardNormal(const TMatrix& normalMatrix, const aiVector3D& n)
{
    TDbl3D v = Apply(normalMatrix, n);
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0 && std::isfinite(length))
        for (double& c : v)
            c /= length;
    return v;
}

struct MeshInstance {
    const aiMesh* Mesh = nullptr;
    TMatrix Transform{};
    int Part = 0;
};

// 3DS files are written z up; the other formats, and the readers of our own, give y up. Turning
// (x, y, z) to (x, -z, y) is a rotation, so faces keep their winding.
TMatrix UpAxisTurn(std::string_view ext)
{
    if (ext == ".3ds")
        return {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    return Identity();
}

TOBJStates BuildObject(const aiScene& scene, const std::string& partNameForNoMaterial, const TAssimpOptions& options,
                       const TMatrix& rootTransform, bool& fileNormals)
{
    if (scene.mRootNode == nullptr)
        throw Failure{"the file holds no scene"};
    std::vector<std::string> partNames;
    std::vector<std::int64_t> partFaces;
    std::unordered_map<std::string, int> partByName;
    std::vector<MeshInstance> instances;
    std::int64_t faces = 0;
    std::int64_t nodes = 0;
    fileNormals = true;

    std::vector<std::pair<const aiNode*, TMatrix>> stack = {{scene.mRootNode, rootTransform}};
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        if (++nodes > options.MaxNodes)
            throw Failure{"the scene has more than " + std::to_string(options.MaxNodes) + " nodes"};
        const TMatrix transform = Product(parent, node->mTransformation);
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= scene.mNumMeshes)
                throw Failure{"a node names a mesh the file does not hold"};
            const aiMesh* mesh = scene.mMeshes[node->mMeshes[i]];
            std::int64_t triangles = 0;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f)
                triangles += mesh->mFaces[f].mNumIndices == 3;
            if (triangles == 0)
                continue;
            if (mesh->mTextureCoords[0] == nullptr && options.RequireTextureCoordinates)
                throw Failure{MissingTextureCoordinatesMessage(mesh->mName.C_Str())};
            if (mesh->mNormals == nullptr)
                fileNormals = false;
            faces += triangles;
            if (faces > options.MaxFaces)
                throw Failure{"the file's meshes hold more than " + std::to_string(options.MaxFaces) + " triangles"};

            std::string name;
            if (mesh->mMaterialIndex < scene.mNumMaterials)
                name = scene.mMaterials[mesh->mMaterialIndex]->GetName().C_Str();
            if (name.empty() || name == kLibraryDefaultMaterial)
                name = partNameForNoMaterial;
            const auto [found, added] = partByName.try_emplace(FoldedName(name), int(partNames.size()));
            if (added) {
                if (std::int64_t(partNames.size()) >= options.MaxParts)
                    throw Failure{"the file has more than " + std::to_string(options.MaxParts) + " materials"};
                partNames.push_back(name);
                partFaces.push_back(0);
            }
            partFaces[std::size_t(found->second)] += triangles;
            instances.push_back({mesh, transform, found->second});
        }
        // Children pushed last first, so they are visited in file order.
        for (unsigned i = node->mNumChildren; i-- > 0;)
            if (node->mChildren[i] != nullptr)
                stack.emplace_back(node->mChildren[i], transform);
    }

    TOBJStates object;
    object.Parts.resize(partNames.size());
    object.Count = std::int32_t(partNames.size());
    for (std::size_t p = 0; p < partNames.size(); ++p) {
        object.Parts[p].Name = partNames[p];
        object.Parts[p].Count = std::int32_t(partFaces[p]);
        object.Parts[p].Faces.reserve(std::size_t(partFaces[p]));
    }
    for (const MeshInstance& instance : instances) {
        const aiMesh& mesh = *instance.Mesh;
        const TMatrix normalMatrix = NormalMatrix(instance.Transform);
        // A mirroring transform turns the faces inside out; swapping two corners turns them back.
        const bool mirrored = Determinant(instance.Transform) < 0;
        std::vector<TObjFace>& partFacesOut = object.Parts[std::size_t(instance.Part)].Faces;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            TObjFace out{};
            for (int c = 0; c < 3; ++c) {
                const unsigned index = face.mIndices[mirrored && c > 0 ? 3 - c : c];
                if (index >= mesh.mNumVertices)
                    throw Failure{"a face names a vertex its mesh does not hold"};
                out.Pos[c] = Apply(instance.Transform, mesh.mVertices[index]);
                if (mesh.mTextureCoords[0] != nullptr) {
                    const aiVector3D& uv = mesh.mTextureCoords[0][index];
                    out.Map[c] = {double(uv.x), 1 - double(uv.y)};
                }
                if (fileNormals)
                    out.Normal[c] = InwardNormal(normalMatrix, mesh.mNormals[index]);
            }
            partFacesOut.push_back(out);
        }
    }
    return object;
}

TAssimpRead ReadScene(TOBJStates& object, Assimp::Importer& importer, const aiScene* scene, std::string_view ext,
                      const std::string& partNameForNoMaterial, const TAssimpOptions& options)
{
    TAssimpRead result;
    if (scene == nullptr) {
        const std::string reason = importer.GetErrorString();
        result.Read = ReadFailure(reason.empty() ? "the file cannot be read as a mesh" : reason);
        return result;
    }
    object = BuildObject(*scene, partNameForNoMaterial, options, UpAxisTurn(ext), result.FileNormals);
    return result;
}

TAssimpRead Read(TOBJStates& object, std::span<const std::uint8_t> bytes, std::string_view ext,
                 const std::string& fileName, const std::string& partNameForNoMaterial, const TAssimpOptions& options)
{
    try {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
        const aiScene* scene = nullptr;
        // A text glTF names its buffers and pictures by paths beside it: only then is the file
        // opened by name.
        if (ext == ".gltf" && !fileName.empty()) {
            importer.SetIOHandler(new RegularFilesOnly);
            scene = importer.ReadFile(fileName, kImportFlags);
        } else {
            importer.SetIOHandler(new NoFiles);
            scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), kImportFlags,
                                                std::string(ext.substr(1)).c_str());
        }
        TOBJStates read;
        TAssimpRead result = ReadScene(read, importer, scene, ext, partNameForNoMaterial, options);
        if (result.Read)
            object = std::move(read);
        return result;
    } catch (const Failure& failure) {
        return {ReadFailure(failure.Message), false};
    } catch (const std::bad_alloc&) {
        return {ReadFailure("not enough memory for the mesh"), false};
    }
}

// ---- The reader program ---------------------------------------------------------------------------

// What the child writes for the parent: a fixed header, the message, then each part's name
// length, name, face count and faces as they lie in memory.
struct WireHeader {
    std::uint32_t Ok = 0;
    std::uint32_t FileNormals = 0;
    std::uint64_t MessageBytes = 0;
    std::uint64_t Parts = 0;
};

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, p, size);
        if (written <= 0)
            return false;
        p += written;
        size -= std::size_t(written);
    }
    return true;
}

bool ReadAll(int fd, std::uint64_t& offset, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, p, size, off_t(offset));
        if (got <= 0)
            return false;
        p += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

bool WriteResult(int fd, const TAssimpRead& result, const TOBJStates& object)
{
    WireHeader header;
    header.Ok = result.Read ? 1 : 0;
    header.FileNormals = result.FileNormals ? 1 : 0;
    header.MessageBytes = result.Read.Message.size();
    header.Parts = result.Read ? object.Parts.size() : 0;
    if (!WriteAll(fd, &header, sizeof header) || !WriteAll(fd, result.Read.Message.data(), result.Read.Message.size()))
        return false;
    for (std::size_t p = 0; p < header.Parts; ++p) {
        const TOBJState& part = object.Parts[p];
        const std::uint64_t nameBytes = part.Name.size(), faces = part.Faces.size();
        if (!WriteAll(fd, &nameBytes, sizeof nameBytes) || !WriteAll(fd, part.Name.data(), part.Name.size()) ||
            !WriteAll(fd, &faces, sizeof faces) || !WriteAll(fd, part.Faces.data(), faces * sizeof(TObjFace)))
            return false;
    }
    return true;
}

// The child's result, every length checked against the bytes it wrote.
TAssimpRead ReadResult(int fd, TOBJStates& object)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        throw Failure{"the mesh library's result cannot be read"};
    const std::uint64_t total = std::uint64_t(status.st_size);
    std::uint64_t offset = 0;
    auto fits = [&](std::uint64_t count, std::uint64_t each) { return each == 0 || count <= (total - offset) / each; };
    WireHeader header;
    if (!ReadAll(fd, offset, &header, sizeof header) || !fits(header.MessageBytes, 1))
        throw Failure{"the mesh library's result is incomplete"};
    TAssimpRead result;
    std::string message(std::size_t(header.MessageBytes), '\0');
    if (!ReadAll(fd, offset, message.data(), message.size()))
        throw Failure{"the mesh library's result is incomplete"};
    if (header.Ok == 0) {
        result.Read = ReadFailure(std::move(message));
        return result;
    }
    result.FileNormals = header.FileNormals != 0;
    TOBJStates read;
    if (!fits(header.Parts, 2 * sizeof(std::uint64_t)))
        throw Failure{"the mesh library's result is incomplete"};
    read.Parts.resize(std::size_t(header.Parts));
    read.Count = std::int32_t(header.Parts);
    for (TOBJState& part : read.Parts) {
        std::uint64_t nameBytes = 0, faces = 0;
        if (!ReadAll(fd, offset, &nameBytes, sizeof nameBytes) || !fits(nameBytes, 1))
            throw Failure{"the mesh library's result is incomplete"};
        part.Name.resize(std::size_t(nameBytes));
        if (!ReadAll(fd, offset, part.Name.data(), part.Name.size()) || !ReadAll(fd, offset, &faces, sizeof faces) ||
            !fits(faces, sizeof(TObjFace)))
            throw Failure{"the mesh library's result is incomplete"};
        part.Faces.resize(std::size_t(faces));
        part.Count = std::int32_t(faces);
        if (!ReadAll(fd, offset, part.Faces.data(), part.Faces.size() * sizeof(TObjFace)))
            throw Failure{"the mesh library's result is incomplete"};
    }
    object = std::move(read);
    return result;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What the reader program is given on its request descriptor: a fixed header, then the
// extension, the part name for a file without materials, the file name (empty for bytes in
// memory) and the file's bytes.
struct WireRequest {
    std::uint64_t Magic = 0;
    std::int64_t MaxParts = 0;
    std::int64_t MaxFaces = 0;
    std::int64_t MaxNodes = 0;
    std::uint64_t RequireTextureCoordinates = 0;
    std::uint64_t ExtBytes = 0;
    std::uint64_t PartNameBytes = 0;
    std::uint64_t FileNameBytes = 0;
    std::uint64_t DataBytes = 0;
};

// "texmesh1": a request of this layout, so that a reader left over from another build refuses it.
constexpr std::uint64_t kRequestMagic = 0x3168'7365'6d78'6574;
constexpr int kRequestFd = 3;
constexpr int kResultFd = 4;
// The reader's one argument, which tells it was started by a read and not by hand.
constexpr const char* kReaderArgument = "--serve-read";

bool WriteRequest(int fd, std::span<const std::uint8_t> bytes, std::string_view ext, const std::string& fileName,
                  const std::string& partNameForNoMaterial, const TAssimpOptions& options)
{
    WireRequest request;
    request.Magic = kRequestMagic;
    request.MaxParts = options.MaxParts;
    request.MaxFaces = options.MaxFaces;
    request.MaxNodes = options.MaxNodes;
    request.RequireTextureCoordinates = options.RequireTextureCoordinates ? 1 : 0;
    request.ExtBytes = ext.size();
    request.PartNameBytes = partNameForNoMaterial.size();
    request.FileNameBytes = fileName.size();
    request.DataBytes = bytes.size();
    return WriteAll(fd, &request, sizeof request) && WriteAll(fd, ext.data(), ext.size()) &&
           WriteAll(fd, partNameForNoMaterial.data(), partNameForNoMaterial.size()) &&
           WriteAll(fd, fileName.data(), fileName.size()) && WriteAll(fd, bytes.data(), bytes.size());
}

// The folder of the running program, with its trailing slash; empty when it cannot be told.
std::string RunningProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size())
        return {};
    path.resize(std::size_t(length));
    return path.substr(0, path.rfind('/') + 1);
}

// Where the reader program is: beside the running program, else in the install's folder for it.
std::string FindMeshReader()
{
    const std::string folder = RunningProgramFolder();
    const std::string name(kMeshReaderProgram);
    if (folder.empty())
        throw Failure{"the program " + name + " cannot be looked for: the running program's folder is unknown"};
    const std::string beside = folder + name;
    const std::string installed = folder + TEXORA_MESH_READER_DIR + "/" + name;
    for (const std::string& path : {beside, installed})
        if (access(path.c_str(), X_OK) == 0)
            return path;
    throw Failure{"the program " + name + ", which reads this format, is not installed (looked for " + beside +
                  " and " + installed + ")"};
}

// A descriptor numbered above the ones the reader is given, so that placing one of them cannot
// close the other.
int HighCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, kResultFd + 1); }

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Starts the reader program on the request in requestFd, writing to resultFd: posix_spawn, which
// runs nothing of this process's in the new one, so locks other threads hold cannot stall it.
pid_t StartMeshReader(int requestFd, int resultFd)
{
    const std::string program = FindMeshReader();
    const FileDescriptor request(HighCopy(requestFd));
    const FileDescriptor result(HighCopy(resultFd));
    if (request.Get() < 0 || result.Get() < 0)
        throw Failure{"no file for the mesh library's result"};
    SpawnActions actions;
    // The library prints its failed assertions; the parent reports the result itself.
    if (posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), request.Get(), kRequestFd) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), result.Get(), kResultFd) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.Get(), kResultFd + 1) != 0)
        throw Failure{"no process for the mesh library"};
    // The window's threads may block signals or catch them; the reader starts with neither.
    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
        posix_spawnattr_setsigmask(attributes.Get(), &none) != 0 ||
        posix_spawnattr_setsigdefault(attributes.Get(), &all) != 0)
        throw Failure{"no process for the mesh library"};
    std::string argument(kReaderArgument);
    char* const argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), actions.Get(), attributes.Get(), argv, environ);
    if (error != 0)
        throw Failure{"the program " + program + " cannot be started: " + std::strerror(error)};
    return child;
}

// Read in the reader program, which writes its result to an anonymous file; a crash, an abort or
// a loop past the timeout there is a refusal here.
TAssimpRead ReadIsolated(TOBJStates& object, std::span<const std::uint8_t> bytes, std::string_view ext,
                         const std::string& fileName, const std::string& partNameForNoMaterial,
                         const TAssimpOptions& options)
{
    const FileDescriptor in(memfd_create("texora-mesh-request", MFD_CLOEXEC));
    const FileDescriptor out(memfd_create("texora-mesh", MFD_CLOEXEC));
    if (in.Get() < 0 || out.Get() < 0)
        throw Failure{"no file for the mesh library's result"};
    if (!WriteRequest(in.Get(), bytes, ext, fileName, partNameForNoMaterial, options))
        throw Failure{"not enough memory for the mesh"};
    const pid_t child = StartMeshReader(in.Get(), out.Get());
    const double deadline = Seconds() + options.TimeoutSeconds;
    // A pidfd turns readable when the child ends: no polling delay on the many short reads.
    const FileDescriptor ended(int(syscall(SYS_pidfd_open, child, 0)));
    int status = 0;
    long pause = 100'000; // ns, doubled up to 10 ms where there is no pidfd
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            throw Failure{"the mesh library's process was lost"};
        const double left = deadline - Seconds();
        if (left <= 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options.TimeoutSeconds);
            throw Failure{std::string("the mesh library did not finish reading the file within ") + seconds + " s"};
        }
        if (ended.Get() >= 0) {
            pollfd wait{ended.Get(), POLLIN, 0};
            poll(&wait, 1, int(std::min(left * 1000, 1000.0)) + 1);
        } else {
            const timespec wait{0, pause};
            nanosleep(&wait, nullptr);
            pause = std::min(pause * 2, 10'000'000L);
        }
    }
    if (WIFSIGNALED(status))
        throw Failure{"the mesh library failed on the file (signal " + std::to_string(WTERMSIG(status)) + ")"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure{"the mesh library's result is incomplete"};
    return ReadResult(out.Get(), object);
}

// The request the reader program was given, its strings and bytes pointing into the mapping.
struct ReceivedRequest {
    WireRequest Header;
    std::string_view Ext, PartName, FileName;
    std::span<const std::uint8_t> Data;
};

bool ParseRequest(std::span<const std::uint8_t> mapped, ReceivedRequest& request)
{
    if (mapped.size() < sizeof(WireRequest))
        return false;
    std::memcpy(&request.Header, mapped.data(), sizeof(WireRequest));
    const WireRequest& h = request.Header;
    std::uint64_t offset = sizeof(WireRequest);
    auto take = [&](std::uint64_t count) -> std::span<const std::uint8_t> {
        if (count > mapped.size() - offset)
            throw Failure{"the request is incomplete"};
        const std::span<const std::uint8_t> part = mapped.subspan(std::size_t(offset), std::size_t(count));
        offset += count;
        return part;
    };
    auto text = [](std::span<const std::uint8_t> part) {
        return std::string_view(reinterpret_cast<const char*>(part.data()), part.size());
    };
    if (h.Magic != kRequestMagic)
        return false;
    try {
        request.Ext = text(take(h.ExtBytes));
        request.PartName = text(take(h.PartNameBytes));
        request.FileName = text(take(h.FileNameBytes));
        request.Data = take(h.DataBytes);
    } catch (const Failure&) {
        return false;
    }
    return offset == mapped.size();
}

TAssimpRead ReadChecked(TOBJStates& object, std::span<const std::uint8_t> bytes, std::string_view ext,
                        const std::string& fileName, const std::string& partNameForNoMaterial,
                        const TAssimpOptions& options)
{
    try {
        // Before the child: the limits need no library, and refusing here costs no process.
        CheckHeader(bytes, ext, options);
        const std::vector<std::uint8_t> mended =
            ext == ".x3d" ? WithoutImageTextureUrls(bytes) : std::vector<std::uint8_t>{};
        if (!mended.empty())
            bytes = mended;
        if (!options.Isolate)
            return Read(object, bytes, ext, fileName, partNameForNoMaterial, options);
        return ReadIsolated(object, bytes, ext, fileName, partNameForNoMaterial, options);
    } catch (const Failure& failure) {
        return {ReadFailure(failure.Message), false};
    } catch (const std::bad_alloc&) {
        return {ReadFailure("not enough memory for the mesh"), false};
    }
}

} // namespace

bool IsAssimpMeshExtension(std::string_view ext)
{
    return std::find(std::begin(kAssimpMeshExtensions), std::end(kAssimpMeshExtensions), ext) !=
           std::end(kAssimpMeshExtensions);
}

std::string MissingTextureCoordinatesMessage(const std::string& meshName)
{
    return NoTextureCoordinatesMessage(meshName.empty() ? std::string("a mesh has no texture coordinates")
                                                        : "mesh \"" + meshName + "\" has no texture coordinates");
}

TAssimpRead ReadAssimpBytes(TOBJStates& object, std::span<const std::uint8_t> bytes, std::string_view ext,
                            const std::string& partNameForNoMaterial, const TAssimpOptions& options)
{
    if (!IsAssimpMeshExtension(ext))
        return {ReadFailure("not a format read here"), false};
    return ReadChecked(object, bytes, ext, {}, partNameForNoMaterial, options);
}

TAssimpRead LoadAssimpFile(TOBJStates& object, const std::string& fileName, const TAssimpOptions& options)
{
    const std::string ext = LowerExtension(fileName);
    if (!IsAssimpMeshExtension(ext))
        return {ReadFailure(fileName + ": not a format read here"), false};
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(fileName);
    } catch (const TFileError& error) {
        return {ReadFailure(error.what()), false};
    } catch (const std::bad_alloc&) {
        return {ReadFailure(fileName + ": not enough memory to hold the file"), false};
    } catch (const std::length_error&) {
        return {ReadFailure(fileName + ": the file is too large to hold in memory"), false};
    }
    TAssimpRead result = ReadChecked(object, bytes, ext, fileName, WithoutExtension(WithoutFolder(fileName)), options);
    if (!result.Read)
        result.Read.Message = fileName + ": " + result.Read.Message;
    return result;
}

int RunMeshReader(int argc, char** argv)
{
    const std::string_view name = kMeshReaderProgram;
    if (argc != 2 || std::string_view(argv[1]) != kReaderArgument) {
        std::fprintf(stderr, "%.*s: reads a mesh for texora and texora-cli, which start it; it is not run by hand\n",
                     int(name.size()), name.data());
        return 2;
    }
    struct stat status {};
    if (fstat(kRequestFd, &status) != 0 || status.st_size <= 0)
        return 1;
    const std::size_t size = std::size_t(status.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kRequestFd, 0);
    if (mapping == MAP_FAILED)
        return 1;
    ReceivedRequest request;
    if (!ParseRequest({static_cast<const std::uint8_t*>(mapping), size}, request) ||
        !IsAssimpMeshExtension(request.Ext))
        return 1;
    TAssimpOptions options;
    options.MaxParts = request.Header.MaxParts;
    options.MaxFaces = request.Header.MaxFaces;
    options.MaxNodes = request.Header.MaxNodes;
    options.RequireTextureCoordinates = request.Header.RequireTextureCoordinates != 0;
    options.Isolate = false;
    TOBJStates read;
    const TAssimpRead result =
        Read(read, request.Data, request.Ext, std::string(request.FileName), std::string(request.PartName), options);
    return WriteResult(kResultFd, result, read) ? 0 : 1;
}
