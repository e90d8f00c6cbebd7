#include "imageio/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <limits>

// jerror.h after jpeglib.h: its list of codes depends on jconfig.h's settings.
#include <jpeglib.h>
#include <jerror.h>

namespace {

// What libjpeg may allocate for itself, as much again as the largest image we return. A
// progressive 4:2:0 file at the pixel limit needs 768 MiB.
constexpr long kMaxJpegWorkingMemory = 1L << 30;

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        std::snprintf(errors->message, sizeof errors->message, "the file ends inside the image data");
    else if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(errors->message, sizeof errors->message,
                      "decoding would need more than %ld MiB of coefficient memory", kMaxJpegWorkingMemory >> 20);
    else
        (*cinfo->err->format_message)(cinfo, errors->message);
    // Never a C++ exception: it would have to unwind libjpeg's C frames.
    std::longjmp(errors->jump, 1);
}

// libjpeg reports damaged scan data as warnings and goes on with grey or repeated pixels; a file
// that is cut short or whose entropy-coded data is broken is refused instead. Other warnings
// (bytes between segments, an unknown JFIF revision) leave the pixels intact.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        OnErrorExit(cinfo);
        break;
    default:
        ++cinfo->err->num_warnings;
        break;
    }
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    // Safe on a struct that jpeg_create_decompress never reached: mem is still null then.
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// C·K / 255 rounded: how image editors turn one ink channel and black into a colour channel.
std::uint8_t InkProduct(int ink, int black) { return std::uint8_t((ink * black + 127) / 255); }

// Runs libjpeg over the whole file into image. Returns false when libjpeg reported an error
// (state.errors.message says which); throws TFileError itself for what it refuses on its own.
// Everything that outlives a longjmp belongs to the caller's frame: locals of a function that
// called setjmp and were changed after it are indeterminate after the jump.
bool ReadWithLibjpeg(Decompressor& state, TDecodedImage& image, std::span<const std::uint8_t> data,
                     const std::string& name, const TImageSizeCheck& accept)
{
    jpeg_decompress_struct& cinfo = state.cinfo;
    cinfo.err = jpeg_std_error(&state.errors.pub);
    state.errors.pub.error_exit = OnErrorExit;
    state.errors.pub.emit_message = OnMessage;
    if (setjmp(state.errors.jump))
        return false;

    jpeg_create_decompress(&cinfo);
    // Progressive and multi-scan files keep every coefficient until the last scan, zeroed as the
    // output pass reaches it: up to 8 bytes a pixel, whatever the scans hold. One small scan of
    // one small component makes a 16384 x 16384 file of a few kilobytes; beyond this budget
    // libjpeg stops with JERR_NO_BACKING_STORE instead.
    cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        ThrowFileError(name, "the file holds no image");

    int channels = 0;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
#ifdef JCS_EXTENSIONS
        // libjpeg-turbo writes red, green, blue and an alpha of 255 straight into the image's
        // rows: no row copy, and the same colours as JCS_RGB.
        cinfo.out_color_space = JCS_EXT_RGBA;
        channels = 4;
#else
        cinfo.out_color_space = JCS_RGB;
        channels = 3;
#endif
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg turns YCCK back into CMYK as it was stored.
        cinfo.out_color_space = JCS_CMYK;
        channels = 4;
        break;
    default:
        ThrowFileError(name,
                       "unsupported JPEG colour layout (" + std::to_string(cinfo.num_components) + " components)");
    }

    // jpeg_start_decompress allocates for the whole image (all coefficients, for progressive
    // files), so the limit is checked first.
    // The first scan codes every 8 x 8 block of at least one component, each at least one bit of
    // Huffman-coded data (its DC difference): a file too short for the blocks of its smallest
    // component is refused before anything of its claimed size exists. Arithmetic coding can go
    // below a bit, so only the pixel limit holds there.
    CheckImageSize(cinfo.image_width, cinfo.image_height, name);
    if (!cinfo.arith_code) {
        std::uint64_t blocks = std::numeric_limits<std::uint64_t>::max();
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            const std::uint64_t across = (std::uint64_t(cinfo.image_width) * std::uint64_t(component.h_samp_factor) +
                                          8 * std::uint64_t(cinfo.max_h_samp_factor) - 1) /
                                         (8 * std::uint64_t(cinfo.max_h_samp_factor));
            const std::uint64_t down = (std::uint64_t(cinfo.image_height) * std::uint64_t(component.v_samp_factor) +
                                        8 * std::uint64_t(cinfo.max_v_samp_factor) - 1) /
                                       (8 * std::uint64_t(cinfo.max_v_samp_factor));
            blocks = std::min(blocks, across * down);
        }
        if (blocks > 8 * std::uint64_t(data.size()))
            ThrowFileError(name, "the file is too short for the " + std::to_string(cinfo.image_width) + " x " +
                                     std::to_string(cinfo.image_height) + " pixels it claims");
    }
    image = AllocateImage(cinfo.image_width, cinfo.image_height, name, accept);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != JDIMENSION(image.Width) || cinfo.output_height != JDIMENSION(image.Height) ||
        cinfo.output_components != channels)
        ThrowFileError(name, "unexpected JPEG output layout");

    // Allocated by libjpeg in its image pool, so a longjmp leaves nothing to free.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(channels), 1);
    // Adobe's writers store CMYK inverted (0 is full ink); without their marker the values are
    // taken as plain ink amounts.
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    const bool direct = cinfo.out_color_space != JCS_GRAYSCALE && cinfo.out_color_space != JCS_CMYK;
    while (direct && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[4];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(4, cinfo.output_height - first);
        for (JDIMENSION k = 0; k < count; ++k)
            rows[k] = image.Pixel(0, int(first + k));
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0)
            ThrowFileError(name, "the JPEG decoder stopped before the last row");
    }
    while (!direct && cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            ThrowFileError(name, "the JPEG decoder stopped before the last row");
        const JSAMPLE* in = row[0];
        std::uint8_t* out = image.Pixel(0, y);
        for (int x = 0; x < image.Width; ++x, out += 4, in += channels) {
            if (channels == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else if (channels == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else if (inverted) {
                out[0] = InkProduct(in[0], in[3]);
                out[1] = InkProduct(in[1], in[3]);
                out[2] = InkProduct(in[2], in[3]);
            } else {
                out[0] = InkProduct(255 - in[0], 255 - in[3]);
                out[1] = InkProduct(255 - in[1], 255 - in[3]);
                out[2] = InkProduct(255 - in[2], 255 - in[3]);
            }
        }
    }
    // Reads on to EOI, so a file cut after its last row is refused too.
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

TDecodedImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& name, const TImageSizeCheck& accept)
{
    Decompressor state;
    TDecodedImage image;
    if (!ReadWithLibjpeg(state, image, data, name, accept))
        ThrowFileError(name, state.errors.message);
    image.HasAlpha = false;
    return image;
}
