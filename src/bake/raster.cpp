/*
 * Collects what the visitor form of CoverTriangle reports; an empty cover gives an empty list.
 */
#include "bake/raster.h"

std::vector<TCoveredCell> CoverTriangle(int gridSize, const double (&xs)[3], const double (&ys)[3])
{
    std::vector<TCoveredCell> cells;
    CoverTriangle(gridSize, xs, ys, [&](int x, int y, double s, double t) { cells.push_back({x, y, s, t}); });
    return cells;
}
