/*
 * Builds a layered PSD document in memory as one byte vector. EncodeLayeredDocument checks the
 * sizes first, then packs the layers' channels into two growing buffers, one for layer records and
 * one for pixel data, because the format stores the records ahead of the channel data. Rows travel
 * from a picture through PackRows to PackBitsRow, which compresses one row and keeps no state
 * between calls. Lengths precede the data they measure, so the parts are finished before the
 * output is put together.
 */
#include "imageio/psd_writer.h"

#include <algorithm>

namespace {

constexpr int kMaxPsdSide = 30000;
constexpr std::size_t kMaxPacket = 128;
// Breaking a literal packet for a run of 3 gains nothing: 2 bytes for the repeat packet plus 1 for
// the next literal's header equal the 3 bytes copied.
constexpr std::size_t kMinRepeat = 4;
constexpr std::uint16_t kPackBits = 1;

// PSD numbers are big-endian. Bits above the low 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void PutText(std::vector<std::uint8_t>& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(std::uint8_t(*text));
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// One channel's data as a layer stores it: the compression method, the row byte counts, the rows.
// shift picks the channel's byte out of the 0xAARRGGBB pixel.
// Appends the row byte counts and the PackBits rows of one channel; bands of rows are packed
// side by side and joined in order, each row being packed on its own anyway.
void PackRows(const TPicture32& picture, int shift, TParallel parallel, std::vector<std::uint8_t>& counts,
              std::vector<std::uint8_t>& rows)
{
    struct TBand {
        std::vector<std::uint8_t> Counts, Rows;
    };
    // Four bands per thread, limited to one band per row, and one band at least even when there
    // are no rows.
    const int bands = std::max(1, std::min(picture.Height, parallel.Threads() == 1 ? 1 : 4 * parallel.Threads()));
    std::vector<TBand> packed(static_cast<std::size_t>(bands));
    parallel.For(bands, [&](int b) {
        TBand& band = packed[std::size_t(b)];
        std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.Width));
        // A band ends where the next begins, so no row is missed or packed twice: 10 rows in 4
        // bands start at 0, 2, 5 and 7. The 64-bit product cannot overflow.
        const int first = int(std::int64_t(picture.Height) * b / bands);
        const int last = int(std::int64_t(picture.Height) * (b + 1) / bands);
        for (int y = first; y < last; ++y) {
            for (int x = 0; x < picture.Width; ++x)
                row[std::size_t(x)] = std::uint8_t(picture.At(x, y) >> shift);
            const std::size_t before = band.Rows.size();
            PackBitsRow(row, band.Rows);
            // The count fits 16 bits: a row of 30000 bytes grows to 30235 at worst, one header for
            // every 128 literals.
            Put16(band.Counts, unsigned(band.Rows.size() - before));
        }
    });
    // Joining by band index, not by order of completion, keeps the bytes independent of the thread
    // count.
    for (const TBand& band : packed) {
        Append(counts, band.Counts);
        Append(rows, band.Rows);
    }
}

std::vector<std::uint8_t> PackChannel(const TPicture32& picture, int shift, TParallel parallel)
{
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> rows;
    PackRows(picture, shift, parallel, counts, rows);
    std::vector<std::uint8_t> data;
    data.reserve(2 + counts.size() + rows.size());
    Put16(data, kPackBits);
    Append(data, counts);
    Append(data, rows);
    return data;
}

// The Pascal-string name, padded with zeros so that it fills a multiple of 4 bytes.
std::vector<std::uint8_t> PaddedName(const std::string& name)
{
    std::vector<std::uint8_t> out;
    out.push_back(std::uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // The length byte counts towards the multiple: a 4-letter name takes 5 bytes and gets 3 zeros.
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

constexpr int kChannelShifts[4] = {24, 16, 8, 0}; // transparency, red, green, blue
// Runs parallel to kChannelShifts. Transparency comes first, so the merged image leaves it out by
// starting at index 1.
constexpr int kChannelIds[4] = {-1, 0, 1, 2};

} // namespace

// Runs shorter than kMinRepeat join the open literal one byte at a time. For example 5 5 5 7 7 7 7
// becomes 02 05 05 05 FD 07. An empty row adds nothing.
void PackBitsRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out)
{
    const std::size_t n = row.size();
    std::size_t literalStart = 0;
    std::size_t literalCount = 0;
    auto closeLiteral = [&] {
        if (literalCount == 0)
            return;
        out.push_back(std::uint8_t(literalCount - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(literalStart),
                   row.begin() + std::ptrdiff_t(literalStart + literalCount));
        literalCount = 0;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < kMaxPacket && row[i + run] == row[i])
            ++run;
        if (run >= kMinRepeat) {
            closeLiteral();
            // A run of 4 gives -3, stored as 0xFD, and a run of 128 gives -127, stored as 0x81.
            out.push_back(std::uint8_t(1 - int(run))); // 1 - n as a signed byte
            out.push_back(row[i]);
            i += run;
            continue;
        }
        if (literalCount == 0)
            literalStart = i;
        ++literalCount;
        ++i;
        if (literalCount == kMaxPacket)
            closeLiteral();
    }
    closeLiteral();
}

std::vector<std::uint8_t> EncodeLayeredDocument(std::span<const TPsdLayer> layers, const TPicture32& merged,
                                                const std::string& name, TParallel parallel)
{
    const int w = merged.Width;
    // A merged picture that is not square is refused here as well, so below this point w stands
    // for both sides.
    if (w <= 0 || merged.Height != w)
        ThrowFileError(name, "an empty texture cannot be written");
    if (w > kMaxPsdSide)
        ThrowFileError(name, "a PSD image holds at most 30000 x 30000 pixels, not " + std::to_string(w) + " x " +
                                 std::to_string(w));
    // Null pictures are caught here, before the packing loop dereferences them.
    for (const TPsdLayer& layer : layers)
        if (layer.Picture == nullptr || layer.Picture->Width != w || layer.Picture->Height != w)
            ThrowFileError(name, "layer \"" + layer.Name + "\" is not the size of the texture");

    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> channelData;
    for (const TPsdLayer& layer : layers) {
        // The layer's rectangle: top, left, bottom, right.
        Put32(records, 0);
        Put32(records, 0);
        Put32(records, std::uint32_t(w));
        Put32(records, std::uint32_t(w));
        Put16(records, 4);
        std::vector<std::uint8_t> channels[4];
        for (int c = 0; c < 4; ++c) {
            // The record states each channel's packed size, including the 2-byte compression
            // method, so packing has to come first.
            channels[c] = PackChannel(*layer.Picture, kChannelShifts[c], parallel);
            Put16(records, std::uint16_t(kChannelIds[c]));
            Put32(records, std::uint32_t(channels[c].size()));
        }
        PutText(records, "8BIMnorm");
        records.push_back(255); // opacity
        records.push_back(0);   // clipping
        records.push_back(0);   // flags: visible
        records.push_back(0);   // filler
        const std::vector<std::uint8_t> padded = PaddedName(layer.Name);
        Put32(records, std::uint32_t(4 + 4 + padded.size()));
        Put32(records, 0); // no layer mask
        Put32(records, 0); // no blending ranges
        Append(records, padded);
        for (const auto& channel : channels)
            Append(channelData, channel);
    }

    // The 2 is the layer count field, which the length covers too.
    std::size_t layerInfoLength = 2 + records.size() + channelData.size();
    const bool pad = layerInfoLength % 2 != 0;
    layerInfoLength += pad ? 1 : 0;
    const std::size_t sectionLength = 4 + layerInfoLength + 4;
    // Checked before any length is narrowed to its 32-bit field.
    if (sectionLength > 0xFFFFFFFFu)
        ThrowFileError(name, "the layers need more than the 4 GiB a PSD file can hold");

    std::vector<std::uint8_t> mergedCounts;
    std::vector<std::uint8_t> mergedRows;
    for (int c = 1; c < 4; ++c)
        PackRows(merged, kChannelShifts[c], parallel, mergedCounts, mergedRows);

    std::vector<std::uint8_t> out;
    out.reserve(26 + 4 + 4 + 28 + 4 + sectionLength + 2 + mergedCounts.size() + mergedRows.size());
    // A. header
    PutText(out, "8BPS");
    Put16(out, 1);
    Put32(out, 0);
    Put16(out, 0);
    Put16(out, 3);
    Put32(out, std::uint32_t(w));
    Put32(out, std::uint32_t(w));
    Put16(out, 8);
    Put16(out, 3);
    // B. colour mode data
    Put32(out, 0);
    // C. image resources: resolution information, 300 dpi both ways
    Put32(out, 28);
    PutText(out, "8BIM");
    Put16(out, 1005);
    Put16(out, 0);
    Put32(out, 16);
    for (int axis = 0; axis < 2; ++axis) {
        Put32(out, 0x012C0000);
        Put16(out, 1);
        Put16(out, 1);
    }
    // D. layer and mask information
    Put32(out, std::uint32_t(sectionLength));
    Put32(out, std::uint32_t(layerInfoLength));
    // Written without a minus sign: a negative count would mark the merged image as transparent,
    // but the header declares three colour channels.
    Put16(out, unsigned(layers.size()));
    Append(out, records);
    Append(out, channelData);
    if (pad)
        out.push_back(0);
    Put32(out, 0); // global layer mask information
    // E. merged image
    Put16(out, kPackBits);
    // One compression method serves the whole merged image, so the counts of red, green and blue
    // all precede the first packed row, unlike in a layer.
    Append(out, mergedCounts);
    Append(out, mergedRows);
    return out;
}
