#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// TGA image types 1, 2, 3 (colour-mapped, true-colour, black-and-white) and their RLE forms 9,
// 10, 11, at 8/15/16/24/32 bits per pixel, colour maps of 15/16/24/32-bit entries starting at
// their first-entry index, either origin and either horizontal order. RLE packets may cross row
// ends; a packet that runs past the end of the image or of the file is refused, as is a colour
// index outside the map.
//
// Alpha: 32-bit pixels and map entries and 16-bit grey carry it in their last byte; 16-bit colour
// carries it in its top bit when the descriptor counts an attribute bit. The TGA 2.0 extension
// area's attributes type overrides this (1 or 2: no alpha, 3: alpha, 4: premultiplied, returned
// straight). An image whose alpha is zero everywhere is read as opaque, since writers that do not
// use the attribute bits leave them clear. HasAlpha is true only for images read with alpha.
//
// Author is the extension area's author name up to its first zero byte; empty without a footer,
// and when the footer's extension offset lies outside the file (the image is still read).
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data.
TDecodedImage DecodeTga(std::span<const std::uint8_t> data, const std::string& name,
                        const TImageSizeCheck& accept = {});
