#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "object/object_model.h"

// Where an object's texture coordinates come from, the setting "Layout" of section Object:
// the file's own (faces without them are refused), or a layout made here for the whole object.
enum class TLayoutMode : std::uint8_t {
    File = 0,
    Auto = 1,
};

// The end of every refusal of a face without texture coordinates: how to open the file anyway.
inline constexpr std::string_view kMakeLayoutHint = "open it with Layout: Make New (texora-cli: --layout auto)";

// Whether the readers must refuse faces that bring no texture coordinates of their own. Under
// Auto such faces are read (their coordinates left (0, 0)) and MakeTextureLayout replaces all.
inline bool RequiresTextureCoordinates(TLayoutMode mode) { return mode == TLayoutMode::File; }

// The refusal of a face or mesh without texture coordinates, as every reader words it: cause,
// then "; " and kMakeLayoutHint.
std::string NoTextureCoordinatesMessage(std::string_view cause);

// Whether a reader's message is such a refusal, one that a new layout would overcome.
inline bool OffersLayout(std::string_view message) { return message.ends_with(kMakeLayoutHint); }

// The texels of the square the charts are packed in, and the free texels at least between two
// charts there (a texture of another width keeps the same share).
inline constexpr int kLayoutGrid = 512;
inline constexpr int kLayoutMargin = 2;

// What the layout made of one part.
struct TPartLayout {
    int Charts = 0;         // pieces packed, a piece of the faces without area in space counted once
    double Used = 0;        // the faces' total area in texture space; the square is 1
    double MinFaceArea = 0; // the smallest face's area in texture space, > 0
};

// Thrown when a part breaks into more pieces than the square can hold apart at kLayoutGrid.
class TLayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces every face's texture coordinates by a layout of each part over the whole square, for
// baking from the six axis directions: faces are grouped into charts by the dominant axis of
// their normal (one of six; the smoothed corner normals chosen where the face itself allows it)
// and by shared edges, a face joining a chart only where its flattening overlaps none of the
// chart's faces; each chart is flattened by its axis' projection (no stretch within the plane)
// and the charts are packed at one common scale into the square, at least kLayoutMargin texels
// of kLayoutGrid apart and one from the border. Faces without area in space get small triangles
// of their own. Every face ends with area in texture space and no two faces overlap. The result
// depends only on the object (one thread, fixed order), not on the machine. Positions and
// normals are left as they are. Throws TLayoutError, with the object unchanged, when a part
// cannot be packed.
std::vector<TPartLayout> MakeTextureLayout(TOBJStates& object);
