#include "imageio/psd_reader.h"

TDecodedImage DecodePsd(std::span<const std::uint8_t>, const std::string& name)
{
    ThrowImageError(name, "reader not written yet");
}
