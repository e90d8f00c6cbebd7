#include <cstddef>
#include <cstdint>
#include <span>

#include "imageio/psd_reader.h"

// Any input must either decode or be refused with TFileError; anything else is a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const TDecodedImage image = DecodePsd(std::span<const std::uint8_t>(data, size), "fuzz.psd");
        if (image.Width <= 0 || image.Height <= 0 ||
            image.Rgba.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4)
            __builtin_trap();
    } catch (const TFileError&) {}
    return 0;
}
