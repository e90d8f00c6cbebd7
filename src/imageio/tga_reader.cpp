/*
 * Decodes a TGA file held in memory into RGBA rows stored top to bottom. DecodeTga reads the
 * header, then looks at the end of the file for an extension area, since that can change how
 * attribute bits are read. From both it sets up a TConverter, which turns runs of file pixels into
 * RGBA for the raw and the RLE reader alike. One ByteReader is shared throughout, and its position
 * must pass the image ID and the colour map before the pixels. Mirroring and the settling of alpha
 * follow as separate steps over the finished image.
 */
#include "imageio/tga_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imageio/byte_reader.h"

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kFooterSize = 26;
constexpr char kSignature[] = "TRUEVISION-XFILE."; // 18 bytes with its terminating zero
constexpr std::size_t kSignatureSize = sizeof kSignature;
constexpr std::size_t kAuthorOffset = 2;
constexpr std::size_t kAuthorSize = 41;
constexpr std::size_t kAttributesTypeOffset = 494;

constexpr std::uint8_t kTypeColourMapped = 1;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeGrey = 3;
constexpr std::uint8_t kRleFlag = 8;

// How the bytes of one pixel (or one colour-map entry) become RGBA.
enum class TSource {
    Grey8,
    Grey16, // grey and a byte the file does not call alpha
    GreyAlpha16,
    Rgb555,
    Argb1555,
    Bgr24,
    Bgrx32, // fourth byte not alpha
    Bgra32,
    Index8,
    Index16,
};

// What the extension area says about the attribute bits.
enum class TAlphaHint {
    None,
    NotAlpha,
    Alpha,
    Premultiplied
};

struct TExtensionInfo {
    std::string Author;
    TAlphaHint Alpha = TAlphaHint::None;
};

// Repeating the top bits in the low ones spreads 0..31 over the full range: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
constexpr std::array<std::uint8_t, 32> MakeExpand5()
{
    std::array<std::uint8_t, 32> table{};
    for (int v = 0; v < 32; ++v)
        table[v] = std::uint8_t((v << 3) | (v >> 2));
    return table;
}
constexpr std::array<std::uint8_t, 32> kExpand5 = MakeExpand5();

// Source and BytesPerPixel must agree, as the callers advance through the file by BytesPerPixel.
// Map and In are needed for the index sources only, and both are borrowed, so they must outlive
// the converter.
struct TConverter {
    TSource Source = TSource::Bgr24;
    std::size_t BytesPerPixel = 3;
    // RGBA entries for the index sources; pixel value v selects entry v - MapFirst.
    const std::vector<std::uint8_t>* Map = nullptr;
    std::size_t MapFirst = 0;
    const ByteReader* In = nullptr;

    // One switch per call, so rows and packets convert without a per-pixel dispatch.
    void Convert(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) const
    {
        // Each case reads count pixels from src and writes count * 4 bytes to dst; the caller has
        // checked that both are there.
        switch (Source) {
        case TSource::Grey8:
            for (std::size_t i = 0; i < count; ++i, dst += 4)
                dst[0] = dst[1] = dst[2] = src[i], dst[3] = 255;
            break;
        case TSource::Grey16:
        case TSource::GreyAlpha16:
            for (std::size_t i = 0; i < count; ++i, src += 2, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = Source == TSource::GreyAlpha16 ? src[1] : 255;
            }
            break;
        case TSource::Rgb555:
        case TSource::Argb1555: {
            const bool alpha = Source == TSource::Argb1555;
            for (std::size_t i = 0; i < count; ++i, src += 2, dst += 4) {
                // Two bytes, low one first, with red in the high bits: 00 7C is 0x7C00, which
                // gives red 255, green 0 and blue 0.
                const unsigned v = unsigned(src[0]) | (unsigned(src[1]) << 8);
                dst[0] = kExpand5[(v >> 10) & 31];
                dst[1] = kExpand5[(v >> 5) & 31];
                dst[2] = kExpand5[v & 31];
                // The single attribute bit gives alpha 255 or 0, nothing between.
                dst[3] = !alpha || (v & 0x8000) ? 255 : 0;
            }
            break;
        }
        case TSource::Bgr24:
            for (std::size_t i = 0; i < count; ++i, src += 3, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
            break;
        case TSource::Bgrx32:
        case TSource::Bgra32: {
            const bool alpha = Source == TSource::Bgra32;
            for (std::size_t i = 0; i < count; ++i, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = alpha ? src[3] : 255;
            }
            break;
        }
        case TSource::Index8:
        case TSource::Index16: {
            const std::size_t mapLength = Map->size() / 4;
            const std::uint8_t* map = Map->data();
            const bool wide = Source == TSource::Index16;
            for (std::size_t i = 0; i < count; ++i, dst += 4) {
                const std::size_t value =
                    wide ? (std::size_t(src[2 * i]) | (std::size_t(src[2 * i + 1]) << 8)) : src[i];
                // Unsigned wrap-around makes values below the first entry fail the same test.
                const std::size_t entry = value - MapFirst;
                if (entry >= mapLength)
                    In->Fail("colour index " + std::to_string(value) + " lies outside the colour map");
                std::memcpy(dst, map + entry * 4, 4);
            }
            break;
        }
        }
    }
};

// Finds the extension area through the footer, whose first four bytes hold its offset and whose
// last 18 are the signature. Nothing here fails: a file without the footer, or with an unusable
// offset, gives an empty author and the hint None.
TExtensionInfo ReadExtension(std::span<const std::uint8_t> data)
{
    TExtensionInfo info;
    // The size test has to come first, or the comparison could start before the data.
    if (data.size() < kHeaderSize + kFooterSize ||
        std::memcmp(data.data() + data.size() - kSignatureSize, kSignature, kSignatureSize) != 0)
        return info;
    const std::size_t footer = data.size() - kFooterSize;
    const std::size_t offset = std::size_t(data[footer]) | (std::size_t(data[footer + 1]) << 8) |
                               (std::size_t(data[footer + 2]) << 16) | (std::size_t(data[footer + 3]) << 24);
    // An extension area that is absent, inside the header or past the footer is ignored: the
    // image itself may still be fine, and the author is only a label.
    if (offset < kHeaderSize || offset > footer)
        return info;
    // The fields are bounded by the footer, not by a size stored in the area. A short area can
    // therefore still give the author while lacking the attributes type.
    const std::size_t room = footer - offset;
    if (room >= kAuthorOffset + kAuthorSize) {
        const auto* field = reinterpret_cast<const char*>(data.data() + offset + kAuthorOffset);
        // The field need not contain a zero byte; without one, all 41 bytes are taken.
        info.Author.assign(field, std::find(field, field + kAuthorSize, '\0'));
    }
    if (room > kAttributesTypeOffset) {
        // Zero is also what a blank extension area holds, so only the explicit values decide.
        switch (data[offset + kAttributesTypeOffset]) {
        case 1:
        case 2:
            info.Alpha = TAlphaHint::NotAlpha;
            break;
        case 3:
            info.Alpha = TAlphaHint::Alpha;
            break;
        case 4:
            info.Alpha = TAlphaHint::Premultiplied;
            break;
        default:
            break;
        }
    }
    return info;
}

// The source for a true-colour pixel or a colour-map entry of the given size; throws for sizes
// TGA does not define.
TSource ColourSource(int bits, int alphaBits, TAlphaHint hint, const ByteReader& in, const char* what)
{
    const bool allowAlpha = hint != TAlphaHint::NotAlpha;
    switch (bits) {
    case 15:
        return TSource::Rgb555;
    case 16:
        return allowAlpha && (alphaBits > 0 || hint == TAlphaHint::Alpha || hint == TAlphaHint::Premultiplied)
                   ? TSource::Argb1555
                   : TSource::Rgb555;
    case 24:
        return TSource::Bgr24;
    // Writers often leave the descriptor's attribute count at zero for 32-bit pixels that do
    // hold alpha, so the fourth byte is alpha unless the extension area says otherwise.
    case 32:
        return allowAlpha ? TSource::Bgra32 : TSource::Bgrx32;
    default:
        in.Fail(std::string(what) + " of " + std::to_string(bits) + " bits are not supported");
    }
}

bool SourceHasAlpha(TSource source)
{
    return source == TSource::GreyAlpha16 || source == TSource::Argb1555 || source == TSource::Bgra32;
}

// Maps a row's position in the file to its place in the image, which is stored top row first. In a
// bottom-origin image of height 4, file row 0 lands in row 3. fileRow must be below Height, or the
// subtraction wraps.
std::uint8_t* FileRow(TDecodedImage& image, std::size_t fileRow, bool topOrigin)
{
    const std::size_t y = topOrigin ? fileRow : std::size_t(image.Height) - 1 - fileRow;
    return image.Rgba.data() + y * std::size_t(image.Width) * 4;
}

void ReadRaw(ByteReader& in, const TConverter& converter, TDecodedImage& image, bool topOrigin)
{
    const std::size_t width = std::size_t(image.Width);
    const std::size_t height = std::size_t(image.Height);
    const std::size_t rowBytes = width * converter.BytesPerPixel;
    // Counts the whole rows left in the file, so no product of file-supplied sizes is needed for
    // the test. The width must be at least 1 here because of the division.
    if (in.Remaining() / rowBytes < height)
        in.Fail("the file ends inside the pixel data");
    const std::uint8_t* src = in.Bytes(rowBytes * height, "pixel data").data();
    for (std::size_t row = 0; row < height; ++row, src += rowBytes)
        converter.Convert(src, FileRow(image, row, topOrigin), width);
}

// Invariant at the top of the loop: x is less than width, dst is the start of the current row, and
// left counts the pixels not yet written. A packet is checked against both left and the remaining
// bytes before a pixel of it is written.
void ReadRle(ByteReader& in, const TConverter& converter, TDecodedImage& image, bool topOrigin)
{
    const std::size_t width = std::size_t(image.Width);
    const std::size_t height = std::size_t(image.Height);
    const std::size_t bytesPerPixel = converter.BytesPerPixel;
    std::size_t row = 0;
    std::size_t x = 0;
    std::uint8_t* dst = FileRow(image, 0, topOrigin);
    std::size_t left = width * height;
    // Packets may cross row ends (TGA 1.0 writers do that), so a packet is split at each one.
    auto advance = [&](std::size_t count) {
        x += count;
        left -= count;
        // After the last pixel the row stays put, because FileRow must not be asked for a row past
        // the image.
        if (x == width && left > 0) {
            x = 0;
            dst = FileRow(image, ++row, topOrigin);
        }
    };
    while (left > 0) {
        if (in.Remaining() == 0)
            in.Fail("the file ends inside the pixel data");
        const std::uint8_t header = in.U8();
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 repeats
        // one pixel 4 times, 0x03 is followed by 4 separate pixels.
        std::size_t count = std::size_t(header & 0x7f) + 1;
        if (count > left)
            in.Fail("RLE packet runs past the end of the image");
        // A repeat packet stores its pixel once, whatever its count.
        const std::size_t packetBytes = header & 0x80 ? bytesPerPixel : count * bytesPerPixel;
        if (packetBytes > in.Remaining())
            in.Fail("RLE packet runs past the end of the file");
        const std::uint8_t* src = in.Bytes(packetBytes).data();
        if (header & 0x80) {
            // The repeated pixel is converted once and then copied, so a colour index in it is
            // looked up only once.
            std::uint8_t rgba[4] = {};
            converter.Convert(src, rgba, 1);
            while (count > 0) {
                // In a row of 5 with x at 3, a packet of 4 writes 2 pixels here and 2 at the start
                // of the next row.
                const std::size_t n = std::min(count, width - x);
                std::uint8_t* p = dst + x * 4;
                for (std::size_t i = 0; i < n; ++i, p += 4)
                    std::memcpy(p, rgba, 4);
                count -= n;
                advance(n);
            }
        } else {
            while (count > 0) {
                const std::size_t n = std::min(count, width - x);
                converter.Convert(src, dst + x * 4, n);
                // Only the literal branch moves src, since each part of the packet has its own
                // pixels.
                src += n * bytesPerPixel;
                count -= n;
                advance(n);
            }
        }
    }
}

void MirrorRows(TDecodedImage& image)
{
    // Grouping the bytes by four makes the reversal move whole pixels and keep the channel order
    // within them.
    auto* pixels = reinterpret_cast<std::array<std::uint8_t, 4>*>(image.Rgba.data());
    const std::size_t width = std::size_t(image.Width);
    for (std::size_t y = 0; y < std::size_t(image.Height); ++y)
        std::reverse(pixels + y * width, pixels + (y + 1) * width);
}

// Settles the alpha of an image whose source carried it.
void FinishAlpha(TDecodedImage& image, TAlphaHint hint)
{
    std::uint8_t* p = image.Rgba.data();
    const std::size_t size = image.Rgba.size();
    bool anyVisible = false;
    for (std::size_t i = 3; i < size; i += 4)
        anyVisible |= p[i] != 0;
    // Writers that do not use the attribute bits leave them clear; an image that shows nothing
    // at all is that, not a picture anyone meant.
    if (!anyVisible) {
        for (std::size_t i = 3; i < size; i += 4)
            p[i] = 255;
        return;
    }
    image.HasAlpha = true;
    if (hint != TAlphaHint::Premultiplied)
        return;
    // Undoes the multiplication with rounding: colour 64 at alpha 128 becomes (16320 + 64) / 128 =
    // 128. A colour larger than its alpha would exceed 255, so it is capped, and alpha 0 gives
    // black instead of a division by zero.
    for (std::size_t i = 0; i < size; i += 4) {
        const unsigned a = p[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            p[i + c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (unsigned(p[i + c]) * 255 + a / 2) / a));
    }
}

} // namespace

TDecodedImage DecodeTga(std::span<const std::uint8_t> data, const std::string& name, const TImageSizeCheck& accept)
{
    ByteReader in(data, name);
    // The reads below take exactly these 18 bytes, so none of them can run out of data.
    if (data.size() < kHeaderSize)
        in.Fail("the file is too short for a TGA header");
    const std::uint8_t idLength = in.U8();
    const std::uint8_t colourMapType = in.U8();
    const std::uint8_t imageType = in.U8();
    const std::uint16_t mapFirst = in.U16LE();
    const std::uint16_t mapLength = in.U16LE();
    const std::uint8_t mapEntryBits = in.U8();
    in.Skip(4); // x and y origin: placement on a screen, not part of the picture
    const std::uint16_t width = in.U16LE();
    const std::uint16_t height = in.U16LE();
    const std::uint8_t pixelBits = in.U8();
    const std::uint8_t descriptor = in.U8();
    const int alphaBits = descriptor & 0x0f;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    // With this bit clear, the file starts with the bottom row.
    const bool topOrigin = (descriptor & 0x20) != 0;

    // Only the RLE bit is removed: 9, 10 and 11 become 1, 2 and 3, while a type with other high
    // bits set keeps them and is refused.
    const std::uint8_t baseType = imageType & std::uint8_t(~kRleFlag);
    if (baseType != kTypeColourMapped && baseType != kTypeTrueColour && baseType != kTypeGrey)
        in.Fail("image type " + std::to_string(imageType) + " is not a TGA image type that can be read");
    if (colourMapType > 1)
        in.Fail("colour map type " + std::to_string(colourMapType) + " is not defined");
    if (baseType == kTypeColourMapped && colourMapType != 1)
        in.Fail("the colour-mapped image has no colour map");
    if (baseType == kTypeColourMapped && mapLength == 0)
        in.Fail("the colour map is empty");

    // Must come before the source is chosen, as the hint decides whether the spare bits count as
    // alpha.
    const TExtensionInfo extension = ReadExtension(data);

    TConverter converter;
    converter.In = &in;
    switch (baseType) {
    case kTypeColourMapped:
        if (pixelBits != 8 && pixelBits != 16)
            in.Fail("colour-mapped pixels of " + std::to_string(pixelBits) + " bits are not supported");
        converter.Source = pixelBits == 8 ? TSource::Index8 : TSource::Index16;
        break;
    case kTypeTrueColour:
        converter.Source = ColourSource(pixelBits, alphaBits, extension.Alpha, in, "true-colour pixels");
        break;
    case kTypeGrey:
        if (pixelBits == 8)
            converter.Source = TSource::Grey8;
        else if (pixelBits == 16)
            converter.Source = extension.Alpha == TAlphaHint::NotAlpha ? TSource::Grey16 : TSource::GreyAlpha16;
        else
            in.Fail("black-and-white pixels of " + std::to_string(pixelBits) + " bits are not supported");
        break;
    }
    // Rounds up to whole bytes, so 15-bit pixels take 2.
    converter.BytesPerPixel = (std::size_t(pixelBits) + 7) / 8;

    in.Skip(idLength, "image ID");

    std::vector<std::uint8_t> map;
    bool carriesAlpha = SourceHasAlpha(converter.Source);
    if (colourMapType == 1) {
        const std::size_t entryBytes = (std::size_t(mapEntryBits) + 7) / 8;
        // The map is read for every image type that has one, because the pixels come after it.
        // Only a colour-mapped image uses its entries.
        const std::uint8_t* entries = in.Bytes(std::size_t(mapLength) * entryBytes, "colour map").data();
        if (baseType == kTypeColourMapped) {
            TConverter entryConverter;
            entryConverter.Source = ColourSource(mapEntryBits, alphaBits, extension.Alpha, in, "colour map entries");
            entryConverter.BytesPerPixel = entryBytes;
            map.resize(std::size_t(mapLength) * 4);
            // Converting the entries up front makes each pixel a plain 4-byte copy. This converter
            // can do without Map and In, since ColourSource never returns an index source.
            entryConverter.Convert(entries, map.data(), mapLength);
            // Points at the local vector, which must not be resized from here on.
            converter.Map = &map;
            converter.MapFirst = mapFirst;
            // An index holds no alpha itself; whether the image has any depends on the map
            // entries.
            carriesAlpha = SourceHasAlpha(entryConverter.Source);
        }
    }

    if (imageType & kRleFlag) {
        // A packet holds at most 128 pixels: refuse a file too short for its size before
        // allocating the image.
        const std::uint64_t pixels = std::uint64_t(width) * height;
        // The fewest bytes possible are one header and one pixel per 128 pixels: 1000 x 1000 at 3
        // bytes needs 7813 packets, or 31252 bytes.
        const std::uint64_t minimumBytes = (pixels + 127) / 128 * (1 + converter.BytesPerPixel);
        // Sizes above kMaxImagePixels are not reported as a short file but passed on to
        // AllocateImage.
        if (pixels <= kMaxImagePixels && minimumBytes > in.Remaining())
            in.Fail("the file ends inside the pixel data");
    } else if (std::uint64_t(width) * height * converter.BytesPerPixel > in.Remaining() &&
               std::uint64_t(width) * height <= kMaxImagePixels) {
        in.Fail("the file ends inside the pixel data");
    }

    TDecodedImage image = AllocateImage(width, height, name, accept);
    if (imageType & kRleFlag)
        ReadRle(in, converter, image, topOrigin);
    else
        ReadRaw(in, converter, image, topOrigin);
    // Works within rows only, so it does not matter that the rows have already been put in
    // top-to-bottom order.
    if (rightToLeft)
        MirrorRows(image);
    // For other sources the converter has already written alpha 255 throughout, so nothing is left
    // to settle.
    if (carriesAlpha)
        FinishAlpha(image, extension.Alpha);
    image.Author = extension.Author;
    return image;
}
