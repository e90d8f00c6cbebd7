#include "imageio/jpeg_reader.h"

TDecodedImage DecodeJpeg(std::span<const std::uint8_t>, const std::string& name)
{
    ThrowImageError(name, "reader not written yet");
}
