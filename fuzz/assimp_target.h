#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "object/assimp_reader.h"
#include "object/normals.h"
#include "object/placement.h"

// The bytes as a file of extension ext, read as LoadObject reads it (the library in a child
// process, as the programs run it), then fitted and smoothed. TEXORA_FUZZ_IN_PROCESS=1 runs the
// library in this process instead, so that its crashes show as findings with their stacks.
inline int FuzzAssimpInput(const std::uint8_t* data, std::size_t size, std::string_view ext)
{
    static const bool inProcess = std::getenv("TEXORA_FUZZ_IN_PROCESS") != nullptr;
    TAssimpOptions options;
    options.Isolate = !inProcess;
    options.TimeoutSeconds = 5;
    options.RequireTextureCoordinates = false; // every file reaches the conversion
    TOBJStates object;
    const TAssimpRead read = ReadAssimpBytes(object, {data, size}, ext, "fuzz", options);
    if (!read.Read) {
        if (read.Read.Message.empty())
            __builtin_trap();
        return 0;
    }
    if (std::size_t(object.Count) != object.Parts.size())
        __builtin_trap();
    for (const TOBJState& part : object.Parts)
        if (part.Count <= 0 || std::size_t(part.Count) != part.Faces.size())
            __builtin_trap();
    if (object.Parts.empty())
        return 0; // a scene without triangles, which LoadObject refuses for holding no faces
    NormalizeObject(object);
    NullProgress progress;
    if (read.FileNormals)
        UpdateFaceNormals(object);
    else
        ComputeSmoothNormals(object, progress);
    return 0;
}
