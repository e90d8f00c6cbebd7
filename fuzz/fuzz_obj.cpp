/*
 * Feeds arbitrary bytes to the OBJ reader and traps when its verdict contradicts what it leaves
 * behind; an accepted mesh is then normalised and given smooth normals.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "object/normals.h"
#include "object/obj_reader.h"
#include "object/placement.h"

// The OBJ text straight from memory, then what LoadObject does with a mesh that was read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TOBJStates object;
    const TReadResult result = ReadObjText(object, {reinterpret_cast<const char*>(data), size}, "fuzz");
    if (!result) {
        // A refusal has to say why.
        if (result.Message.empty())
            __builtin_trap();
        return 0;
    }
    // Success means no message, at least one part and a Count that agrees with Parts.
    if (!result.Message.empty() || object.Parts.empty() || std::size_t(object.Count) != object.Parts.size())
        __builtin_trap();
    for (const TOBJState& part : object.Parts)
        if (part.Count < 0 || std::size_t(part.Count) != part.Faces.size())
            __builtin_trap();
    NormalizeObject(object);
    NullProgress progress;
    ComputeSmoothNormals(object, progress);
    return 0;
}
