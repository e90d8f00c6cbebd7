#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "imageio/png_reader.h"
#include "picture_limit.h"

namespace {

void Decode(const std::uint8_t* data, std::size_t size)
{
    try {
        const TDecodedImage image = DecodePng(
            {data, size}, "fuzz.png", [](int width, int height) { AcceptFuzzedPicture(width, height, "fuzz.png"); });
        // Whatever is accepted must be as large as it says.
        if (image.Rgba.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4)
            __builtin_trap();
    } catch (const TFileError&) {}
}

// Almost every mutation breaks a chunk CRC, and libpng stops at the first bad critical chunk;
// a copy with the CRCs made right lets the mutations reach the header checks and the pixels.
std::vector<std::uint8_t> WithFixedCrcs(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    for (std::size_t at = 8; at + 12 <= copy.size();) {
        const std::size_t length = (std::size_t(copy[at]) << 24) | (std::size_t(copy[at + 1]) << 16) |
                                   (std::size_t(copy[at + 2]) << 8) | std::size_t(copy[at + 3]);
        if (length > copy.size() - at - 12)
            break;
        const std::size_t crcAt = at + 8 + length;
        const uLong crc = crc32(0L, copy.data() + at + 4, uInt(length + 4));
        copy[crcAt] = std::uint8_t(crc >> 24);
        copy[crcAt + 1] = std::uint8_t(crc >> 16);
        copy[crcAt + 2] = std::uint8_t(crc >> 8);
        copy[crcAt + 3] = std::uint8_t(crc);
        at = crcAt + 4;
    }
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Decode(data, size);
    const std::vector<std::uint8_t> fixed = WithFixedCrcs(data, size);
    Decode(fixed.data(), fixed.size());
    return 0;
}
