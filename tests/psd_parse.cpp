/*
 * Reads a layered PSD file back into plain structures so that tests can compare what was written.
 * ParsePsd walks the file once from front to back through a Cursor, which holds the position that
 * every read moves on. The layer records come first and their channel data later, so the lengths
 * found in the records are kept and checked in a second pass. A wrong field is reported as a test
 * failure and the walk goes on, while a read past the end or a broken packed row throws and ends
 * it.
 */
#include "psd_parse.h"

#include <stdexcept>

#include <gtest/gtest.h>

// Comparing n with what is left, rather than adding it to the position, cannot overflow. On
// failure the position stays put; on success the pointer leads into the cursor's bytes and is no
// copy.
const std::uint8_t* Cursor::Take(std::size_t n)
{
    if (n > Left())
        throw std::runtime_error("read past the end at " + std::to_string(pos_));
    const std::uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

// The high byte comes first: 0x01 0x2C gives 256 + 44 = 300.
unsigned Cursor::U16()
{
    const std::uint8_t* p = Take(2);
    return (unsigned(p[0]) << 8) | p[1];
}

std::uint32_t Cursor::U32()
{
    // The high half is read in a statement of its own, because the two sides of | may be evaluated
    // in either order.
    const std::uint32_t high = U16();
    return (high << 16) | U16();
}

// The length is given, so zero bytes inside the text are kept and can be compared.
std::string Cursor::Text(std::size_t n)
{
    const std::uint8_t* p = Take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

namespace {

// Channel data as layers and the merged image store it: method 1, counts, rows. Returns one
// plane per channel.
std::vector<Bytes> ReadPlanes(Cursor& in, int channels, std::size_t width, std::size_t height,
                              std::vector<std::vector<unsigned>>* rowCounts = nullptr)
{
    // The row lengths of all channels stand before the first packed row, so the whole table is
    // read first; 3 channels of 2 rows make 6 counts.
    std::vector<std::vector<unsigned>> counts(static_cast<std::size_t>(channels), std::vector<unsigned>(height, 0));
    for (auto& channel : counts)
        for (unsigned& count : channel)
            count = in.U16();
    std::vector<Bytes> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (std::size_t y = 0; y < height; ++y) {
            const unsigned n = counts[std::size_t(c)][y];
            const Bytes row = UnpackRow(in.Take(n), n, width);
            planes[std::size_t(c)].insert(planes[std::size_t(c)].end(), row.begin(), row.end());
        }
    if (rowCounts)
        *rowCounts = counts;
    return planes;
}

} // namespace

// PackBits decoding of one row that must fill exactly width bytes from exactly size bytes.
Bytes UnpackRow(const std::uint8_t* data, std::size_t size, std::size_t width)
{
    Bytes row;
    std::size_t at = 0;
    while (at < size) {
        // The header is a signed byte: 2 copies the next 3 bytes as they are, and 0xFE, read as
        // -2, repeats the next byte 1 + 2 = 3 times.
        const int header = std::int8_t(data[at++]);
        if (header >= 0) {
            if (size - at < std::size_t(header) + 1)
                throw std::runtime_error("literal packet runs past the row");
            row.insert(row.end(), data + at, data + at + header + 1);
            at += std::size_t(header) + 1;
        } else if (header > -128) {
            if (at >= size)
                throw std::runtime_error("repeat packet without its byte");
            row.insert(row.end(), std::size_t(1 - header), data[at++]);
        } else {
            // PackBits decoders normally skip this header; here it counts as an error, as the
            // writer under test must not produce it.
            throw std::runtime_error("the no-op header -128 is never written");
        }
    }
    if (row.size() != width)
        throw std::runtime_error("row holds " + std::to_string(row.size()) + " bytes, not " + std::to_string(width));
    return row;
}

// Walks the whole file, checking every fixed field and every length on the way.
ParsedPsd ParsePsd(const Bytes& file)
{
    ParsedPsd psd;
    Cursor in(file);
    EXPECT_EQ(in.Text(4), "8BPS");
    EXPECT_EQ(in.U16(), 1u);
    EXPECT_EQ(in.Text(6), std::string(6, '\0'));
    EXPECT_EQ(in.U16(), 3u);
    psd.Height = in.U32();
    psd.Width = in.U32();
    EXPECT_EQ(in.U16(), 8u);
    EXPECT_EQ(in.U16(), 3u);
    EXPECT_EQ(in.U32(), 0u); // colour mode data

    const std::uint8_t* resourceBytes = in.Take(32);
    const Bytes resources(resourceBytes, resourceBytes + 32);
    const Bytes expectedResources = {0,    0,    0, 28, '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                                     0x01, 0x2C, 0, 0,  0,   1,   0,   1,   0x01, 0x2C, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(resources, expectedResources);

    const std::uint32_t sectionLength = in.U32();
    const std::size_t sectionStart = in.Pos();
    psd.LayerInfoLength = in.U32();
    const std::size_t infoStart = in.Pos();
    // The 8 extra bytes are two length fields of 4: the one of the layer information, just read,
    // and the one of the global mask at the end.
    EXPECT_EQ(sectionLength, psd.LayerInfoLength + 8);
    const unsigned count = in.U16();
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 0x8000u) << "a negative count would mark the merged image as transparent";
    std::vector<std::vector<std::uint32_t>> lengths(count);
    for (unsigned i = 0; i < count; ++i) {
        ParsedLayer layer;
        layer.Top = in.U32();
        layer.Left = in.U32();
        layer.Bottom = in.U32();
        layer.Right = in.U32();
        const unsigned channels = in.U16();
        EXPECT_EQ(channels, 4u);
        for (unsigned c = 0; c < channels; ++c) {
            // Read as signed because 0xFFFF stands for -1, the transparency channel.
            layer.ChannelIds.push_back(std::int16_t(in.U16()));
            lengths[i].push_back(in.U32());
        }
        layer.BlendSignature = in.Text(4);
        layer.BlendKey = in.Text(4);
        layer.Opacity = in.U8();
        layer.Clipping = in.U8();
        layer.Flags = in.U8();
        layer.Filler = in.U8();
        layer.ExtraLength = in.U32();
        const std::size_t extraStart = in.Pos();
        layer.MaskLength = in.U32();
        layer.BlendingLength = in.U32();
        const unsigned nameLength = in.U8();
        layer.Name = in.Text(nameLength);
        while (in.Pos() - extraStart < layer.ExtraLength)
            EXPECT_EQ(in.U8(), 0u) << "name pad";
        // The loop does not run when the name already goes past the extra data, so this check
        // catches that case.
        EXPECT_EQ(in.Pos() - extraStart, layer.ExtraLength);
        psd.Layers.push_back(std::move(layer));
    }
    for (unsigned i = 0; i < count; ++i) {
        ParsedLayer& layer = psd.Layers[i];
        for (std::size_t c = 0; c < lengths[i].size(); ++c) {
            // The stored length counts the method field too: 2 bytes, then 2 for each row, then
            // the packed rows.
            const std::size_t start = in.Pos();
            EXPECT_EQ(in.U16(), 1u) << "PackBits";
            std::vector<std::vector<unsigned>> counts;
            // Planes are read at the size of the document, not of the layer's rectangle, so each
            // layer has to cover the whole picture.
            layer.Planes.push_back(ReadPlanes(in, 1, psd.Width, psd.Height, &counts)[0]);
            layer.RowCounts.push_back(counts[0]);
            EXPECT_EQ(in.Pos() - start, lengths[i][c]) << layer.Name << " channel " << c;
        }
    }
    EXPECT_LE(in.Pos() - infoStart, psd.LayerInfoLength);
    while (in.Pos() - infoStart < psd.LayerInfoLength)
        EXPECT_EQ(in.U8(), 0u) << "layer information pad";
    EXPECT_EQ(in.U32(), 0u); // global layer mask
    EXPECT_EQ(in.Pos() - sectionStart, sectionLength);

    EXPECT_EQ(in.U16(), 1u) << "merged image PackBits";
    // Here one method field serves all three channels and their row counts stand together, unlike
    // in the layers, where each channel has its own.
    psd.Merged = ReadPlanes(in, 3, psd.Width, psd.Height);
    EXPECT_EQ(in.Left(), 0u) << "bytes after the merged image";
    return psd;
}

// Picks one byte out of each pixel: for 0xFFE028C8 a shift of 16 gives 0xE0, as the cast drops the
// bits above.
Bytes Plane(const TPicture32& picture, int shift)
{
    Bytes plane;
    for (const TPixel32 pixel : picture.Pixels)
        plane.push_back(std::uint8_t(pixel >> shift));
    return plane;
}
