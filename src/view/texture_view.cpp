/*
 * Converts between plane coordinates and view pixels, lists the operations that draw the view, and
 * applies mouse, wheel, scroll bar and key input to zoom, pan and placement. Drawing goes through
 * PlaneToView, while hit tests and edit drags go through ViewToPlane. Both rely on the centre
 * stored by SetViewSize, which BuildTextureViewDrawing refreshes, so input is read against the
 * size last set. A drag needs BeginEdit or BeginPan before its Continue steps, because those work
 * from what the press stored. Input may push the pan past its limits; the next drawing clamps it.
 */
#include "view/texture_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "view/view_aids.h"

namespace {

// Far beyond any real view, yet the difference of two such values plus one still fits an int.
constexpr double kPixelLimit = 536870912.0; // 2^29

int RoundPixel(double value)
{
    // NaN is the one value that differs from itself. It would pass through std::clamp unchanged,
    // and converting it to int is undefined.
    if (value != value)
        return 0;
    // The clamp comes before the conversion because a double outside the range of int has no
    // defined result there. nearbyint follows the current rounding mode, by default halves to
    // even: 2.5 gives 2, 3.5 gives 4.
    return int(std::clamp(std::nearbyint(value), -kPixelLimit, kPixelLimit));
}

std::int32_t RoundInt32(double value)
{
    if (value != value)
        return 0;
    // Both 32-bit limits are exact as doubles, so a clamped value fits the cast.
    constexpr double kLow = double(std::numeric_limits<std::int32_t>::min());
    constexpr double kHigh = double(std::numeric_limits<std::int32_t>::max());
    return std::int32_t(std::clamp(std::nearbyint(value), kLow, kHigh));
}

std::int32_t SaturatingAdd(std::int32_t a, int b)
{
    // Two 32-bit values cannot overflow a 64-bit sum, so the clamp sees the true total: 2147483647
    // + 1 ends at 2147483647.
    const std::int64_t sum = std::int64_t(a) + std::int64_t(b);
    return std::int32_t(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t ClampPanAxis(std::int32_t pan, double zoom)
{
    // At zoom 255 the limit is 510 pixels: a pan of 600 becomes 510 and -600 becomes -510. The
    // zoom has to be positive for the two limits to be in order.
    const std::int32_t limit = RoundInt32(zoom * 2);
    if (pan > limit)
        return limit;
    if (pan < -limit)
        return -limit;
    return pan;
}

TDrawOp Rect(TDrawKind kind, int x, int y, int width, int height, TPixel32 colour)
{
    TDrawOp op;
    op.Kind = kind;
    op.X = x;
    op.Y = y;
    op.Width = width;
    op.Height = height;
    op.Colour = colour;
    return op;
}

TDrawOp Line(TViewPoint from, TViewPoint to, TPixel32 colour)
{
    TDrawOp op;
    op.Kind = TDrawKind::Line;
    op.X = from.X;
    op.Y = from.Y;
    op.X2 = to.X;
    op.Y2 = to.Y;
    op.Colour = colour;
    return op;
}

// The picture over the pixels from min to max, both included.
TDrawOp Picture(const TPicture32& picture, TViewPoint min, TViewPoint max, double opacity)
{
    TDrawOp op;
    op.Kind = TDrawKind::Picture;
    op.X = min.X;
    op.Y = min.Y;
    // Both corner pixels belong to the picture, hence the plus one: columns 10 to 12 are 3 wide.
    // RoundPixel's limit keeps the difference inside an int.
    op.Width = max.X - min.X + 1;
    op.Height = max.Y - min.Y + 1;
    op.Picture = &picture;
    op.Opacity = opacity;
    return op;
}

} // namespace

void SetViewSize(TViewState& view, int width, int height)
{
    view.Cx = double(width) / 2;
    view.Cy = double(height) / 2;
}

TViewPoint PlaneToView(const TViewState& view, double h, double v)
{
    // With zoom 255, Cx 200 and pan 0, h = 0.5 gives 127.5 + 200 = 327.5, which rounds to column
    // 328.
    return {RoundPixel(h * view.ZoomX + view.Cx - view.PanX), RoundPixel(v * view.ZoomY + view.Cy - view.PanY)};
}

TDbl2D ViewToPlane(const TViewState& view, int x, int y)
{
    // Undoes PlaneToView except for its rounding: column 328 in that view gives 128 / 255, about
    // 0.502, not 0.5. Neither zoom may be 0.
    return {(x - view.Cx + view.PanX) / view.ZoomX, (y - view.Cy + view.PanY) / view.ZoomY};
}

void ClampPan(TViewState& view)
{
    view.PanX = ClampPanAxis(view.PanX, view.ZoomX);
    view.PanY = ClampPanAxis(view.PanY, view.ZoomY);
}

TDrawing BuildTextureViewDrawing(TViewState& view, int width, int height, const TDirection& direction,
                                 const TPicture32& silhouette, const TSourcePlacement& placement,
                                 const TPicture32& thumbnail, TViewLayout* layout, const TViewAids& aids,
                                 const TViewColours& colours)
{
    TDrawing drawing;
    drawing.Width = std::max(width, 0);
    drawing.Height = std::max(height, 0);
    // The centre and the pan must be settled before the first PlaneToView call, as each position
    // below depends on them.
    SetViewSize(view, drawing.Width, drawing.Height);
    ClampPan(view);

    TViewLayout at;
    const TDbl2D origin = PlanePoint(direction, {0.0, 0.0, 0.0});
    at.Origin = PlaneToView(view, origin[0], origin[1]);
    at.SilhouetteMin = PlaneToView(view, -1.0, -1.0);
    at.SilhouetteMax = PlaneToView(view, 1.0, 1.0);
    const TSourcePlacement& p = placement;
    at.SourceMin = PlaneToView(view, p.XOffset, p.YOffset);
    at.SourceMax = PlaneToView(view, p.XOffset + p.XSize, p.YOffset + p.YSize);
    // Rounded from the plane centre, not averaged from the two rounded corners, so the middle
    // handles are drawn where HandlePoint places them for the hit test.
    at.SourceMid = PlaneToView(view, p.XOffset + p.XSize / 2, p.YOffset + p.YSize / 2);

    std::vector<TDrawOp>& ops = drawing.Ops;
    ops.push_back(Rect(TDrawKind::FillRect, 0, 0, drawing.Width, drawing.Height, colours.Background));

    for (int axis = 0; axis < 3; ++axis) {
        // Seen end on, the axis along the viewing direction is a single point: it shows nothing.
        if (axis == direction.DepthAxis)
            continue;
        // Half 0 is the positive arm and half 1 the negative, matching the second index of
        // kAxisColours.
        for (int half = 0; half < 2; ++half) {
            TDbl3D end = {0.0, 0.0, 0.0};
            end[std::size_t(axis)] = half == 0 ? kAxisLength : -kAxisLength;
            const TDbl2D plane = PlanePoint(direction, end);
            ops.push_back(Line(at.Origin, PlaneToView(view, plane[0], plane[1]), kAxisColours[axis][half]));
        }
    }

    if (!silhouette.Empty())
        ops.push_back(Picture(silhouette, at.SilhouetteMin, at.SilhouetteMax, 1.0));
    // An aid picture replaces the thumbnail even when it is empty; then no source is drawn at all.
    const TPicture32& source = aids.SourcePicture ? *aids.SourcePicture : thumbnail;
    if (!source.Empty())
        ops.push_back(Picture(source, at.SourceMin, at.SourceMax, kSourceOpacity));
    if (aids.OutlineMask) {
        // The pixels travel in drawing.Outline; the operation only marks their turn, after the
        // source, because their colours depend on what is already painted beneath them.
        drawing.Outline =
            SilhouetteEdge(*aids.OutlineMask, at.SilhouetteMin, at.SilhouetteMax, drawing.Width, drawing.Height);
        if (!drawing.Outline.empty()) {
            TDrawOp outline;
            outline.Kind = TDrawKind::ContrastOutline;
            ops.push_back(outline);
        }
    }

    const TViewPoint lo = at.SourceMin, hi = at.SourceMax, mid = at.SourceMid;
    // OutlineRect includes its far corner, so the plain difference is the right size here, without
    // the plus one that Picture needs.
    ops.push_back(Rect(TDrawKind::OutlineRect, lo.X, lo.Y, hi.X - lo.X, hi.Y - lo.Y, colours.Frame));
    // The order must match TFrameHandle and HandlePoint, so that the handle drawn as number n is
    // also the one hit as number n.
    const TViewPoint handles[kHandleCount] = {
        {lo.X, lo.Y},  {hi.X, lo.Y},  {lo.X, hi.Y},  {hi.X, hi.Y},
        {lo.X, mid.Y}, {hi.X, mid.Y}, {mid.X, lo.Y}, {mid.X, hi.Y},
    };
    for (const TViewPoint& h : handles) {
        // For a handle at column 100 the fill covers 97 to 102 and the outline reaches 103, so the
        // square is 7 pixels across.
        ops.push_back(Rect(TDrawKind::FillRect, h.X - 3, h.Y - 3, 6, 6, colours.HandleFill));
        ops.push_back(Rect(TDrawKind::OutlineRect, h.X - 3, h.Y - 3, 6, 6, colours.Frame));
    }

    if (layout)
        *layout = at;
    return drawing;
}

TDbl2D HandlePoint(const TSourcePlacement& placement, int handle)
{
    const double left = placement.XOffset, right = placement.XOffset + placement.XSize;
    const double top = placement.YOffset, bottom = placement.YOffset + placement.YSize;
    const double ch = placement.XOffset + placement.XSize / 2, cv = placement.YOffset + placement.YSize / 2;
    switch (handle) {
    case kHandleLeftTop:
        return {left, top};
    case kHandleRightTop:
        return {right, top};
    case kHandleLeftBottom:
        return {left, bottom};
    case kHandleRightBottom:
        return {right, bottom};
    case kHandleLeftMiddle:
        return {left, cv};
    case kHandleRightMiddle:
        return {right, cv};
    case kHandleTopMiddle:
        return {ch, top};
    case kHandleBottomMiddle:
        return {ch, bottom};
    default:
        // kInsideHandle and kNoHandle end up here too, so callers must stay within 0 to
        // kHandleCount - 1.
        throw std::out_of_range("frame handle " + std::to_string(handle) + " is not 0 to 7");
    }
}

TFrameHandle HitTestHandle(const TViewState& view, const TSourcePlacement& placement, int x, int y)
{
    // The box is built from pixels and then turned into plane units, which keeps the grab area the
    // same size on screen at any zoom.
    const TDbl2D a = ViewToPlane(view, x - 3, y - 3);
    const TDbl2D b = ViewToPlane(view, x + 3, y + 3);
    // On a small frame the handles overlap and the lowest number wins, so corners take precedence
    // over edge middles.
    for (int handle = 0; handle < kHandleCount; ++handle) {
        const TDbl2D p = HandlePoint(placement, handle);
        // One side is open and the other closed: a handle at column 100 is hit from columns 97 to
        // 102, the columns of its fill.
        if (a[0] < p[0] && p[0] <= b[0] && a[1] < p[1] && p[1] <= b[1])
            return TFrameHandle(handle);
    }
    const TDbl2D m = ViewToPlane(view, x, y);
    const bool inside = placement.XOffset <= m[0] && m[0] <= placement.XOffset + placement.XSize &&
                        placement.YOffset <= m[1] && m[1] <= placement.YOffset + placement.YSize;
    return inside ? kInsideHandle : kNoHandle;
}

TViewCursor HandleCursor(int handle)
{
    switch (handle) {
    case kHandleLeftTop:
    case kHandleRightBottom:
        return TViewCursor::SizeNwse;
    case kHandleRightTop:
    case kHandleLeftBottom:
        return TViewCursor::SizeNesw;
    case kHandleLeftMiddle:
    case kHandleRightMiddle:
        return TViewCursor::SizeHorizontal;
    case kHandleTopMiddle:
    case kHandleBottomMiddle:
        return TViewCursor::SizeVertical;
    case kInsideHandle:
        return TViewCursor::Move;
    default:
        return TViewCursor::Arrow;
    }
}

TViewCursor HoverCursor(const TViewState& view, const TSourcePlacement& placement, int x, int y)
{
    return HandleCursor(HitTestHandle(view, placement, x, y));
}

TViewCursor BeginEdit(TEditState& edit, const TViewState& view, const TSourcePlacement& placement, int x, int y)
{
    edit.DragHandle = HitTestHandle(view, placement, x, y);
    edit.PlacementAtPress = placement;
    edit.PlaneAtPress = ViewToPlane(view, x, y);
    return HandleCursor(edit.DragHandle);
}

void ContinueEdit(const TEditState& edit, const TViewState& view, TSourcePlacement& placement, int x, int y)
{
    const TFrameHandle handle = edit.DragHandle;
    // kNoHandle is -1, so a drag that missed the frame, or one already ended by EndEdit, leaves
    // the placement alone.
    if (handle < kHandleLeftTop || handle > kInsideHandle)
        return;
    const TDbl2D m = ViewToPlane(view, x, y);
    const double dh = m[0] - edit.PlaneAtPress[0];
    const double dv = m[1] - edit.PlaneAtPress[1];
    const TSourcePlacement& p0 = edit.PlacementAtPress;
    TSourcePlacement p = p0;
    // Each axis has its own switch: a corner or the inside takes a case in both, an edge middle in
    // only one.
    switch (handle) {
    case kHandleLeftTop:
    case kHandleLeftBottom:
    case kHandleLeftMiddle:
        // Offset and size change by opposite amounts, which holds the right edge: offset -1, size
        // 2 and dh 0.5 give -0.5 and 1.5, still ending at 1.
        p.XOffset = p0.XOffset + dh;
        p.XSize = p0.XSize - dh;
        break;
    case kHandleRightTop:
    case kHandleRightBottom:
    case kHandleRightMiddle:
        p.XSize = p0.XSize + dh;
        break;
    case kInsideHandle:
        p.XOffset = p0.XOffset + dh;
        break;
    default:
        break;
    }
    switch (handle) {
    case kHandleLeftTop:
    case kHandleRightTop:
    case kHandleTopMiddle:
        p.YOffset = p0.YOffset + dv;
        p.YSize = p0.YSize - dv;
        break;
    case kHandleLeftBottom:
    case kHandleRightBottom:
    case kHandleBottomMiddle:
        p.YSize = p0.YSize + dv;
        break;
    case kInsideHandle:
        p.YOffset = p0.YOffset + dv;
        break;
    default:
        break;
    }
    // A size can be negative at this point, so the working copy is clamped before the caller's
    // placement is written.
    ClampPlacement(p);
    placement = p;
}

TViewCursor EndEdit(TEditState& edit)
{
    // Clearing the handle is enough to stop further edits; the placement keeps the value of the
    // last ContinueEdit.
    edit.DragHandle = kNoHandle;
    return TViewCursor::Arrow;
}

TViewCursor BeginPan(TEditState& edit, int x, int y)
{
    edit.LastPan = {x, y};
    return TViewCursor::ClosedHand;
}

void ContinuePan(TEditState& edit, TViewState& view, int x, int y)
{
    // PlaneToView subtracts the pan, so the difference is previous minus current: a mouse going
    // from 100 to 110 adds -10. LastPan then advances, unlike an edit, which measures from its
    // press.
    PanBy(view, edit.LastPan.X - x, edit.LastPan.Y - y);
    edit.LastPan = {x, y};
}

void PanBy(TViewState& view, int dx, int dy)
{
    view.PanX = SaturatingAdd(view.PanX, dx);
    view.PanY = SaturatingAdd(view.PanY, dy);
}

void ZoomStep(TViewState& view, const TZoomLimits& limits, int d, int ax, int ay)
{
    const double zx0 = view.ZoomX, zy0 = view.ZoomY;
    if (d > 0) {
        view.ZoomX = std::min(view.ZoomX * limits.Factor, limits.Max);
        view.ZoomY = std::min(view.ZoomY * limits.Factor, limits.Max);
    } else {
        view.ZoomX = std::max(view.ZoomX / limits.Factor, limits.Min);
        view.ZoomY = std::max(view.ZoomY / limits.Factor, limits.Min);
    }
    // The ratios come from the limited zooms, not from the factor: a zoom already at its limit
    // gives 1, and the pan stays put.
    const double kx = view.ZoomX / zx0, ky = view.ZoomY / zy0;
    // The anchored point is h = (PanX - ax) / zoom, and solving for the new pan gives this
    // formula. Pan 100, anchor 40 and ratio 1.15 give 115 - 6 = 109, and 109 - 40 = 69 is 60 *
    // 1.15.
    view.PanX = RoundInt32(view.PanX * kx + ax * (1 - kx));
    view.PanY = RoundInt32(view.PanY * ky + ay * (1 - ky));
    view.WheelCount = 0;
}

bool WheelZoom(TViewState& view, const TZoomLimits& limits, int delta, int ax, int ay)
{
    view.WheelCount = SaturatingAdd(view.WheelCount, 1);
    // Two messages only count up; the third zooms, and ZoomStep zeroes the count. Opposite
    // directions count alike, and only the third delta decides.
    if (view.WheelCount <= 2)
        return false;
    ZoomStep(view, limits, delta, ax, ay);
    return true;
}

TViewPoint WheelAnchor(int width, int height, int x, int y)
{
    // The test is strict, so a mouse on column 0 or row 0 also zooms about the centre.
    if (0 < x && x < width && 0 < y && y < height)
        return {RoundPixel(double(width) / 2 - x), RoundPixel(double(height) / 2 - y)};
    return {0, 0};
}

void ResetZoom(TViewState& view, double editScaleMin)
{
    // The default Min of 127.5 gives 255, the zoom a new TViewState has. The kept pan is in
    // pixels, so one now too large is limited at the next drawing.
    view.ZoomX = 2 * editScaleMin;
    view.ZoomY = 2 * editScaleMin;
    view.WheelCount = 0;
}

void ResetPan(TViewState& view)
{
    view.PanX = 0;
    view.PanY = 0;
}

int ScrollToPan(TViewState& view, TViewAxis axis, int position)
{
    const bool horizontal = axis == TViewAxis::Horizontal;
    const double zoom = horizontal ? view.ZoomX : view.ZoomY;
    // The cast makes this a real division; whole numbers would give 0 for positions 1 to 99. At
    // zoom 255, position 75 gives 255, while 0 and 100 give -510 and 510, the limits of ClampPan.
    const std::int32_t pan = RoundInt32(double(position - 50) / 50 * zoom * 2);
    (horizontal ? view.PanX : view.PanY) = pan;
    return pan;
}

TScrollPositions PanToScroll(const TViewState& view)
{
    // Reverses ScrollToPan up to rounding: pan 255 at zoom 255 gives (0.5 + 1) * 50 = 75.
    return {RoundPixel((view.PanX / (view.ZoomX * 2) + 1) * 50), RoundPixel((view.PanY / (view.ZoomY * 2) + 1) * 50)};
}

TDbl2D ArrowKeyStep(TArrowKey key, bool shift)
{
    const double step = shift ? 0.01 : 0.0001;
    switch (key) {
    case TArrowKey::Left:
        return {-step, 0.0};
    case TArrowKey::Right:
        return {step, 0.0};
    case TArrowKey::Up:
        return {0.0, -step};
    case TArrowKey::Down:
        return {0.0, step};
    }
    return {0.0, 0.0};
}
