#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bake/alignment.h"
#include "bake/depth_map.h"
#include "bake/directions.h"

namespace {

// The silhouette's map has at most this many cells a side (12 bytes a cell while it is built).
constexpr int kMaxSilhouetteCells = 3001;
// The coarsest level of the search is at most this many pixels a side.
constexpr int kCoarsestSide = 256;
// How far beyond the outline's edge, in a level's pixels, the finer levels compare the masks.
constexpr int kBandRadius = 4;
// The search stops refining at this step, in the picture's pixels.
constexpr double kFinestStep = 1.0 / 16;
constexpr int kMaxStepsPerLevel = 64;
constexpr std::size_t kMaxScoredPixels = std::size_t(1) << 20;
// Following a photo's lens stops once the distance moves by less than this share of itself.
constexpr int kFollowRounds = 6;
constexpr double kFollowTolerance = 1e-4;
// Refining the distance: searches on a grid over the span, then the golden section's.
constexpr int kRefineGrid = 9;
constexpr int kRefineRounds = 8;
// How much better than the start a refined distance must cover the outline (intersection over union).
constexpr double kRefineMargin = 1e-4;

// Coverage 0 to 1 on a grid, row by row.
struct TCoverage {
    int Width = 0;
    int Height = 0;
    std::vector<float> Values;

    float At(int x, int y) const { return Values[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
};

// Half the size, each value the mean of the up to four it covers.
TCoverage Halve(const TCoverage& fine, TParallel parallel)
{
    TCoverage coarse;
    coarse.Width = (fine.Width + 1) / 2;
    coarse.Height = (fine.Height + 1) / 2;
    coarse.Values.resize(std::size_t(coarse.Width) * std::size_t(coarse.Height));
    parallel.Rows(coarse.Height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int y0 = 2 * y, y1 = std::min(2 * y + 1, fine.Height - 1);
            for (int x = 0; x < coarse.Width; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, fine.Width - 1);
                const float sum = fine.At(x0, y0) + fine.At(x1, y0) + fine.At(x0, y1) + fine.At(x1, y1);
                coarse.Values[std::size_t(y) * std::size_t(coarse.Width) + std::size_t(x)] = sum / 4;
            }
        }
    });
    return coarse;
}

// The object's silhouette from the direction: the cells of a depth map that a face wins, with
// coarser copies, and where the map lies on the direction's plane.
struct TSilhouette {
    // Map point (mx, my) of plane point (h, v): mx = MapX[0] + MapX[1] h + MapX[2] v, my alike.
    double MapX[3] = {0, 0, 0};
    double MapY[3] = {0, 0, 0};
    // Level j holds the mean of 2^j x 2^j cells of level 0.
    std::vector<TCoverage> Levels;
    // The extent of the faces the direction sees, on the plane.
    double HMin = 0, HMax = 0, VMin = 0, VMax = 0;
    double CellsPerUnit = 1;

    // Bilinear sample of level j at its own coordinates (u, w), cell (x, y) at (x, y); 0 beyond it.
    static double Sample(const TCoverage& level, double u, double w)
    {
        if (!(u > -1 && w > -1 && u < level.Width && w < level.Height))
            return 0;
        // Truncation is the floor here: both are above -1.
        const int iu = int(u + 1) - 1, iw = int(w + 1) - 1;
        const double fu = u - iu, fw = w - iw;
        if (iu >= 0 && iw >= 0 && iu + 1 < level.Width && iw + 1 < level.Height) {
            const float* row = &level.Values[std::size_t(iw) * std::size_t(level.Width) + std::size_t(iu)];
            const float* next = row + level.Width;
            return (1 - fw) * ((1 - fu) * row[0] + fu * row[1]) + fw * ((1 - fu) * next[0] + fu * next[1]);
        }
        auto at = [&](int x, int y) {
            return x < 0 || y < 0 || x >= level.Width || y >= level.Height ? 0.0 : double(level.At(x, y));
        };
        return (1 - fw) * ((1 - fu) * at(iu, iw) + fu * at(iu + 1, iw)) +
               fw * ((1 - fu) * at(iu, iw + 1) + fu * at(iu + 1, iw + 1));
    }
};

// The faces of object that direction row sees (depth normal not negative, as the depth map
// takes them), their extent on the plane as a camera at distance (0: far away) projects them
// there; false when there are none.
bool SeenExtent(const TOBJStates& object, const TDirection& row, const TDepthNormals& normals, double distance,
                TSilhouette& s)
{
    const TDbl3D light = BakeVector(row);
    bool any = false;
    std::size_t g = 0;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            const double n = normals[g++];
            if (!(n >= 0))
                continue;
            for (const TDbl3D& p : face.Pos) {
                TDbl2D hv = PlanePoint(row, p);
                if (distance > 0) {
                    // Towards the camera, which stands at -light * distance.
                    const double z = -(p[0] * light[0] + p[1] * light[1] + p[2] * light[2]);
                    hv = {hv[0] * distance / (distance - z), hv[1] * distance / (distance - z)};
                }
                if (!(std::isfinite(hv[0]) && std::isfinite(hv[1])))
                    continue;
                if (!any) {
                    s.HMin = s.HMax = hv[0];
                    s.VMin = s.VMax = hv[1];
                    any = true;
                }
                s.HMin = std::min(s.HMin, hv[0]);
                s.HMax = std::max(s.HMax, hv[0]);
                s.VMin = std::min(s.VMin, hv[1]);
                s.VMax = std::max(s.VMax, hv[1]);
            }
        }
    return any;
}

// The silhouette at about cellsPerUnit cells to a unit of the plane.
void BuildSilhouette(const TOBJStates& object, int direction, const TDepthNormals& normals, double distance,
                     double cellsPerUnit, TSilhouette& s, TParallel parallel)
{
    const double reach = std::max({std::abs(s.HMin), std::abs(s.HMax), std::abs(s.VMin), std::abs(s.VMax), 1e-9});
    const int maxScale = std::max(1, int((kMaxSilhouetteCells / 2 - 3) / reach));
    const int scale = std::clamp(int(std::ceil(cellsPerUnit)), 1, maxScale);
    const int offset = int(std::ceil(scale * reach)) + 3;
    s.CellsPerUnit = scale;
    const TProjection projection = MakeProjection(scale, offset, DirectionAngles(direction), distance);
    const TDirection& row = DirectionTable[std::size_t(direction)];
    // On the plane (depth 0) the projection is affine, a camera's too: three points give it.
    auto planeToMap = [&](double h, double v) {
        TDbl3D p = {0, 0, 0};
        p[std::size_t(row.HAxis)] = row.HSign * h;
        p[std::size_t(row.VAxis)] = row.VSign * v;
        return ProjectPoint(projection, p);
    };
    const TDbl3D o = planeToMap(0, 0), ph = planeToMap(1, 0), pv = planeToMap(0, 1);
    s.MapX[0] = o[0];
    s.MapX[1] = ph[0] - o[0];
    s.MapX[2] = pv[0] - o[0];
    s.MapY[0] = o[1];
    s.MapY[1] = ph[1] - o[1];
    s.MapY[2] = pv[1] - o[1];

    TCoverage base;
    {
        TDepthMap map;
        BuildDepthMap(map, object, normals, projection, offset, nullptr, parallel);
        base.Width = base.Height = map.Size;
        base.Values.resize(std::size_t(map.Size) * std::size_t(map.Size));
        parallel.Rows(map.Size, [&](int first, int last) {
            for (std::size_t i = std::size_t(first) * std::size_t(map.Size);
                 i < std::size_t(last) * std::size_t(map.Size); ++i)
                base.Values[i] = map.Covered(i) ? 1.0f : 0.0f;
        });
    }
    s.Levels.clear();
    s.Levels.push_back(std::move(base));
    while (s.Levels.back().Width > 8)
        s.Levels.push_back(Halve(s.Levels.back(), parallel));
}

// One level of the outline's pyramid and the pixels the search compares there: runs of a row
// within kBandRadius of the outline's edge (every pixel on the coarsest level), and how many
// pixels beyond them lie wholly inside the outline, where the silhouette is taken to cover them.
struct TRun {
    int Y, X0, X1; // X1 included
};
struct TLevel {
    TCoverage Outline;
    int Factor = 1; // the picture's pixels a side of one of this level's
    std::vector<TRun> Runs;
    double InsideBeyond = 0;
};

void FindBand(TLevel& level, bool everything, TParallel parallel)
{
    const TCoverage& o = level.Outline;
    const int w = o.Width, h = o.Height;
    const std::size_t stride = std::size_t(w);
    level.Runs.clear();
    level.InsideBeyond = 0;
    if (everything) {
        for (int y = 0; y < h; ++y)
            level.Runs.push_back({y, 0, w - 1});
        return;
    }
    // Edge pixels: part covered, or beside a pixel of another value; then grown by the radius
    // along the rows.
    std::vector<std::uint8_t> edge(stride * std::size_t(h), 0), grown(edge.size(), 0);
    parallel.Rows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float* row = &o.Values[std::size_t(y) * stride];
            const float* above = y > 0 ? row - w : row;
            const float* below = y + 1 < h ? row + w : row;
            std::uint8_t* out = &edge[std::size_t(y) * stride];
            for (int x = 0; x < w; ++x) {
                const float c = row[x];
                const float left = x > 0 ? row[x - 1] : c, right = x + 1 < w ? row[x + 1] : c;
                out[x] = (c > 0 && c < 1) || left != c || right != c || above[x] != c || below[x] != c;
            }
            std::uint8_t* wide = &grown[std::size_t(y) * stride];
            int seen = -(1 << 30);
            for (int x = 0; x < w + kBandRadius; ++x) {
                if (x < w && out[x])
                    seen = x;
                if (x >= kBandRadius && x - seen <= 2 * kBandRadius)
                    wide[x - kBandRadius] = 1;
            }
        }
    });
    // Then along the columns (eight pixels at a time), and the runs of each row with the wholly
    // inside pixels beyond them.
    std::vector<std::vector<TRun>> rowRuns(static_cast<std::size_t>(h));
    std::vector<int> inside(std::size_t(h), 0);
    parallel.Rows(h, [&](int first, int last) {
        const std::size_t words = (stride + 7) / 8;
        std::vector<std::uint64_t> band(words), part(words);
        for (int y = first; y < last; ++y) {
            std::fill(band.begin(), band.end(), 0);
            for (int r = std::max(0, y - kBandRadius); r <= std::min(h - 1, y + kBandRadius); ++r) {
                part.back() = 0;
                std::memcpy(part.data(), &grown[std::size_t(r) * stride], stride);
                for (std::size_t i = 0; i < words; ++i)
                    band[i] |= part[i];
            }
            const auto* marked = reinterpret_cast<const std::uint8_t*>(band.data());
            const float* row = &o.Values[std::size_t(y) * stride];
            for (int x = 0; x < w; ++x) {
                if (!marked[x]) {
                    inside[std::size_t(y)] += row[x] == 1.0f;
                    continue;
                }
                const int x0 = x;
                while (x + 1 < w && marked[x + 1])
                    ++x;
                rowRuns[std::size_t(y)].push_back({y, x0, x});
            }
        }
    });
    for (int y = 0; y < h; ++y) {
        level.Runs.insert(level.Runs.end(), rowRuns[std::size_t(y)].begin(), rowRuns[std::size_t(y)].end());
        level.InsideBeyond += inside[std::size_t(y)];
    }
}

// A placement in the picture's pixels: where the centre of the silhouette's extent lies and how
// many pixels its extent spans each way.
struct TFit {
    double Cx = 0, Cy = 0, Bx = 1, By = 1;
};

struct TSearch {
    const TSilhouette& S;
    int Width, Height;
    bool KeepAspect;
    // Both ways of the extent are wide enough to set a scale; else the aspect is kept.
    bool TwoScales;

    double Extent(bool vertical) const { return vertical ? S.VMax - S.VMin : S.HMax - S.HMin; }

    // Plane units a pixel, across and down.
    void PixelSizes(const TFit& f, double& px, double& py) const
    {
        if (KeepAspect || !TwoScales) {
            const bool vertical = Extent(true) > Extent(false);
            px = py = Extent(vertical) / (vertical ? f.By : f.Bx);
            return;
        }
        px = Extent(false) / f.Bx;
        py = Extent(true) / f.By;
    }

    TSourcePlacement Placement(const TFit& f) const
    {
        double px, py;
        PixelSizes(f, px, py);
        TSourcePlacement p;
        p.XOffset = (S.HMin + S.HMax) / 2 - f.Cx * px;
        p.YOffset = (S.VMin + S.VMax) / 2 - f.Cy * py;
        p.XSize = px * (Width - 1);
        p.YSize = py * (Height - 1);
        return p;
    }

    // The silhouette level whose cells are about the size of a level's pixel.
    int SilhouetteLevel(double cellsPerPixel) const
    {
        int j = 0;
        while (j + 1 < int(S.Levels.size()) && double(2 << j) <= cellsPerPixel)
            ++j;
        return j;
    }

    // Sum of the minimum and of the maximum of outline and silhouette over the runs given.
    void Overlap(const TLevel& level, const TFit& f, const TRun* first, const TRun* last, double& both,
                 double& either) const
    {
        double px, py;
        PixelSizes(f, px, py);
        const TSourcePlacement p = Placement(f);
        const double fac = level.Factor, half = (fac - 1) / 2;
        const int j = SilhouetteLevel(S.CellsPerUnit * std::max(px, py) * fac);
        const double stepX = fac * px;
        // Level j's coordinates of a map point m of level 0: m / g - (g - 1) / (2 g).
        const TCoverage& silhouette = S.Levels[std::size_t(j)];
        const double g = double(1 << j), toLevel = 1 / g, shift = (g - 1) / (2 * g);
        both = either = 0;
        for (const TRun* run = first; run != last; ++run) {
            const double v = p.YOffset + (run->Y * fac + half) * py;
            const double h0 = p.XOffset + half * px;
            const double u0 = (S.MapX[0] + S.MapX[1] * h0 + S.MapX[2] * v) * toLevel - shift;
            const double w0 = (S.MapY[0] + S.MapY[1] * h0 + S.MapY[2] * v) * toLevel - shift;
            const double du = S.MapX[1] * stepX * toLevel, dw = S.MapY[1] * stepX * toLevel;
            const float* o = &level.Outline.Values[std::size_t(run->Y) * std::size_t(level.Outline.Width)];
            for (int x = run->X0; x <= run->X1; ++x) {
                const double s = TSilhouette::Sample(silhouette, u0 + x * du, w0 + x * dw);
                const double c = o[x];
                both += std::min(s, c);
                either += std::max(s, c);
            }
        }
    }

    double Score(const TLevel& level, const TFit& f) const
    {
        double both, either;
        Overlap(level, f, level.Runs.data(), level.Runs.data() + level.Runs.size(), both, either);
        const double u = level.InsideBeyond + either;
        return u > 0 ? (level.InsideBeyond + both) / u : 0;
    }
};

// The outline's pyramid and box, made once, and the search of a placement under the silhouette
// a camera at a given distance sees.
class TOutlineSearch {
public:
    TOutlineSearch(const TOBJStates& object, int direction, const TOutline& outline, const TAlignOptions& options,
                   TParallel parallel)
        : object_(object), direction_(direction), outline_(outline), options_(options), parallel_(parallel)
    {
        levels_.resize(1);
        levels_[0].Outline.Width = outline.Width;
        levels_[0].Outline.Height = outline.Height;
        levels_[0].Outline.Values.resize(outline.Mask.size());
        parallel.Rows(outline.Height, [&](int first, int last) {
            for (std::size_t i = std::size_t(first) * std::size_t(outline.Width);
                 i < std::size_t(last) * std::size_t(outline.Width); ++i)
                levels_[0].Outline.Values[i] = float(outline.Mask[i]) / 255.0f;
        });
        while (std::max(levels_.back().Outline.Width, levels_.back().Outline.Height) > kCoarsestSide) {
            TLevel next;
            next.Outline = Halve(levels_.back().Outline, parallel);
            next.Factor = levels_.back().Factor * 2;
            levels_.push_back(std::move(next));
        }
        // The outline's box: pixels at least half covered, to their outer sides. Each row's first
        // and last such pixel, then the rows together.
        std::vector<int> rowFirst(std::size_t(outline.Height), outline.Width), rowLast(std::size_t(outline.Height), -1);
        parallel.Rows(outline.Height, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const std::uint8_t* mask = &outline.Mask[std::size_t(y) * std::size_t(outline.Width)];
                for (int x = 0; x < outline.Width; ++x)
                    if (mask[x] >= 128) {
                        rowFirst[std::size_t(y)] = std::min(rowFirst[std::size_t(y)], x);
                        rowLast[std::size_t(y)] = x;
                    }
            }
        });
        left_ = outline.Width, right_ = -1, top_ = outline.Height, bottom_ = -1;
        for (int y = 0; y < outline.Height; ++y)
            if (rowLast[std::size_t(y)] >= 0) {
                left_ = std::min(left_, rowFirst[std::size_t(y)]);
                right_ = std::max(right_, rowLast[std::size_t(y)]);
                top_ = std::min(top_, y);
                bottom_ = y;
            }
    }

    // Progress steps of one At.
    int Steps() const { return int(levels_.size()) + 2; }

    // The placement whose silhouette, seen from distance (0 far away, else one the object allows),
    // best covers the outline; reports Steps() steps on progress from position on.
    TAlignment At(double distance, ProgressReporter& progress, int position)
    {
        TAlignment result;
        const TDirection& row = DirectionTable[std::size_t(direction_)];
        const TDbl3D light = BakeVector(row);
        const TDepthNormals normals =
            distance > 0 ? BuildCameraDepthNormals(
                               object_, {-light[0] * distance, -light[1] * distance, -light[2] * distance}, parallel_)
                         : BuildDepthNormals(object_, light, parallel_);
        TSilhouette silhouette;
        if (!SeenExtent(object_, row, normals, distance, silhouette) ||
            std::max(silhouette.HMax - silhouette.HMin, silhouette.VMax - silhouette.VMin) <= 0) {
            result.Problem = "the object shows nothing from this direction";
            return result;
        }
        if (right_ < 0) {
            result.Problem = "the outline covers no pixel";
            return result;
        }

        // The start: the outline's box over the silhouette's extent.
        const double extH = silhouette.HMax - silhouette.HMin, extV = silhouette.VMax - silhouette.VMin;
        const double widest = std::max(extH, extV);
        TSearch search{silhouette, outline_.Width, outline_.Height, options_.KeepAspect,
                       extH > 1e-3 * widest && extV > 1e-3 * widest};
        TFit fit;
        fit.Cx = (left_ + right_) / 2.0;
        fit.Cy = (top_ + bottom_) / 2.0;
        fit.Bx = right_ - left_ + 1.0;
        fit.By = bottom_ - top_ + 1.0;
        if (search.KeepAspect || !search.TwoScales) {
            // One pixel size for both ways: the mean of what the two spans say, where both can.
            double px = 0;
            int count = 0;
            if (extH > 1e-3 * widest)
                px += extH / fit.Bx, ++count;
            if (extV > 1e-3 * widest)
                px += extV / fit.By, ++count;
            px /= count;
            fit.Bx = extH / px;
            fit.By = extV / px;
        }
        double px0, py0;
        search.PixelSizes(fit, px0, py0);
        BuildSilhouette(object_, direction_, normals, distance, 1 / std::min(px0, py0), silhouette, parallel_);
        progress.SetPosition(position + 1);
        progress.ProcessMessages();

        // Coarse to fine: a pattern search over the centre and the spans, each step tried both ways
        // on every parameter at once (on parallel's threads, each score summed in one order).
        const bool oneScale = search.KeepAspect || !search.TwoScales;
        const bool scaleByHeight = extV > extH;
        const int parameters = oneScale ? 3 : 4;
        std::vector<TFit> candidates(std::size_t(2 * parameters));
        std::vector<double> scores(candidates.size());
        const int steps = Steps();
        for (int k = int(levels_.size()) - 1; k >= 0; --k) {
            TLevel& level = levels_[std::size_t(k)];
            FindBand(level, k == int(levels_.size()) - 1, parallel_);
            double current = search.Score(level, fit);
            const double f = level.Factor;
            // The coarsest level starts wide; the others where the level above left off.
            double step = k == int(levels_.size()) - 1 ? 2 * f : f / 2;
            const double finest = k == 0 ? kFinestStep : f / 4;
            for (int n = 0; n < kMaxStepsPerLevel && step >= finest; ++n) {
                for (int i = 0; i < parameters; ++i)
                    for (int sign = 0; sign < 2; ++sign) {
                        TFit c = fit;
                        const double d = sign ? -step : step;
                        // A span's step moves each of its sides by the step.
                        if (i == 0)
                            c.Cx += d;
                        else if (i == 1)
                            c.Cy += d;
                        else if (oneScale) {
                            const double grow =
                                (scaleByHeight ? c.By + 2 * d : c.Bx + 2 * d) / (scaleByHeight ? c.By : c.Bx);
                            c.Bx *= grow;
                            c.By *= grow;
                        } else if (i == 2)
                            c.Bx += 2 * d;
                        else
                            c.By += 2 * d;
                        candidates[std::size_t(2 * i + sign)] = c;
                    }
                parallel_.For(int(candidates.size()), [&](int i) {
                    const TFit& c = candidates[std::size_t(i)];
                    double px, py;
                    search.PixelSizes(c, px, py);
                    const bool valid = std::isfinite(px) && std::isfinite(py) && px > 0 && py > 0;
                    scores[std::size_t(i)] = valid ? search.Score(level, c) : -1;
                });
                std::size_t best = 0;
                for (std::size_t i = 1; i < scores.size(); ++i)
                    if (scores[i] > scores[best])
                        best = i;
                if (scores[best] > current) {
                    current = scores[best];
                    fit = candidates[best];
                } else {
                    step /= 2;
                }
            }
            progress.SetPosition(position + steps - 1 - k);
            progress.ProcessMessages();
        }

        // The score: the overlap over the whole picture (at most about a million pixels of it: the
        // edges are what differ, and they change it by far less than it tells), rows in fixed
        // blocks summed in order.
        std::size_t scored = 0;
        while (scored + 1 < levels_.size() &&
               std::size_t(levels_[scored].Outline.Width) * std::size_t(levels_[scored].Outline.Height) >
                   kMaxScoredPixels)
            ++scored;
        TLevel& finest = levels_[scored];
        FindBand(finest, true, parallel_);
        constexpr int kBlocks = 64;
        std::vector<double> both(kBlocks, 0), either(kBlocks, 0);
        const std::size_t rows = finest.Runs.size();
        parallel_.For(kBlocks, [&](int b) {
            const std::size_t first = rows * std::size_t(b) / kBlocks, last = rows * std::size_t(b + 1) / kBlocks;
            search.Overlap(finest, fit, finest.Runs.data() + first, finest.Runs.data() + last, both[std::size_t(b)],
                           either[std::size_t(b)]);
        });
        double sumBoth = 0, sumEither = 0;
        for (int b = 0; b < kBlocks; ++b) {
            sumBoth += both[std::size_t(b)];
            sumEither += either[std::size_t(b)];
        }
        result.Placement = search.Placement(fit);
        result.Placement.Distance = distance;
        result.Score = sumEither > 0 ? sumBoth / sumEither : 0;
        result.Found = true;
        progress.SetPosition(position + steps);
        progress.ProcessMessages();
        return result;
    }

private:
    const TOBJStates& object_;
    int direction_;
    const TOutline& outline_;
    const TAlignOptions& options_;
    TParallel parallel_;
    std::vector<TLevel> levels_;
    int left_ = 0, right_ = -1, top_ = 0, bottom_ = -1;
};

} // namespace

TAlignment AlignToOutline(const TOBJStates& object, int direction, const TOutline& outline,
                          const TAlignOptions& options, ProgressReporter& progress, TParallel parallel)
{
    TAlignment result;
    if (!outline.Found) {
        result.Problem = outline.Problem;
        return result;
    }
    if (direction < 0 || direction >= kSourceCount || outline.Width < 2 || outline.Height < 2 ||
        outline.Mask.size() != std::size_t(outline.Width) * std::size_t(outline.Height)) {
        result.Problem = "the outline does not fit the picture";
        return result;
    }
    const double distance = options.Distance;
    if (const std::string problem = SourceDistanceProblem(object, direction, distance); !problem.empty()) {
        result.Problem = problem;
        return result;
    }
    TOutlineSearch search(object, direction, outline, options, parallel);
    const int steps = search.Steps();
    const bool follow = options.DistancePerSize > 0 && distance > 0;
    const bool refine = options.RefineDistance && distance > 0;
    // Searches beyond the first: at most kFollowRounds following the lens, then the refinement's.
    const int searches = 1 + (follow ? kFollowRounds : 0) + (refine ? kRefineGrid + kRefineRounds : 0);
    progress.SetMaximum(steps * searches);
    progress.SetPosition(0);
    progress.ProcessMessages();
    int done = 0;
    auto at = [&](double d) { return search.At(d, progress, steps * done++); };
    result = at(distance);
    if (!result.Found)
        return result;
    const TRange<double> allowed = SourceDistanceRange(object, direction);

    if (follow) {
        // The distance where the lens's distance for the placement found there is the distance
        // itself: a secant search, the placement's size changing slowly with the distance.
        double d0 = distance, g0 = options.DistancePerSize * result.Placement.XSize - distance;
        double d1 = 0, g1 = 0;
        for (int round = 0; round < kFollowRounds && std::abs(g0) > kFollowTolerance * d0; ++round) {
            double next = round == 0 || g1 == g0 ? d0 + g0 : d0 - g0 * (d0 - d1) / (g0 - g1);
            next = std::clamp(next, allowed.Min, allowed.Max);
            if (next == d0)
                break;
            const TAlignment a = at(next);
            if (!a.Found)
                return a;
            d1 = d0, g1 = g0;
            d0 = next, g0 = options.DistancePerSize * a.Placement.XSize - next;
            result = a;
        }
        const double followed = options.DistancePerSize * result.Placement.XSize;
        if (const std::string problem = SourceDistanceProblem(object, direction, followed); !problem.empty()) {
            TAlignment refused;
            refused.Problem = problem + " (the photo's lens puts the camera there for the placement found)";
            return refused;
        }
        result.Placement.Distance = followed;
    }

    if (refine) {
        // A grid over the span, then a golden section about its best point; a distance is taken
        // only where its silhouette covers the outline better than the start's by a margin, so an
        // outline that tells next to nothing of the distance leaves it where it was.
        const double start = result.Placement.Distance;
        const double lo = std::max(allowed.Min, start * (1 - kDistanceRefineSpan));
        const double hi = std::min(allowed.Max, start * (1 + kDistanceRefineSpan));
        TAlignment best = result;
        auto score = [&](double d) {
            const TAlignment found = at(d);
            if (found.Found && found.Score > best.Score)
                best = found;
            return found.Found ? found.Score : -1.0;
        };
        const double gap = (hi - lo) / (kRefineGrid - 1);
        for (int i = 0; i < kRefineGrid; ++i)
            if (const double d = lo + gap * i; d != start)
                score(d);
        constexpr double kGolden = 0.6180339887498949;
        double a = std::max(lo, best.Placement.Distance - gap), b = std::min(hi, best.Placement.Distance + gap);
        double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
        double s1 = score(x1), s2 = score(x2);
        for (int i = 2; i < kRefineRounds; ++i) {
            if (s1 >= s2) {
                b = x2, x2 = x1, s2 = s1;
                x1 = b - kGolden * (b - a);
                s1 = score(x1);
            } else {
                a = x1, x1 = x2, s1 = s2;
                x2 = a + kGolden * (b - a);
                s2 = score(x2);
            }
        }
        if (best.Score > result.Score + kRefineMargin) {
            result = best;
            result.DistanceRefined = true;
        }
    }
    progress.SetPosition(steps * searches);
    progress.ProcessMessages();
    return result;
}
