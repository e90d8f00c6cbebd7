#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// PNG through libpng: palette, grey, 16-bit (rounded to 8 bits), tRNS and interlaced files. No gamma correction.
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data. Besides the pixel
// limit, rows wider than 2^24 pixels are refused: libpng's own row buffers grow with the width.
TDecodedImage DecodePng(std::span<const std::uint8_t> data, const std::string& name,
                        const TImageSizeCheck& accept = {});
