#pragma once

#include <cstdint>
#include <vector>

#include "base/thread_pool.h"
#include "base/zeroed_array.h"
#include "object/object_model.h"
#include "base/progress.h"

// Depth maps along a light and the shadow masks they give: which texels of each part the light
// reaches. Map units: ProjectPoint turns the light to -z', so a larger depth z' lies nearer to
// the side the light comes from.

// The two turns of a projection, in radians: about Z by Alpha, then about X by Beta.
struct TAngles {
    double Alpha = 0.0;
    double Beta = 0.0;
};

// Turns p about Z by alpha, then about X by beta, and scales: each coordinate c becomes
// scale * c + offset - 1. The result's x and y address map cells, its z is the depth.
TDbl3D ProjectPoint(int scale, int offset, const TDbl3D& p, const TAngles& angles);

// A projection with its cosines and sines worked out once: ProjectPoint(projection, p) gives
// the same bits as ProjectPoint(scale, offset, p, angles) while Distance is 0.
// With Distance D > 0 the map is seen from a camera at D on the turned +z axis: the turned point
// (x, y, z) becomes (x, y) * D / (D - z) and depth D z / (D - z) before the scale and offset. That
// depth grows with z along every ray from the camera and is linear in the projected x and y over
// a plane triangle (it is D^2 / (D - z) - D), so the rasteriser's interpolation and the depth
// test stay exact. Points must lie nearer than D (z < D). The projected x and y are snapped to
// 2^-24 of a map cell.
struct TProjection {
    double CosAlpha = 1, SinAlpha = 0, CosBeta = 1, SinBeta = 0;
    double Scale = 1, Offset = 1;
    double Distance = 0;
};
TProjection MakeProjection(int scale, int offset, const TAngles& angles, double distance = 0);
TDbl3D ProjectPoint(const TProjection& projection, const TDbl3D& p);

// The depth z of the turned point, scaled and offset as the map's are, from the depth a map of
// projection holds: the map depth itself while Distance is 0.
double ParallelDepth(const TProjection& projection, double mapDepth);

// MakeProjection through a camera at distance for a map of 2 offset - 1 cells that must hold all
// of object: a lens spreads the nearer parts beyond the square the object fills without one, so
// the scale shrinks (never grows) until every face corner lands on a cell. angles turn the
// camera's axis to +z; distance must be beyond every corner. While distance is 0 the bits of
// MakeProjection(scale, offset, angles).
TProjection CameraProjection(const TOBJStates& object, int scale, int offset, const TAngles& angles, double distance);

// The angles that turn the BakeVector of direction soDir to (0, 0, -1); any value outside 0..4
// gets those of direction 5 (no turn).
TAngles DirectionAngles(int soDir);

// The angles that turn a unit light vector to (0, 0, -1).
TAngles LightAngles(const TDbl3D& light);

// FaceNormal . L of every face of the object, indexed by the global face index g (parts in
// order, faces in order within a part). Non-negative for the faces the light falls on.
using TDepthNormals = std::vector<double>;
TDepthNormals BuildDepthNormals(const TOBJStates& object, const TDbl3D& light, TParallel parallel = {});
// The same for a camera at point camera: FaceNormal . (P0 - camera) of every face, whose sign
// (all that the map and the test read) is that of every point of the face's plane, so a face is
// drawn when the camera sees its front. The camera must lie outside the object.
TDepthNormals BuildCameraDepthNormals(const TOBJStates& object, const TDbl3D& camera, TParallel parallel = {});

// The depth of a cell that no face covers.
inline constexpr double EmptyDepth = -65535.0;

// N x N cells, cell (x, y) at index y * N + x; depth and face are kept in separate arrays so a
// cell costs 12 bytes (a 6143 x 6143 map is 453 MB, not the 604 MB of a padded 16-byte cell).
// A cell of all zero bytes is empty, so a fresh map needs no pass that marks its cells empty and
// the cells no face covers are never touched: Won holds the winning face's global index plus 1
// (0 for none), and Depth is read only where Won is not 0.
struct TDepthMap {
    int Size = 0;                    // N
    TZeroedArray<double> Depth;      // the winning face's depth; any value in an empty cell
    TZeroedArray<std::uint32_t> Won; // the global index of the face that won, plus 1; 0 where none

    bool Covered(std::size_t i) const { return Won[i] != 0; }
    // EmptyDepth where no face won the cell.
    double DepthAt(std::size_t i) const { return Won[i] != 0 ? Depth[i] : EmptyDepth; }
    // The global face index that won, -1 where none.
    std::int32_t FaceAt(std::size_t i) const { return std::int32_t(Won[i]) - 1; }
    double DepthAt(int x, int y) const { return DepthAt(Index(x, y)); }
    std::int32_t FaceAt(int x, int y) const { return FaceAt(Index(x, y)); }
    std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(Size) + std::size_t(x); }
    std::size_t CellCount() const { return std::size_t(Size) * std::size_t(Size); }

    // Makes the map size x size cells, every one empty (storage kept when it fits; only the
    // faces are cleared then, over parallel's threads).
    void Reset(int size, TParallel parallel = {});
    // Sets cell i: face (-1 for none) won it with depth.
    void SetCell(std::size_t i, double depth, std::int32_t face)
    {
        Depth[i] = depth;
        Won[i] = std::uint32_t(face + 1);
    }
};

// The map of N = 2 * offset - 1 cells a side (empty when N < 1): every face whose depth normal
// is not negative (nor NaN) is rasterised with CoverTriangle in object order, and a cell takes
// a face's depth only where it is strictly greater than the depth held (the earlier face keeps
// a tie). normals must come from BuildDepthNormals of the same object. When progress is given,
// it is advanced about ten times per part (step = n div 10 + 1 faces, counted skipped or not),
// from the calling thread. Rows spread over parallel's threads (ForFacesInStrips). The work
// follows the cells written rather than the overdraw: a face with the corners of an earlier one
// is passed over, and large faces skip the tiles already as near as they can be there.
TDepthMap BuildDepthMap(const TOBJStates& object, const TDepthNormals& normals, int scale, int offset,
                        ProgressReporter* progress, const TAngles& angles, TParallel parallel = {});
// The same map built into map, whose storage is reused when the cells fit in it (a window baking
// again keeps it): every cell is set anew, nothing of the earlier map remains.
void BuildDepthMap(TDepthMap& map, const TOBJStates& object, const TDepthNormals& normals, int scale, int offset,
                   ProgressReporter* progress, const TAngles& angles, TParallel parallel = {});
// The map of 2 offset - 1 cells a side through any projection, such as CameraProjection's; with
// a Distance the normals come from BuildCameraDepthNormals of that camera. The map above is this
// one with MakeProjection(scale, offset, angles).
void BuildDepthMap(TDepthMap& map, const TOBJStates& object, const TDepthNormals& normals,
                   const TProjection& projection, int offset, ProgressReporter* progress, TParallel parallel = {});

// The shadow mask of one part: Width x Width bytes, 0 shadowed, 255 lit, smoothing leaves values
// between. Addressed (x, y) with x the texel column and y the row; stored row by row, index
// y * Width + x, so the bake's row-major texel walk reads it in memory order.
struct TSelfShadow {
    int Width = 0;
    std::vector<std::uint8_t> Bytes;

    std::uint8_t& At(int x, int y) { return Bytes[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
    std::uint8_t At(int x, int y) const { return Bytes[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
};

// One mask per object part, in part order.
using TSelfShadows = std::vector<TSelfShadow>;

// partCount zero-filled masks of width x width bytes (none for partCount 0 or less).
TSelfShadows AllocShadowMasks(int partCount, int width);
void FillShadowMasks(TSelfShadows& masks, std::uint8_t value);

// Replaces every byte by the rounded mean of its 3 x 3 neighbourhood, wrapping round the edges,
// or by 0 when the nine bytes sum to 255 or less (a single lit texel disappears).
void SmoothShadowMask(TSelfShadow& mask, TParallel parallel = {});

// Sets masks[p](x, y) = 255 for every texel that a face of part p covers in texture space (at the
// mask's width) and that the light reaches: the face wins the texel's map cell, or the cell is
// empty, or the texel lies less than 0.1 map units behind the cell's depth. Faces with a
// negative (or NaN) depth normal light nothing. Then smooths each part's mask. masks must hold
// one mask per part, filled with 0; map and normals built with the same scale, offset, angles.
// An empty map (N < 1) counts every texel as lit.
void TestSelfShadow(const TOBJStates& object, const TDepthNormals& normals, const TDepthMap& map, int scale, int offset,
                    const TAngles& angles, TSelfShadows& masks, TParallel parallel = {});
// The test against a map built through projection: through a camera (a Distance) each texel's
// surface point is projected on its own, as the map's cells were, since the lens is not linear.
void TestSelfShadow(const TOBJStates& object, const TDepthNormals& normals, const TDepthMap& map,
                    const TProjection& projection, TSelfShadows& masks, TParallel parallel = {});

// The global index of each part's first face: the faces of the parts before it.
std::vector<std::size_t> PartFaceStarts(const TOBJStates& object);

// TestSelfShadow of one part, whose first face has global index firstFace, into its mask (filled
// with 0): what TestSelfShadow does for it, so that parts can be tested side by side. normals must
// have been checked against the object.
void TestPartSelfShadow(const TOBJState& part, std::size_t firstFace, const TDepthNormals& normals,
                        const TDepthMap& map, const TProjection& projection, TSelfShadow& mask,
                        TParallel parallel = {});
