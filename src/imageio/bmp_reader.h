#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// BMP at 1/4/8/16/24/32 bits, RLE4/RLE8, bitfields, top-down and bottom-up.
// Decodes a whole file held in memory; name is used in error messages only. Throws ImageError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodeBmp(std::span<const std::uint8_t> data, const std::string& name);
