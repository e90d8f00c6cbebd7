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
    long long w = kTileWidth;
    for (;;) {
        const int perStrip = int((gridSize + w - 1) / w);
        // The top node spans the grid: no wider, so that widths stay within int.
        width_.push_back(int(std::min<long long>(w, gridSize)));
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
    for (int level = 0; level < levels_.Levels(); ++level)
        for (int strip = 0; strip < levels_.Strips(); ++strip)
            for (int k = 0; k < levels_.NodesPerStrip(level); ++k)
                open_[levels_.Node(level, strip, k * levels_.NodeWidth(level))] =
                    std::uint32_t(levels_.CellsOf(level, strip, k));
}
