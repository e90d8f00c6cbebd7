#include <cmath>

#include <gtest/gtest.h>

#include "bake/directions.h"
#include "bake/raster.h"

TEST(Directions, TableAndPlanePoints)
{
    const TDbl3D p = {0.5, 0.25, 0.75};
    struct Case {
        int direction;
        TDbl2D plane;
        TDbl3D bake;
    };
    const Case cases[] = {
        {0, {0.5, -0.75}, {0, 1, 0}},   {1, {0.25, -0.75}, {-1, 0, 0}}, {2, {0.5, 0.25}, {0, 0, 1}},
        {3, {-0.5, -0.75}, {0, -1, 0}}, {4, {-0.25, -0.75}, {1, 0, 0}}, {5, {0.5, -0.25}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        const TDirection& row = DirectionTable[std::size_t(c.direction)];
        EXPECT_EQ(PlanePoint(row, p), c.plane) << "direction " << c.direction;
        EXPECT_EQ(BakeVector(row), c.bake) << "direction " << c.direction;
        // The three axes of a row are the three different axes.
        EXPECT_EQ(row.HAxis + row.VAxis + row.DepthAxis, 3);
        EXPECT_NE(row.HAxis, row.VAxis);
    }
}

TEST(CoverTriangle, CoversIntegerPointsInsideAndOnTheEdges)
{
    // Right triangle (0,0), (2,0), (0,2): the points with x + y <= 2.
    const double xs[3] = {0, 2, 0}, ys[3] = {0, 0, 2};
    const std::vector<TCoveredCell> cells = CoverTriangle(8, xs, ys);
    std::vector<std::pair<int, int>> points;
    for (const TCoveredCell& c : cells)
        points.emplace_back(c.X, c.Y);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
    EXPECT_EQ(points, expected);
    // Weights: corner 1 gets s, corner 2 gets t.
    EXPECT_EQ(cells[2].S, 1.0);
    EXPECT_EQ(cells[2].T, 0.0);
    EXPECT_EQ(cells[4].S, 0.5);
    EXPECT_EQ(cells[4].T, 0.5);
    EXPECT_EQ(cells[5].T, 1.0);
}

TEST(CoverTriangle, EdgeCases)
{
    struct Case {
        const char* name;
        double xs[3], ys[3];
        int grid;
        std::size_t count;
    };
    const Case cases[] = {
        {"corners coincide", {3, 3, 3}, {3, 3, 3}, 8, 0},
        {"corners on one line", {0, 2, 4}, {0, 1, 2}, 8, 0},
        {"wholly outside", {-10, -5, -10}, {-10, -10, -5}, 8, 0},
        {"beyond the far side", {20, 30, 20}, {1, 1, 5}, 8, 0},
        {"crosses the border", {-4, 12, -4}, {-4, -4, 12}, 8, 43},
        {"NaN corner", {0, NAN, 0}, {0, 0, 4}, 8, 0},
        {"huge triangle", {-1e30, 1e30, 0}, {-1e30, -1e30, 1e30}, 4, 16},
        {"clockwise corners", {0, 0, 2}, {0, 2, 0}, 8, 6},
        // Extents beyond int's range on either side reach the conversion to int clamped.
        {"far beyond the grid", {5.12e9, 6e9, 5.12e9}, {1, 1, 5}, 8, 0},
        {"far before the grid", {-1e308, -1e300, -1e308}, {-1e308, -1e308, -1e300}, 8, 0},
        {"one corner far out", {0, 5.12e9, 0}, {0, 0, 4}, 8, 33},
        {"one corner far out above", {0, 4, 0}, {0, 0, -5.12e9}, 8, 5},
        {"infinite corners", {-INFINITY, INFINITY, 0}, {0, 0, INFINITY}, 8, 0},
        {"NaN last corner", {0, 4, NAN}, {0, 0, 4}, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoverTriangle(c.grid, c.xs, c.ys).size(), c.count) << c.name;
}

TEST(CoverTriangle, BoundsAreTruncatedAndOneCellWider)
{
    // A sliver around x = 5.5: the bounds 4..7 hold only points exactly on it, none here.
    const double xs[3] = {5.2, 5.8, 5.5}, ys[3] = {1.5, 1.5, 2.5};
    EXPECT_TRUE(CoverTriangle(16, xs, ys).empty());
    // Rows top to bottom, columns inner.
    const double bx[3] = {1, 3, 1}, by[3] = {1, 1, 3};
    const std::vector<TCoveredCell> cells = CoverTriangle(16, bx, by);
    for (std::size_t i = 1; i < cells.size(); ++i)
        EXPECT_TRUE(cells[i - 1].Y < cells[i].Y || (cells[i - 1].Y == cells[i].Y && cells[i - 1].X < cells[i].X));
}
