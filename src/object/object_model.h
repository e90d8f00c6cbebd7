#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/vector_types.h"

// One triangle: exactly 27 doubles in this order. The bake and the preview address the fields by
// name, tests and the CLI dump them in this order.
struct TObjFace {
    TDbl3D Pos[3];    // corner positions P0, P1, P2
    TDbl2D Map[3];    // texture coordinates (u, v); v = 0 is the top row of the texture
    TDbl3D Normal[3]; // corner normals N0, N1, N2, pointing into the object
    TDbl3D FaceNormal;
};
static_assert(sizeof(TObjFace) == 27 * sizeof(double), "TObjFace must be 27 doubles and nothing else");

// What a reader knows of one corner before the normals are computed.
struct TFaceCorner {
    TDbl3D Pos;
    TDbl2D Map;
};

// Sets the positions and texture coordinates of the face's corners P0, P1, P2 to a, b, c; the
// normals are left as they are.
inline void SetCorners(TObjFace& face, const TFaceCorner& a, const TFaceCorner& b, const TFaceCorner& c)
{
    face.Pos[0] = a.Pos;
    face.Pos[1] = b.Pos;
    face.Pos[2] = c.Pos;
    face.Map[0] = a.Map;
    face.Map[1] = b.Map;
    face.Map[2] = c.Map;
}

// One part of the object: the unit of texturing. Faces.size() == Count once a loader is done.
struct TOBJState {
    std::string Name;
    std::int32_t Count = 0;
    std::vector<TObjFace> Faces;
};

// The object: parts in file order. Count == Parts.size(). Copies are deep.
struct TOBJStates {
    std::vector<TOBJState> Parts;
    std::int32_t Count = 0;
};

// What kind of object was loaded last; it chooses the default source placements.
enum class TObjectKind : std::uint8_t {
    TaggedSculptMap = 0, // a sculpt map whose image carries the maker's author tag
    SculptMap = 1,       // any other sculpt map
    Mesh = 2,            // a mesh file or the default sphere
};

// Two positions coincide when every coordinate differs by at most this much.
inline constexpr double kCoincideTolerance = 1e-5;

inline bool Coincide(const TDbl3D& a, const TDbl3D& b)
{
    auto near = [](double p, double q) { return (p > q ? p - q : q - p) <= kCoincideTolerance; };
    return near(a[0], b[0]) && near(a[1], b[1]) && near(a[2], b[2]);
}

// Empties every part, then the object: Count becomes 0.
void ClearObject(TOBJStates& object);

// Total number of faces over all parts.
std::size_t FaceCount(const TOBJStates& object);
