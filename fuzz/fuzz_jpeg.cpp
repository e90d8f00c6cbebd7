#include <cstddef>
#include <cstdint>

#include "imageio/jpeg_reader.h"
#include "picture_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const TDecodedImage image = DecodeJpeg(
            {data, size}, "fuzz.jpg", [](int width, int height) { AcceptFuzzedPicture(width, height, "fuzz.jpg"); });
        // Whatever is accepted must be as large as it says, and a JPEG is opaque.
        if (image.Rgba.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4 || image.HasAlpha)
            __builtin_trap();
        for (std::size_t i = 3; i < image.Rgba.size(); i += 4)
            if (image.Rgba[i] != 255)
                __builtin_trap();
    } catch (const TFileError&) {}
    return 0;
}
