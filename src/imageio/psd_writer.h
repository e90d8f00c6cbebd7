#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imageio/picture.h"
#include "base/thread_pool.h"

// Layered Photoshop document (version 1, 8-bit RGB, square). The layers are given bottom first;
// each covers the whole image at (0, 0), opacity 255, blend mode "norm", visible, with its four
// channels (transparency, red, green, blue) copied unchanged, colours not multiplied by alpha.
// The merged image (red, green and blue of merged) is what a reader without layer support shows.
// Every channel row is PackBits-compressed on its own.
//
// Layout choices the format leaves open: the pad bytes after a layer name are zero, and the
// layer information is padded with one zero byte to an even length, counted in its length.

struct TPsdLayer {
    std::string Name;
    const TPicture32* Picture = nullptr;
};

// Appends the PackBits encoding of one row to out: runs of 4 to 128 equal bytes become repeat
// packets (header 1 - n, then the byte); everything else goes into literal packets (header
// n - 1, then the n bytes), each closed at 128 bytes, before a repeat packet and at the row end.
void PackBitsRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

// The bytes of the document. Every layer must be the size of merged, which must be square. name
// is used in error messages only. Throws TFileError naming it when the image is empty, wider than
// the 30000 pixels of a version 1 file, or a layer does not match. Bands of rows are packed over
// parallel's threads; the bytes are the same for any thread count.
std::vector<std::uint8_t> EncodeLayeredDocument(std::span<const TPsdLayer> layers, const TPicture32& merged,
                                                const std::string& name, TParallel parallel = {});
