#pragma once

#include <array>
#include <cstddef>

#include "base/vector_types.h"

// One projection direction: along which axis its source looks and how an object point lands on
// the source's plane (h grows with the picture's columns, v with its rows, row 0 on top).
struct TDirection {
    int HAxis;
    int VAxis;
    int DepthAxis;
    double HSign;
    double VSign;
    double DepthSign;
};

// The six directions, d = 0 to 5 (sources on the -Y, +X, -Z, +Y, -X and +Z sides).
inline constexpr std::array<TDirection, 6> DirectionTable = {{
    {0, 2, 1, +1.0, -1.0, -1.0},
    {1, 2, 0, +1.0, -1.0, +1.0},
    {0, 1, 2, +1.0, +1.0, -1.0},
    {0, 2, 1, -1.0, -1.0, +1.0},
    {1, 2, 0, -1.0, -1.0, -1.0},
    {0, 1, 2, +1.0, -1.0, +1.0},
}};

// The side each direction's source looks from, d = 0 to 5, as the window's buttons name them.
inline constexpr std::array<const char*, 6> kDirectionNames = {"-Y", "+X", "-Z", "+Y", "-X", "+Z"};

// The plane coordinates (h, v) of an object point in a direction.
inline TDbl2D PlanePoint(const TDirection& row, const TDbl3D& p)
{
    return {row.HSign * p[std::size_t(row.HAxis)], row.VSign * p[std::size_t(row.VAxis)]};
}

// The direction in which a source's light travels: -DepthSign on DepthAxis, 0 elsewhere.
inline TDbl3D BakeVector(const TDirection& row)
{
    TDbl3D v = {0.0, 0.0, 0.0};
    v[std::size_t(row.DepthAxis)] = -row.DepthSign;
    return v;
}
