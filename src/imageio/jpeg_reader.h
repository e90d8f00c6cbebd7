#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/picture.h"

// JPEG through libjpeg: RGB, grey and CMYK (Adobe inverted CMYK as image editors show it). Never has alpha.
// CMYK and YCCK become R = C * K / 255 (likewise G from M, B from Y) on the stored values when the
// file carries Adobe's APP14 marker, whose writers store inverted values; without the marker the
// values count as ink amounts and R = (255 - C) * (255 - K) / 255.
// Camera comes from the first APP1 segment with EXIF data (ReadExifCameraData); data it cannot
// read leaves the defaults and never refuses the picture. The pixels stay as stored.
// Decodes a whole file held in memory; name is used in error messages only. Throws TFileError
// naming the file for anything it cannot decode, and never reads outside data. A file cut short
// or with damaged scan data is refused, not filled in. Refused before anything of the picture's
// size is allocated: a Huffman-coded file too short for the blocks of its first scan, and a
// progressive or multi-scan file whose coefficients (2 bytes a sample, kept until the last scan)
// and picture would exceed kMaxDecodeBytes: a 4:2:0 colour file above about 160 million pixels, a
// 4:4:4 one above about 110 million. Refused while decoding: more than 500 scans, or scans that
// pass over more than 2^27 blocks of 8 x 8 in all (a few seconds of work).
TDecodedImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& name,
                         const TImageSizeCheck& accept = {});
