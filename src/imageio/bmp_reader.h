#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// BMP with Windows headers of 40, 52, 56, 108 and 124 bytes and OS/2 headers (12 bytes with
// 3-byte palette entries, or 16 to 64 bytes), top-down and bottom-up: 1/2/4/8-bit palettes (a
// palette may be smaller than 2^bits; an index outside it is refused), RLE4 and RLE8 with deltas
// and early ends of row and bitmap, 16/24/32-bit BI_RGB and bitfields with any contiguous masks
// (each channel scaled to 8 bits with rounding).
//
// Alpha only where the file has an alpha mask (BI_BITFIELDS with a 56-byte or larger header, or
// BI_ALPHABITFIELDS); BI_RGB pixels are opaque whatever their unused bits hold. Pixels an RLE
// file skips are transparent black, and only then does an RLE image have alpha.
//
// Refused: JPEG, PNG, Huffman and RLE24 compression, 64-bit pixels, a size field larger than the
// file, an image data size that runs past the file, empty colour masks, densities beyond 1,000,000
// pixels per metre, top-down RLE, RLE runs past a row end and deltas past the image, and RLE
// data that could paint less than 1/64 of the picture (at most 255 pixels per two bytes), before
// the picture is allocated.
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodeBmp(std::span<const std::uint8_t> data, const std::string& name,
                        const TImageSizeCheck& accept = {});
