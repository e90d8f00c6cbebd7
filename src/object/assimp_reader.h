#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "object/object_model.h"
#include "object/read_result.h"

// Mesh formats read through the assimp library: glTF 2.0 (text and binary), PLY, STL, FBX, 3DS,
// X3D and 3MF. OBJ and COLLADA never come here; they have readers of their own.

// The extensions, lower case with the dot, in the order --help and the file dialog list them.
inline constexpr std::string_view kAssimpMeshExtensions[] = {".gltf", ".glb", ".ply", ".stl",
                                                             ".fbx",  ".3ds", ".x3d", ".3mf"};

// Whether ext (lower case, with the dot) is one of kAssimpMeshExtensions.
bool IsAssimpMeshExtension(std::string_view ext);

// How to read, and what one file may make the reader allocate. Instancing lets a small file ask for any number of
// faces, so the totals over every instance are bounded, counted before any face is built; the
// counts a PLY or binary STL header states are held to the same bounds (and to the bytes the file
// has for them), and a glb's chunk lengths and a binary FBX's array counts to the bytes that can
// give them, before the library sees the file. 3DS counts are 16-bit and X3D states none; a
// 3MF's zip entry claiming far more than its stored bytes make aborts the library, which the
// reader program keeps out.
struct TAssimpOptions {
    std::int64_t MaxParts = std::int64_t(1) << 16;
    std::int64_t MaxFaces = std::int64_t(1) << 22; // triangles over all parts (about 0.9 GB)
    std::int64_t MaxNodes = std::int64_t(1) << 20; // node instances walked in the scene
    // Refuse a mesh without texture coordinates; when false its corners get (0, 0).
    bool RequireTextureCoordinates = true;
    // The library can crash, abort or loop on a hostile file: it reads in a process of its own
    // (kMeshReaderProgram, started afresh rather than forked, since a fork of a process whose
    // other threads hold locks may deadlock), which is stopped after TimeoutSeconds, so that
    // either ends as a refusal. Off (the fuzz target), the library runs in this process.
    bool Isolate = true;
    double TimeoutSeconds = 60;
};

// The program an isolated read starts: it is looked for beside the running program (the build
// tree) and then in the install's folder for it (libexec/texora beside bin, as configured).
inline constexpr std::string_view kMeshReaderProgram = "texora-mesh-reader";

// The result of a successful read beside the faces: whether every face got its normals from the
// file (then only the face normals are left to compute) or they are to be smoothed.
struct TAssimpRead {
    TReadResult Read;
    bool FileNormals = false;
};

// Reads the file's meshes: triangulated (points and lines dropped), every node's transform
// applied, one part per material name (compared with ASCII case folding, in the order the faces
// first use them; a file without named materials gives one part named after the file without
// folder and extension), positions as written (3DS, written z up, turned y up: (x, y, z) becomes
// (x, -z, y)), texture coordinates from the first set stored as
// (u, 1 - v), and the file's normals negated to point into the object when every mesh has them.
// FaceNormal is left 0. A mesh with faces but no texture coordinates fails the read
// (MissingTextureCoordinatesMessage) unless options say otherwise. On failure the object is left as it was and the Message
// begins with the file name: the library's own message, a count above limits, a header that
// claims more than the file holds, a folder, FIFO or device, a file above kMaxInputFileBytes, or
// (isolated) a library that crashed ("the mesh library failed on the file (signal N)") or ran
// past the timeout ("the mesh library did not finish reading the file within N s"), or a
// kMeshReaderProgram that cannot be found or started (the message names it and where it was
// looked for).
// Files a glTF names beside it are read only when they are regular files. The pictures an X3D
// ImageTexture names, which the library cannot parse, are left out before it reads.
TAssimpRead LoadAssimpFile(TOBJStates& object, const std::string& fileName, const TAssimpOptions& options = {});

// The same on bytes in memory; ext (as in kAssimpMeshExtensions) chooses the format, and the
// part of a file without materials is named partNameForNoMaterial. Files the bytes name are never
// read. The Message does not begin with a file name.
TAssimpRead ReadAssimpBytes(TOBJStates& object, std::span<const std::uint8_t> bytes, std::string_view ext,
                            const std::string& partNameForNoMaterial, const TAssimpOptions& options = {});

// The refusal of a mesh without texture coordinates, meshName as the file names it (empty when
// it has no name): one place for its wording.
std::string MissingTextureCoordinatesMessage(const std::string& meshName);

// The whole of kMeshReaderProgram: takes a read's request from file descriptor 3 and writes its
// result to file descriptor 4, both set up by the isolated read that started it; returns the
// program's exit status (0 when the result is written, whether the read succeeded or not).
int RunMeshReader(int argc, char** argv);
