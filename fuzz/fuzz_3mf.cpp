#include "assimp_target.h"

// A 3MF file from memory (files it names are never opened).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzAssimpInput(data, size, ".3mf");
}
