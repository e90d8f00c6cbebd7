/*
 * Guards image sizes, allocates decoded images and turns their bytes into 0xAARRGGBB words. The
 * size check comes before the casts to int and the allocation, which rely on its limit. The
 * conversion either takes over the image's memory or copies from it.
 */
#include "imageio/picture.h"

#include <cstring>

void CheckImageSize(std::int64_t width, std::int64_t height, const std::string& name)
{
    if (width <= 0 || height <= 0)
        ThrowFileError(name,
                       "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    // Dividing avoids overflow in width * height, and height is above 0 here. For height 3 the
    // quotient is 89478485, so a width of 89478486 is refused.
    if (std::uint64_t(width) > kMaxImagePixels / std::uint64_t(height))
        ThrowFileError(name, "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels; at most " + std::to_string(kMaxImagePixels) + " pixels are read)");
}

TDecodedImage AllocateImage(std::int64_t width, std::int64_t height, const std::string& name,
                            const TImageSizeCheck& accept)
{
    CheckImageSize(width, height, name);
    if (accept)
        accept(int(width), int(height));
    TDecodedImage image;
    image.Width = int(width);
    image.Height = int(height);
    image.Rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    // The JPEG decoder writes only colour bytes for grey and CMYK and relies on this alpha.
    for (std::size_t i = 3; i < image.Rgba.size(); i += 4)
        image.Rgba[i] = 255;
    return image;
}

TPicture32 ToPicture32(TDecodedImage&& image)
{
    TPicture32 picture;
    picture.Width = image.Width;
    picture.Height = image.Height;
    const bool alpha = image.HasAlpha;
    picture.Pixels = image.Rgba.TakeWords();
    picture.Pixels.resize(std::size_t(picture.Width) * std::size_t(picture.Height));
    for (TPixel32& pixel : picture.Pixels) {
        // The bytes are copied out before their word is overwritten: on a little-endian machine
        // 0xFF302010 holds 10 20 30 FF and becomes 0xFF102030.
        std::uint8_t p[4];
        std::memcpy(p, &pixel, 4);
        pixel = JoinPixel(alpha ? p[3] : 255, p[0], p[1], p[2]);
    }
    image.Width = image.Height = 0;
    return picture;
}

TPicture32 ToPicture32(const TDecodedImage& image)
{
    TPicture32 picture(image.Width, image.Height);
    const std::uint8_t* p = image.Rgba.data();
    for (TPixel32& pixel : picture.Pixels) {
        pixel = JoinPixel(image.HasAlpha ? p[3] : 255, p[0], p[1], p[2]);
        p += 4;
    }
    return picture;
}
