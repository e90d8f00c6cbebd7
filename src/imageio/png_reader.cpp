#include "imageio/png_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>

namespace {

// libpng keeps two rows of up to 8 bytes a pixel, the previous one zeroed up front; at the
// pixel limit's full width (2^28 x 1) that is 4 GiB for a file of a few dozen bytes.
constexpr png_uint_32 kMaxPngRowPixels = png_uint_32(1) << 24;

struct ReadContext {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    char message[512] = "the file is not a valid PNG image";
    char firstWarning[256] = "";
};

void OnError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    // libpng names each bad IHDR field in a warning and then fails with a generic error.
    if (std::strcmp(message, "Invalid IHDR data") == 0 && context->firstWarning[0] != '\0')
        std::snprintf(context->message, sizeof context->message, "%s (%s)", message, context->firstWarning);
    else
        std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are things libpng repairs or skips (a damaged ancillary chunk); the pixels are still
// right, so they are only kept to explain a later error.
void OnWarning(png_structp png, png_const_charp message)
{
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    if (context->firstWarning[0] == '\0')
        std::snprintf(context->firstWarning, sizeof context->firstWarning, "%s", message);
}

void OnRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (length > context->data.size() - context->pos)
        png_error(png, "the file ends inside the image data");
    std::memcpy(out, context->data.data() + context->pos, length);
    context->pos += length;
}

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The bytes of IDAT data present in the file (a chunk cut short counts with what is there),
// walking the chunks as far as they are well formed.
std::uint64_t IdatBytes(std::span<const std::uint8_t> data)
{
    std::uint64_t total = 0;
    std::size_t pos = 8;
    while (data.size() - pos >= 8) {
        const std::uint64_t length = (std::uint64_t(data[pos]) << 24) | (std::uint64_t(data[pos + 1]) << 16) |
                                     (std::uint64_t(data[pos + 2]) << 8) | data[pos + 3];
        const std::uint64_t present = std::min<std::uint64_t>(length, data.size() - pos - 8);
        if (std::memcmp(&data[pos + 4], "IDAT", 4) == 0)
            total += present;
        if (present < length || data.size() - pos - 8 - present < 4)
            break;
        pos += std::size_t(length) + 12;
    }
    return total;
}

// Deflate packs at most 1032 bytes into one.
constexpr std::uint64_t kDeflateBestRatio = 1032;

std::uint32_t Be32At(std::span<const std::uint8_t> data, std::size_t at)
{
    return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8) |
           data[at + 3];
}

// The image size of the IHDR chunk that must come first, read before libpng sees the file, so
// that its size is checked against what the file holds before libpng's own limits are set from
// it. False when there is no well-formed IHDR first: libpng then refuses the file itself.
struct THeaderFields {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
};

bool PeekHeader(std::span<const std::uint8_t> data, THeaderFields& header)
{
    if (data.size() < 8 + 8 + 13 || Be32At(data, 8) != 13 || std::memcmp(&data[12], "IHDR", 4) != 0)
        return false;
    header.Width = Be32At(data, 16);
    header.Height = Be32At(data, 20);
    header.BitDepth = data[24];
    header.ColorType = data[25];
    return true;
}

void CheckHeaderSize(const THeaderFields& header, const std::string& name)
{
    if (header.Width > kMaxPngRowPixels)
        ThrowFileError(name, "the image is too wide (" + std::to_string(header.Width) + " pixels; at most " +
                                 std::to_string(kMaxPngRowPixels) + " pixels per row are read)");
    CheckImageSize(header.Width, header.Height, name);
}

// A file whose image data cannot expand to the image's rows (each led by its filter byte) is cut
// short or lies about its size, and is refused before the picture is allocated: a few dozen
// bytes could otherwise claim a gigabyte. Interlaced rows only add filter bytes.
void CheckImageDataCanFill(std::span<const std::uint8_t> data, const THeaderFields& header, const std::string& name)
{
    const int channels = header.ColorType == PNG_COLOR_TYPE_RGB          ? 3
                         : header.ColorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : header.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
    const std::uint64_t rowBytes =
        (std::uint64_t(header.Width) * std::uint64_t(channels) * std::uint64_t(header.BitDepth) + 7) / 8;
    if (IdatBytes(data) * kDeflateBestRatio < (rowBytes + 1) * header.Height)
        ThrowFileError(name, "the image data is too short for a " + std::to_string(header.Width) + " x " +
                                 std::to_string(header.Height) + " image");
}

// Runs libpng over the whole file into image. Returns false when libpng reported an error
// (context.message says which); throws TFileError itself when the image is too large.
// Everything that outlives a longjmp belongs to the caller's frame: locals of a function that
// called setjmp and were changed after it are indeterminate after the jump.
bool ReadWithLibpng(PngHandles& handles, ReadContext& context, TDecodedImage& image, const std::string& name,
                    const TImageSizeCheck& accept)
{
    png_structp png = handles.png;
    png_infop info = handles.info;
    if (setjmp(png_jmpbuf(png)))
        return false;

    // No libpng frame lies between here and setjmp, so an exception unwinds only C++ frames.
    THeaderFields header;
    if (PeekHeader(context.data, header)) {
        CheckHeaderSize(header, name);
        if (accept)
            accept(int(header.Width), int(header.Height));
        // libpng's limits are what the file may hold: the size just checked, and no chunk larger
        // than the whole file could inflate to.
        png_set_user_limits(png, header.Width, header.Height);
    } else {
        png_set_user_limits(png, kMaxPngRowPixels, png_uint_32(kMaxImagePixels));
    }
    png_set_chunk_malloc_max(
        png, png_alloc_size_t(std::min<std::uint64_t>(64u << 20, context.data.size() * kDeflateBestRatio)));

    png_set_read_fn(png, &context, OnRead);
    // Only IHDR, PLTE, tRNS, IDAT and IEND shape the pixels; libpng keeps handling those. Every
    // other chunk is skipped unread: its length limit is only a warning in libpng, so a text
    // chunk claiming gigabytes would otherwise be allocated in full before the file runs out.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (width != header.Width || height != header.Height)
        png_error(png, "unexpected image header");
    header.BitDepth = bitDepth;
    header.ColorType = colorType;
    CheckImageDataCanFill(context.data, header, name);
    image = AllocateImage(width, height, name);

    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    image.HasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!image.HasAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (png_get_rowbytes(png, info) != std::size_t(image.Width) * 4)
        png_error(png, "unexpected row layout after conversion");

    // Row by row, as png_read_image does, without its pointer per row: 8 bytes a row are 2 GiB
    // for a picture one pixel wide at the pixel limit.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.Height; ++y)
            png_read_row(png, image.Pixel(0, y), nullptr);
    // Up to IEND, so that a file cut after its last image row is still refused.
    png_read_end(png, info);
    return true;
}

} // namespace

TDecodedImage DecodePng(std::span<const std::uint8_t> data, const std::string& name, const TImageSizeCheck& accept)
{
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        ThrowFileError(name, "the file is not a PNG image (bad signature)");

    ReadContext context;
    context.data = data;
    PngHandles handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (!handles.png)
        ThrowFileError(name, "out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info)
        ThrowFileError(name, "out of memory");

    TDecodedImage image;
    if (!ReadWithLibpng(handles, context, image, name, accept))
        ThrowFileError(name, context.message);
    return image;
}
