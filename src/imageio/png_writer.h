#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "imageio/picture.h"

// PNG output through libpng: 8 bits per channel, no interlacing, row filter None on every row,
// zlib level 9. Chunks in this order: IHDR, bKGD (black), pHYs (11811 pixels per metre both
// ways, unit metre: 300 dpi), one uncompressed tEXt per text entry in the order given, IDAT,
// IEND.

struct TPngText {
    std::string Key;  // 1 to 79 printable Latin-1 characters, as PNG demands
    std::string Text; // stored as given, without compression
};

struct TPngOptions {
    bool WithAlpha = false; // colour type 6 (RGBA) instead of 2 (RGB, the alpha bytes dropped)
    std::vector<TPngText> Texts;
};

// The bytes of a PNG file holding picture. name is used in error messages only. Throws
// TFileError naming it for an empty picture or an invalid text key.
std::vector<std::uint8_t> EncodePng(const TPicture32& picture, const TPngOptions& options, const std::string& name);

// Fills rows first .. last - 1 of the picture into rows ((last - first) * width pixels).
using TPngRowSource = std::function<void(int first, int last, TPixel32* rows)>;

// EncodePng of a width x height picture whose rows come from source a band at a time, as they
// are made, so no full copy of the picture is held. The same bytes as EncodePng, whatever the
// threads. With threads the next band is made on a worker of parallel (source may spread over
// parallel itself) while the one before is compressed: source is called band after band, in
// order, never twice at once, and never again once this returns or throws.
std::vector<std::uint8_t> EncodePngRows(int width, int height, const TPngOptions& options, const std::string& name,
                                        const TPngRowSource& source, TParallel parallel = {});
