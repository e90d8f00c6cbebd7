#pragma once

// Reading back the layered documents the PSD writer makes, field by field, for the tests of the
// writer and of the texture adapter.

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/picture.h"

using Bytes = std::vector<std::uint8_t>;

// Reads big-endian fields and refuses to step past the end, so a wrong length in the file
// fails the test instead of reading nonsense.
class Cursor {
public:
    explicit Cursor(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return bytes_.size() - pos_; }
    const std::uint8_t* Take(std::size_t n);
    unsigned U8() { return *Take(1); }
    unsigned U16();
    std::uint32_t U32();
    std::string Text(std::size_t n);

private:
    const Bytes& bytes_;
    std::size_t pos_ = 0;
};

// PackBits decoding of one row that must fill exactly width bytes from exactly size bytes.
Bytes UnpackRow(const std::uint8_t* data, std::size_t size, std::size_t width);

struct ParsedLayer {
    std::string Name;
    std::uint32_t Top, Left, Bottom, Right;
    std::vector<int> ChannelIds;
    std::string BlendSignature, BlendKey;
    unsigned Opacity, Clipping, Flags, Filler;
    std::uint32_t ExtraLength, MaskLength, BlendingLength;
    std::vector<Bytes> Planes; // transparency, red, green, blue
    std::vector<std::vector<unsigned>> RowCounts;
};

struct ParsedPsd {
    std::uint32_t Width = 0, Height = 0;
    std::uint32_t LayerInfoLength = 0;
    std::vector<ParsedLayer> Layers;
    std::vector<Bytes> Merged; // red, green, blue
};

// Walks the whole file, checking every fixed field and every length on the way (failures are
// GoogleTest expectations; a read past the end throws).
ParsedPsd ParsePsd(const Bytes& file);

// One channel of a picture: the byte at bit shift of every pixel.
Bytes Plane(const TPicture32& picture, int shift);
