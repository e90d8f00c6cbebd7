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

// N x N cells, cell (x, y) at index y * N + x, 8 bytes each: Won holds the global index of the
// face that won the cell plus 1 (0 for none), Depth the largest float not above that face's depth
// there. The depth itself, the double the map compares and keeps, is worked out again from the
// face where the float cannot tell (TDepthReader), so every result is that of a map of doubles
// while a 6143 x 6143 map takes 302 MB instead of 453. A cell of zero bytes is empty: a fresh map
// needs no pass that marks its cells empty, and the cells no face covers are never touched.
// A built map reads its faces from the object it was built from: it must not be read once that
// object is gone or changed (building it anew is fine).
struct TDepthMap {
    int Size = 0;                    // N
    TZeroedArray<float> Depth;       // not above the winning face's depth; any value in an empty cell
    TZeroedArray<std::uint32_t> Won; // the global index of the face that won, plus 1; 0 where none
    // Where the depths come from: the faces of Object through Projection (parts starting at the
    // global indices PartStarts), or for a map set cell by cell Given, one depth per cell.
    const TOBJStates* Object = nullptr;
    TProjection Projection;
    std::vector<std::size_t> PartStarts;
    std::vector<double> Given;

    bool Covered(std::size_t i) const { return Won[i] != 0; }
    // The depth the winning face gives the cell, EmptyDepth where none won it.
    double DepthAt(std::size_t i) const;
    // The global face index that won, -1 where none.
    std::int32_t FaceAt(std::size_t i) const { return std::int32_t(Won[i]) - 1; }
    double DepthAt(int x, int y) const { return DepthAt(Index(x, y)); }
    std::int32_t FaceAt(int x, int y) const { return FaceAt(Index(x, y)); }
    std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(Size) + std::size_t(x); }
    std::size_t CellCount() const { return std::size_t(Size) * std::size_t(Size); }

    // Makes the map size x size cells, every one empty, reading no faces (storage kept when it
    // fits; only the faces are cleared then, over parallel's threads).
    void Reset(int size, TParallel parallel = {});
    // Sets cell i by hand: face (-1 for none) won it with depth, which the map keeps as given.
    void SetCell(std::size_t i, double depth, std::int32_t face);
};

// The largest float not above v: v itself when it is a float, NaN for NaN.
float FloatBelow(double v);

// Reads the depths of a map's cells bit for bit as the map compared them, keeping the set-up of
// the last face it read, so that reading along a face costs about what rasterising it did. One
// reader per thread; the map must outlive it.
class TDepthReader {
public:
    explicit TDepthReader(const TDepthMap& map) : map_(&map) {}
    // EmptyDepth where no face won the cell.
    double DepthAt(std::size_t i);
    double DepthAt(int x, int y) { return DepthAt(map_->Index(x, y)); }
    // The depth the face of global index won - 1 gives cell (x, y), worked out as BuildDepthMap
    // works it out; won must not be 0.
    double FaceDepth(std::uint32_t won, int x, int y);

private:
    const TDepthMap* map_;
    std::uint32_t won_ = 0;
    double ax_ = 0, ay_ = 0, e1x_ = 0, e1y_ = 0, e2x_ = 0, e2y_ = 0, d_ = 1, za_ = 0, dzb_ = 0, dzc_ = 0;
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
// The map reads its depths from the object, which must outlive it: not from a temporary.
TDepthMap BuildDepthMap(TOBJStates&& object, const TDepthNormals& normals, int scale, int offset,
                        ProgressReporter* progress, const TAngles& angles, TParallel parallel = {}) = delete;
void BuildDepthMap(TDepthMap& map, TOBJStates&& object, const TDepthNormals& normals, int scale, int offset,
                   ProgressReporter* progress, const TAngles& angles, TParallel parallel = {}) = delete;
void BuildDepthMap(TDepthMap& map, TOBJStates&& object, const TDepthNormals& normals, const TProjection& projection,
                   int offset, ProgressReporter* progress, TParallel parallel = {}) = delete;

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
