/*
 * Turns a 32-bit picture into the bytes of a whole TGA file held in one growing buffer. Once the
 * picture's size is checked, the header goes in first, then the rows, then the extension area and
 * footer, because the footer stores where the extension begins and that depends on how far the
 * rows compressed. Rows encode independently, either straight into the buffer or in bands appended
 * in order. The fixed-size parts are zero-filled before their fields are set, so the field writers
 * touch only bytes that carry a value.
 */
#include "imageio/tga_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kExtensionSize = 495;
constexpr std::size_t kFooterSize = 26;
constexpr std::size_t kNameField = 41;
constexpr int kMaxSide = 65535;
// A packet's first byte keeps its length less one in the low seven bits, so 128 pixels are stored
// as 127.
constexpr int kMaxPacket = 128;

void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// The field must be zero beforehand, since a short text leaves the bytes after it untouched.
void PutName(std::uint8_t* field, const std::string& text)
{
    // The last byte of the field stays zero: the text's terminator.
    std::memcpy(field, text.data(), std::min(text.size(), kNameField - 1));
}

void AppendBgr(std::vector<std::uint8_t>& out, TPixel32 pixel)
{
    out.push_back(std::uint8_t(pixel));
    out.push_back(std::uint8_t(pixel >> 8));
    out.push_back(std::uint8_t(pixel >> 16));
}

// For a row A A B C C this writes 0x81 A, 0x00 B, 0x81 C: 12 bytes instead of 15 raw.
void AppendRleRow(std::vector<std::uint8_t>& out, const TPixel32* row, int width)
{
    // Only the colour bytes count: a 24-bit file has no alpha to tell two pixels apart.
    auto same = [&](int a, int b) { return ((row[a] ^ row[b]) & 0x00FFFFFFu) == 0; };
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < kMaxPacket && same(x, x + run))
            ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(0x80 | (run - 1)));
            AppendBgr(out, row[x]);
            x += run;
            continue;
        }
        // A literal packet ends where two equal pixels begin, at 128 pixels or at the row end.
        int count = 1;
        // Pixel x already differs from its neighbour or is the last, so the look-ahead starts one
        // further on. Its bound keeps it inside the row and lets the last pixel join the literal.
        while (x + count < width && count < kMaxPacket && !(x + count + 1 < width && same(x + count, x + count + 1)))
            ++count;
        out.push_back(std::uint8_t(count - 1));
        for (int i = 0; i < count; ++i)
            AppendBgr(out, row[x + i]);
        x += count;
    }
}

} // namespace

TTgaDate TodayDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::vector<std::uint8_t> EncodeTga(const TPicture32& picture, const TTgaOptions& options, const std::string& name,
                                    TParallel parallel)
{
    if (picture.Empty())
        ThrowFileError(name, "an empty picture cannot be written");
    if (picture.Width > kMaxSide || picture.Height > kMaxSide)
        ThrowFileError(name, "a TGA image holds at most 65535 x 65535 pixels, not " + std::to_string(picture.Width) +
                                 " x " + std::to_string(picture.Height));
    // Row pointers are computed from width and height alone, so a shorter pixel array would be
    // read past its end.
    if (picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height))
        ThrowFileError(name, "the picture's pixels do not match its size");

    const bool rle = options.Rle && !options.WithAlpha;
    const std::size_t pixelCount = picture.Pixels.size();
    std::vector<std::uint8_t> out(kHeaderSize + 1, 0);
    // The raw size is only an estimate for RLE: 128 differing pixels take 385 bytes, not 384, and
    // the vector then grows.
    out.reserve(kHeaderSize + 1 + pixelCount * (options.WithAlpha ? 4 : 3) + kExtensionSize + kFooterSize);
    out[0] = 1; // image ID length
    out[2] = rle ? 10 : 2;
    Put16(&out[12], unsigned(picture.Width));
    Put16(&out[14], unsigned(picture.Height));
    out[16] = options.WithAlpha ? 32 : 24;
    out[17] = options.WithAlpha ? 0x28 : 0x20;
    // out[18] is the image ID: one zero byte.

    auto encodeRows = [&](std::vector<std::uint8_t>& bytes, int first, int last) {
        for (int y = first; y < last; ++y) {
            const TPixel32* row = &picture.Pixels[std::size_t(y) * std::size_t(picture.Width)];
            if (rle) {
                AppendRleRow(bytes, row, picture.Width);
                continue;
            }
            for (int x = 0; x < picture.Width; ++x) {
                AppendBgr(bytes, row[x]);
                if (options.WithAlpha)
                    bytes.push_back(std::uint8_t(row[x] >> 24));
            }
        }
    };
    if (parallel.Threads() == 1) {
        encodeRows(out, 0, picture.Height);
    } else {
        // Packets never cross a row end, so bands encode on their own and join in order.
        const int bands = std::min(picture.Height, 4 * parallel.Threads());
        std::vector<std::vector<std::uint8_t>> parts(static_cast<std::size_t>(bands));
        parallel.For(bands, [&](int b) {
            // Neighbouring bands share a boundary, so no row is lost or repeated: 10 rows in 4
            // bands split at 0, 2, 5, 7 and 10. The product is 64-bit because height times bands
            // can exceed an int.
            const int first = int(std::int64_t(picture.Height) * b / bands);
            const int last = int(std::int64_t(picture.Height) * (b + 1) / bands);
            parts[std::size_t(b)].reserve(std::size_t(last - first) * std::size_t(picture.Width) *
                                          (options.WithAlpha ? 4 : 3));
            encodeRows(parts[std::size_t(b)], first, last);
        });
        for (std::vector<std::uint8_t>& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
            part = {};
        }
    }

    const std::size_t extensionOffset = out.size();
    // Tested only now because the RLE size is unknown earlier; it also keeps the offset within the
    // footer's 32-bit field.
    if (extensionOffset > 0xFFFFFFFFu - kExtensionSize)
        ThrowFileError(name, "the TGA file would be larger than 4 GiB");
    // Resizing can move the buffer, so pointers into it are taken only afterwards.
    out.resize(extensionOffset + kExtensionSize + kFooterSize, 0);
    std::uint8_t* extension = &out[extensionOffset];
    Put16(extension, unsigned(kExtensionSize));
    PutName(extension + 2, options.Author);
    const TTgaDate date = options.Date ? *options.Date : TodayDate();
    Put16(extension + 367, unsigned(date.Month));
    Put16(extension + 369, unsigned(date.Day));
    Put16(extension + 371, unsigned(date.Year));
    PutName(extension + 379, options.JobName);
    Put16(extension + 474, 10000);
    Put16(extension + 476, 10000);

    std::uint8_t* footer = extension + kExtensionSize;
    Put32(footer, std::uint32_t(extensionOffset));
    std::memcpy(footer + 8, "TRUEVISION-XFILE.", 17); // the zero byte after "." is already there
    return out;
}
