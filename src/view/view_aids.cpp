/*
 * Helps line up a source with the silhouette: it finds and paints a contrasting outline, picks a
 * reduced source picture for the size on screen, brings the frame's handles into view, and resizes
 * the frame at a fixed aspect. SilhouetteEdge finds the outline's pixels while the drawing is
 * built, and PaintContrastOutline colours them from the surface painted so far. TSourceLevels and
 * TViewAidCache keep their results between calls and rebuild when their keys differ. They can
 * return references into their own storage, which a later call may replace.
 */
#include "view/view_aids.h"

#include <algorithm>
#include <cmath>

#include "view/depth_silhouette.h"

namespace {

double LinearChannel(std::uint32_t value)
{
    // Only the low byte counts, so callers shift the wanted channel down and need not mask off the
    // rest.
    const double c = double(value & 0xFFu) / 255.0;
    // This is the sRGB decoding curve: linear close to black, a power function above.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(TPixel32 pixel)
{
    // The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
    return 0.2126 * LinearChannel(pixel >> 16) + 0.7152 * LinearChannel(pixel >> 8) + 0.0722 * LinearChannel(pixel);
}

double ContrastRatio(double a, double b)
{
    const double hi = std::max(a, b), lo = std::min(a, b);
    // The WCAG contrast ratio, from 1 for equal luminances to 1.05 / 0.05 = 21 for black and
    // white. The added 0.05 also keeps a black lo from dividing by zero.
    return (hi + 0.05) / (lo + 0.05);
}

// The 3 x 3 neighbourhood's mean colour, opaque.
TPixel32 MeanAround(std::span<const TPixel32> surface, int width, int height, int x, int y)
{
    std::uint32_t r = 0, g = 0, b = 0, n = 0;
    // The bounds are cut at the surface's edges: on a surface of at least 2 x 2, a corner pixel
    // averages 4 pixels instead of 9.
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, height - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, width - 1); ++xx) {
            const TPixel32 p = surface[std::size_t(yy) * std::size_t(width) + std::size_t(xx)];
            r += (p >> 16) & 0xFFu;
            g += (p >> 8) & 0xFFu;
            b += p & 0xFFu;
            ++n;
        }
    // Adding n / 2 rounds to the nearest value: a sum of 14 over 4 pixels gives 16 / 4 = 4.
    // PaintContrastOutline passes only points on the surface, so n is at least 1.
    return JoinPixel(255, std::uint8_t((r + n / 2) / n), std::uint8_t((g + n / 2) / n), std::uint8_t((b + n / 2) / n));
}

// The mask's coverage at a point in mask pixel units (pixel centres on whole numbers).
class TCoverage {
public:
    // Only a reference is kept, so the mask has to outlive this object.
    explicit TCoverage(const TPicture32& mask) : mask_(mask) {}

    double At(double u, double v) const
    {
        // floor rather than a cast, because a cast truncates towards zero: u = -0.25 must give
        // cell -1 with weight 0.75, not cell 0.
        const double fu = std::floor(u), fv = std::floor(v);
        const int c = int(fu), r = int(fv);
        const double wu = u - fu, wv = v - fv;
        return (1 - wv) * ((1 - wu) * In(c, r) + wu * In(c + 1, r)) +
               wv * ((1 - wu) * In(c, r + 1) + wu * In(c + 1, r + 1));
    }

private:
    double In(int c, int r) const
    {
        // Cells beyond the mask count as uncovered, so coverage falls off across its border.
        if (c < 0 || r < 0 || c >= mask_.Width || r >= mask_.Height)
            return 0.0;
        // Coverage is all or nothing per cell: an alpha of 1 counts as much as 255.
        return (mask_.At(c, r) >> 24) != 0 ? 1.0 : 0.0;
    }

    const TPicture32& mask_;
};

std::uint8_t Channel(TPixel32 p, int shift) { return std::uint8_t((p >> shift) & 0xFFu); }

// One halved level's pixel from the up to four it covers.
TPixel32 MeanOf(const TPixel32* pixels, int count)
{
    std::uint32_t alpha = 0;
    // Weighting by alpha keeps the colour of transparent pixels out of the mean: one opaque red
    // and three transparent white pixels give pure red with alpha 64.
    std::uint32_t weighted[3] = {0, 0, 0};
    std::uint32_t plain[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const TPixel32 p = pixels[i];
        const std::uint32_t a = Channel(p, 24);
        alpha += a;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t c = Channel(p, 16 - 8 * k);
            weighted[k] += c * a;
            plain[k] += c;
        }
    }
    std::uint8_t rgb[3];
    // When all the pixels are transparent there is no weight to divide by, so the plain mean
    // supplies the colour.
    for (int k = 0; k < 3; ++k)
        rgb[k] = alpha > 0 ? std::uint8_t((weighted[k] + alpha / 2) / alpha)
                           : std::uint8_t((plain[k] + std::uint32_t(count) / 2) / std::uint32_t(count));
    const auto a = std::uint8_t((alpha + std::uint32_t(count) / 2) / std::uint32_t(count));
    return JoinPixel(a, rgb[0], rgb[1], rgb[2]);
}

// The handles' squares reach 3 pixels from their centres.
constexpr int kHandleReach = 3;

bool HandlesOnView(const TViewState& view, const TSourcePlacement& placement, int width, int height)
{
    for (int handle = 0; handle < kHandleCount; ++handle) {
        const TDbl2D p = HandlePoint(placement, handle);
        // Uses the drawing's own rounding, and the whole handle square must fit: on a 400 pixel
        // wide view the centre may lie on columns 3 to 396.
        const TViewPoint at = PlaneToView(view, p[0], p[1]);
        if (at.X - kHandleReach < 0 || at.Y - kHandleReach < 0 || at.X + kHandleReach >= width ||
            at.Y + kHandleReach >= height)
            return false;
    }
    return true;
}

} // namespace

TPixel32 OutlineColourOver(TPixel32 backdrop)
{
    const double y = RelativeLuminance(backdrop);
    const double dark = ContrastRatio(y, RelativeLuminance(kOutlineDark));
    const double light = ContrastRatio(y, RelativeLuminance(kOutlineLight));
    // On equal contrast the dark colour wins.
    return dark >= light ? kOutlineDark : kOutlineLight;
}

void PaintContrastOutline(std::span<TPixel32> surface, int width, int height, std::span<const TViewPoint> outline)
{
    // Rows are found by width, so a surface with fewer than width x height pixels is left
    // untouched.
    if (width <= 0 || height <= 0 || surface.size() < std::size_t(width) * std::size_t(height))
        return;
    // All colours are worked out before any pixel is written. In a single pass, outline pixels
    // already painted would enter the means of their neighbours and change their colours.
    std::vector<TPixel32> colours(outline.size(), 0);
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const TViewPoint p = outline[i];
        if (p.X >= 0 && p.Y >= 0 && p.X < width && p.Y < height)
            colours[i] = OutlineColourOver(MeanAround(surface, width, height, p.X, p.Y));
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const TViewPoint p = outline[i];
        if (p.X >= 0 && p.Y >= 0 && p.X < width && p.Y < height)
            surface[std::size_t(p.Y) * std::size_t(width) + std::size_t(p.X)] = colours[i];
    }
}

// Marks which pixels of the visible rectangle lie inside the stretched mask, adds a ring of one
// pixel around them, and returns the inside pixels with at least one side neighbour outside.
// Diagonal neighbours do not count. The points come row by row from the top, and the list is empty
// when nothing is visible.
std::vector<TViewPoint> SilhouetteEdge(const TPicture32& mask, TViewPoint min, TViewPoint max, int width, int height)
{
    std::vector<TViewPoint> edge;
    if (mask.Empty() || max.X < min.X || max.Y < min.Y || width <= 0 || height <= 0)
        return edge;
    // The rectangle on the surface, one pixel more each way for the neighbours of its border.
    const int x0 = std::max(min.X, 0), x1 = std::min(max.X, width - 1);
    const int y0 = std::max(min.Y, 0), y1 = std::min(max.Y, height - 1);
    if (x0 > x1 || y0 > y1)
        return edge;
    // Mask pixels per view pixel, with both corner pixels counted: 255 mask columns over 510 view
    // columns give 0.5. Converting to double first keeps the subtraction from overflowing.
    const double su = double(mask.Width) / (double(max.X) - min.X + 1);
    const double sv = double(mask.Height) / (double(max.Y) - min.Y + 1);
    const TCoverage coverage(mask);
    const int gx = x0 - 1, gy = y0 - 1;
    // The plus 3 is one for the included last pixel and two for the ring.
    const int gw = x1 - x0 + 3, gh = y1 - y0 + 3;
    std::vector<std::uint8_t> inside(std::size_t(gw) * std::size_t(gh), 0);
    // Each column's and row's mask cell and weight, worked out once.
    std::vector<double> us(std::size_t(x1 - x0 + 1));
    std::vector<int> cs(us.size());
    for (int x = x0; x <= x1; ++x) {
        // Maps pixel centre to pixel centre: the first 0.5 goes to the middle of the view pixel,
        // the second back to units with mask centres on whole numbers. At scale 0.5 the first
        // column gives -0.25, so cell -1 with weight 0.75.
        const double u = (double(x) - min.X + 0.5) * su - 0.5;
        cs[std::size_t(x - x0)] = int(std::floor(u));
        us[std::size_t(x - x0)] = u - std::floor(u);
    }
    // A null row stands for one beyond the mask, and cell reads it as uncovered, the same rule as
    // in TCoverage.
    const auto maskRow = [&](int r) -> const TPixel32* {
        return r >= 0 && r < mask.Height ? &mask.Pixels[std::size_t(r) * std::size_t(mask.Width)] : nullptr;
    };
    const auto cell = [&](const TPixel32* row, int c) -> int {
        return row && c >= 0 && c < mask.Width && (row[c] >> 24) != 0 ? 1 : 0;
    };
    for (int y = y0; y <= y1; ++y) {
        const double v = (double(y) - min.Y + 0.5) * sv - 0.5;
        const int r = int(std::floor(v));
        const double wv = v - std::floor(v);
        const TPixel32* top = maskRow(r);
        const TPixel32* bottom = maskRow(r + 1);
        std::uint8_t* row = &inside[std::size_t(y - gy) * std::size_t(gw) + std::size_t(x0 - gx)];
        for (std::size_t i = 0; i < us.size(); ++i) {
            const int c = cs[i];
            const int a = cell(top, c), b = cell(top, c + 1), d = cell(bottom, c), e = cell(bottom, c + 1);
            // Away from the edge all four cells agree: no weights needed.
            const int count = a + b + d + e;
            if (count == 0 || count == 4) {
                // The shift maps 4 to 1 and 0 to 0.
                row[i] = std::uint8_t(count >> 2);
                continue;
            }
            const double wu = us[i];
            // The weighting and the 0.5 threshold must stay the same as in TCoverage::At and
            // lookUp, or the ring would disagree with the pixels next to it.
            row[i] = (1 - wv) * ((1 - wu) * a + wu * b) + wv * ((1 - wu) * d + wu * e) >= 0.5 ? 1 : 0;
        }
    }
    // The ring of pixels around the rectangle: outside the silhouette's square they are out;
    // past the surface's edge they are looked up, so a silhouette cut by the edge of the view is
    // not outlined along it.
    const auto lookUp = [&](int x, int y) -> std::uint8_t {
        if (x < min.X || x > max.X || y < min.Y || y > max.Y)
            return 0;
        return coverage.At((double(x) - min.X + 0.5) * su - 0.5, (double(y) - min.Y + 0.5) * sv - 0.5) >= 0.5 ? 1 : 0;
    };
    for (int x = gx; x < gx + gw; ++x) {
        inside[std::size_t(x - gx)] = lookUp(x, gy);
        inside[std::size_t(gh - 1) * std::size_t(gw) + std::size_t(x - gx)] = lookUp(x, gy + gh - 1);
    }
    for (int y = y0; y <= y1; ++y) {
        inside[std::size_t(y - gy) * std::size_t(gw)] = lookUp(gx, y);
        inside[std::size_t(y - gy) * std::size_t(gw) + std::size_t(gw - 1)] = lookUp(gx + gw - 1, y);
    }
    // Thanks to the ring, all four neighbours can be read without bounds checks. Ring pixels
    // themselves are not added to the edge.
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* row = &inside[std::size_t(y - gy) * std::size_t(gw)];
        const std::uint8_t* above = row - gw;
        const std::uint8_t* below = row + gw;
        for (int i = 1; i < gw - 1; ++i)
            if (row[i] && !(row[i - 1] & row[i + 1] & above[i] & below[i]))
                edge.push_back({gx + i, y});
    }
    return edge;
}

// A side of 255 gives 257 / 2 = 128, the half size of a 255 pixel wide silhouette. Smaller sides
// stay at 128.
int OutlineHalfSize(int side) { return std::clamp((side + 2) / 2, 128, kOutlineMaxHalfSize); }

const TPicture32& TSourceLevels::PictureFor(const TPicture32& thumbnail, const TPicture32& picture, int widthPx,
                                            int heightPx)
{
    // A rectangle within the thumbnail's size both ways needs no more detail, so no levels are
    // built for it.
    if (picture.Empty() || (widthPx <= kThumbnailSize && heightPx <= kThumbnailSize))
        return thumbnail;
    // A picture changed in place can keep its size and its data address, so the thumbnail's pixels
    // are compared as well, and a different thumbnail forces a rebuild.
    if (!built_ || picture.Width != width_ || picture.Height != height_ || picture.Pixels.data() != pixels_ ||
        !(thumbnail.Width == thumbnail_.Width && thumbnail.Height == thumbnail_.Height &&
          thumbnail.Pixels == thumbnail_.Pixels))
        Rebuild(thumbnail, picture);
    // Levels run largest first: the last one at least as large as the rectangle wins.
    const TPicture32* chosen = &picture;
    // For a 2048 x 2048 picture shown at 600 x 600, the 1024 level is large enough and 512 is not,
    // so 1024 is chosen. With no level large enough, the full picture stays.
    for (const TPicture32& level : levels_) {
        if (level.Width < widthPx || level.Height < heightPx)
            break;
        chosen = &level;
    }
    return *chosen;
}

void TSourceLevels::Rebuild(const TPicture32& thumbnail, const TPicture32& picture)
{
    // These copies are the keys that PictureFor compares; they must describe the picture the
    // levels are made from.
    thumbnail_ = thumbnail;
    width_ = picture.Width;
    height_ = picture.Height;
    pixels_ = picture.Pixels.data();
    built_ = true;
    levels_.clear();
    // Levels at or under the thumbnail's size are never drawn: the thumbnail stands in there.
    const TPicture32* from = &picture;
    while (from->Width > kThumbnailSize || from->Height > kThumbnailSize) {
        if (from->Width == 1 && from->Height == 1)
            break;
        // The halved picture is finished before it is stored, and from is taken anew afterwards,
        // so it does not matter if the container moves its elements. A 1000 x 1000 picture gives
        // levels of 500 and 250.
        levels_.push_back(HalveSourcePicture(*from));
        from = &levels_.back();
    }
}

TPicture32 HalveSourcePicture(const TPicture32& picture)
{
    if (picture.Empty())
        return {};
    // Rounding up keeps an odd last column or row: 5 columns give 3, the last averaged from a
    // single source column.
    const int w = (picture.Width + 1) / 2, h = (picture.Height + 1) / 2;
    TPicture32 half(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TPixel32 block[4];
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    // The block's first pixel is always inside the picture, so MeanOf gets a count
                    // of at least 1.
                    if (sx < picture.Width && sy < picture.Height)
                        block[n++] = picture.At(sx, sy);
                }
            half.At(x, y) = MeanOf(block, n);
        }
    return half;
}

bool BringFrameIntoView(TViewState& view, const TZoomLimits& limits, int width, int height,
                        const TSourcePlacement& placement)
{
    SetViewSize(view, width, height);
    // The test uses a clamped copy because drawing clamps the pan too. When the handles already
    // fit, the caller's zoom and pan stay as they were.
    TViewState shown = view;
    ClampPan(shown);
    if (HandlesOnView(shown, placement, width, height))
        return false;
    const double spareX = double(width) / 2 - kFrameViewMargin - kHandleReach;
    const double spareY = double(height) / 2 - kFrameViewMargin - kHandleReach;
    // A view too small for the margin and the handles keeps its zoom and pan.
    if (spareX <= 0 || spareY <= 0)
        return false;
    // The view centre can lie at most 2 plane units from the origin (ClampPan): a frame beyond
    // that is reached by seeing more of the plane around the nearest centre allowed.
    const double centreH = placement.XOffset + placement.XSize / 2;
    const double centreV = placement.YOffset + placement.YSize / 2;
    const double shownH = std::clamp(centreH, -2.0, 2.0);
    const double shownV = std::clamp(centreV, -2.0, 2.0);
    // A frame from 2 to 4 has its centre at 3 but is viewed from 2, so it reaches 1 + 1 = 2 units.
    // With 200 spare pixels, that caps the zoom at 100.
    const double reachH = std::abs(centreH - shownH) + placement.XSize / 2;
    const double reachV = std::abs(centreV - shownV) + placement.YSize / 2;
    double zoom = view.ZoomX;
    if (reachH > 0)
        zoom = std::min(zoom, spareX / reachH);
    if (reachV > 0)
        zoom = std::min(zoom, spareY / reachV);
    // This only zooms out, unless the zoom was below Min. Min takes precedence over fitting: with
    // the default limits, that cap of 100 becomes 127.5. The inner max keeps the clamp's bounds in
    // order.
    zoom = std::clamp(zoom, limits.Min, std::max(limits.Min, view.ZoomX));
    view.ZoomX = zoom;
    view.ZoomY = zoom;
    // A pan of h * zoom cancels the same term in PlaneToView and puts h on the view centre.
    view.PanX = std::int32_t(std::nearbyint(shownH * zoom));
    view.PanY = std::int32_t(std::nearbyint(shownV * zoom));
    ClampPan(view);
    view.WheelCount = 0;
    return true;
}

void ContinueEditKeepingAspect(const TEditState& edit, const TViewState& view, TSourcePlacement& placement, int x,
                               int y)
{
    const TFrameHandle handle = edit.DragHandle;
    const TSourcePlacement& p0 = edit.PlacementAtPress;
    const bool corner = handle >= kHandleLeftTop && handle <= kHandleRightBottom;
    // The divisions below need positive sizes, so a flat frame takes the plain drag, as do the
    // edges and the inside. The negated tests also catch NaN.
    if (!corner || !(p0.XSize > 0) || !(p0.YSize > 0)) {
        ContinueEdit(edit, view, placement, x, y);
        return;
    }
    const TDbl2D m = ViewToPlane(view, x, y);
    const double dh = m[0] - edit.PlaneAtPress[0];
    const double dv = m[1] - edit.PlaneAtPress[1];
    const bool left = handle == kHandleLeftTop || handle == kHandleLeftBottom;
    const bool top = handle == kHandleLeftTop || handle == kHandleRightTop;
    const double w = left ? p0.XSize - dh : p0.XSize + dh;
    const double h = top ? p0.YSize - dv : p0.YSize + dv;
    // Limiting the common scale by the longer side, rather than each side alone, preserves the
    // aspect at the maximum size.
    const double largest = kPlacementSizeRange.Max / std::max(p0.XSize, p0.YSize);
    // The side the mouse changed more leads, so a drag along one side alone shrinks the frame too.
    const double sx = w / p0.XSize, sy = h / p0.YSize;
    // A 2 x 1 frame dragged by 0.2 and 0.3 at its right bottom corner has ratios 1.1 and 1.3, so
    // it becomes 2.6 x 1.3.
    double scale = std::abs(sx - 1) >= std::abs(sy - 1) ? sx : sy;
    // Dragging past the opposite corner collapses the frame to size 0 instead of flipping it.
    if (!(scale > 0))
        scale = 0;
    scale = std::min(scale, largest);
    TSourcePlacement p = p0;
    p.XSize = p0.XSize * scale;
    p.YSize = p0.YSize * scale;
    // The opposite edge stays in place: offset -1 and size 2 scaled by 0.5 give offset 0 and size
    // 1, still ending at 1.
    if (left)
        p.XOffset = p0.XOffset + p0.XSize - p.XSize;
    if (top)
        p.YOffset = p0.YOffset + p0.YSize - p.YSize;
    ClampPlacement(p);
    placement = p;
}

const TPicture32& TViewAidCache::OutlineMask(const TOBJStates& object, int soDir, int halfSize, double distance)
{
    // The object is not among the keys, so a changed object shows up only once another key differs
    // or maskValid_ is false.
    if (!maskValid_ || soDir != maskDirection_ || halfSize != maskHalfSize_ || distance != maskDistance_) {
        mask_ = RenderDepthImage(object, soDir, halfSize, distance);
        // The keys are stored after rendering, so if RenderDepthImage throws, the old mask and its
        // keys still belong together.
        maskDirection_ = soDir;
        maskHalfSize_ = halfSize;
        maskDistance_ = distance;
        maskValid_ = true;
    }
    return mask_;
}
