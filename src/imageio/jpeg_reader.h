#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// JPEG through libjpeg: RGB, grey and CMYK (Adobe inverted CMYK as image editors show it). Never has alpha.
// Decodes a whole file held in memory; name is used in error messages only. Throws ImageError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& name);
