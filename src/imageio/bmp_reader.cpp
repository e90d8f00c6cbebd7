/*
 * Decodes a BMP held in memory into rows of RGBA bytes, top row first. DecodeBmp has ReadHeader
 * turn any of the header layouts into one THeader, builds an RGBA palette for images of up to 8
 * bits per pixel, and weighs the length of the pixel data against the claimed size before
 * AllocateImage is called. ReadRle or ReadUncompressed then fills the picture. The uncompressed
 * row functions work on raw pointers without length checks of their own, so they depend on the
 * checks DecodeBmp makes first. Errors leave through ByteReader::Fail, which throws.
 */
#include "imageio/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imageio/byte_reader.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kOs2v1HeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kV2HeaderSize = 52; // the V3 header with the three colour masks
constexpr std::size_t kV3HeaderSize = 56; // and the alpha mask
constexpr std::size_t kV4HeaderSize = 108;
constexpr std::size_t kV5HeaderSize = 124;
// An OS/2 2.x header may stop anywhere in this range, and fields past its end keep their THeader
// defaults. Sizes 40, 52 and 56 also lie in the range but are taken as Windows headers.
constexpr std::size_t kOs2v2MinHeaderSize = 16;
constexpr std::size_t kOs2v2MaxHeaderSize = 64;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
// 3 and 4 mean something else in an OS/2 2.x header (Huffman and RLE24), so ReadHeader looks at
// the header kind before it trusts these names.
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpegOrRle24 = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitfields = 6;

// An RLE code of two bytes paints at most 255 pixels; what no code paints is skipped (left
// transparent) by deltas and early ends of rows and of the bitmap, which cost a few bytes
// whatever they skip. A writer skips the background of a sprite, never almost all of a picture:
// a file whose data could paint less than one pixel in kMaxRleSkipShare is refused before the
// picture is allocated (1,080 bytes could otherwise claim 16384 x 16384 pixels, 1 GiB).
constexpr std::uint64_t kRlePixelsPerCode = 255;
constexpr std::uint64_t kMaxRleSkipShare = 64;

// No scanner or printer comes near 1,000,000 pixels per metre (25,400 dpi); a header that
// claims more is damaged.
constexpr std::int32_t kMaxDensity = 1000000;

// Does no bounds check: the caller must know that offset + 4 bytes exist. Each byte is widened to
// unsigned before the shift, as a byte of 0x80 or more shifted by 24 would reach the sign bit of
// an int.
std::uint32_t U32At(std::span<const std::uint8_t> data, std::size_t offset)
{
    return std::uint32_t(data[offset]) | (std::uint32_t(data[offset + 1]) << 8) |
           (std::uint32_t(data[offset + 2]) << 16) | (std::uint32_t(data[offset + 3]) << 24);
}

std::uint16_t U16At(std::span<const std::uint8_t> data, std::size_t offset)
{
    return std::uint16_t(data[offset] | (data[offset + 1] << 8));
}

// One colour channel of a bitfields pixel, scaled to 8 bits with rounding.
struct TChannel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    std::vector<std::uint8_t> Table; // for channels of up to 16 bits

    // Expects one unbroken run of bits, which ReadHeader has checked for masks read from a file.
    // Mask 0x03e0 gives Shift 5, Bits 5 and a table of 32 entries, so that each pixel costs a
    // lookup instead of a division. A zero mask leaves the channel marked as absent.
    void Setup(std::uint32_t mask)
    {
        Mask = mask;
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        Bits = std::popcount(mask);
        if (Bits <= 16) {
            const std::uint32_t max = (std::uint32_t(1) << Bits) - 1;
            Table.resize(std::size_t(max) + 1);
            // Adding max / 2 rounds to the nearest value. For 5 bits max is 31: v = 16 gives (4080
            // + 15) / 31 = 132, and v = 31 gives 255.
            for (std::uint32_t v = 0; v <= max; ++v)
                Table[v] = std::uint8_t((v * 255 + max / 2) / max);
        }
    }
    std::uint8_t Get(std::uint32_t pixel, std::uint8_t absent) const
    {
        // The row functions pass 0 for a missing colour and 255 for missing alpha, so pixels
        // without an alpha mask come out opaque.
        if (Mask == 0)
            return absent;
        const std::uint32_t v = (pixel & Mask) >> Shift;
        if (!Table.empty())
            return Table[v];
        // Wide channels are scaled in 64 bits because v * 255 can overflow 32 bits once a channel
        // has more than 24 bits.
        const std::uint64_t max = (std::uint64_t(1) << Bits) - 1;
        return std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

// The common form of all header layouts. Height is never negative once ReadHeader is done, with
// the sign kept in TopDown. A 12-byte header leaves Compression, ImageSize and ColoursUsed at
// their defaults, which read as uncompressed with no sizes given.
struct THeader {
    std::size_t HeaderSize = 0;
    bool Os2v1 = false;
    bool Os2v2 = false;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    int Bits = 0;
    std::uint32_t Compression = kRgb;
    // 0 means the file does not say, here and in ColoursUsed; DecodeBmp then works the value out
    // from the file's layout.
    std::uint32_t ImageSize = 0;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t Masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    std::size_t MasksEnd = 0;              // where the palette may start
};

// data and in must cover the same bytes: in checks bounds and keeps the cursor, while data serves
// the fields at fixed offsets. What returns has a supported pairing of Compression and Bits, and
// masks fit for TChannel::Setup.
THeader ReadHeader(std::span<const std::uint8_t> data, ByteReader& in)
{
    THeader h;
    in.Seek(kFileHeaderSize);
    h.HeaderSize = in.U32LE("bitmap header");
    const std::size_t hs = h.HeaderSize;
    h.Os2v1 = hs == kOs2v1HeaderSize;
    const bool windows = hs == kInfoHeaderSize || hs == kV2HeaderSize || hs == kV3HeaderSize || hs == kV4HeaderSize ||
                         hs == kV5HeaderSize;
    h.Os2v2 = !windows && hs >= kOs2v2MinHeaderSize && hs <= kOs2v2MaxHeaderSize;
    if (!h.Os2v1 && !windows && !h.Os2v2)
        in.Fail("bitmap header size " + std::to_string(hs) + " is not one that BMP defines");
    // Skipping the whole header proves that it is all there before U16At and U32At read it
    // unchecked. It also leaves the cursor just behind the header, where the masks of a 40-byte
    // header are read later.
    in.Seek(kFileHeaderSize);
    in.Skip(hs, "bitmap header");
    const std::size_t base = kFileHeaderSize;
    int planes = 0;
    if (h.Os2v1) {
        // These sizes are unsigned 16-bit numbers, so a 12-byte header can never ask for top-down
        // rows.
        h.Width = U16At(data, base + 4);
        h.Height = U16At(data, base + 6);
        planes = U16At(data, base + 8);
        h.Bits = U16At(data, base + 10);
    } else {
        h.Width = std::int32_t(U32At(data, base + 4));
        h.Height = std::int32_t(U32At(data, base + 8));
        planes = U16At(data, base + 12);
        h.Bits = U16At(data, base + 14);
        if (hs >= 20)
            h.Compression = U32At(data, base + 16);
        if (hs >= 24)
            h.ImageSize = U32At(data, base + 20);
        if (hs >= 32) {
            const auto densityX = std::int32_t(U32At(data, base + 24));
            const auto densityY = std::int32_t(U32At(data, base + 28));
            if (densityX < 0 || densityX > kMaxDensity || densityY < 0 || densityY > kMaxDensity)
                in.Fail("the pixel density (" + std::to_string(densityX) + " x " + std::to_string(densityY) +
                        " per metre) is not plausible; the header is damaged");
        }
        if (hs >= 36)
            h.ColoursUsed = U32At(data, base + 32);
    }
    if (planes != 1)
        in.Fail("the header gives " + std::to_string(planes) + " planes instead of 1");
    if (h.Width <= 0)
        in.Fail("the width " + std::to_string(h.Width) + " is not positive");
    if (h.Height < 0) {
        h.TopDown = true;
        // Height is 64 bits wide so that the lowest 32-bit value, -2147483648, can be negated
        // without overflow.
        h.Height = -h.Height;
    }

    // Has to come before the switch, which would accept an OS/2 value of 3 as bitfields and report
    // a 4 as JPEG.
    if (h.Os2v2 && h.Compression == kBitfields)
        in.Fail("OS/2 Huffman-compressed bitmaps are not supported");
    if (h.Os2v2 && h.Compression == kJpegOrRle24)
        in.Fail("OS/2 RLE24-compressed bitmaps are not supported");
    switch (h.Compression) {
    case kRgb:
        if (h.Bits != 1 && h.Bits != 2 && h.Bits != 4 && h.Bits != 8 && h.Bits != 16 && h.Bits != 24 && h.Bits != 32)
            in.Fail(std::to_string(h.Bits) + " bits per pixel are not supported");
        break;
    case kRle8:
    case kRle4:
        if (h.Bits != (h.Compression == kRle8 ? 8 : 4))
            in.Fail(std::string(h.Compression == kRle8 ? "RLE8" : "RLE4") + " compression with " +
                    std::to_string(h.Bits) + " bits per pixel is not defined");
        // RLE rows run bottom-up by definition; a top-down RLE file is contradictory.
        if (h.TopDown)
            in.Fail("an RLE-compressed bitmap cannot be top-down");
        break;
    case kBitfields:
    case kAlphaBitfields:
        if (h.Bits != 16 && h.Bits != 32)
            in.Fail("bitfields with " + std::to_string(h.Bits) + " bits per pixel are not supported");
        break;
    case kJpegOrRle24:
        // Fail does not return, so this case and the ones below need no break.
        in.Fail("JPEG-compressed bitmaps are not supported");
    case kPng:
        in.Fail("PNG-compressed bitmaps are not supported");
    default:
        in.Fail("compression type " + std::to_string(h.Compression) + " is not supported");
    }

    // A 40-byte header ends at 14 + 40 = 54. Three masks behind it move this to 66, four to 70.
    h.MasksEnd = base + hs;
    if (h.Compression == kBitfields || h.Compression == kAlphaBitfields) {
        if (hs == kInfoHeaderSize) {
            // The plain info header keeps its masks just after it.
            const int count = h.Compression == kAlphaBitfields ? 4 : 3;
            for (int i = 0; i < count; ++i)
                h.Masks[i] = in.U32LE("colour masks");
            h.MasksEnd = in.Offset();
        } else if (!h.Os2v2) {
            // Larger Windows headers hold the masks inside themselves, at file offsets 54, 58 and
            // 62, with alpha at 66. A 52-byte header ends before the alpha field, so its Masks[3]
            // stays 0.
            for (int i = 0; i < 3; ++i)
                h.Masks[i] = U32At(data, base + 40 + 4 * std::size_t(i));
            if (hs >= kV3HeaderSize)
                h.Masks[3] = U32At(data, base + 52);
        }
    } else if (h.Bits == 16) {
        // Uncompressed 16-bit pixels have 5 bits per channel. The top bit belongs to no mask and
        // is ignored.
        h.Masks[0] = 0x7c00;
        h.Masks[1] = 0x03e0;
        h.Masks[2] = 0x001f;
    } else if (h.Bits == 32) {
        // The fourth byte of a BI_RGB pixel is reserved: writers fill it with anything.
        h.Masks[0] = 0x00ff0000;
        h.Masks[1] = 0x0000ff00;
        h.Masks[2] = 0x000000ff;
    }
    // Only masks that come from the file need checking. An OS/2 header with compression 6 had no
    // masks read above, so it fails here with an empty colour mask.
    if (h.Compression == kBitfields || h.Compression == kAlphaBitfields) {
        // Computed in 64 bits, since shifting a 32-bit 1 by 32 places is undefined.
        const std::uint64_t limit = (std::uint64_t(1) << h.Bits) - 1;
        std::uint32_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t mask = h.Masks[i];
            // Zero is sorted out first because countr_zero(0) is 32, too far to shift a 32-bit
            // value. Alpha alone may be empty, meaning that the file has none.
            if (mask == 0) {
                if (i < 3)
                    in.Fail("a colour mask is empty");
                continue;
            }
            if (mask > limit)
                in.Fail("a colour mask does not fit in " + std::to_string(h.Bits) + "-bit pixels");
            // Contiguous: shifting the lowest set bit to bit 0 leaves a run of ones.
            const std::uint32_t shifted = mask >> std::countr_zero(mask);
            // A run of ones plus 1 shares no bit with the run: 0x7c00 shifts down to 0x1f, and
            // 0x1f & 0x20 is 0. A gap leaves a bit over, as in 0x5 & 0x6 = 0x4.
            if ((shifted & (shifted + 1)) != 0)
                in.Fail("a colour mask is not one run of bits");
            if (seen & mask)
                in.Fail("the colour masks overlap");
            seen |= mask;
        }
    }
    return h;
}

// Unpacks one row of 1, 2, 4 or 8-bit indices through the palette.
void PaletteRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, int bits,
                const std::vector<std::uint8_t>& palette, const ByteReader& in)
{
    const std::size_t count = palette.size() / 4;
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x, dst += 4) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and x = 1
        // gives shift 0; at 1 bit, x = 0 gives shift 7.
        const int shift = 8 - bits * (1 + int(x % std::size_t(perByte)));
        const unsigned index = bits == 8 ? src[x] : (src[x / std::size_t(perByte)] >> shift) & mask;
        // Checked for each pixel because the palette may hold fewer than 2^bits entries, and the
        // copy below would read past its end.
        if (index >= count)
            in.Fail("colour index " + std::to_string(index) + " lies outside the palette of " + std::to_string(count) +
                    " colours");
        std::memcpy(dst, palette.data() + std::size_t(index) * 4, 4);
    }
}

// Built once per picture so that all rows share the lookup tables. The masks ReadHeader gives
// plain 32-bit pixels also count as Standard.
struct TBitfields {
    TChannel Channels[4];
    bool Standard = false; // 8-bit channels at the usual byte positions

    explicit TBitfields(const std::uint32_t (&masks)[4])
    {
        for (int i = 0; i < 4; ++i)
            Channels[i].Setup(masks[i]);
        Standard = masks[0] == 0x00ff0000 && masks[1] == 0x0000ff00 && masks[2] == 0x000000ff &&
                   (masks[3] == 0 || masks[3] == 0xff000000);
    }
};

void Bitfields16Row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, const TBitfields& fields)
{
    for (std::size_t x = 0; x < width; ++x, src += 2, dst += 4) {
        const std::uint32_t v = std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8);
        dst[0] = fields.Channels[0].Get(v, 0);
        dst[1] = fields.Channels[1].Get(v, 0);
        dst[2] = fields.Channels[2].Get(v, 0);
        dst[3] = fields.Channels[3].Get(v, 255);
    }
}

void Bitfields32Row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, const TBitfields& fields)
{
    // Pixels are little-endian, so mask 0x00ff0000 is byte 2 and the channels can be copied as
    // bytes without masks or tables.
    if (fields.Standard) {
        const bool alpha = fields.Channels[3].Mask != 0;
        for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = alpha ? src[3] : 255;
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        const std::uint32_t v = std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8) | (std::uint32_t(src[2]) << 16) |
                                (std::uint32_t(src[3]) << 24);
        dst[0] = fields.Channels[0].Get(v, 0);
        dst[1] = fields.Channels[1].Get(v, 0);
        dst[2] = fields.Channels[2].Get(v, 0);
        dst[3] = fields.Channels[3].Get(v, 255);
    }
}

void Bgr24Row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
}

// Maps a row in file order to its place in the picture: row 0 of a bottom-up file 10 rows high is
// picture row 9. fileRow must be below Height, or the subtraction wraps.
std::uint8_t* ImageRow(TDecodedImage& image, std::size_t fileRow, bool topDown)
{
    const std::size_t y = topDown ? fileRow : std::size_t(image.Height) - 1 - fileRow;
    return image.Rgba.data() + y * std::size_t(image.Width) * 4;
}

void ReadUncompressed(std::span<const std::uint8_t> pixels, const THeader& h, const std::vector<std::uint8_t>& palette,
                      TDecodedImage& image, const ByteReader& in)
{
    const std::size_t width = std::size_t(image.Width);
    const std::size_t height = std::size_t(image.Height);
    // Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes: 15 of data and 1 of padding. DecodeBmp uses the same formula for its
    // length check, so the two must change together.
    const std::size_t stride = (width * std::size_t(h.Bits) + 31) / 32 * 4;
    const TBitfields fields(h.Masks);
    for (std::size_t row = 0; row < height; ++row) {
        // The last row may have less than a full stride left. The row functions read only the
        // bytes that hold pixels, so they never touch padding that is missing.
        const std::uint8_t* src = pixels.data() + row * stride;
        std::uint8_t* dst = ImageRow(image, row, h.TopDown);
        switch (h.Bits) {
        case 16:
            Bitfields16Row(src, dst, width, fields);
            break;
        case 24:
            Bgr24Row(src, dst, width);
            break;
        case 32:
            Bitfields32Row(src, dst, width, fields);
            break;
        default:
            PaletteRow(src, dst, width, h.Bits, palette, in);
            break;
        }
    }
}

// RLE4 and RLE8. Pixels the data skips (deltas, early ends of rows and of the bitmap) stay
// transparent black; the result has alpha only when there are such pixels.
void ReadRle(ByteReader& rle, const THeader& h, const std::vector<std::uint8_t>& palette, TDecodedImage& image)
{
    const std::size_t width = std::size_t(image.Width);
    const std::size_t height = std::size_t(image.Height);
    const std::size_t colours = palette.size() / 4;
    const bool four = h.Compression == kRle4;
    std::fill(image.Rgba.begin(), image.Rgba.end(), std::uint8_t(0));
    // x never exceeds width, which keeps width - x from wrapping in the checks below.
    std::size_t x = 0;
    // Counts rows from the bottom of the picture, and may pass height through end-of-row codes.
    std::size_t y = 0;
    // The position only moves forward, so no pixel is counted twice, and a total of width * height
    // means that every pixel was painted.
    std::size_t written = 0;
    auto colour = [&](unsigned index) {
        if (index >= colours)
            rle.Fail("colour index " + std::to_string(index) + " lies outside the palette of " +
                     std::to_string(colours) + " colours");
        return palette.data() + std::size_t(index) * 4;
    };
    // Takes count pixels at the current position, moves x past them and returns where to paint
    // them. The row is tested first because ImageRow needs a valid one. Runs do not wrap: only an
    // end-of-row code or a delta changes y.
    auto claim = [&](std::size_t count) {
        if (y >= height)
            rle.Fail("RLE data runs past the end of the image");
        if (count > width - x)
            rle.Fail("an RLE run passes the end of a row");
        std::uint8_t* dst = ImageRow(image, y, false) + x * 4;
        x += count;
        written += count;
        return dst;
    };
    for (;;) {
        if (rle.Remaining() < 2) {
            // A writer may drop the end-of-bitmap marker once every row is done.
            if (y >= height)
                break;
            rle.Fail("the RLE data ends before the end-of-bitmap marker");
        }
        const std::uint8_t count = rle.U8();
        const std::uint8_t value = rle.U8();
        if (count > 0) {
            std::uint8_t* dst = claim(count);
            // In RLE4 the byte holds two colours that alternate, high half first: count 5 with
            // value 0x12 paints 1, 2, 1, 2, 1. In RLE8 both pointers are the same colour.
            const std::uint8_t* first = colour(four ? unsigned(value >> 4) : value);
            const std::uint8_t* second = four ? colour(value & 15u) : first;
            for (std::size_t i = 0; i < count; ++i, dst += 4)
                std::memcpy(dst, i & 1 ? second : first, 4);
            continue;
        }
        // After a zero count, 0 ends the row, 1 ends the bitmap, 2 is a delta, and 3 to 255 give
        // the number of pixels in a literal run.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const std::uint8_t dx = rle.U8("RLE delta");
            const std::uint8_t dy = rle.U8("RLE delta");
            // The min keeps the subtraction from wrapping when end-of-row codes have taken y past
            // height. A delta may land exactly on width or height; painting there is what claim
            // refuses.
            if (dx > width - x || dy > height - std::min(y, height))
                rle.Fail("an RLE delta moves past the end of the image");
            x += dx;
            y += dy;
        } else {
            // Two RLE4 pixels share a byte, so 5 pixels take (5 + 1) / 2 = 3 bytes, an odd number
            // that is followed by a padding byte.
            const std::size_t bytes = four ? (std::size_t(value) + 1) / 2 : value;
            std::uint8_t* dst = claim(value);
            if (rle.Remaining() < bytes)
                rle.Fail("the file ends inside an RLE literal run");
            const std::uint8_t* src = rle.Bytes(bytes).data();
            for (std::size_t i = 0; i < value; ++i, dst += 4) {
                const unsigned index = four ? (i & 1 ? src[i / 2] & 15u : unsigned(src[i / 2] >> 4)) : src[i];
                std::memcpy(dst, colour(index), 4);
            }
            // Literal runs are padded to a whole 16-bit word.
            if ((bytes & 1) && rle.Remaining() > 0)
                rle.Skip(1);
        }
    }
    image.HasAlpha = written < width * height;
}

} // namespace

TDecodedImage DecodeBmp(std::span<const std::uint8_t> data, const std::string& name, const TImageSizeCheck& accept)
{
    ByteReader in(data, name);
    // 14 bytes of file header and the 4-byte size of the next header, enough for the two unchecked
    // U32At reads below.
    if (data.size() < kFileHeaderSize + 4)
        in.Fail("the file is too short for a BMP header");
    if (data[0] != 'B' || data[1] != 'M')
        in.Fail("the file does not start with \"BM\"");
    const std::uint32_t fileSize = U32At(data, 2);
    const std::uint32_t pixelOffset = U32At(data, 10);
    // Writers get a too-small size wrong harmlessly; a larger one means the file was cut short.
    if (fileSize > data.size())
        in.Fail("the file is shorter (" + std::to_string(data.size()) + " bytes) than its header says (" +
                std::to_string(fileSize) + " bytes)");

    const THeader h = ReadHeader(data, in);
    // The lower bound keeps the pixels clear of the header and masks, and keeps the palette room
    // below from going negative. An offset equal to the file size passes and gives an empty pixel
    // area.
    if (pixelOffset < h.MasksEnd || pixelOffset > data.size())
        in.Fail("the pixel data offset " + std::to_string(pixelOffset) + " lies outside the file's pixel area");

    std::vector<std::uint8_t> palette;
    if (h.Bits <= 8) {
        // Palette entries are stored as blue, green, red. The fourth byte of the longer form is
        // not read, and every colour becomes opaque.
        const std::size_t entrySize = h.Os2v1 ? 3 : 4;
        // With the palette at 54 and the pixels at 1078 there is room for 1024 / 4 = 256 colours.
        const std::size_t room = (pixelOffset - h.MasksEnd) / entrySize;
        const std::size_t most = std::size_t(1) << h.Bits;
        std::size_t count = 0;
        if (h.ColoursUsed != 0) {
            if (h.ColoursUsed > room)
                in.Fail("the palette of " + std::to_string(h.ColoursUsed) +
                        " colours does not fit before the pixel data");
            // Entries beyond 2^bits are dropped, since no index can reach them.
            count = std::min<std::size_t>(h.ColoursUsed, most);
        } else {
            // Without a count the palette is full size, or what fits before the pixels.
            count = std::min(most, room);
        }
        if (count == 0)
            in.Fail("the image has no palette");
        palette.resize(count * 4);
        const std::uint8_t* src = data.data() + h.MasksEnd;
        for (std::size_t i = 0; i < count; ++i, src += entrySize) {
            palette[i * 4] = src[2];
            palette[i * 4 + 1] = src[1];
            palette[i * 4 + 2] = src[0];
            palette[i * 4 + 3] = 255;
        }
    }

    std::size_t pixelEnd = data.size();
    if (h.ImageSize != 0) {
        if (h.ImageSize > data.size() - pixelOffset)
            in.Fail("the image data (" + std::to_string(h.ImageSize) + " bytes) runs past the end of the file");
        // Only RLE data is cut to the stated size. Uncompressed data is measured by width and
        // height instead, so there the field has only to lie within the file.
        if (h.Compression == kRle4 || h.Compression == kRle8)
            pixelEnd = pixelOffset + h.ImageSize;
    }
    const std::span<const std::uint8_t> pixels = data.subspan(pixelOffset, pixelEnd - pixelOffset);

    const std::uint64_t pixelCount = std::uint64_t(h.Width) * std::uint64_t(h.Height);
    const bool rle = h.Compression == kRle4 || h.Compression == kRle8;
    if (!rle && pixelCount > 0 && pixelCount <= kMaxImagePixels) {
        // The last row may lack its padding; every other row needs all of it.
        const std::uint64_t rowBits = std::uint64_t(h.Width) * std::uint64_t(h.Bits);
        const std::uint64_t stride = (rowBits + 31) / 32 * 4;
        // Five pixels of 24 bits in 3 rows need 16 * 2 + 15 = 47 bytes, not 48. The test for
        // pixelCount > 0 above keeps Height - 1 from being negative.
        const std::uint64_t needed = stride * std::uint64_t(h.Height - 1) + (rowBits + 7) / 8;
        if (needed > pixels.size())
            in.Fail("the file ends inside the pixel data");
    }

    if (rle && pixelCount > 0 && pixelCount <= kMaxImagePixels) {
        // 1,000 bytes hold 500 codes, which paint at most 127,500 pixels; times 64, that allows a
        // picture of up to 8,160,000 pixels.
        const std::uint64_t paintable = std::uint64_t(pixels.size() / 2) * kRlePixelsPerCode;
        if (pixelCount > paintable * kMaxRleSkipShare)
            in.Fail("the RLE data (" + std::to_string(pixels.size()) + " bytes) can paint at most " +
                    std::to_string(paintable) + " of the " + std::to_string(pixelCount) + " pixels (" +
                    std::to_string(h.Width) + " x " + std::to_string(h.Height) + ") it claims");
    }

    TDecodedImage image = AllocateImage(h.Width, h.Height, name, accept);
    if (rle) {
        // A reader of its own over the pixel area makes Remaining() end with the RLE data rather
        // than with the file.
        ByteReader rleReader(pixels, name);
        ReadRle(rleReader, h, palette, image);
    } else {
        ReadUncompressed(pixels, h, palette, image, in);
        // Decided by the mask alone, not by the alpha values found. The built-in masks for plain
        // 16 and 32-bit pixels have no alpha.
        image.HasAlpha = (h.Bits == 16 || h.Bits == 32) && h.Masks[3] != 0;
    }
    return image;
}
