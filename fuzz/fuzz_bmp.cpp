/*
 * Feeds arbitrary bytes to the BMP decoder: a TFileError is an accepted refusal, while any other
 * exception, or an image whose byte count does not match its size, stops the run as a finding.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imageio/bmp_reader.h"
#include "picture_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const TDecodedImage image =
            DecodeBmp(std::span<const std::uint8_t>(data, size), "fuzz.bmp",
                      [](int width, int height) { AcceptFuzzedPicture(width, height, "fuzz.bmp"); });
        // A decoded image always holds exactly its pixels.
        if (image.Width <= 0 || image.Height <= 0 ||
            image.Rgba.size() != std::size_t(image.Width) * std::size_t(image.Height) * 4)
            std::abort();
    } catch (const TFileError&) {}
    return 0;
}
