#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/uninit_vector.h"
#include "imageio/camera_data.h"

// Readers refuse images with more pixels than this before they allocate anything (2^28, a
// 16384 x 16384 picture: 1 GiB of RGBA).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 28;

// What a reader may hold while it decodes, its picture included: a picture at the pixel limit
// and 64 MiB of the decoder's own. Only a decoder that keeps a second copy of the whole image
// (a progressive or multi-scan JPEG keeps every coefficient) comes near it, and refuses a file
// whose picture and copy would not fit before it decodes anything.
inline constexpr std::uint64_t kMaxDecodeBytes = kMaxImagePixels * 4 + (std::uint64_t(64) << 20);

// 32-bit pixel 0xAARRGGBB, straight alpha.
using TPixel32 = std::uint32_t;

// The RGBA bytes of a decoded image, held in 32-bit words so that a TPicture32 can take the
// memory over (ToPicture32 of an rvalue) instead of making a second full-size copy. Used as a
// byte container: size, data, indexing and iteration are in bytes.
class TRgbaBytes {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    TRgbaBytes() = default;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whole pixels only: bytes is rounded up to a multiple of 4 for the storage.
    void resize(std::size_t bytes)
    {
        ResizeWithHugePages(words_, (bytes + 3) / 4);
        size_ = bytes;
    }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    operator std::vector<std::uint8_t>() const { return {begin(), end()}; }

    friend bool operator==(const TRgbaBytes& a, const TRgbaBytes& b)
    {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const TRgbaBytes& a, const std::vector<std::uint8_t>& b)
    {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

    // The words, the bytes of each in R, G, B, A order in memory; this is left empty.
    std::vector<TPixel32> TakeWords()
    {
        size_ = 0;
        return std::move(words_);
    }

private:
    std::vector<TPixel32> words_;
    std::size_t size_ = 0;
};

// What every reader returns: 8-bit RGBA, rows top first. Rgba holds Width * Height * 4 bytes;
// alpha is 255 everywhere when HasAlpha is false. Author is the TGA 2.0 author name, else empty.
// Camera is what a JPEG's EXIF data says of its camera, else the defaults; the pixels are as
// stored, not turned by its Orientation.
struct TDecodedImage {
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    TRgbaBytes Rgba;
    std::string Author;
    TCameraData Camera;

    std::uint8_t* Pixel(int x, int y)
    {
        return Rgba.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
    }
    const std::uint8_t* Pixel(int x, int y) const
    {
        return Rgba.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
    }
};

// What a caller accepts of a picture's size, asked by the readers once the header is read and
// before anything of the picture's size is allocated or decoded: it throws (TFileError, naming
// the file) for a size it cannot use. Empty: every size within kMaxImagePixels.
using TImageSizeCheck = std::function<void(int width, int height)>;

// Throws TFileError naming the file unless width and height are both above 0 and their product
// is within kMaxImagePixels.
void CheckImageSize(std::int64_t width, std::int64_t height, const std::string& name);

// Checks width and height (CheckImageSize, and accept when given)
// and allocates an opaque black image of that size. Throws TFileError naming the file otherwise.
TDecodedImage AllocateImage(std::int64_t width, std::int64_t height, const std::string& name,
                            const TImageSizeCheck& accept = {});

inline void SplitPixel(TPixel32 pixel, std::uint8_t& a, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b)
{
    a = std::uint8_t(pixel >> 24);
    r = std::uint8_t(pixel >> 16);
    g = std::uint8_t(pixel >> 8);
    b = std::uint8_t(pixel);
}

inline constexpr TPixel32 JoinPixel(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return (TPixel32(a) << 24) | (TPixel32(r) << 16) | (TPixel32(g) << 8) | TPixel32(b);
}

// A 32-bit picture: rows top first, Pixels.size() == Width * Height. May be empty (0 x 0).
struct TPicture32 {
    int Width = 0;
    int Height = 0;
    std::vector<TPixel32> Pixels;

    TPicture32() = default;
    TPicture32(int width, int height, TPixel32 fill = 0)
        : Width(width), Height(height), Pixels(std::size_t(width) * std::size_t(height), fill)
    {}

    TPixel32& At(int x, int y) { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
    TPixel32 At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
    bool Empty() const { return Width == 0 || Height == 0; }
};

// The image's size and colours; alpha from the image where it has alpha, else 255.
TPicture32 ToPicture32(const TDecodedImage& image);
// The same, converting in the image's own memory: no second full-size copy. The image is left
// empty.
TPicture32 ToPicture32(TDecodedImage&& image);
