/*
 * Picks a decoder by the file name's extension, loads the whole file and hands its bytes to that
 * decoder together with the caller's size check. The extension is settled before the file is
 * opened, so an unsupported name fails without any reading.
 */
#include "imageio/image_reader.h"

#include "imageio/bmp_reader.h"
#include "base/file_bytes.h"
#include "imageio/jpeg_reader.h"
#include "imageio/png_reader.h"
#include "imageio/psd_reader.h"
#include "imageio/tga_reader.h"

TDecodedImage ReadImageFile(const std::string& fileName, const TImageSizeCheck& accept)
{
    using Decoder = TDecodedImage (*)(std::span<const std::uint8_t>, const std::string&, const TImageSizeCheck&);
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
        ThrowFileError(fileName, "is not an image type that can be read (.bmp, .tga, .jpg, .png or .psd)");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(fileName);
    TDecodedImage image = decode(bytes, fileName, accept);
    // Keeps the promise of a non-empty result whichever decoder ran.
    if (image.Width <= 0 || image.Height <= 0)
        ThrowFileError(fileName, "the image is empty");
    return image;
}
