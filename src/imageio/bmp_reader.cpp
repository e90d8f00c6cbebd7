#include "imageio/bmp_reader.h"

TDecodedImage DecodeBmp(std::span<const std::uint8_t>, const std::string& name)
{
    ThrowImageError(name, "reader not written yet");
}
