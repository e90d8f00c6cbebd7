#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/picture.h"

// Small writers that turn a picture into the bytes of an image file, so tests build their own
// fixtures. Alpha is written only where the format and the options say so.

std::vector<std::uint8_t> EncodePngFixture(const TPicture32& picture, bool withAlpha);

struct TgaFixtureOptions {
    bool Rle = false;
    bool TopOrigin = false;
    bool WithAlpha = false; // 32 bits instead of 24
    std::string Author;     // non-empty: a TGA 2.0 extension area and footer carry it
};
std::vector<std::uint8_t> EncodeTgaFixture(const TPicture32& picture, const TgaFixtureOptions& options);

// 24-bit bottom-up BMP.
std::vector<std::uint8_t> EncodeBmpFixture(const TPicture32& picture);

// An RGB PSD whose merged image is stored raw.
std::vector<std::uint8_t> EncodePsdFixture(const TPicture32& picture);

// An opaque picture whose every pixel differs, so a wrong sample position shows.
TPicture32 PatternPicture(int width, int height);
