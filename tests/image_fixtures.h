#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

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

// Every pixel drawn from std::mt19937(seed), alpha included.
TPicture32 NoisePicture(int width, int height, unsigned seed);

// How EncodeJpegFixture encodes, in libjpeg's terms.
struct JpegFixtureOptions {
    int Components = 3;
    J_COLOR_SPACE Input = JCS_RGB;
    J_COLOR_SPACE Stored = JCS_YCbCr;
    int Quality = 100;
    bool Progressive = false;
    bool AdobeMarker = true; // as jpeg_set_colorspace chooses; false drops it
    bool FullChroma = true;  // 1x1 sampling everywhere, so flat 8x8 blocks stay flat
};
// A JPEG by libjpeg's own encoder of samples, Components bytes a pixel, row by row; its errors
// end the test program, which is acceptable for inputs the test controls.
std::vector<std::uint8_t> EncodeJpegFixture(int width, int height, const std::vector<std::uint8_t>& samples,
                                            const JpegFixtureOptions& options = {});
// The same for the colours of picture, alpha left out.
std::vector<std::uint8_t> EncodeJpegFixture(const TPicture32& picture, JpegFixtureOptions options = {});

// One field of an EXIF fixture's IFD: Type 3 SHORT, 4 LONG, 5 RATIONAL (Values then holds
// numerator, denominator pairs), 2 ASCII (Values holds the bytes) or another type whose Values
// are stored as bytes; Count, when not 0, overrides the count written.
struct ExifFieldFixture {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 3;
    std::vector<std::uint32_t> Values;
    std::uint32_t Count = 0;
};
struct ExifFixture {
    bool BigEndian = false;
    std::vector<ExifFieldFixture> Ifd0;
    std::vector<ExifFieldFixture> ExifIfd; // non-empty: IFD0 ends with a pointer to it
};
// An APP1 payload, from its "Exif\0\0" header on: the TIFF header, IFD0 at offset 8, its values
// after it, then the EXIF IFD and its values.
std::vector<std::uint8_t> EncodeExifFixture(const ExifFixture& exif);
// jpeg with an APP1 segment holding payload right after its SOI marker.
std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& payload);

// The EXIF tag of the lens's 35 mm equivalent focal length, whole millimetres (SHORT).
inline constexpr std::uint16_t kExifFocalLength35 = 0xA405;
// A photograph's JPEG as a camera writes it: picture's colours at quality with 4:2:0 chroma, and
// EXIF data whose FocalLengthIn35mmFilm is focal35 (none when focal35 is 0).
std::vector<std::uint8_t> EncodePhotoJpegFixture(const TPicture32& picture, int quality, int focal35);
