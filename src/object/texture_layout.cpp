/*
 * Gives every face of an object new texture coordinates, unfolding each part on its own into the
 * unit square. Corners are welded into shared vertices, faces with area get one of six axis
 * directions, and connected faces of one direction are projected flat into charts that do not
 * overlap themselves. The charts become cell masks at a trial scale and are placed on a square
 * grid of bits, the scale shrinking until all fit and then being refined. A packing's offsets hold
 * only for the scale it was made at. The object changes only after every part has succeeded.
 */
#include "object/texture_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {

using TWord = std::uint64_t;
constexpr int kWordBits = 64;
constexpr int kGridWords = kLayoutGrid / kWordBits;
// Rows are whole words with no spare bits at the end, so Pack can take a word of all ones to mean
// that none of its columns is free.
static_assert(kLayoutGrid % kWordBits == 0);

// A face joins a chart of another axis than its own dominant one only while the projection keeps
// at least this share of its area (a stretch of at most about 3 across).
constexpr double kMinProjectedShare = 0.3;
// Rounds of neighbour voting that fold the specks noise makes into the charts around them.
constexpr int kVoteRounds = 3;

double Dot(const TDbl3D& a, const TDbl3D& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result follows the winding of the two edges and is as long as twice the area of their
// triangle, which Classify uses as Area2.
TDbl3D Cross(const TDbl3D& a, const TDbl3D& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TDbl3D Sub(const TDbl3D& a, const TDbl3D& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double Length(const TDbl3D& a) { return std::sqrt(Dot(a, a)); }

// 0..5: axis * 2, plus one for the negative side.
int Dominant(const TDbl3D& n)
{
    // Ties keep the lower axis and zero counts as positive: (-2, 1, 2) stays on axis 0 and gives
    // direction 1.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::abs(n[std::size_t(k)]) > std::abs(n[std::size_t(axis)]))
            axis = k;
    return axis * 2 + (n[std::size_t(axis)] < 0 ? 1 : 0);
}

// For a normal as long as twice the face's area this is twice the projected area, negative when
// the face looks away from dir. Direction 3, for example, returns -n[1].
double AlongDirection(const TDbl3D& n, int dir)
{
    const double c = n[std::size_t(dir / 2)];
    return dir % 2 == 0 ? c : -c;
}

// The plane coordinates of p seen along direction dir, laid so that the view from outside is not
// mirrored and, for the side axes, z is up (v grows downwards in texture space).
TDbl2D Project(const TDbl3D& p, int dir)
{
    // The sign turns only the horizontal coordinate, so opposite sides are both seen unmirrored.
    // Nothing is scaled here: plane coordinates stay in the units of the positions.
    const double s = dir % 2 == 0 ? 1.0 : -1.0;
    switch (dir / 2) {
    case 0:
        return {s * p[1], -p[2]};
    case 1:
        return {-s * p[0], -p[2]};
    default:
        return {s * p[0], -p[1]};
    }
}

using TTriangle = std::array<TDbl2D, 3>;

// Whether the interiors of two triangles overlap; touching edges and corners do not count.
bool Overlap(const TTriangle& a, const TTriangle& b, double eps)
{
    // Two convex shapes are apart exactly when some edge of one of them has a perpendicular on
    // which their shadows do not overlap, so the edges of both triangles have to be tried.
    auto separates = [&](const TTriangle& t) {
        for (int e = 0; e < 3; ++e) {
            const TDbl2D& p = t[std::size_t(e)];
            const TDbl2D& q = t[std::size_t((e + 1) % 3)];
            // The edge turned by a quarter and not normalised. An edge of no length gives a zero
            // axis, on which both shadows are the point 0, so the triangles count as separate.
            const TDbl2D axis{q[1] - p[1], p[0] - q[0]};
            double minA = std::numeric_limits<double>::infinity(), maxA = -minA;
            double minB = minA, maxB = -minA;
            for (int k = 0; k < 3; ++k) {
                const double da = a[std::size_t(k)][0] * axis[0] + a[std::size_t(k)][1] * axis[1];
                const double db = b[std::size_t(k)][0] * axis[0] + b[std::size_t(k)][1] * axis[1];
                minA = std::min(minA, da);
                maxA = std::max(maxA, da);
                minB = std::min(minB, db);
                maxB = std::max(maxB, db);
            }
            // The shadows are scaled by the axis' length, so the tolerance, given as a plain
            // distance, is scaled by its size too. Shadows that only meet count as apart; without
            // that, two faces sharing an edge could never join one chart.
            const double tol = eps * (std::abs(axis[0]) + std::abs(axis[1]));
            if (maxA <= minB + tol || maxB <= minA + tol)
                return true;
        }
        return false;
    };
    return !separates(a) && !separates(b);
}

// The faces of a part as the layout sees them.
struct TFaceInfo {
    bool Degenerate = false;
    int Dir = 0;
    double Area2 = 0; // twice the area in space
    TDbl3D Normal{};  // from the winding, not normalised
};

// One flat piece of the surface. Flat[i] is the triangle of face Faces[i], so the two lists must
// grow together; Min and Max are valid only after FitBounds.
struct TChart {
    int Dir = -1; // -1: the faces without area, laid out on a grid
    std::vector<int> Faces;
    std::vector<TTriangle> Flat; // per face, in plane coordinates
    TDbl2D Min{}, Max{};
};

// Faces' neighbours across shared edges, positions welded on a grid far finer than any face.
std::vector<std::vector<int>> Neighbours(const TOBJState& part, double quantum, std::vector<TDbl3D>& welded)
{
    // Corners are addressed by f * 3 + c throughout, in keys, vertex and welded alike. Sorting the
    // rounded positions brings equal ones together, and sorting the edges between the numbered
    // vertices then does the same for faces that share an edge.
    const std::size_t n = part.Faces.size();
    std::vector<std::array<std::int64_t, 3>> keys(n * 3);
    for (std::size_t f = 0; f < n; ++f)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                // Rounded to whole steps of quantum: with a quantum of 1e-9, a coordinate of 0.5
                // becomes 500000000. Beyond 4e18, or when not finite, the value could not be
                // converted to 64 bits, so all such coordinates share one marker value.
                const double q = part.Faces[f].Pos[c][std::size_t(k)] / quantum;
                keys[f * 3 + std::size_t(c)][std::size_t(k)] =
                    std::isfinite(q) && std::abs(q) < 4e18 ? std::llround(q) : std::numeric_limits<std::int64_t>::min();
            }
    std::vector<std::uint32_t> order(n * 3);
    std::iota(order.begin(), order.end(), 0u);
    // The corner index breaks ties, which makes the order the same on every run and puts the
    // lowest corner of each weld group first.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
    std::vector<std::uint32_t> vertex(n * 3);
    welded.assign(n * 3, TDbl3D{});
    // A new id starts wherever the key changes, and first remembers the group's lowest corner,
    // whose position stands for the whole group.
    std::uint32_t id = 0;
    std::uint32_t first = order.empty() ? 0 : order[0];
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) {
            ++id;
            first = order[i];
        }
        vertex[order[i]] = id;
        // One position per welded vertex, so that a corner shared by two faces gets one texel spot.
        welded[order[i]] = part.Faces[first / 3].Pos[first % 3];
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> edges;
    edges.reserve(n * 3);
    for (std::size_t f = 0; f < n; ++f)
        for (int c = 0; c < 3; ++c) {
            // The smaller id goes into the upper half, so an edge has the same key whichever way a
            // face runs along it: 7 to 3 and 3 to 7 both give 3 above 7. Edges whose ends were
            // welded together join nothing and are left out.
            const std::uint64_t a = vertex[f * 3 + std::size_t(c)], b = vertex[f * 3 + std::size_t((c + 1) % 3)];
            if (a != b)
                edges.push_back({(std::min(a, b) << 32) | std::max(a, b), std::uint32_t(f)});
        }
    std::sort(edges.begin(), edges.end());
    std::vector<std::vector<int>> result(n);
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i;
        while (j < edges.size() && edges[j].first == edges[i].first)
            ++j;
        // Every pair in the group is linked in both directions, so an edge used by three or more
        // faces makes all of them neighbours of each other.
        for (std::size_t p = i; p < j; ++p)
            for (std::size_t q = i; q < j; ++q)
                if (edges[p].second != edges[q].second)
                    result[edges[p].second].push_back(int(edges[q].second));
        i = j;
    }
    for (std::vector<int>& list : result) {
        // Two faces can share more than one edge; without removing the repeats such a neighbour
        // would vote twice in Classify. The sorted order also fixes the order in which charts
        // grow.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return result;
}

// Faces are judged by their welded corners, on which the flattening works too.
std::vector<TFaceInfo> Classify(const TOBJState& part, const std::vector<TDbl3D>& welded, double diagonal,
                                const std::vector<std::vector<int>>& next)
{
    const std::size_t n = part.Faces.size();
    std::vector<TFaceInfo> info(n);
    // Relative to the size of the part, squared because it is compared with an area: a diagonal of
    // 2 gives 4e-12.
    const double tiny = 1e-12 * diagonal * diagonal;
    for (std::size_t f = 0; f < n; ++f) {
        const TObjFace& face = part.Faces[f];
        const TDbl3D* pos = &welded[f * 3];
        TFaceInfo& i = info[f];
        i.Normal = Cross(Sub(pos[1], pos[0]), Sub(pos[2], pos[0]));
        i.Area2 = Length(i.Normal);
        // Written as a negated comparison so that an area that is not a number counts as
        // degenerate too.
        i.Degenerate = !(i.Area2 > tiny) || !std::isfinite(i.Area2);
        if (i.Degenerate)
            continue;
        // The corner normals are smoothed over the neighbours, so noise in the surface moves them less.
        TDbl3D smooth{};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                smooth[std::size_t(k)] += face.Normal[c][std::size_t(k)];
        // Stored normals may point against the winding; the winding decides which side is outside.
        if (Dot(smooth, i.Normal) < 0)
            smooth = {-smooth[0], -smooth[1], -smooth[2]};
        // The fallback when the corner normals are useless. The largest component of a normal is
        // at least 0.577 of its length, so this direction meets kMinProjectedShare by itself.
        i.Dir = Dominant(i.Normal);
        if (std::isfinite(Dot(smooth, smooth)) && Dot(smooth, smooth) > 0) {
            const int dir = Dominant(smooth);
            if (AlongDirection(i.Normal, dir) >= kMinProjectedShare * i.Area2)
                i.Dir = dir;
        }
    }
    // Directions are copied before each round and votes read the copy, so the outcome of a round
    // does not depend on the order of the faces. A face changes direction only to one that keeps
    // the minimum share, so no face with area ever ends up edge-on or mirrored in its chart.
    std::vector<int> dirs(n);
    for (int round = 0; round < kVoteRounds; ++round) {
        for (std::size_t f = 0; f < n; ++f)
            dirs[f] = info[f].Dir;
        for (std::size_t f = 0; f < n; ++f) {
            if (info[f].Degenerate)
                continue;
            std::array<int, 6> votes{};
            for (int g : next[f])
                if (!info[std::size_t(g)].Degenerate)
                    ++votes[std::size_t(dirs[std::size_t(g)])];
            // Starting from the face's own direction and asking for strictly more votes lets a tie
            // leave it as it is. Neighbours without area cast no vote but still count towards the
            // size the majority is measured against: with four neighbours, three votes are needed.
            int best = dirs[f];
            for (int d = 0; d < 6; ++d)
                if (votes[std::size_t(d)] > votes[std::size_t(best)] &&
                    AlongDirection(info[f].Normal, d) >= kMinProjectedShare * info[f].Area2)
                    best = d;
            // A clear majority only, so that the border between two charts does not wander.
            if (2 * votes[std::size_t(best)] > int(next[f].size()))
                info[f].Dir = best;
        }
    }
    return info;
}

// Starts from an inverted infinite box that the first point replaces. Local subtracts Min, so this
// has to run before a mask is made.
void FitBounds(TChart& chart)
{
    chart.Min = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    chart.Max = {-chart.Min[0], -chart.Min[1]};
    for (const TTriangle& t : chart.Flat)
        for (const TDbl2D& p : t)
            for (int k = 0; k < 2; ++k) {
                chart.Min[std::size_t(k)] = std::min(chart.Min[std::size_t(k)], p[std::size_t(k)]);
                chart.Max[std::size_t(k)] = std::max(chart.Max[std::size_t(k)], p[std::size_t(k)]);
            }
}

// Grows charts from the faces in order, across shared edges, among faces of one direction.
std::vector<TChart> BuildCharts(const std::vector<TDbl3D>& welded, const std::vector<TFaceInfo>& info,
                                const std::vector<std::vector<int>>& next, double cell)
{
    const std::size_t n = info.size();
    std::vector<int> chartOf(n, -1);
    std::vector<TChart> charts;
    // Maps a square of the plane to the local indices of the chart's triangles whose bounding
    // boxes reach it, so that a new face is compared with nearby ones instead of the whole chart.
    std::unordered_map<std::uint64_t, std::vector<int>> grid; // looked up only, never walked
    std::vector<int> queue;
    const double eps = 1e-9 * cell;
    // The inclusive range of squares under the triangle's bounding box: with a cell of 0.5, an
    // extent from 0.2 to 1.1 covers squares 0 to 2.
    auto cellRange = [&](const TTriangle& t, std::int64_t(&lo)[2], std::int64_t(&hi)[2]) {
        for (int k = 0; k < 2; ++k) {
            const double a = std::min({t[0][std::size_t(k)], t[1][std::size_t(k)], t[2][std::size_t(k)]});
            const double b = std::max({t[0][std::size_t(k)], t[1][std::size_t(k)], t[2][std::size_t(k)]});
            lo[k] = std::int64_t(std::floor(a / cell));
            hi[k] = std::int64_t(std::floor(b / cell));
        }
    };
    // Each coordinate is cut to 32 bits. Should two squares ever share a key, that only adds
    // candidates, since Overlap still decides; no real neighbour is lost.
    auto key = [](std::int64_t x, std::int64_t y) {
        return (std::uint64_t(std::uint32_t(std::int32_t(x))) << 32) | std::uint32_t(std::int32_t(y));
    };
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (chartOf[seed] >= 0 || info[seed].Degenerate)
            continue;
        TChart chart;
        chart.Dir = info[seed].Dir;
        const int id = int(charts.size());
        // Overlap matters only inside one chart, as Pack keeps different charts apart, so each
        // chart starts with an empty grid.
        grid.clear();
        queue.assign(1, int(seed));
        // Flat triangles of the chart's faces, by local index into chart.Flat.
        auto tryAdd = [&](int f) {
            // Everything is tested before anything is stored: a refused face keeps chartOf at -1
            // and stays free to seed or join a later chart. This is how a surface that folds over
            // itself is split.
            const TDbl3D* corners = &welded[std::size_t(f) * 3];
            const TTriangle t{Project(corners[0], chart.Dir), Project(corners[1], chart.Dir),
                              Project(corners[2], chart.Dir)};
            std::int64_t lo[2], hi[2];
            cellRange(t, lo, hi);
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
                for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
                    const auto found = grid.find(key(x, y));
                    if (found == grid.end())
                        continue;
                    for (int local : found->second)
                        if (Overlap(t, chart.Flat[std::size_t(local)], eps))
                            return false;
                }
            // Taken before the push, so it is the position the triangle gets in Flat and its face
            // in Faces.
            const int local = int(chart.Flat.size());
            chart.Flat.push_back(t);
            chart.Faces.push_back(f);
            chartOf[std::size_t(f)] = id;
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
                for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                    grid[key(x, y)].push_back(local);
            return true;
        };
        // Cannot be refused, because the grid is still empty; every chart therefore holds at least
        // its seed and every face with area ends up in exactly one chart.
        tryAdd(int(seed));
        // Breadth first, with the queue growing while it is walked, hence the index instead of an
        // iterator. A refused face may be tried again from another neighbour.
        for (std::size_t head = 0; head < queue.size(); ++head)
            for (int g : next[std::size_t(queue[head])])
                if (chartOf[std::size_t(g)] < 0 && !info[std::size_t(g)].Degenerate &&
                    info[std::size_t(g)].Dir == chart.Dir && tryAdd(g))
                    queue.push_back(g);
        FitBounds(chart);
        charts.push_back(std::move(chart));
    }
    // Faces without area: two right triangles to a square cell of a grid, as one more chart.
    std::vector<int> flat;
    for (std::size_t f = 0; f < n; ++f)
        if (info[f].Degenerate)
            flat.push_back(int(f));
    if (!flat.empty()) {
        TChart chart;
        // Five faces need three cells, which makes two columns and two rows; face number 4 of the
        // list then goes to column 0, row 1.
        const std::size_t cells = (flat.size() + 1) / 2;
        const std::size_t columns = std::size_t(std::ceil(std::sqrt(double(cells))));
        for (std::size_t i = 0; i < flat.size(); ++i) {
            const std::size_t column = (i / 2) % columns, row = (i / 2) / columns;
            // Each corner from its own grid line, so that neighbouring cells share corners exactly.
            const double x0 = double(column) * cell, x1 = double(column + 1) * cell;
            const double y0 = double(row) * cell, y1 = double(row + 1) * cell;
            chart.Faces.push_back(flat[i]);
            // The even face takes the half at the (x0, y0) corner and the odd one the half at (x1,
            // y1), meeting along the diagonal, so even faces without area in space get some in the
            // texture.
            if (i % 2 == 0)
                chart.Flat.push_back({TDbl2D{x0, y0}, TDbl2D{x1, y0}, TDbl2D{x0, y1}});
            else
                chart.Flat.push_back({TDbl2D{x1, y1}, TDbl2D{x0, y1}, TDbl2D{x1, y0}});
        }
        FitBounds(chart);
        charts.push_back(std::move(chart));
    }
    return charts;
}

// A chart's cells at one scale: the cells its faces touch, grown by one on every side, as runs
// per row. Placed so that its cells never share a cell with another's, two charts' faces are at
// least two free cells apart.
struct TMask {
    int Width = 0, Height = 0;
    // A run is a stretch of used cells; gaps between runs stay open for other charts to fill.
    std::vector<std::vector<std::pair<int, int>>> Runs; // per row: (first column, length)
    std::size_t Cells = 0;
};

// Puts the chart's lower corner at (1, 1), leaving a free row and column for the grown border.
// With Min 2 and scale 10, a coordinate of 2.5 becomes 6. LayOutPart must use the same mapping for
// the final coordinates, or the faces would leave the cells reserved for them.
TDbl2D Local(const TDbl2D& p, const TChart& chart, double scale)
{
    return {(p[0] - chart.Min[0]) * scale + 1.0, (p[1] - chart.Min[1]) * scale + 1.0};
}

bool MakeMask(const TChart& chart, double scale, TMask& mask)
{
    // The sizes are checked as doubles before the conversion to int, and the negated tests also
    // refuse sizes that are not numbers.
    const double w = (chart.Max[0] - chart.Min[0]) * scale, h = (chart.Max[1] - chart.Min[1]) * scale;
    if (!(w < kLayoutGrid) || !(h < kLayoutGrid))
        return false;
    // Three more than the extent: for a width of exactly 10 the chart runs from 1 to 11, touches
    // cell 11 there, and its border takes cell 12, the last of 13.
    mask.Width = int(std::ceil(w)) + 3;
    mask.Height = int(std::ceil(h)) + 3;
    if (mask.Width > kLayoutGrid || mask.Height > kLayoutGrid)
        return false;
    const std::size_t width = std::size_t(mask.Width);
    std::vector<std::uint8_t> cells(width * std::size_t(mask.Height), 0);
    constexpr double eps = 1e-7;
    for (const TTriangle& flat : chart.Flat) {
        const TTriangle t{Local(flat[0], chart, scale), Local(flat[1], chart, scale), Local(flat[2], chart, scale)};
        const double y0 = std::min({t[0][1], t[1][1], t[2][1]}), y1 = std::max({t[0][1], t[1][1], t[2][1]});
        // Rows are held inside the outermost ones, which belong to the border; eps makes a cell
        // count even when the triangle only just reaches its edge.
        const int rowFirst = std::max(1, int(std::floor(y0 - eps)));
        const int rowLast = std::min(mask.Height - 2, int(std::floor(y1 + eps)));
        for (int row = rowFirst; row <= rowLast; ++row) {
            // The triangle's reach in x within the band of the row.
            const double lo = std::max(y0, double(row)), hi = std::min(y1, double(row + 1));
            double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
            auto take = [&](double x) {
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
            };
            // Within a band the triangle is widest either at a corner lying in the band or where
            // an edge crosses one of the band's two limits, so these points give the full reach.
            for (int e = 0; e < 3; ++e) {
                const TDbl2D& p = t[std::size_t(e)];
                const TDbl2D& q = t[std::size_t((e + 1) % 3)];
                if (p[1] >= lo - eps && p[1] <= hi + eps)
                    take(p[0]);
                // A level edge would divide by zero below, and its two ends have already been
                // considered as corners.
                if (p[1] == q[1])
                    continue;
                // The product is zero or negative exactly when y lies between the edge's two ends.
                for (const double y : {lo, hi})
                    if ((y - p[1]) * (y - q[1]) <= 0)
                        take(p[0] + (q[0] - p[0]) * (y - p[1]) / (q[1] - p[1]));
            }
            if (!(xMin <= xMax))
                continue;
            const int first = std::max(1, int(std::floor(xMin - eps)));
            const int last = std::min(mask.Width - 2, int(std::floor(xMax + eps)));
            for (int x = first; x <= last; ++x)
                cells[std::size_t(row) * width + std::size_t(x)] = 1;
        }
    }
    mask.Runs.assign(std::size_t(mask.Height), {});
    mask.Cells = 0;
    // Each row collects its own cells and those of the rows above and below, spread one column to
    // either side, which gives the border diagonally as well.
    std::vector<std::uint8_t> grown(width, 0);
    for (int row = 0; row < mask.Height; ++row) {
        std::fill(grown.begin(), grown.end(), std::uint8_t(0));
        for (int r = std::max(0, row - 1); r <= std::min(mask.Height - 1, row + 1); ++r)
            for (std::size_t x = 0; x < width; ++x)
                if (cells[std::size_t(r) * width + x]) {
                    grown[x] = 1;
                    if (x > 0)
                        grown[x - 1] = 1;
                    if (x + 1 < width)
                        grown[x + 1] = 1;
                }
        // Turns the row into runs: cells 0 1 1 0 1 become (1, 2) and (4, 1), adding 3 to Cells.
        for (int x = 0; x < mask.Width;) {
            if (!grown[std::size_t(x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < mask.Width && grown[std::size_t(end)])
                ++end;
            mask.Runs[std::size_t(row)].push_back({x, end - x});
            mask.Cells += std::size_t(end - x);
            x = end;
        }
    }
    return true;
}

using TRow = std::array<TWord, kGridWords>;

// Bit x of the result is bit x + shift of row (zero beyond the end).
TRow ShiftDown(const TRow& row, int shift)
{
    TRow out{};
    // A shift of 70 is one word and 6 bits. With no odd bits the second part must be skipped,
    // since shifting a 64-bit word by 64 is undefined.
    const int words = shift / kWordBits, bits = shift % kWordBits;
    for (int i = 0; i + words < kGridWords; ++i) {
        TWord v = row[std::size_t(i + words)] >> bits;
        if (bits != 0 && i + words + 1 < kGridWords)
            v |= row[std::size_t(i + words + 1)] << (kWordBits - bits);
        out[std::size_t(i)] = v;
    }
    return out;
}

// Bit x of the result is set when any of bits x .. x + length - 1 of row is.
TRow WindowAny(const TRow& row, int length)
{
    // Bit x of acc covers span bits from x on, and each doubling merges two adjacent spans. A
    // last, overlapping shift makes up the rest: for length 5 the span reaches 4, and shifting by
    // 1 more covers x to x + 4. The length must be at least 1.
    TRow acc = row;
    int span = 1;
    while (span * 2 <= length) {
        const TRow shifted = ShiftDown(acc, span);
        for (int i = 0; i < kGridWords; ++i)
            acc[std::size_t(i)] |= shifted[std::size_t(i)];
        span *= 2;
    }
    if (span < length) {
        const TRow shifted = ShiftDown(acc, length - span);
        for (int i = 0; i < kGridWords; ++i)
            acc[std::size_t(i)] |= shifted[std::size_t(i)];
    }
    return acc;
}

// Offsets follow the order of the charts, not the order in which they were placed.
struct TPacking {
    std::vector<std::array<int, 2>> Offsets; // per chart, the cell of its mask's corner
};

// First fit, row by row, the largest masks first. False when a mask finds no room.
bool Pack(const std::vector<TChart>& charts, double scale, TPacking& packing)
{
    std::vector<TMask> masks(charts.size());
    for (std::size_t c = 0; c < charts.size(); ++c)
        if (!MakeMask(charts[c], scale, masks[c]))
            return false;
    std::vector<std::size_t> order(charts.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Large masks go first while there is open space, and small ones fill what is left. Equal
    // sizes go by index, so the same charts are always packed the same way.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return masks[a].Cells != masks[b].Cells ? masks[a].Cells > masks[b].Cells : a < b;
    });
    std::vector<TRow> grid(kLayoutGrid, TRow{});
    // Unused cells per row, kept so that a completely filled row rules out a position without
    // looking at its bits.
    std::vector<int> freeCells(kLayoutGrid, kLayoutGrid);
    packing.Offsets.assign(charts.size(), {0, 0});
    for (const std::size_t c : order) {
        const TMask& mask = masks[c];
        bool placed = false;
        for (int y = 0; y + mask.Height <= kLayoutGrid && !placed; ++y) {
            // Columns where the mask's corner may not go: past the right edge, or a collision.
            TRow blocked{};
            // The last corner that fits is kLayoutGrid minus the width. WindowAny sees zeros
            // beyond the end of a row, so without this a mask hanging over the right edge would
            // look free.
            for (int x = kLayoutGrid - mask.Width + 1; x < kLayoutGrid; ++x)
                blocked[std::size_t(x / kWordBits)] |= TWord(1) << (x % kWordBits);
            bool full = false;
            for (int r = 0; r < mask.Height && !full; ++r) {
                const auto& runs = mask.Runs[std::size_t(r)];
                // A row of the mask without cells cannot collide with anything, not even with a
                // filled row.
                if (runs.empty())
                    continue;
                const TRow& row = grid[std::size_t(y + r)];
                if (freeCells[std::size_t(y + r)] == 0) {
                    full = true;
                    break;
                }
                for (const auto& [first, length] : runs) {
                    // WindowAny marks the starts at which a run of this length would hit a used
                    // cell; shifting by first turns a start of the run into a position of the
                    // mask's corner.
                    const TRow hits = ShiftDown(WindowAny(row, length), first);
                    for (int i = 0; i < kGridWords; ++i)
                        blocked[std::size_t(i)] |= hits[std::size_t(i)];
                }
                // Once no column is left, the remaining rows of the mask cannot change the answer
                // for this y.
                full = std::all_of(blocked.begin(), blocked.end(), [](TWord w) { return w == ~TWord(0); });
            }
            if (full)
                continue;
            for (int i = 0; i < kGridWords; ++i)
                if (blocked[std::size_t(i)] != ~TWord(0)) {
                    // Counting the ones from the lowest bit up finds the leftmost free column: a
                    // word ending in 0111 gives 3.
                    const int x = i * kWordBits + std::countr_one(blocked[std::size_t(i)]);
                    packing.Offsets[c] = {x, y};
                    placed = true;
                    break;
                }
        }
        if (!placed)
            return false;
        // The cells were found free above, so taking off each run's length keeps freeCells exact.
        const auto [ox, oy] = packing.Offsets[c];
        for (int r = 0; r < mask.Height; ++r)
            for (const auto& [first, length] : mask.Runs[std::size_t(r)]) {
                TRow& row = grid[std::size_t(oy + r)];
                for (int x = ox + first; x < ox + first + length; ++x)
                    row[std::size_t(x / kWordBits)] |= TWord(1) << (x % kWordBits);
                freeCells[std::size_t(oy + r)] -= length;
            }
    }
    return true;
}

// The sign is dropped, so either winding gives the same area; it serves for plane and texture
// coordinates alike.
double TriangleArea(const TDbl2D& a, const TDbl2D& b, const TDbl2D& c)
{
    return 0.5 * std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
}

// Lays out one part: the new coordinates per face, the part left alone.
TPartLayout LayOutPart(const TOBJState& part, std::vector<std::array<TDbl2D, 3>>& maps)
{
    const std::size_t n = part.Faces.size();
    TPartLayout result;
    maps.assign(n, {});
    if (n == 0)
        return result;
    TDbl3D lo{}, hi{};
    bool any = false;
    for (const TObjFace& face : part.Faces)
        for (const TDbl3D& p : face.Pos)
            if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                for (int k = 0; k < 3; ++k) {
                    // The flag turns true only after the third coordinate, so the first finite
                    // point sets all three limits instead of being compared with the zeros they
                    // start from.
                    lo[std::size_t(k)] = any ? std::min(lo[std::size_t(k)], p[std::size_t(k)]) : p[std::size_t(k)];
                    hi[std::size_t(k)] = any ? std::max(hi[std::size_t(k)], p[std::size_t(k)]) : p[std::size_t(k)];
                    any = any || k == 2;
                }
    const double diagonal = any ? Length(Sub(hi, lo)) : 0.0;
    // A billionth of the part's diagonal welds only positions that practically coincide; the fixed
    // value avoids dividing by zero when all points are the same.
    const double quantum = diagonal > 0 && std::isfinite(diagonal) ? diagonal * 1e-9 : 1e-9;
    std::vector<TDbl3D> welded;
    const std::vector<std::vector<int>> next = Neighbours(part, quantum, welded);
    const std::vector<TFaceInfo> info = Classify(part, welded, diagonal, next);
    // The mean edge: the size of the overlap grid's cells and of the cells of faces without area.
    double edges = 0;
    std::size_t counted = 0;
    for (std::size_t f = 0; f < n; ++f)
        if (!info[f].Degenerate) {
            const TObjFace& face = part.Faces[f];
            for (int c = 0; c < 3; ++c)
                edges += Length(Sub(face.Pos[(c + 1) % 3], face.Pos[c]));
            counted += 3;
        }
    // The cell size must be positive and finite, as BuildCharts divides by it; a part made only of
    // faces without area comes here with no edges and gets 1.
    double cell = counted > 0 ? edges / double(counted) : 1.0;
    if (!(cell > 0) || !std::isfinite(cell))
        cell = 1.0;
    // A few huge faces must not fill the overlap grid's cells by the million.
    if (diagonal > 0 && std::isfinite(diagonal))
        cell = std::max(cell, diagonal / 256);
    const std::vector<TChart> charts = BuildCharts(welded, info, next, cell);
    result.Charts = int(charts.size());

    double area = 0;
    for (const TChart& chart : charts)
        for (const TTriangle& t : chart.Flat)
            area += TriangleArea(t[0], t[1], t[2]);
    // No packing can beat every cell of the square filled; shrink from there until all fit.
    const double upper = std::sqrt(double(kLayoutGrid) * kLayoutGrid / area);
    double scale = upper;
    TPacking packing, best;
    double fail = 0;
    double good = 0;
    // Each failure cuts the scale by 15 percent, so the last attempt is at less than three
    // millionths of the upper bound.
    for (int attempt = 0; attempt < 80; ++attempt) {
        if (Pack(charts, scale, packing)) {
            good = scale;
            best = packing;
            break;
        }
        fail = scale;
        scale *= 0.85;
    }
    // A successful scale is above zero, so zero means no attempt fitted. The border alone takes at
    // least three cells each way, which is why too many charts can fail however small they are
    // drawn.
    if (good == 0)
        throw TLayoutError(part.Name + ": the part breaks into " + std::to_string(charts.size()) +
                           " pieces, more than a texture layout can hold apart");
    // Halves the gap between the scale that fitted and the one that failed six times, leaving 1/64
    // of it. When the first attempt fitted, fail is still 0 and there is nothing to search. The
    // offsets in best must change together with good.
    for (int step = 0; step < 6 && fail > 0; ++step) {
        const double middle = 0.5 * (good + fail);
        if (Pack(charts, middle, packing)) {
            good = middle;
            best = packing;
        } else {
            fail = middle;
        }
    }
    result.MinFaceArea = std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c < charts.size(); ++c) {
        const TChart& chart = charts[c];
        const auto [ox, oy] = best.Offsets[c];
        for (std::size_t i = 0; i < chart.Faces.size(); ++i) {
            std::array<TDbl2D, 3>& map = maps[std::size_t(chart.Faces[i])];
            for (int k = 0; k < 3; ++k) {
                // From plane to mask cells at the winning scale, then by the chart's offset into
                // the grid, then divided down to 0 to 1: a 6 in a mask placed at column 10 becomes
                // 16 / kLayoutGrid.
                const TDbl2D q = Local(chart.Flat[i][std::size_t(k)], chart, good);
                map[std::size_t(k)] = {(q[0] + ox) / kLayoutGrid, (q[1] + oy) / kLayoutGrid};
            }
            const double a = TriangleArea(map[0], map[1], map[2]);
            // The sum of the face areas in the texture is the share of the unit square in use, as
            // faces do not overlap.
            result.Used += a;
            result.MinFaceArea = std::min(result.MinFaceArea, a);
        }
    }
    return result;
}

} // namespace

std::string NoTextureCoordinatesMessage(std::string_view cause)
{
    return std::string(cause) + "; " + std::string(kMakeLayoutHint);
}

// Lays out all parts before writing any coordinates, so when LayOutPart throws for one part the
// object keeps every coordinate it had. Each part uses the whole square, so the layouts of
// different parts lie over each other. The results are in the order of the parts.
std::vector<TPartLayout> MakeTextureLayout(TOBJStates& object)
{
    std::vector<std::vector<std::array<TDbl2D, 3>>> maps(object.Parts.size());
    std::vector<TPartLayout> layouts;
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        layouts.push_back(LayOutPart(object.Parts[p], maps[p]));
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        for (std::size_t f = 0; f < object.Parts[p].Faces.size(); ++f)
            for (int k = 0; k < 3; ++k)
                object.Parts[p].Faces[f].Map[k] = maps[p][f][std::size_t(k)];
    return layouts;
}
