#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "object/collada_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TOBJStates object;
    const TReadResult result = ReadColladaText(object, std::string_view(reinterpret_cast<const char*>(data), size));

    // Either a whole object and no problems, or nothing and the problems listed in the message.
    if (result) {
        if (!result.Problems.empty() || !result.Message.empty() || std::size_t(object.Count) != object.Parts.size())
            __builtin_trap();
        for (const TOBJState& part : object.Parts) {
            if (part.Count < 0 || std::size_t(part.Count) != part.Faces.size())
                __builtin_trap();
            // Numbers that are not finite read as 0, so none may reach the object.
            for (const TObjFace& face : part.Faces)
                for (std::size_t i = 0; i < 27; ++i)
                    if (!std::isfinite(reinterpret_cast<const double*>(&face)[i]))
                        __builtin_trap();
        }
    } else if (result.Problems.empty() || result.Message != result.ProblemList() || !object.Parts.empty() ||
               object.Count != 0) {
        __builtin_trap();
    }
    return 0;
}
