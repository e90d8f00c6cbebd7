#pragma once

#include <cstdint>
#include <string>

#include "imageio/picture.h"
#include "object/object_model.h"
#include "object/read_result.h"

// Sculpt maps: images whose red, green and blue bytes are the X, Y and Z of a grid of surface
// points. Every accepted map gives 1024 grid cells and 2048 triangles.

// The author text that marks a map of the maker, read with its own colour rule.
inline constexpr const char* kMakerAuthor = "MIREL PROJECT";

// x = (R - 127) / 128, y = (G - 127) / 128, z = (B - 127) / 128.
TDbl3D PlainColorToPos(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// x = (128 - G) / 128, y = (128 - R) / 128, z = (128 - B) / 128.
TDbl3D TaggedColorToPos(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Columns f and rows s of the grid for an image of width x height, and the sampling step.
// Fails when the aspect ratio or the width is not one a sculpt map may have.
struct TSculptGrid {
    int Columns = 0;
    int Rows = 0;
    int Step = 0;
};
TReadResult SculptGridFor(int width, int height, TSculptGrid& grid);

// Fills one part from the sculpt-map image: Name "Sculpted Prim", 2048 faces with positions and
// texture coordinates (normals are left to ComputeSmoothNormals). Sets objectKind to Tagged or
// SculptMap as soon as the image is read. A failure's message begins with the file name.
TReadResult LoadSculptMap(TOBJState& part, const std::string& fileName, TObjectKind& objectKind);

// The same from an image already read; fails unless raster has an accepted size.
TReadResult BuildSculptPart(TOBJState& part, const TPicture32& raster, bool tagged);
