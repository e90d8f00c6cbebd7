/*
 * Turns pictures held in memory into complete image files, returned as byte vectors. PNG and JPEG
 * go through libpng and libjpeg, while TGA, BMP, PSD and EXIF bytes are laid out by hand, so there
 * the order of the appends is the file format. A photo JPEG passes through both EncodeJpegFixture
 * overloads, then its EXIF payload is built and spliced in by WithApp1. Calls share no state, and
 * the pattern and noise pictures depend only on their arguments.
 */
#include "image_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include <png.h>

#include "test_support.h"

namespace {

// The io pointer is the vector given to png_set_write_fn, so it must outlive the write calls.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void OnPngFlush(png_structp) {}

} // namespace

std::vector<std::uint8_t> EncodePngFixture(const TPicture32& picture, bool withAlpha)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callback installed, libpng reports an error by jumping back here, so this must
    // be set before the calls that write. The jump becomes an exception once the libpng structures
    // are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture PNG could not be written");
    }
    png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, png_uint_32(picture.Width), png_uint_32(picture.Height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = withAlpha ? 4 : 3;
    std::vector<std::uint8_t> row(std::size_t(picture.Width) * std::size_t(channels));
    for (int y = 0; y < picture.Height; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            std::uint8_t a, r, g, b;
            SplitPixel(picture.At(x, y), a, r, g, b);
            std::uint8_t* p = &row[std::size_t(x) * std::size_t(channels)];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            if (withAlpha)
                p[3] = a;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> EncodeTgaFixture(const TPicture32& picture, const TgaFixtureOptions& options)
{
    const int bytesPerPixel = options.WithAlpha ? 4 : 3;
    // Type 2 is uncompressed true colour and 10 its run-length form. The zeros declare no ID
    // field, no colour map and an origin at 0, 0.
    std::vector<std::uint8_t> out = {0, 0, std::uint8_t(options.Rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    AppendLE16(out, unsigned(picture.Width));
    AppendLE16(out, unsigned(picture.Height));
    out.push_back(std::uint8_t(bytesPerPixel * 8));
    // Bit 5 marks the top row as first and the low four bits count alpha bits, so top origin with
    // alpha gives 0x28.
    out.push_back(std::uint8_t((options.TopOrigin ? 0x20 : 0) | (options.WithAlpha ? 8 : 0)));

    // Fills four bytes whatever the depth; the callers copy only bytesPerPixel of them, which
    // drops alpha at 24 bits.
    auto pixelBytes = [&](int x, int y, std::uint8_t* p) {
        std::uint8_t a, r, g, b;
        SplitPixel(picture.At(x, y), a, r, g, b);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    };
    for (int row = 0; row < picture.Height; ++row) {
        const int y = options.TopOrigin ? row : picture.Height - 1 - row;
        int x = 0;
        while (x < picture.Width) {
            std::uint8_t p[4];
            pixelBytes(x, y, p);
            if (!options.Rle) {
                out.insert(out.end(), p, p + bytesPerPixel);
                ++x;
                continue;
            }
            // Runs of equal pixels become run packets, everything else raw packets of one.
            int run = 1;
            // A run ends with its row, and at 128 because a packet header has seven bits for the
            // length less one. Whole pixels are compared, so a difference in alpha alone splits a
            // run even at 24 bits.
            while (x + run < picture.Width && run < 128 && picture.At(x + run, y) == picture.At(x, y))
                ++run;
            // A run of 5 gives 0x84; a single pixel gives 0, a raw packet of one.
            out.push_back(std::uint8_t(run > 1 ? 0x80 | (run - 1) : 0));
            out.insert(out.end(), p, p + bytesPerPixel);
            x += run;
        }
    }

    if (!options.Author.empty()) {
        // Taken before the extension area is appended, as the footer must point at its first byte.
        const std::uint32_t extensionOffset = std::uint32_t(out.size());
        std::vector<std::uint8_t> extension(495, 0);
        extension[0] = 495 & 0xff;
        extension[1] = 495 >> 8;
        // The author field has 41 bytes; copying at most 40 leaves its terminating zero in place.
        std::memcpy(&extension[2], options.Author.data(), std::min<std::size_t>(options.Author.size(), 40));
        out.insert(out.end(), extension.begin(), extension.end());
        AppendLE32(out, extensionOffset);
        // A zero offset means there is no developer directory.
        AppendLE32(out, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        // The two offsets and these 18 bytes form the 26-byte footer, which readers look for at
        // the very end of the file, so nothing may follow it.
        out.insert(out.end(), signature, signature + sizeof signature); // the final zero included
    }
    return out;
}

std::vector<std::uint8_t> EncodeBmpFixture(const TPicture32& picture)
{
    // Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16, width 4 needs 12
    // and stays at 12.
    const std::uint32_t rowBytes = (std::uint32_t(picture.Width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * std::uint32_t(picture.Height);
    std::vector<std::uint8_t> out = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels start right after
    // them.
    AppendLE32(out, 54 + imageBytes);
    AppendLE32(out, 0);
    AppendLE32(out, 54);
    AppendLE32(out, 40);
    AppendLE32(out, std::uint32_t(picture.Width));
    // A positive height declares the rows bottom-up, which the loop below must match.
    AppendLE32(out, std::uint32_t(picture.Height));
    AppendLE16(out, 1);
    AppendLE16(out, 24);
    AppendLE32(out, 0);
    AppendLE32(out, imageBytes);
    AppendLE32(out, 2835);
    AppendLE32(out, 2835);
    AppendLE32(out, 0);
    AppendLE32(out, 0);
    for (int y = picture.Height - 1; y >= 0; --y) {
        std::size_t start = out.size();
        for (int x = 0; x < picture.Width; ++x) {
            std::uint8_t a, r, g, b;
            SplitPixel(picture.At(x, y), a, r, g, b);
            out.insert(out.end(), {b, g, r});
        }
        out.resize(start + rowBytes, 0);
    }
    return out;
}

std::vector<std::uint8_t> EncodePsdFixture(const TPicture32& picture)
{
    std::vector<std::uint8_t> out = {'8', 'B', 'P', 'S'};
    AppendBE16(out, 1);
    AppendBE32(out, 0); // reserved, 6 bytes
    AppendBE16(out, 0);
    AppendBE16(out, 3); // channels
    AppendBE32(out, std::uint32_t(picture.Height));
    AppendBE32(out, std::uint32_t(picture.Width));
    AppendBE16(out, 8); // depth
    AppendBE16(out, 3); // RGB
    AppendBE32(out, 0); // colour mode data
    AppendBE32(out, 0); // image resources
    AppendBE32(out, 0); // layers and masks
    AppendBE16(out, 0); // raw image data
    // The data is planar: all reds, then all greens, then all blues. Two pixels come out as R0 R1
    // G0 G1 B0 B1.
    for (int shift : {16, 8, 0})
        for (TPixel32 pixel : picture.Pixels)
            out.push_back(std::uint8_t(pixel >> shift));
    return out;
}

TPicture32 PatternPicture(int width, int height)
{
    TPicture32 picture(width, height);
    // Channels keep only their low eight bits, yet colours stay distinct up to 256 x 256 pixels.
    // Pixel (2, 3) gets red 11, green 13, blue 21.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) =
                JoinPixel(255, std::uint8_t(x * 4 + y), std::uint8_t(y * 4 + 1), std::uint8_t(x * 3 + y * 5));
    return picture;
}

TPicture32 NoisePicture(int width, int height, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same picture with every
    // standard library.
    std::mt19937 random(seed);
    TPicture32 picture(width, height);
    for (TPixel32& pixel : picture.Pixels)
        pixel = TPixel32(random());
    return picture;
}

std::vector<std::uint8_t> EncodeJpegFixture(int width, int height, const std::vector<std::uint8_t>& samples,
                                            const JpegFixtureOptions& options)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // Must be set before jpeg_create_compress, which can already report errors.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer and zero size make libjpeg allocate the output and grow it as needed; the
    // caller then has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = options.Components;
    cinfo.in_color_space = options.Input;
    // Needs in_color_space set, and resets the other parameters, so every option has to be applied
    // after it.
    jpeg_set_defaults(&cinfo);
    // Also resets the sampling factors and the Adobe marker choice, so the overrides below must
    // come later.
    jpeg_set_colorspace(&cinfo, options.Stored);
    jpeg_set_quality(&cinfo, options.Quality, TRUE);
    if (options.FullChroma)
        for (int i = 0; i < cinfo.num_components; ++i)
            cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (options.Progressive)
        jpeg_simple_progression(&cinfo);
    if (!options.AdobeMarker)
        cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * std::size_t(options.Components);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. samples must hold stride *
    // height bytes, as its size is not checked here.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. The copy comes before the free
    // below, since jpeg_destroy_compress leaves this buffer to the caller.
    std::vector<std::uint8_t> result(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

std::vector<std::uint8_t> EncodeJpegFixture(const TPicture32& picture, JpegFixtureOptions options)
{
    std::vector<std::uint8_t> samples;
    samples.reserve(picture.Pixels.size() * 3);
    for (const TPixel32 pixel : picture.Pixels)
        samples.insert(samples.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
    // Overrides whatever the caller put in these two options, because samples now holds RGB
    // triples.
    options.Components = 3;
    options.Input = JCS_RGB;
    return EncodeJpegFixture(picture.Width, picture.Height, samples, options);
}

namespace {

// Builds a TIFF structure in Bytes in one byte order. Put16 and Put32 append, while the At forms
// overwrite bytes already there, so offsets can be filled in once their targets have a position.
class ExifWriter {
public:
    explicit ExifWriter(bool bigEndian) : bigEndian_(bigEndian) {}
    std::vector<std::uint8_t> Bytes;

    void Put16(std::uint32_t v) { Put(v, 2); }
    void Put32(std::uint32_t v) { Put(v, 4); }
    void Put16At(std::size_t at, std::uint32_t v) { PutAt(at, v, 2); }
    void Put32At(std::size_t at, std::uint32_t v) { PutAt(at, v, 4); }

    // The field's value bytes in the file's byte order, and its count.
    std::vector<std::uint8_t> Value(const ExifFieldFixture& field, std::uint32_t& count) const
    {
        // A separate writer gives the value the same byte order without touching this one's Bytes.
        ExifWriter value(bigEndian_);
        for (const std::uint32_t v : field.Values) {
            if (field.Type == 3)
                value.Put16(v);
            else if (field.Type == 4 || field.Type == 5)
                value.Put32(v);
            else
                value.Bytes.push_back(std::uint8_t(v));
        }
        // A RATIONAL is two LONGs, so {50, 1} is eight bytes with a count of 1.
        count = field.Type == 5 ? std::uint32_t(field.Values.size() / 2) : std::uint32_t(field.Values.size());
        // Only the declared count changes, not the bytes, so a fixture can claim more values than
        // it holds.
        if (field.Count)
            count = field.Count;
        return value.Bytes;
    }

    // An IFD at the end of Bytes (TIFF offsets count from tiff), its long values after it;
    // returns where the next-IFD offset of it lies.
    std::size_t PutIfd(const std::vector<ExifFieldFixture>& fields, std::size_t tiff)
    {
        Put16(std::uint32_t(fields.size()));
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> later;
        for (const ExifFieldFixture& field : fields) {
            std::uint32_t count = 0;
            std::vector<std::uint8_t> value = Value(field, count);
            Put16(field.Tag);
            Put16(field.Type);
            Put32(count);
            const std::size_t slot = Bytes.size();
            Put32(0);
            // Values of up to four bytes sit in the entry itself, from the slot's first byte:
            // SHORT 3 is 03 00 00 00 little-endian and 00 03 00 00 big-endian. Longer ones wait
            // until the entry table is complete, as entries must be contiguous.
            if (value.size() <= 4)
                for (std::size_t i = 0; i < value.size(); ++i)
                    Bytes[slot + i] = value[i];
            else
                later.emplace_back(slot, std::move(value));
        }
        const std::size_t next = Bytes.size();
        Put32(0);
        for (auto& [slot, value] : later) {
            // Patched just before the value is appended, while the end of Bytes is still where it
            // will start.
            Put32At(slot, std::uint32_t(Bytes.size() - tiff));
            Bytes.insert(Bytes.end(), value.begin(), value.end());
        }
        return next;
    }

private:
    bool bigEndian_;
    void Put(std::uint32_t v, int n)
    {
        // For 0x1234 in two bytes, big-endian shifts by 8 then 0 and gives 12 34; little-endian
        // gives 34 12.
        for (int i = 0; i < n; ++i)
            Bytes.push_back(std::uint8_t(v >> (8 * (bigEndian_ ? n - 1 - i : i))));
    }
    // Does not grow Bytes, so all n bytes from at must already exist.
    void PutAt(std::size_t at, std::uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            Bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * (bigEndian_ ? n - 1 - i : i)));
    }
};

} // namespace

std::vector<std::uint8_t> EncodeExifFixture(const ExifFixture& exif)
{
    ExifWriter out(exif.BigEndian);
    out.Bytes = {'E', 'x', 'i', 'f', 0, 0};
    const std::size_t tiff = out.Bytes.size();
    const std::uint8_t order = exif.BigEndian ? 'M' : 'I';
    out.Bytes.push_back(order);
    out.Bytes.push_back(order);
    out.Put16(42);
    // IFD0 starts right after this 8-byte header: two order bytes, the 42 and this offset.
    out.Put32(8);
    std::vector<ExifFieldFixture> ifd0 = exif.Ifd0;
    // The pointer's value is a placeholder until IFD0 and its long values are written and the EXIF
    // IFD's position is known.
    if (!exif.ExifIfd.empty())
        ifd0.push_back({0x8769, 4, {0}});
    out.PutIfd(ifd0, tiff);
    if (!exif.ExifIfd.empty()) {
        // The pointer is IFD0's last entry, just before its next-IFD offset.
        const std::size_t pointerSlot = tiff + 8 + 2 + 12 * (ifd0.size() - 1) + 8;
        // Must run before the next PutIfd, while the end of Bytes is where the EXIF IFD will
        // begin.
        out.Put32At(pointerSlot, std::uint32_t(out.Bytes.size() - tiff));
        out.PutIfd(exif.ExifIfd, tiff);
    }
    return out.Bytes;
}

std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& payload)
{
    // The segment length is 16 bits and counts its own two bytes, so a payload can have at most
    // 65533.
    if (jpeg.size() < 2 || payload.size() + 2 > 0xFFFF)
        throw std::invalid_argument("no room for the APP1 segment");
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + payload.size() + 4);
    const std::size_t length = payload.size() + 2;
    for (const std::uint8_t byte :
         {jpeg[0], jpeg[1], std::uint8_t(0xFF), std::uint8_t(0xE1), std::uint8_t(length >> 8), std::uint8_t(length)})
        out.push_back(byte);
    out.insert(out.end(), payload.begin(), payload.end());
    // Resumes after the two SOI bytes already copied.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<std::uint8_t> EncodePhotoJpegFixture(const TPicture32& picture, int quality, int focal35)
{
    JpegFixtureOptions options;
    options.Quality = quality;
    // Leaves libjpeg's default YCbCr sampling, which halves chroma both ways.
    options.FullChroma = false;
    const std::vector<std::uint8_t> jpeg = EncodeJpegFixture(picture, options);
    if (focal35 == 0)
        return jpeg;
    ExifFixture exif;
    // Stored as a SHORT, so only the low 16 bits of focal35 are written.
    exif.ExifIfd = {{kExifFocalLength35, 3, {std::uint32_t(focal35)}}};
    return WithApp1(jpeg, EncodeExifFixture(exif));
}
