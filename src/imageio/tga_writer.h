#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageio/picture.h"
#include "base/thread_pool.h"

// Truevision TGA 2.0 output, rows stored top first (image descriptor bit 5), little-endian
// fields. Layout: the 18-byte header with an image ID length of 1; the image ID, one zero byte;
// the pixels as blue, green, red (and alpha) bytes; the 495-byte extension area; the 26-byte
// footer (extension area offset, developer directory offset 0, "TRUEVISION-XFILE", ".", 0).
//
// 24-bit images are RLE-compressed (image type 10) or raw (type 2). RLE packets hold 1 to 128
// pixels and never cross a row end; two or more equal pixels in a row always form a repeat
// packet, since with 3-byte pixels a repeat of 2 never takes more room than a literal would.
// 32-bit images (image type 2, descriptor 0x28: 8 alpha bits) are always written uncompressed.
//
// Extension area: size 495; author name (41 bytes at 2); date stamp (at 367: month, day,
// year, hour, minute, second, the time fields 0); job name (41 bytes at 379); pixel aspect
// ratio 10000 / 10000 (at 474). Both names are cut to 40 characters and end with a zero byte.
// Every other field is zero, the gamma value (at 478) included: 0 / 0 marks it as not given,
// so no reader corrects the colours.

struct TTgaDate {
    int Year = 0;
    int Month = 0; // 1 to 12
    int Day = 0;   // 1 to 31
};

// Today in local time.
TTgaDate TodayDate();

struct TTgaOptions {
    bool WithAlpha = false; // 32 bits with alpha, uncompressed; else 24 bits
    bool Rle = true;        // 24-bit images only
    std::string Author;
    std::string JobName;
    std::optional<TTgaDate> Date; // the date stamp; TodayDate() when empty
};

// The bytes of a TGA file holding picture. name is used in error messages only. Throws
// TFileError naming it for an empty picture or a side over 65535 pixels. Bands of rows are
// encoded over parallel's threads and joined in order: the same bytes for any thread count.
std::vector<std::uint8_t> EncodeTga(const TPicture32& picture, const TTgaOptions& options, const std::string& name,
                                    TParallel parallel = {});
