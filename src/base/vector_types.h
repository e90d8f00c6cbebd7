#pragma once

#include <array>

// The vector types of the whole program: points, vectors and texture coordinates.
using TDbl3D = std::array<double, 3>; // x, y, z
using TDbl2D = std::array<double, 2>; // u, v
