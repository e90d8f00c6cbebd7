#include "object/sculpt_map.h"

#include <utility>
#include <vector>

#include "imageio/image_reader.h"

namespace {

struct RatioRow {
    double Ratio;
    int Columns;
};

// Accepted aspect ratios W / H (compared exactly) and their column counts; the rows follow
// from 1024 cells.
constexpr RatioRow kRatios[] = {
    {1.0, 33}, {4.0, 65}, {16.0, 129}, {64.0, 257}, {0.25, 17}, {0.0625, 9}, {0.015625, 5},
};

} // namespace

TDbl3D PlainColorToPos(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {(double(r) - 127) / 128, (double(g) - 127) / 128, (double(b) - 127) / 128};
}

TDbl3D TaggedColorToPos(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {(128 - double(g)) / 128, (128 - double(r)) / 128, (128 - double(b)) / 128};
}

namespace {

// Reads the image into raster; tagged tells whether its author text is exactly kMakerAuthor.
// Fails, the message naming the file, when it cannot be read (a size no sculpt map may have is
// refused from the header, before the pixels are decoded, and sizeRefused tells so).
TReadResult ReadSculptRaster(const std::string& fileName, TPicture32& raster, bool& tagged, bool& sizeRefused)
{
    sizeRefused = false;
    try {
        // No sculpt map can have another size: refused from the header, before the pixels.
        const TImageSizeCheck accept = [&fileName, &sizeRefused](int width, int height) {
            TSculptGrid grid;
            if (const TReadResult fits = SculptGridFor(width, height, grid); !fits) {
                sizeRefused = true;
                ThrowFileError(fileName, fits.Message);
            }
        };
        TDecodedImage image = ReadImageFile(fileName, accept);
        tagged = image.Author == kMakerAuthor;
        raster = ToPicture32(std::move(image));
        return {};
    } catch (const TFileError& e) {
        return ReadFailure(e.what());
    }
}

} // namespace

TReadResult SculptGridFor(int width, int height, TSculptGrid& grid)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        return ReadFailure("the image is empty");
    const double ratio = double(width) / double(height);
    int columns = 0;
    for (const RatioRow& row : kRatios)
        if (row.Ratio == ratio)
            columns = row.Columns;
    if (columns == 0)
        return ReadFailure("a sculpt map cannot have the aspect ratio of " + size +
                           " pixels (width / height must be 1, 4, 16, 64, 1/4, 1/16 or 1/64)");
    int step = 0;
    for (int candidate : {2, 4, 8, 16})
        if (step == 0 && width == (columns - 1) * candidate)
            step = candidate;
    if (step == 0)
        return ReadFailure("a sculpt map of this aspect ratio cannot be " + size + " pixels (the width must be " +
                           std::to_string(columns - 1) + " times 2, 4, 8 or 16)");
    grid.Columns = columns;
    grid.Rows = 1024 / (columns - 1) + 1;
    grid.Step = step;
    return {};
}

TReadResult BuildSculptPart(TOBJState& part, const TPicture32& raster, bool tagged)
{
    TSculptGrid grid;
    if (TReadResult fits = SculptGridFor(raster.Width, raster.Height, grid); !fits)
        return fits;
    const int f = grid.Columns;
    const int s = grid.Rows;

    // G[c][r]: grid row 0 comes from the image's bottom, row s - 1 from its top.
    std::vector<TDbl3D> g(std::size_t(f) * std::size_t(s));
    auto at = [&](int c, int r) -> TDbl3D& { return g[std::size_t(c) * std::size_t(s) + std::size_t(r)]; };
    for (int c = 0; c < f; ++c) {
        const int x = c == f - 1 ? raster.Width - 1 : grid.Step * c;
        for (int k = 0; k < s; ++k) {
            const int y = k == 0 ? 0 : grid.Step * k - 1;
            std::uint8_t a, r, gr, b;
            SplitPixel(raster.At(x, y), a, r, gr, b);
            at(c, s - 1 - k) = tagged ? TaggedColorToPos(r, gr, b) : PlainColorToPos(r, gr, b);
        }
    }

    part.Name = "Sculpted Prim";
    part.Count = (f - 1) * (s - 1) * 2;
    part.Faces.assign(std::size_t(part.Count), TObjFace{});
    auto u = [&](int c) { return double(c) / double(f - 1); };
    auto v = [&](int r) { return 1 - double(r) / double(s - 1); };
    std::size_t i = 0;
    for (int r = 0; r < s - 1; ++r)
        for (int c = 0; c < f - 1; ++c) {
            const TFaceCorner here{at(c, r), {u(c), v(r)}};
            const TFaceCorner nextColumn{at(c + 1, r), {u(c + 1), v(r)}};
            const TFaceCorner across{at(c + 1, r + 1), {u(c + 1), v(r + 1)}};
            const TFaceCorner nextRow{at(c, r + 1), {u(c), v(r + 1)}};
            SetCorners(part.Faces[i++], here, nextColumn, across);
            SetCorners(part.Faces[i++], across, nextRow, here);
        }
    return {};
}

TReadResult LoadSculptMap(TOBJState& part, const std::string& fileName, TObjectKind& objectKind)
{
    TPicture32 raster;
    bool tagged = false;
    bool sizeRefused = false;
    TReadResult read = ReadSculptRaster(fileName, raster, tagged, sizeRefused);
    if (sizeRefused)
        objectKind = TObjectKind::SculptMap; // a picture, though not one of a sculpt map's sizes
    if (!read)
        return read;
    objectKind = tagged ? TObjectKind::TaggedSculptMap : TObjectKind::SculptMap;
    TReadResult built = BuildSculptPart(part, raster, tagged);
    if (!built)
        built.Message = fileName + ": " + built.Message;
    return built;
}
