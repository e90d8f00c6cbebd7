#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

namespace {

struct CoverCase {
    const char* name;
    double xs[3], ys[3];
};

// Triangles of every shape the tile walk must cover as CoverTriangle does: large and small,
// slivers along and across the tiles, corners on tile borders, far outside, wound either way.
const CoverCase kCoverCases[] = {
    {"large", {2.5, 91.25, 7}, {1, 30.5, 93.75}},
    {"clockwise", {2.5, 7, 91.25}, {1, 93.75, 30.5}},
    {"on tile borders", {8, 64, 8}, {8, 8, 64}},
    {"sliver along a row", {0, 99, 50}, {40.2, 40.6, 40.9}},
    {"sliver across the rows", {33.1, 33.9, 33.5}, {0, 2, 99}},
    {"steep and thin", {0, 1.5, 99}, {0, 0.5, 99}},
    {"smaller than a tile", {17.2, 20.9, 18}, {3.3, 4, 9.8}},
    {"reaches past the grid", {-40, 160, -40}, {-40, -40, 160}},
    {"huge", {-1e12, 1e12, 0}, {-1e12, -1e12, 1e12}},
    {"one corner far out", {10, 5.12e9, 10}, {10, 20, 60}},
    {"degenerate", {0, 50, 100}, {0, 50, 100}},
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class CoverOpenCellsMatch : public ::testing::TestWithParam<CoverCase> {};

} // namespace

// With no cell closed, the tile walk gives each cell of CoverTriangle once, with its s and t,
// and no other: for one worker and for strips shared by three.
TEST_P(CoverOpenCellsMatch, CoversWhatCoverTriangleCoversWithTheSameWeights)
{
    const CoverCase& c = GetParam();
    constexpr int kGrid = 100;
    const std::vector<TCoveredCell> expected = CoverTriangle(kGrid, c.xs, c.ys);
    const TOpenCells open(kGrid);
    for (int workers : {1, 3}) {
        std::vector<int> hits(kGrid * kGrid, 0);
        std::vector<std::pair<double, double>> weights(kGrid * kGrid);
        for (int b = 0; b < workers; ++b)
            CoverOpenCells(
                open, c.xs, c.ys,
                [&](int x, int y, double s, double t) {
                    ++hits[std::size_t(y * kGrid + x)];
                    weights[std::size_t(y * kGrid + x)] = {s, t};
                },
                TRowStrips{b, workers, kStripHeight});
        std::size_t count = 0;
        for (int h : hits)
            count += std::size_t(h);
        EXPECT_EQ(count, expected.size()) << c.name << ", " << workers << " workers";
        for (const TCoveredCell& cell : expected) {
            const std::size_t i = std::size_t(cell.Y * kGrid + cell.X);
            ASSERT_EQ(hits[i], 1) << c.name << ": " << cell.X << "," << cell.Y;
            EXPECT_EQ(weights[i].first, cell.S) << c.name << ": " << cell.X << "," << cell.Y;
            EXPECT_EQ(weights[i].second, cell.T) << c.name << ": " << cell.X << "," << cell.Y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CoverOpenCellsMatch, ::testing::ValuesIn(kCoverCases));

TEST(CoverOpenCells, PassesOverTilesWithNoOpenCell)
{
    // Close every cell of the tiles at columns 16..23 of rows 8..15 and 40..47 of rows 0..7 but
    // one, cell (41, 3), then cover a triangle over all of them.
    constexpr int kGrid = 64;
    TOpenCells open(kGrid);
    for (int y = 8; y < 16; ++y)
        for (int x = 16; x < 24; ++x)
            open.Close(x, y);
    for (int y = 0; y < 8; ++y)
        for (int x = 40; x < 48; ++x)
            if (x != 41 || y != 3)
                open.Close(x, y);
    const double xs[3] = {0, 130, 0}, ys[3] = {0, 0, 130};
    std::size_t visited = 0;
    bool closedTile = false, openTile = false;
    CoverOpenCells(open, xs, ys, [&](int x, int y, double, double) {
        ++visited;
        closedTile = closedTile || (x >= 16 && x < 24 && y >= 8 && y < 16);
        openTile = openTile || (x >= 40 && x < 48 && y < 8);
    });
    EXPECT_FALSE(closedTile);
    EXPECT_TRUE(openTile) << "a tile with one open cell is covered whole";
    EXPECT_EQ(visited, std::size_t(kGrid * kGrid - 64));
}

TEST(EdgeTest, MissesOnlyBlocksWithNoCoveredCell)
{
    // Every tile and every 3 x 5 block of a 100 grid against triangles of all the cases: a block
    // said to be missed holds no covered cell, and most empty tiles of a large triangle are
    // found missed, so the test saves work.
    constexpr int kGrid = 100;
    for (const CoverCase& c : kCoverCases) {
        const TTriangleCover cover = MakeTriangleCover(kGrid, c.xs, c.ys);
        std::vector<std::uint8_t> covered(kGrid * kGrid, 0);
        for (const TCoveredCell& cell : CoverTriangle(kGrid, c.xs, c.ys))
            covered[std::size_t(cell.Y * kGrid + cell.X)] = 1;
        for (const auto& [w, h] : {std::pair{kTileWidth, kTileHeight}, std::pair{3, 5}}) {
            int empty = 0, missed = 0;
            for (int y0 = 0; y0 < kGrid; y0 += h)
                for (int x0 = 0; x0 < kGrid; x0 += w) {
                    const int x1 = std::min(x0 + w, kGrid) - 1, y1 = std::min(y0 + h, kGrid) - 1;
                    bool any = false;
                    for (int y = y0; y <= y1; ++y)
                        for (int x = x0; x <= x1; ++x)
                            any = any || covered[std::size_t(y * kGrid + x)];
                    const bool miss = !cover.Empty() && TEdgeTest(cover).Misses(x0, x1, y0, y1);
                    EXPECT_FALSE(miss && any) << c.name << ": block at " << x0 << "," << y0;
                    empty += !any;
                    missed += miss;
                }
            if (std::string(c.name) == "large" || std::string(c.name) == "clockwise") {
                EXPECT_GT(missed, empty * 3 / 4) << c.name << ", blocks of " << w << " x " << h;
            }
        }
    }
    // A NaN corner is never said to miss a block.
    TTriangleCover nan = MakeTriangleCover(kGrid, kCoverCases[0].xs, kCoverCases[0].ys);
    nan.D = NAN;
    EXPECT_FALSE(TEdgeTest(nan).Misses(90, 97, 0, 7));
}
