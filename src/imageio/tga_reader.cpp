#include "imageio/tga_reader.h"

TDecodedImage DecodeTga(std::span<const std::uint8_t>, const std::string& name)
{
    ThrowImageError(name, "reader not written yet");
}
