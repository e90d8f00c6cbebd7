#pragma once

#include "base/thread_pool.h"
#include "object/object_model.h"

// The user's three rotation angles in degrees, applied about X, then Y, then Z.
struct TRotation {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    bool operator==(const TRotation&) const = default;
};

// How NormalizeObject moved the positions: each coordinate p became, within rounding,
// (p - Low) / Half - Shift. The default moves nothing.
struct TObjectFit {
    TDbl3D Low = {0, 0, 0};
    double Half = 1;
    TDbl3D Shift = {0, 0, 0};
};

// Centres the object on its bounding box and scales it uniformly so that its largest extent
// spans -1 to 1. Texture coordinates and normals are not touched. A position that is not a
// finite number becomes 0 first; the fit cannot overflow for any finite positions. An object
// without faces, or whose positions all coincide, is not moved. Ranges of faces spread over
// parallel's threads; the result is that of one thread. Returns the fit made (the default when
// nothing moved).
TObjectFit NormalizeObject(TOBJStates& object, TParallel parallel = {});

// A fitted position back where the file had it: (p + Shift) * Half + Low, within a few units of
// rounding of the extent.
TDbl3D UnfitPosition(const TObjectFit& fit, const TDbl3D& p);

// Copies every face of source into destination, which must have the source's shape (throws
// std::invalid_argument otherwise), then turns positions and normals by the angles. An angle of
// exactly 0 is skipped.
void ApplyRotation(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation,
                   TParallel parallel = {});

// Gives destination the source's shape (names, counts) and then ApplyRotation.
void CopyObject(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation, TParallel parallel = {});
