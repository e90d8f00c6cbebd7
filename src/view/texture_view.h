#pragma once

#include <cstdint>
#include <vector>

#include "bake/directions.h"
#include "imageio/picture.h"
#include "base/vector_types.h"
#include "bake/sources.h"

// The 2D texture view: the object's silhouette from the current direction with the coordinate
// axes, and over it the current source inside its placement rectangle, framed, with eight
// handles. This module holds the view's zoom and pan, the transform between plane coordinates
// (h right, v down) and view pixels, the drawing as a list of operations, and what the mouse,
// the wheel, the keys and the scroll bars do to the view and to the placement. No globals: the
// window keeps one TViewState and one TEditState and passes them in.

// Zoom and pan, kept for the whole run and never saved.
struct TViewState {
    double ZoomX = 255.0; // view pixels per plane unit; ZoomX and ZoomY stay equal
    double ZoomY = 255.0;
    std::int32_t PanX = 0; // view pixels by which the picture is shifted left and up
    std::int32_t PanY = 0;
    std::int32_t WheelCount = 0; // wheel messages since the last zoom step
    double Cx = 0.0;             // half the view's width and height, taken at every drawing
    double Cy = 0.0;
};

// The three settings that bound the zoom ("Edit Scale Factor", "Edit Scale Max", "Edit Scale
// Min"), passed in because the core does not read the settings itself.
struct TZoomLimits {
    double Factor = 1.15;
    double Max = 2040.0;
    double Min = 127.5;
};

struct TViewPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TViewPoint&) const = default;
};

// Cx = width / 2, Cy = height / 2, as doubles (so an odd size puts the centre on a half pixel).
void SetViewSize(TViewState& view, int width, int height);

// x = round(h * ZoomX + Cx - PanX), y = round(v * ZoomY + Cy - PanY), halves to even. Results
// beyond +-2^29 saturate there and NaN gives 0, so no plane value can overflow a pixel size.
TViewPoint PlaneToView(const TViewState& view, double h, double v);
// h = (x - Cx + PanX) / ZoomX, v = (y - Cy + PanY) / ZoomY.
TDbl2D ViewToPlane(const TViewState& view, int x, int y);

// Keeps the view centre within 2 plane units of the origin: PanX into -L..L with
// L = round(ZoomX * 2), PanY likewise with ZoomY. Done only when the view is drawn.
void ClampPan(TViewState& view);

// Fixed colours of the drawing, 0xAARRGGBB.
inline constexpr TPixel32 kViewBackground = 0xFFFFFFFF;
inline constexpr TPixel32 kAxisColours[3][2] = {
    {0xFFFF0000, 0xFF990000}, // +X, -X
    {0xFF00FF00, 0xFF009900}, // +Y, -Y
    {0xFF0000FF, 0xFF000099}, // +Z, -Z
};
inline constexpr TPixel32 kFrameColour = 0xFF000000;
inline constexpr TPixel32 kHandleFill = 0xFFFFFFFF;
inline constexpr double kSourceOpacity = 0.5;
// The colours of the drawing that a window style may change: the background, the frame with the
// handles' outlines, and the handles' fill. The defaults are the fixed colours above.
struct TViewColours {
    TPixel32 Background = kViewBackground;
    TPixel32 Frame = kFrameColour;
    TPixel32 HandleFill = kHandleFill;
};
// The axes are drawn this many plane units out from the origin, well past any view edge.
inline constexpr double kAxisLength = 5.0;

enum class TDrawKind {
    FillRect,        // the Width x Height pixels from (X, Y): columns X .. X + Width - 1
    OutlineRect,     // a 1-pixel outline from (X, Y) to (X + Width, Y + Height), both included
    Line,            // a 1-pixel line from (X, Y) to (X2, Y2), both end points included
    Picture,         // Picture stretched smoothly over the Width x Height pixels from (X, Y), its
                     // alpha multiplied by Opacity, blended over what is there
    ContrastOutline, // the drawing's Outline pixels, each in the colour that stands out from what
                     // is under it (PaintContrastOutline of view_aids.h)
};

// One drawing operation, in integer view pixels.
struct TDrawOp {
    TDrawKind Kind = TDrawKind::FillRect;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    int X2 = 0; // Line only
    int Y2 = 0;
    TPixel32 Colour = 0; // not used by Picture
    const TPicture32* Picture = nullptr;
    double Opacity = 1.0;
};

// The whole view as operations to run in order on a Width x Height 32-bit surface. Picture
// operations point at the pictures given to BuildTextureViewDrawing: those must outlive it.
struct TDrawing {
    int Width = 0;
    int Height = 0;
    std::vector<TDrawOp> Ops;
    std::vector<TViewPoint> Outline; // the pixels of a ContrastOutline operation
};

// What the lining-up aids (view_aids.h) add to the drawing; nothing when both are null.
struct TViewAids {
    // Drawn over the placement in the thumbnail's place (the full picture or one of its levels).
    const TPicture32* SourcePicture = nullptr;
    // A silhouette mask over the square from (-1, -1) to (1, 1), as the silhouette is drawn, whose
    // edge (SilhouetteEdge) is outlined over the source, under the frame.
    const TPicture32* OutlineMask = nullptr;
};

// Where the pieces of a drawing lie, so the window and the tests need not pick them out of Ops.
struct TViewLayout {
    TViewPoint Origin;        // the object's origin on the view
    TViewPoint SilhouetteMin; // PlaneToView(-1, -1)
    TViewPoint SilhouetteMax; // PlaneToView(1, 1)
    TViewPoint SourceMin;     // PlaneToView(XOffset, YOffset)
    TViewPoint SourceMax;     // PlaneToView(XOffset + XSize, YOffset + YSize)
    TViewPoint SourceMid;     // PlaneToView of the placement's centre
};

// Sets the view centre from width and height (SetViewSize), clamps the pan (ClampPan, the
// clamped values are kept), and lists the view: the background over the whole surface; the
// axes X, Y, Z from the origin 5 units out, each positive half then negative, leaving out the
// axis along the viewing direction, which would be a single point; the silhouette (255 x 255,
// RenderDepthImage at half size 128) over the square from (-1, -1) to (1, 1), both corner pixels
// included, at opacity 1; the thumbnail over the placement rectangle at opacity 0.5; the frame;
// the eight handles in the order (x1, y1), (x2, y1), (x1, y2), (x2, y2), (x1, ym), (x2, ym),
// (xm, y1), (xm, y2), each a 6 x 6 white fill from (x - 3, y - 3) then an outline from (x - 3,
// y - 3) to (x + 3, y + 3). Empty pictures are left out. Width or height below 0 count as 0.
// With aids, the source picture is drawn where the thumbnail would be, and the outline follows it
// as one ContrastOutline operation (left out when no pixel of the edge is on the surface).
// colours gives the background, frame and handle colours.
TDrawing BuildTextureViewDrawing(TViewState& view, int width, int height, const TDirection& direction,
                                 const TPicture32& silhouette, const TSourcePlacement& placement,
                                 const TPicture32& thumbnail, TViewLayout* layout = nullptr, const TViewAids& aids = {},
                                 const TViewColours& colours = {});

// --- Interaction -----------------------------------------------------------------------------

// The handles of the placement frame by their numbers: the four corners, then the middles of
// the four edges; kInsideHandle is the inside, kNoHandle anything else.
enum TFrameHandle : int {
    kNoHandle = -1,
    kHandleLeftTop = 0,
    kHandleRightTop = 1,
    kHandleLeftBottom = 2,
    kHandleRightBottom = 3,
    kHandleLeftMiddle = 4,
    kHandleRightMiddle = 5,
    kHandleTopMiddle = 6,
    kHandleBottomMiddle = 7,
    kInsideHandle = 8,
};
inline constexpr int kHandleCount = 8;

// What a mouse drag over the view is doing, by the numbers the working state keeps.
enum TDragMode : int {
    kDragNone = 0,
    kDragRightButton = 1, // the right button is held
    kDragEditSource = 2,  // the left button moves or sizes the current source's placement
    kDragPan = 3,         // the left button pans the view (the hand)
};

// The plane point of handle 0 to 7: corners (left, top), (right, top), (left, bottom),
// (right, bottom), then the edge middles (left, cv), (right, cv), (ch, top), (ch, bottom).
// Throws std::out_of_range for any other handle.
TDbl2D HandlePoint(const TSourcePlacement& placement, int handle);

// The handle under view pixel (x, y): the first of 0 to 7 whose point lies in the plane square
// from ViewToPlane(x - 3, y - 3) (excluded) to ViewToPlane(x + 3, y + 3) (included); else 8 when
// the pixel's plane point lies inside or on the placement rectangle; else -1.
TFrameHandle HitTestHandle(const TViewState& view, const TSourcePlacement& placement, int x, int y);

// What the window shows as the mouse cursor over the view.
enum class TViewCursor {
    Arrow,
    SizeNwse,       // diagonal resize, north-west to south-east: handles 0 and 3
    SizeNesw,       // diagonal resize, north-east to south-west: handles 1 and 2
    SizeHorizontal, // handles 4 and 5
    SizeVertical,   // handles 6 and 7
    Move,           // the inside
    OpenHand,       // HandMode is on
    ClosedHand,     // a pan is under way
};

// The cursor of a handle (-1 to 8); anything else gives the arrow.
TViewCursor HandleCursor(int handle);
TViewCursor HoverCursor(const TViewState& view, const TSourcePlacement& placement, int x, int y);

// What a left-button drag remembers from its press.
struct TEditState {
    TFrameHandle DragHandle = kNoHandle;
    TSourcePlacement PlacementAtPress;
    TDbl2D PlaneAtPress = {0.0, 0.0};
    TViewPoint LastPan;
};

// Starts a placement edit: DragHandle = HitTestHandle, the placement and the plane point of the
// press are kept. Returns the cursor of DragHandle.
TViewCursor BeginEdit(TEditState& edit, const TViewState& view, const TSourcePlacement& placement, int x, int y);
// Moves the edited edges by the plane distance from the press, each step starting again from
// the placement at press, then clamps (ClampPlacement). Handles 0, 2, 4 move the left edge and
// keep the right (XOffset + dh, XSize - dh), 1, 3, 5 the right (XSize + dh), 0, 1, 6 the top,
// 2, 3, 7 the bottom, 8 moves the whole frame; a drag that started on no handle changes nothing.
// An edge dragged past the opposite one leaves a size of 0.
void ContinueEdit(const TEditState& edit, const TViewState& view, TSourcePlacement& placement, int x, int y);
// Ends the edit (DragHandle -1); returns the arrow.
TViewCursor EndEdit(TEditState& edit);

// Starts a pan drag at (x, y); returns the grasping hand.
TViewCursor BeginPan(TEditState& edit, int x, int y);
// Pans by the mouse movement since the last step, so the picture follows the mouse: moving
// right by d lowers PanX by d.
void ContinuePan(TEditState& edit, TViewState& view, int x, int y);
// PanX += dx, PanY += dy, saturating at the 32-bit limits.
void PanBy(TViewState& view, int dx, int dy);

// One zoom step: d > 0 multiplies both zooms by the factor (at most Max), d <= 0 divides them
// (at least Min). The pan is scaled so that the plane point under the anchor stays where it
// was: the anchor is (Cx - x, Cy - y) for the view pixel (x, y) to keep, (0, 0) for the centre.
// WheelCount becomes 0.
void ZoomStep(TViewState& view, const TZoomLimits& limits, int d, int ax, int ay);
// Counts a wheel message; the third in a row zooms (ZoomStep in the direction of its delta).
// True when it zoomed. The window redraws after every wheel message either way.
bool WheelZoom(TViewState& view, const TZoomLimits& limits, int delta, int ax, int ay);
// The wheel's anchor for the mouse at view pixel (x, y) on a width x height view:
// (round(width / 2 - x), round(height / 2 - y)) when 0 < x < width and 0 < y < height, else
// (0, 0), the centre.
TViewPoint WheelAnchor(int width, int height, int x, int y);

// "Reset Zoom": both zooms 2 x editScaleMin, WheelCount 0; the pan is kept.
void ResetZoom(TViewState& view, double editScaleMin);
// "Reset Position": pan 0.
void ResetPan(TViewState& view);

enum class TViewAxis {
    Horizontal,
    Vertical
};

// The scroll bars run from 0 to 100 with 50 at pan 0. ScrollToPan sets that axis's pan to
// round((position - 50) / 50 * zoom * 2) and returns it.
int ScrollToPan(TViewState& view, TViewAxis axis, int position);
struct TScrollPositions {
    int Horizontal = 50;
    int Vertical = 50;
    bool operator==(const TScrollPositions&) const = default;
};
// round((pan / (zoom * 2) + 1) * 50) for each axis; not limited to 0..100 (the bars limit it).
TScrollPositions PanToScroll(const TViewState& view);

enum class TArrowKey {
    Left,
    Right,
    Up,
    Down
};
// The (dh, dv) that an arrow key's release gives to NudgePlacement: 0.01 with Shift held, else
// 0.0001; Left (-step, 0), Right (+step, 0), Up (0, -step), Down (0, +step). Ctrl picks the
// sizes instead of the offsets (NudgePlacement's size flag).
TDbl2D ArrowKeyStep(TArrowKey key, bool shift);
