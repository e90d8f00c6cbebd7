/*
 * Cuts a square grid into a hierarchy of blocks and starts the counters of open cells over it. The
 * node numbers run level by level, and strip by strip within a level. TOpenCells sizes its
 * counters from that layout, so levels_ has to be built before open_.
 */
#include "bake/tile_levels.h"

#include <stdexcept>

TTileLevels::TTileLevels(int gridSize) : gridSize_(gridSize)
{
    if (gridSize < 0)
        throw std::invalid_argument("negative grid size");
    if (gridSize == 0)
        return;
    strips_ = (gridSize + kTileHeight - 1) / kTileHeight;
    // Node widths grow by kTileFan until one node spans the grid.
    static_assert(kTileWidth == 8 && kTileFan == 8, "the shifts below assume widths of 8 to the power level + 1");
    long long w = kTileWidth;
    for (;;) {
        // A grid of 100 gets widths 8, 64 and 100 with 13, 2 and 1 nodes per strip; its 13 strips
        // make 208 nodes.
        const int perStrip = int((gridSize + w - 1) / w);
        // The top node spans the grid: no wider, so that widths stay within int.
        width_.push_back(int(std::min<long long>(w, gridSize)));
        shift_.push_back(std::min(3 + 3 * int(width_.size() - 1), 31)); // 31: any column of the top node
        perStrip_.push_back(perStrip);
        offset_.push_back(nodeCount_);
        nodeCount_ += std::size_t(perStrip) * std::size_t(strips_);
        if (perStrip == 1)
            break;
        w *= kTileFan;
    }
}

std::size_t TTileLevels::CellsOf(int level, int strip, int k) const
{
    const int w = width_[std::size_t(level)];
    const int rows = std::min(kTileHeight, gridSize_ - strip * kTileHeight);
    const long long first = (long long)k * w;
    const long long columns = std::min<long long>(w, gridSize_ - first);
    return std::size_t(rows) * std::size_t(columns);
}

TOpenCells::TOpenCells(int gridSize) : levels_(gridSize), open_(levels_.NodeCount())
{
    // Close lowers a parent only when a child reaches zero, so higher nodes start with their child
    // count. With 100 columns the second node of level 1 has min(8, 13 - 8) = 5.
    for (int level = 0; level < levels_.Levels(); ++level)
        for (int strip = 0; strip < levels_.Strips(); ++strip)
            for (int k = 0; k < levels_.NodesPerStrip(level); ++k)
                open_[levels_.NodeAt(level, strip, k)] =
                    level == 0 ? std::uint32_t(levels_.CellsOf(level, strip, k))
                               : std::uint32_t(std::min(kTileFan, levels_.NodesPerStrip(level - 1) - k * kTileFan));
}
