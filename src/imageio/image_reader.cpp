#include "imageio/image_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imageio/bmp_reader.h"
#include "imageio/jpeg_reader.h"
#include "imageio/png_reader.h"
#include "imageio/psd_reader.h"
#include "imageio/tga_reader.h"

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        ThrowImageError(fileName, std::string("cannot open the file (") + std::strerror(errno) + ")");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        ThrowImageError(fileName, std::string("cannot read the file (") + std::strerror(errno) + ")");
    return bytes;
}

TDecodedImage ReadImageFile(const std::string& fileName)
{
    using Decoder = TDecodedImage (*)(std::span<const std::uint8_t>, const std::string&);
    const std::string ext = LowerExtension(fileName);
    Decoder decode = nullptr;
    if (ext == ".png")
        decode = DecodePng;
    else if (ext == ".jpg")
        decode = DecodeJpeg;
    else if (ext == ".tga")
        decode = DecodeTga;
    else if (ext == ".bmp")
        decode = DecodeBmp;
    else if (ext == ".psd")
        decode = DecodePsd;
    else
        ThrowImageError(fileName, "is not an image type that can be read (.bmp, .tga, .jpg, .png or .psd)");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(fileName);
    TDecodedImage image = decode(bytes, fileName);
    if (image.Width <= 0 || image.Height <= 0)
        ThrowImageError(fileName, "the image is empty");
    return image;
}
