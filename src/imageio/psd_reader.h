#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// PSD merged image, raw or PackBits, RGB or greyscale, 8 or 16 bits. Other colour modes and depths are refused.
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data.
//
// Only the flattened image at the end of the file is read; layers are skipped by their lengths.
// 16-bit samples become floor(v / 257). The first channel after the colour channels is alpha
// only when the layer section marks the merged image as transparent (a negative layer count, in
// the layer info or, for 16-bit files, in its Lr16 block); other extra channels are ignored.
// A transparent merged image is stored matted against white, so its colours are un-matted
// (rounded down) and HasAlpha is set; fully transparent pixels keep their stored colour.
// Refused with an TFileError naming the problem: version 2 (PSB) files, colour modes other than
// RGB and greyscale, 32-bit float, ZIP compression, PackBits rows that do not fill their row
// exactly, and images over kMaxImagePixels (checked before any pixel memory is allocated).
TDecodedImage DecodePsd(std::span<const std::uint8_t> data, const std::string& name,
                        const TImageSizeCheck& accept = {});
