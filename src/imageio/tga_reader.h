#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// TGA types 1, 2, 3, 9, 10, 11 at 8/15/16/24/32 bits, either origin; Author is the TGA 2.0 extension area's author name up to its first zero byte.
// Decodes a whole file held in memory; name is used in error messages only. Throws ImageError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodeTga(std::span<const std::uint8_t> data, const std::string& name);
