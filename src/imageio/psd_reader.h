#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// PSD merged image, raw or PackBits, RGB or greyscale, 8 or 16 bits. Other colour modes and depths are refused.
// Decodes a whole file held in memory; name is used in error messages only. Throws ImageError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodePsd(std::span<const std::uint8_t> data, const std::string& name);
