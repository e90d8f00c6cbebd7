#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// JPEG through libjpeg: RGB, grey and CMYK (Adobe inverted CMYK as image editors show it). Never has alpha.
// CMYK and YCCK become R = C * K / 255 (likewise G from M, B from Y) on the stored values when the
// file carries Adobe's APP14 marker, whose writers store inverted values; without the marker the
// values count as ink amounts and R = (255 - C) * (255 - K) / 255.
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data. A file cut short
// or with damaged scan data is refused, not filled in. Besides the pixel limit, libjpeg gets at
// most 1 GiB for itself: a progressive 4:2:0 file at the pixel limit fits, a progressive 4:4:4
// one above about 180 million pixels does not.
TDecodedImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& name,
                         const TImageSizeCheck& accept = {});
