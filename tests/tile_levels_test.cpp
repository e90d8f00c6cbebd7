/*
 * Checks the pyramid of nodes laid over a square grid of cells, the walk that uses it to hand out
 * tiles, and the counts of open cells kept on it. The grid is cut into strips of rows; in a strip
 * the lowest level has tiles, and a node above spans eight below it until one node covers the
 * whole row. The shape test pins down the numbering by which the later tests look nodes up.
 * Expected counts are worked out by hand or by visiting cell by cell.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bake/tile_levels.h"

namespace {

struct LevelsCase {
    int grid;
    std::vector<int> widths;   // NodeWidth of each level
    std::vector<int> perStrip; // NodesPerStrip of each level
};

class TileLevelsShape : public ::testing::TestWithParam<LevelsCase> {};

} // namespace

TEST_P(TileLevelsShape, LevelsGrowByTheFanUpToTheGridAndHoldEveryCellOnce)
{
    const LevelsCase& c = GetParam();
    const TTileLevels levels(c.grid);
    ASSERT_EQ(levels.Levels(), int(c.widths.size()));
    // Rounded up, so a partial strip at the bottom counts too: 65 rows in strips of 8 make 9.
    EXPECT_EQ(levels.Strips(), (c.grid + kTileHeight - 1) / kTileHeight);
    // Sized by NodeCount and checked at the end to hold 1 throughout, so the indices have no gaps
    // and no two nodes share one, across levels too.
    std::vector<int> seen(levels.NodeCount(), 0);
    for (int level = 0; level < levels.Levels(); ++level) {
        EXPECT_EQ(levels.NodeWidth(level), c.widths[std::size_t(level)]) << "level " << level;
        EXPECT_EQ(levels.NodesPerStrip(level), c.perStrip[std::size_t(level)]) << "level " << level;
        // Each cell lies in exactly one node of each level, and each node is named once.
        std::size_t cells = 0;
        for (int strip = 0; strip < levels.Strips(); ++strip)
            for (int k = 0; k < levels.NodesPerStrip(level); ++k) {
                const std::size_t node = levels.NodeAt(level, strip, k);
                ASSERT_LT(node, levels.NodeCount());
                ++seen[node];
                EXPECT_EQ(levels.Node(level, strip, k * levels.NodeWidth(level)), node);
                cells += levels.CellsOf(level, strip, k);
            }
        // Edge nodes may count just the cells that exist: for a grid of 9, level 0 gives 64 + 8 +
        // 8 + 1 = 81.
        EXPECT_EQ(cells, std::size_t(c.grid) * std::size_t(c.grid)) << "level " << level;
    }
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

// Sizes on and just past a power of eight. 65 needs 9 tiles, then 2 nodes of 64, then one whose
// width stops at 65; a grid of 0 has no level at all.
INSTANTIATE_TEST_SUITE_P(Grids, TileLevelsShape,
                         ::testing::Values(LevelsCase{0, {}, {}}, LevelsCase{1, {1}, {1}}, LevelsCase{8, {8}, {1}},
                                           LevelsCase{9, {8, 9}, {2, 1}}, LevelsCase{64, {8, 64}, {8, 1}},
                                           LevelsCase{65, {8, 64, 65}, {9, 2, 1}},
                                           LevelsCase{4095, {8, 64, 512, 4095}, {512, 64, 8, 1}}));

TEST(TileLevels, WalkHandsEachWorkerTheTilesOfItsStripsExactlyOnce)
{
    const int grid = 77;
    const TTileLevels levels(grid);
    struct Rect {
        int x0, x1, y0, y1;
    };
    // Corners are inclusive: the full grid, one cell, a 2 x 2 block over a tile corner, an
    // unaligned block, and the far corner, where the last tile is cut to 5 cells (72..76).
    const Rect rects[] = {{0, 76, 0, 76}, {3, 3, 5, 5}, {7, 8, 7, 8}, {10, 70, 20, 41}, {64, 76, 72, 76}};
    for (const Rect& r : rects)
        for (int workers : {1, 3}) {
            std::vector<int> hits(std::size_t(grid) * std::size_t(grid), 0);
            for (int b = 0; b < workers; ++b) {
                // Worker b takes its share of the strips; hits collects over the workers, so a
                // strip taken twice or by nobody shows below.
                const TRowStrips strips{b, workers, kTileHeight};
                levels.Walk(
                    r.x0, r.x1, r.y0, r.y1, strips, [](int, std::size_t, int, int, int, int) { return false; },
                    [&](int x0, int x1, int y0, int y1) {
                        // A tile never reaches past one tile of the grid, nor rows another worker owns.
                        EXPECT_EQ(x0 / kTileWidth, x1 / kTileWidth);
                        EXPECT_EQ(y0 / kTileHeight, y1 / kTileHeight);
                        EXPECT_TRUE(strips.Owns(y0));
                        for (int y = y0; y <= y1; ++y)
                            for (int x = x0; x <= x1; ++x)
                                ++hits[std::size_t(y) * std::size_t(grid) + std::size_t(x)];
                    });
            }
            for (int y = 0; y < grid; ++y)
                for (int x = 0; x < grid; ++x) {
                    const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
                    ASSERT_EQ(hits[std::size_t(y) * std::size_t(grid) + std::size_t(x)], inside ? 1 : 0)
                        << x << "," << y << " of rectangle " << r.x0 << ".." << r.x1 << " x " << r.y0 << ".." << r.y1
                        << " with " << workers << " workers";
                }
        }
}

TEST(TileLevels, ASkippedNodeHidesEverythingBelowIt)
{
    // 130 columns: tiles of 8, nodes of 64, one node of 130. Skip the second 64-wide node of
    // strip 1: its tiles (columns 64..127 of rows 8..15) are never handed out.
    const TTileLevels levels(130);
    std::vector<int> asked(std::size_t(levels.Levels()), 0);
    int tiles = 0;
    bool reachedSkipped = false;
    levels.Walk(
        0, 129, 0, 15, TRowStrips{},
        [&](int level, std::size_t node, int x0, int x1, int y0, int y1) {
            // Counted before the verdict, so the skipped node is itself among the asked; true
            // stops the walk from going below it.
            ++asked[std::size_t(level)];
            EXPECT_EQ(node, levels.Node(level, y0 / kTileHeight, x0));
            // The last node of a strip may be narrower: columns 128 and 129 make a tile of 2.
            EXPECT_LE(x1 - x0 + 1, levels.NodeWidth(level));
            EXPECT_EQ(y1 - y0 + 1, kTileHeight);
            return level == 1 && y0 == 8 && x0 == 64;
        },
        [&](int x0, int, int y0, int) {
            ++tiles;
            reachedSkipped = reachedSkipped || (y0 == 8 && x0 >= 64 && x0 < 128);
        });
    EXPECT_FALSE(reachedSkipped);
    EXPECT_EQ(asked[2], 2);          // the whole row of each strip
    EXPECT_EQ(asked[1], 2 * 3);      // three 64-wide nodes in each
    EXPECT_EQ(asked[0], 2 * 17 - 8); // seventeen tiles in each, less the skipped node's eight
    EXPECT_EQ(tiles, asked[0]);
}

TEST(OpenCells, ANodeClosesWithItsLastOpenChild)
{
    // 20 x 20: tiles 8 wide (the last 4), level 1 one node per strip of 20 columns.
    TOpenCells open(20);
    const TTileLevels& levels = open.Levels();
    ASSERT_EQ(levels.Levels(), 2);
    const std::size_t lastTile = levels.Node(0, 2, 16), strip2 = levels.Node(1, 2, 0);
    EXPECT_EQ(open.OpenCount(lastTile), 16u); // rows 16..19, columns 16..19
    EXPECT_EQ(open.OpenCount(strip2), 3u);    // its three tiles
    for (int y = 16; y < 20; ++y)
        for (int x = 16; x < 20; ++x) {
            // Asked before the cell is closed, so the tile must stay open right up to its
            // sixteenth.
            EXPECT_FALSE(open.AllClosed(lastTile));
            open.Close(x, y);
        }
    EXPECT_TRUE(open.AllClosed(lastTile));
    // A node above the tiles counts open children, not cells, so sixteen closed cells take just
    // one off.
    EXPECT_EQ(open.OpenCount(strip2), 2u);
    EXPECT_FALSE(open.AllClosed(strip2));
    for (int y = 16; y < 20; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_FALSE(open.AllClosed(strip2));
            open.Close(x, y);
        }
    EXPECT_TRUE(open.AllClosed(strip2));
    // The strips above are untouched.
    EXPECT_EQ(open.OpenCount(levels.Node(1, 0, 0)), 3u);
    EXPECT_EQ(open.OpenCount(levels.Node(0, 1, 8)), 64u);
    // 130 columns: 17 tiles, three nodes of 64 (8, 8 and 1 tiles), one of 130.
    const TOpenCells wide(130);
    EXPECT_EQ(wide.OpenCount(wide.Levels().NodeAt(1, 0, 2)), 1u);
    EXPECT_EQ(wide.OpenCount(wide.Levels().NodeAt(1, 0, 1)), 8u);
    EXPECT_EQ(wide.OpenCount(wide.Levels().NodeAt(2, 0, 0)), 3u);
    // A negative grid is refused; 0 is allowed, as the shape cases show.
    EXPECT_THROW(TTileLevels(-1), std::invalid_argument);
}
