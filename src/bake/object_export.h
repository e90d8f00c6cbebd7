#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bake/texture.h"
#include "bake/texture_files.h"
#include "base/thread_pool.h"
#include "object/object_model.h"
#include "object/placement.h"

// The textured object as files another program opens in one step: the object's parts with their
// texture coordinates and normals, each part's composite texture (as SaveTextureImage writes a
// ".png") attached as the part's base colour.
//
// - ".glb": binary glTF 2.0, the PNGs embedded in its buffer.
// - ".gltf": glTF 2.0 as text, its buffer in a ".bin" file and the PNGs beside it.
// - ".obj": Wavefront OBJ with an ".mtl" library naming each part's PNG by map_Kd.
//
// Positions are written as the object holds them (no axes changed); glTF stores them as 32-bit
// floats, OBJ as the shortest decimal that reads back as the same double. Normals are written
// pointing out of the object (the object's own point in), corners in the object's order, so a
// reader that takes counter-clockwise corners as the front sees the outside. Texture
// coordinates: glTF's (u, v) with v = 0 the top row, as the object holds them; OBJ's vt (u, 1 - v).
// Corners equal in position, texture coordinate and normal share one vertex.

enum class TExportFormat : std::uint8_t {
    Glb,
    Gltf,
    Obj
};

// The format the extension of fileName names (without regard to case): ".glb", ".gltf", ".obj".
std::optional<TExportFormat> ExportFormatOf(const std::string& fileName);

// The names the parts take as materials: each part's name with control bytes as "_", an empty
// name as "Part" and its number from 1, and a name already taken (ASCII case folded, as the
// readers compare them) followed by "_2", "_3", ... so that reading the file back gives the
// same parts.
std::vector<std::string> ExportMaterialNames(const TOBJStates& object);

// Writes the object with textures[i] on part i under fileName, whose extension picks the format
// (ExportFormatOf), as one set of files (SaveFileSet): all or nothing, made unique together
// without overwrite (options.Overwrite), the notices appended to saveNotices. The main file comes
// first, then the ".bin" (".gltf") or ".mtl" (".obj"), then the PNGs, named as SaveTextures
// names textures under the main file's name with ".png" ("a-00.png", "a-01.png"; "a.png" for one
// part). Files name each other by their names without folder, as finally written. Returns the
// names written. Positions are written as UnfitPosition(fit, p): as held with the default fit,
// as the file had them with the fit that placed the object. Throws std::invalid_argument, before
// anything is written, for another extension or unless there is one texture per part;
// TFileError naming the file on a write error, and when a part holds more distinct corners than
// 32-bit indices reach.
std::vector<std::string> ExportTexturedObject(const TOBJStates& object, const TObjectFit& fit,
                                              const TTextures& textures, const std::string& fileName,
                                              const TTextureSaveOptions& options, std::string& saveNotices,
                                              TParallel parallel = {});
