#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/thread_pool.h"

// Coarse blocks of a square grid by which a pass over faces passes over work already done, so
// that faces stacked many deep cost a test per block rather than per cell.

// The columns of a tile, the blocks of the lowest level; a tile is kTileHeight rows high.
inline constexpr int kTileWidth = 8;
inline constexpr int kTileHeight = 8;
// How many nodes of one level a node of the level above joins along a row.
inline constexpr int kTileFan = 8;

// The levels of blocks over a W x W grid. Level 0 holds the tiles; each level above joins kTileFan
// nodes of the one below along their rows, up to the level whose one node per strip spans the
// grid's width. Every node lies within one strip of kTileHeight rows (the rows of a TRowStrips
// strip of that height), so under ForFacesInStrips only the worker owning a strip touches its
// nodes. Nodes are numbered 0 .. NodeCount() - 1 across all levels; a node's cells are clipped
// to the grid.
class TTileLevels {
public:
    TTileLevels() = default;
    // Throws std::invalid_argument for a negative size; a size of 0 has no levels.
    explicit TTileLevels(int gridSize);

    int GridSize() const { return gridSize_; }
    int Levels() const { return int(width_.size()); }
    int Strips() const { return strips_; }
    std::size_t NodeCount() const { return nodeCount_; }
    // The columns a node of level spans (before clipping to the grid).
    int NodeWidth(int level) const { return width_[std::size_t(level)]; }
    int NodesPerStrip(int level) const { return perStrip_[std::size_t(level)]; }
    // The node of level that holds column x of strip.
    std::size_t Node(int level, int strip, int x) const
    {
        const std::size_t l = std::size_t(level);
        return offset_[l] + std::size_t(strip) * std::size_t(perStrip_[l]) + std::size_t(x >> shift_[l]);
    }
    // Node k (counted from the left) of level in strip.
    std::size_t NodeAt(int level, int strip, int k) const
    {
        const std::size_t l = std::size_t(level);
        return offset_[l] + std::size_t(strip) * std::size_t(perStrip_[l]) + std::size_t(k);
    }
    // How many cells of the grid node k of level in strip holds.
    std::size_t CellsOf(int level, int strip, int k) const;

    // For each strip that strips owns (of height kTileHeight) within rows y0 .. y1, visits the
    // nodes that meet columns x0 .. x1 from the top level down: skip(level, node, cx0, cx1, cy0,
    // cy1) with the cells of the node that lie within the rectangle; when it returns true the
    // node and all below it are passed over, else a tile is handed to tile(cx0, cx1, cy0, cy1)
    // and a higher node's children within the rectangle are visited in turn. The rectangle must
    // lie within the grid.
    template <class Skip, class Tile>
    void Walk(int x0, int x1, int y0, int y1, const TRowStrips& strips, Skip&& skip, Tile&& tile) const
    {
        if (x0 > x1 || y0 > y1 || width_.empty())
            return;
        for (int y = strips.NextOwned(y0); y <= y1;) {
            const int strip = y / kTileHeight;
            const int top = strip * kTileHeight;
            Descend(Levels() - 1, strip, x0, x1, std::max(y0, top), std::min(y1, top + kTileHeight - 1), skip, tile);
            y = strips.NextOwned(top + kTileHeight);
        }
    }

private:
    template <class Skip, class Tile>
    void Descend(int level, int strip, int x0, int x1, int y0, int y1, Skip& skip, Tile& tile) const
    {
        const int w = width_[std::size_t(level)], shift = shift_[std::size_t(level)];
        for (int k = x0 >> shift, last = x1 >> shift; k <= last; ++k) {
            const int cx0 = std::max(x0, k * w), cx1 = int(std::min<long long>(x1, (long long)k * w + w - 1));
            const std::size_t node = Node(level, strip, cx0);
            if (skip(level, node, cx0, cx1, y0, y1))
                continue;
            if (level == 0)
                tile(cx0, cx1, y0, y1);
            else
                Descend(level - 1, strip, cx0, cx1, y0, y1, skip, tile);
        }
    }

    int gridSize_ = 0;
    int strips_ = 0;
    std::size_t nodeCount_ = 0;
    // Node widths before clamping are powers of two: a column's node is the column shifted.
    std::vector<int> width_, perStrip_, shift_;
    std::vector<std::size_t> offset_;
};

// Which nodes still hold open cells, for a pass in which a cell, once closed, cannot be changed
// by any later face: a face then passes over every node with none open. All cells start open. A
// tile counts its open cells, a node above it its children with open cells, so closing a cell
// costs one count unless it was its tile's last.
class TOpenCells {
public:
    explicit TOpenCells(int gridSize);

    const TTileLevels& Levels() const { return levels_; }
    // Closes cell (x, y), which must be open and within the grid: each cell is closed at most once.
    void Close(int x, int y)
    {
        const int strip = y / kTileHeight;
        if (--open_[levels_.Node(0, strip, x)] != 0)
            return;
        for (int level = 1, levels = levels_.Levels(); level < levels; ++level)
            if (--open_[levels_.Node(level, strip, x)] != 0)
                return;
    }
    bool AllClosed(std::size_t node) const { return open_[node] == 0; }
    // A tile's open cells, a higher node's children with open cells.
    std::uint32_t OpenCount(std::size_t node) const { return open_[node]; }

private:
    TTileLevels levels_;
    std::vector<std::uint32_t> open_;
};
