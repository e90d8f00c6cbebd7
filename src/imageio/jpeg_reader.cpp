#include "imageio/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

// jerror.h after jpeglib.h: its list of codes depends on jconfig.h's settings.
#include <jpeglib.h>
#include <jerror.h>

#include "imageio/exif_reader.h"

namespace {

// No writer makes more than a few dozen scans (libjpeg's own progression has 10); each scan is a
// pass over the blocks of its components, so a file of thousands of empty scans would take
// minutes. Besides the count, the blocks all scans pass over are bounded, which matters for large
// pictures: 2^27 is seven times what a 10-scan file at the memory limit needs, a few seconds.
constexpr int kMaxJpegScans = 500;
constexpr std::uint64_t kMaxJpegScanBlocks = std::uint64_t(1) << 27;

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

std::uint64_t MiB(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

void OnErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        std::snprintf(errors->message, sizeof errors->message, "the file ends inside the image data");
    else if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(errors->message, sizeof errors->message,
                      "decoding would need more than %llu MiB of coefficient memory",
                      static_cast<unsigned long long>(MiB(std::uint64_t(cinfo->mem->max_memory_to_use))));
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

// Counts the scans and the blocks they cover as libjpeg reaches each one, and stops the decoder
// past kMaxJpegScans or kMaxJpegScanBlocks. libjpeg calls it before each row of MCUs it reads.
struct ScanMonitor {
    jpeg_progress_mgr pub; // first, as for ErrorManager
    int scan = 0;
    std::uint64_t blocks = 0;
};

void OnProgress(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
    if (cinfo->input_scan_number == monitor->scan)
        return;
    monitor->scan = cinfo->input_scan_number;
    for (int i = 0; i < cinfo->comps_in_scan; ++i)
        monitor->blocks +=
            std::uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) * cinfo->cur_comp_info[i]->height_in_blocks;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (monitor->scan > kMaxJpegScans)
        std::snprintf(errors->message, sizeof errors->message, "the file has more than %d scans", kMaxJpegScans);
    else if (monitor->blocks > kMaxJpegScanBlocks)
        std::snprintf(errors->message, sizeof errors->message,
                      "its %d scans pass over more than %llu blocks of 8 x 8, too many to decode", monitor->scan,
                      static_cast<unsigned long long>(kMaxJpegScanBlocks));
    else
        return;
    std::longjmp(errors->jump, 1);
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    ScanMonitor monitor{};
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
    state.monitor.pub.progress_monitor = OnProgress;
    cinfo.progress = &state.monitor.pub;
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

    jpeg_calc_output_dimensions(&cinfo);
    const std::uint64_t width = cinfo.output_width, height = cinfo.output_height;
    CheckImageSize(std::int64_t(width), std::int64_t(height), name);
    if (accept)
        accept(int(width), int(height));

    // A progressive file starts with a DC scan, as the standard orders; libjpeg only warns of an
    // AC scan first, whose end-of-band runs cover any number of blocks in a few bytes.
    if (cinfo.progressive_mode && cinfo.Ss != 0)
        ThrowFileError(name, "the first scan of the progressive file holds no DC coefficients");

    // The first scan codes every 8 x 8 block of its components, each with at least one bit of
    // Huffman-coded data (its DC difference), two in a sequential file (the DC difference and the
    // end of the block; libjpeg decodes whole blocks there whatever the scan's spectral range
    // says): a file too short for them is refused before anything of its claimed size exists.
    // Arithmetic coding can go below a bit, so only the other limits hold there.
    if (!cinfo.arith_code) {
        std::uint64_t bits = 0;
        for (int i = 0; i < cinfo.comps_in_scan; ++i)
            bits += std::uint64_t(cinfo.cur_comp_info[i]->width_in_blocks) * cinfo.cur_comp_info[i]->height_in_blocks;
        if (!cinfo.progressive_mode)
            bits *= 2;
        if (bits > 8 * std::uint64_t(data.size()))
            ThrowFileError(name, "the file is too short for the " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels it claims");
    }

    // A progressive or multi-scan file keeps every coefficient until its last scan: 128 bytes a
    // block, as libjpeg rounds each component up to whole MCUs. With the picture that must fit
    // kMaxDecodeBytes; libjpeg's own limit is the same budget, as a second guard.
    const std::uint64_t pictureBytes = width * height * 4;
    std::uint64_t coefficientBytes = 0;
    if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components)
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            const auto roundUp = [](std::uint64_t n, std::uint64_t factor) {
                return (n + factor - 1) / factor * factor;
            };
            coefficientBytes += roundUp(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
                                roundUp(component.height_in_blocks, std::uint64_t(component.v_samp_factor)) *
                                sizeof(JBLOCK);
        }
    if (pictureBytes + coefficientBytes > kMaxDecodeBytes)
        ThrowFileError(name, "decoding needs " + std::to_string(MiB(coefficientBytes)) +
                                 " MiB of coefficient memory besides the picture's " +
                                 std::to_string(MiB(pictureBytes)) + " MiB, more than the " +
                                 std::to_string(MiB(kMaxDecodeBytes)) + " MiB a picture may take");
    cinfo.mem->max_memory_to_use = long(kMaxDecodeBytes - pictureBytes);
    image = AllocateImage(std::int64_t(width), std::int64_t(height), name);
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
    image.Camera = ReadExifCameraData(FindExifPayload(data), image.Width, image.Height);
    return image;
}
