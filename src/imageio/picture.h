#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A failed read or write of an image file. The message names the file and the problem,
// "tex.tga: RLE packet runs past the end of the image".
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImageError("<name>: <problem>").
[[noreturn]] void ThrowImageError(const std::string& name, const std::string& problem);

// Readers refuse images with more pixels than this before they allocate anything (2^28, a
// 16384 x 16384 picture: 1 GiB of RGBA).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 28;

// What every reader returns: 8-bit RGBA, rows top first. Rgba holds Width * Height * 4 bytes;
// alpha is 255 everywhere when HasAlpha is false. Author is the TGA 2.0 author name, else empty.
struct TDecodedImage {
    int Width = 0;
    int Height = 0;
    bool HasAlpha = false;
    std::vector<std::uint8_t> Rgba;
    std::string Author;

    std::uint8_t* Pixel(int x, int y)
    {
        return Rgba.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
    }
    const std::uint8_t* Pixel(int x, int y) const
    {
        return Rgba.data() + (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 4;
    }
};

// Checks width and height (both above 0, product within kMaxImagePixels) and allocates an opaque
// black image of that size. Throws ImageError naming the file otherwise.
TDecodedImage AllocateImage(std::int64_t width, std::int64_t height, const std::string& name);

// 32-bit pixel 0xAARRGGBB, straight alpha.
using TPixel32 = std::uint32_t;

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
