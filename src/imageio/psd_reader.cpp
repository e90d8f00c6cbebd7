/*
 * Decodes the merged image of a PSD file held in memory into 8-bit RGBA pixels. One ByteReader
 * walks the sections in file order, and the header it reads first fixes the channel, row and
 * sample sizes used afterwards. The layer section is consulted only to learn whether the first
 * extra channel is transparency. Lengths are checked against the file before the picture is
 * allocated; then a cursor per used channel supplies one row at a time, which is unpacked if
 * needed, freed of its white matte and reduced to 8 bits.
 */
#include "imageio/psd_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imageio/byte_reader.h"

namespace {

// The error text in ReadHeader spells this limit out as 56, so the two must change together.
constexpr int kMaxChannels = 56;

enum ColourMode : std::uint16_t {
    kBitmap = 0,
    kGreyscale = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

enum Compression : std::uint16_t {
    kRaw = 0,
    kPackBits = 1,
    kZip = 2,
    kZipPredicted = 3,
};

struct TPsdHeader {
    int Channels = 0;
    std::uint32_t Height = 0;
    std::uint32_t Width = 0;
    int Depth = 0;
    // Derived from the colour mode, not stored in the file: 3 for RGB, 1 for greyscale. It is also
    // the index of the first extra channel when Channels is larger.
    int ColourChannels = 0;
};

// Null means either a mode that is read (RGB, greyscale) or a number not known at all, so the
// caller needs a second test to tell them apart.
const char* UnsupportedModeName(std::uint16_t mode)
{
    switch (mode) {
    case kBitmap:
        return "bitmap";
    case kIndexed:
        return "indexed-colour";
    case kCmyk:
        return "CMYK";
    case kMultichannel:
        return "multichannel";
    case kDuotone:
        return "duotone";
    case kLab:
        return "Lab";
    default:
        return nullptr;
    }
}

// The checks build on one another and rely on in.Fail not returning: code after a check uses the
// value as valid. DecodePsd later divides by the height and the row size without testing them
// again.
TPsdHeader ReadHeader(ByteReader& in)
{
    auto signature = in.Bytes(4, "header");
    if (std::memcmp(signature.data(), "8BPS", 4) != 0)
        in.Fail("not a PSD file (no 8BPS signature)");
    const std::uint16_t version = in.U16BE("header");
    if (version == 2)
        in.Fail("large document (PSB) files are not supported; save it as PSD");
    if (version != 1)
        in.Fail("unknown PSD version " + std::to_string(version));
    in.Skip(6, "header");

    TPsdHeader header;
    header.Channels = in.U16BE("header");
    header.Height = in.U32BE("header");
    header.Width = in.U32BE("header");
    header.Depth = in.U16BE("header");
    const std::uint16_t mode = in.U16BE("header");

    if (header.Channels < 1 || header.Channels > kMaxChannels)
        in.Fail("the channel count " + std::to_string(header.Channels) + " is not between 1 and 56");
    if (const char* modeName = UnsupportedModeName(mode))
        in.Fail(std::string(modeName) + " images are not supported; save it as RGB");
    if (mode != kRgb && mode != kGreyscale)
        in.Fail("colour mode " + std::to_string(mode) + " is not valid");
    if (header.Depth == 32)
        in.Fail("32-bit float images are not supported; save it with 8 or 16 bits per channel");
    if (header.Depth != 8 && header.Depth != 16)
        in.Fail("a depth of " + std::to_string(header.Depth) + " bits per channel is not valid for " +
                (mode == kRgb ? "RGB" : "greyscale") + " images");
    header.ColourChannels = mode == kRgb ? 3 : 1;
    // Channels is at least 1 by now, so this can fail only for RGB, which is why the message names
    // no other mode.
    if (header.Channels < header.ColourChannels)
        in.Fail("an RGB image needs 3 channels but the file has " + std::to_string(header.Channels));
    // Has to precede the size limit below, which divides by Height. That limit divides because a
    // 32-bit product could wrap: 65536 x 65536 would come out as 0.
    if (header.Width == 0 || header.Height == 0)
        in.Fail("the image is empty (" + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
                " pixels)");
    // Before any length is worked out from the size, so an absurd header gets this message.
    if (header.Width > kMaxImagePixels / header.Height)
        in.Fail("the image is too large (" + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
                " pixels; at most " + std::to_string(kMaxImagePixels) + " pixels are read)");
    return header;
}

// The merged image's first extra channel is its transparency only when the layer count is
// negative. 16-bit files keep their layers in an Lr16 block after an empty layer info, so the
// count is looked for there too.
bool MergedImageIsTransparent(std::span<const std::uint8_t> section, const std::string& name)
{
    if (section.empty())
        return false;
    ByteReader in(section, name);
    const std::uint32_t layerInfoLength = in.U32BE("layer info");
    if (layerInfoLength > in.Remaining())
        in.Fail("the layer info runs past the end of the layer and mask section");
    // The layer count is the first field of the layer info, read as a signed 16-bit number: 0xFFFF
    // is -1, so the image is transparent, while 0x0001 is one layer and it is not.
    if (layerInfoLength >= 2)
        return std::int16_t(in.U16BE("layer info")) < 0;
    in.Skip(layerInfoLength, "layer info");
    if (in.Remaining() == 0)
        return false;
    const std::uint32_t globalMaskLength = in.U32BE("global layer mask");
    in.Skip(globalMaskLength, "global layer mask");
    // A block's signature, key and length take 4 bytes apiece; fewer than 12 bytes left cannot
    // hold a block.
    if (in.Remaining() < 12)
        return false;
    auto signature = in.Bytes(4, "layer block");
    auto key = in.Bytes(4, "layer block");
    const std::uint32_t blockLength = in.U32BE("layer block");
    if (std::memcmp(signature.data(), "8BIM", 4) != 0 || std::memcmp(key.data(), "Lr16", 4) != 0)
        return false;
    if (blockLength > in.Remaining())
        in.Fail("the Lr16 layer block runs past the end of the layer and mask section");
    // The length is tested first so that an empty block gives false instead of reading a count
    // from beyond it.
    return blockLength >= 2 && std::int16_t(in.U16BE("Lr16 layer block")) < 0;
}

// One PackBits row: the packets must fill the row exactly, so a damaged count or packet is caught
// here rather than shifting every later row.
void UnpackBitsRow(std::span<const std::uint8_t> packed, std::span<std::uint8_t> row, const ByteReader& in, int channel,
                   std::uint32_t y)
{
    // A lambda, so the text is put together only when a row fails.
    auto where = [&] { return " (channel " + std::to_string(channel) + ", row " + std::to_string(y) + ")"; };
    std::size_t from = 0;
    std::size_t to = 0;
    while (from < packed.size()) {
        const std::uint8_t control = packed[from++];
        // 128 is PackBits' no-operation: it has no data byte and yields no output.
        if (control == 128)
            continue;
        if (control < 128) {
            // Controls 0 to 127 copy the next 1 to 128 bytes as they are.
            const std::size_t count = std::size_t(control) + 1;
            if (count > packed.size() - from)
                in.Fail("a PackBits literal runs past its row's byte count" + where());
            // to never exceeds row.size(), as this test and its twin for runs come before the
            // writes, so the unsigned subtraction cannot wrap.
            if (count > row.size() - to)
                in.Fail("a PackBits row overruns its row" + where());
            std::memcpy(row.data() + to, packed.data() + from, count);
            from += count;
            to += count;
        } else {
            // Controls 129 to 255 repeat the next byte 128 down to 2 times: 255 gives 257 - 255 =
            // 2.
            const std::size_t count = 257 - std::size_t(control);
            if (from == packed.size())
                in.Fail("a PackBits run runs past its row's byte count" + where());
            if (count > row.size() - to)
                in.Fail("a PackBits row overruns its row" + where());
            std::memset(row.data() + to, packed[from++], count);
            to += count;
        }
    }
    if (to != row.size())
        in.Fail("a PackBits row is shorter than its row" + where());
}

// Undoes the white matte of a transparent merged image, stored = colour * a + max * (1 - a);
// rounded down, like the 16-bit reduction.
std::uint32_t UnmatteFromWhite(std::uint32_t stored, std::uint32_t alpha, std::uint32_t maxValue)
{
    // Zero alpha would divide by zero below, and at full alpha the matte adds nothing.
    if (alpha == 0 || alpha == maxValue)
        return stored;
    // The matte formula solved for colour, with a = alpha / max. For stored 200, alpha 128, max
    // 255: (200 - 255 + 128) * 255 = 18615, and 18615 / 128 gives 145. Stored 100 makes the
    // bracket -27, hence the signed type and the result 0 below; 64 bits are needed because 16-bit
    // samples can reach 65535 * 65535.
    const std::int64_t numerator = (std::int64_t(stored) - std::int64_t(maxValue) + std::int64_t(alpha)) * maxValue;
    if (numerator <= 0)
        return 0;
    return std::uint32_t(std::min<std::int64_t>(numerator / alpha, maxValue));
}

} // namespace

TDecodedImage DecodePsd(std::span<const std::uint8_t> data, const std::string& name, const TImageSizeCheck& accept)
{
    ByteReader in(data, name);
    const TPsdHeader header = ReadHeader(in);

    const std::uint32_t colourModeLength = in.U32BE("colour mode data length");
    in.Skip(colourModeLength, "colour mode data");
    const std::uint32_t resourcesLength = in.U32BE("image resources length");
    in.Skip(resourcesLength, "image resources");
    const std::uint32_t layersLength = in.U32BE("layer and mask section length");
    // The section is cut out as a whole, so in ends up at the image data however little of the
    // section is examined.
    const bool transparent = MergedImageIsTransparent(in.Bytes(layersLength, "layer and mask section"), name);

    const std::uint16_t compression = in.U16BE("image data compression");
    if (compression == kZip || compression == kZipPredicted)
        in.Fail("ZIP-compressed image data is not supported; save it without compression or with PackBits");
    if (compression != kRaw && compression != kPackBits)
        in.Fail("image data compression " + std::to_string(compression) + " is not valid");

    // A transparent RGB file with 5 channels uses 4 of them: three colours and the first extra one
    // as alpha. The fifth is only checked for length.
    const bool hasAlpha = transparent && header.Channels > header.ColourChannels;
    const int usedChannels = header.ColourChannels + (hasAlpha ? 1 : 0);
    const std::size_t usedCount = std::size_t(usedChannels);
    const std::size_t bytesPerSample = std::size_t(header.Depth / 8);
    const std::size_t rowBytes = std::size_t(header.Width) * bytesPerSample;
    const std::size_t height = header.Height;
    const std::size_t rowCount = std::size_t(header.Channels) * height;

    // Each used channel's rows lie one after another, so a cursor per channel walks them. Every
    // channel's data must be present, used or not, so a truncated file is always refused.
    std::vector<std::size_t> cursor(usedCount);
    std::span<const std::uint8_t> counts;
    // r counts rows through the channels in turn, so row y of channel c is entry c * height + y;
    // an entry is a big-endian 16-bit byte count.
    auto packedLength = [&](std::size_t r) { return std::size_t(counts[2 * r] << 8 | counts[2 * r + 1]); };
    if (compression == kRaw) {
        // Dividing what remains avoids a product that could overflow; rowBytes is not zero because
        // ReadHeader refuses a zero width.
        if (rowCount > in.Remaining() / rowBytes)
            in.Fail("the file ends inside the image data");
        // For 8-bit data 100 pixels wide and 50 high, channel 2 starts 2 * 50 * 100 = 10000 bytes
        // after channel 0.
        for (int c = 0; c < usedChannels; ++c)
            cursor[std::size_t(c)] = in.Offset() + std::size_t(c) * height * rowBytes;
    } else {
        if (rowCount > in.Remaining() / 2)
            in.Fail("the file ends inside the PackBits row byte counts");
        counts = in.Bytes(rowCount * 2, "PackBits row byte counts");
        // A packet of two bytes fills at most 128, so a used row with fewer bytes cannot fill its
        // row; refusing it here keeps a tiny file from claiming a huge image's memory.
        const std::size_t shortestRow = 2 * ((rowBytes + 127) / 128);
        std::size_t offset = in.Offset();
        for (std::size_t r = 0; r < rowCount; ++r) {
            const std::size_t length = packedLength(r);
            if (r / height < usedCount) {
                // The first row of a channel marks where its data starts. Rows of unused channels
                // still add to offset, so the end check below covers them too.
                if (r % height == 0)
                    cursor[r / height] = offset;
                if (length < shortestRow)
                    in.Fail("a PackBits row of " + std::to_string(length) +
                            " bytes is too few to fill its row (channel " + std::to_string(r / height) + ", row " +
                            std::to_string(r % height) + ")");
            }
            offset += length;
        }
        // With this total inside the file, the unchecked subspan calls in the row loop stay within
        // data.
        if (offset > data.size())
            in.Fail("the file ends inside the PackBits image data");
    }
    TDecodedImage image = AllocateImage(header.Width, header.Height, name, accept);
    image.HasAlpha = hasAlpha;

    // Raw rows are read straight from data, so only PackBits needs a buffer per channel, reused
    // from row to row.
    std::vector<std::vector<std::uint8_t>> unpacked(usedCount);
    if (compression == kPackBits)
        for (auto& row : unpacked)
            row.resize(rowBytes);
    // Holds the current row of each used channel; sample reads through it, so it must be set for
    // row y before any pixel of that row is made.
    std::vector<const std::uint8_t*> rows(usedCount);

    // Alpha and colour share this scale, because the matte is removed at the file's own depth and
    // to8 comes last.
    const std::uint32_t maxValue = header.Depth == 16 ? 65535 : 255;
    auto sample = [&](int channel, std::size_t x) -> std::uint32_t {
        const std::uint8_t* row = rows[std::size_t(channel)];
        return bytesPerSample == 1 ? row[x] : std::uint32_t(row[2 * x] << 8 | row[2 * x + 1]);
    };
    // 16 bits become floor(v / 257), not a rounded value: the reference images of real files are
    // reduced that way, and rounding would move about half of their samples by one.
    auto to8 = [&](std::uint32_t v) { return std::uint8_t(header.Depth == 16 ? v / 257 : v); };

    for (std::size_t y = 0; y < height; ++y) {
        for (int c = 0; c < usedChannels; ++c) {
            // A reference, so that adding to it moves the channel's cursor on to its next row.
            std::size_t& at = cursor[std::size_t(c)];
            if (compression == kRaw) {
                rows[std::size_t(c)] = data.data() + at;
                at += rowBytes;
            } else {
                const std::size_t length = packedLength(std::size_t(c) * height + y);
                UnpackBitsRow(data.subspan(at, length), unpacked[std::size_t(c)], in, c, std::uint32_t(y));
                rows[std::size_t(c)] = unpacked[std::size_t(c)].data();
                at += length;
            }
        }
        std::uint8_t* out = image.Pixel(0, int(y));
        for (std::size_t x = 0; x < header.Width; ++x, out += 4) {
            std::uint32_t colour[3];
            // Greyscale has one colour channel, which is repeated into red, green and blue.
            for (int c = 0; c < 3; ++c)
                colour[c] = sample(header.ColourChannels == 3 ? c : 0, x);
            if (hasAlpha) {
                const std::uint32_t alpha = sample(header.ColourChannels, x);
                for (std::uint32_t& value : colour)
                    value = UnmatteFromWhite(value, alpha, maxValue);
                // Written only here; without alpha, the fourth byte stays as AllocateImage left
                // it.
                out[3] = to8(alpha);
            }
            out[0] = to8(colour[0]);
            out[1] = to8(colour[1]);
            out[2] = to8(colour[2]);
        }
    }
    return image;
}
