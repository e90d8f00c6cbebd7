#include <cstddef>
#include <cstdint>

#include "imageio/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const TDecodedImage image = DecodePng({data, size}, "fuzz.png");
        // Whatever is accepted must be as large as it says.
        if (image.Rgba.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4)
            __builtin_trap();
    } catch (const ImageError&) {
    }
    return 0;
}
