/*
 * Checks the texture view: the mapping between plane units and pixels, the list of drawing
 * operations, hit testing, edit and pan drags, zoom, scroll bars and arrow keys. Most tests build
 * a TViewState with View, call one function and compare whole pixels or placements worked out by
 * hand. The pan is kept in pixels and is subtracted when a plane point becomes a pixel, so
 * drawing, picking and zooming have to agree on that sign. TEditState carries a drag from its
 * begin call through the continue calls to its end. The drawing tests find operations by position
 * in the list, counted from the front or from the end, so a change of paint order shows up here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "view/texture_view.h"
#include "view/view_aids.h"

namespace {

// A view whose plane units are 256 pixels, so quarter and eighth units land on whole pixels.
TViewState View(double zoom, int width, int height, std::int32_t panX = 0, std::int32_t panY = 0)
{
    // Zoom and pan are set before the size. No clamp runs here, so a test can start from a pan far
    // outside the allowed range, as the clamp and saturation tests do.
    TViewState view;
    view.ZoomX = zoom;
    view.ZoomY = zoom;
    view.PanX = panX;
    view.PanY = panY;
    SetViewSize(view, width, height);
    return view;
}

// The placement used by the handle and drag tests, and where its handles lie on View(256, 800, 600):
// x1 272, xm 432, x2 592; y1 236, ym 332, y2 428.
const TSourcePlacement kPlacement = {-0.5, -0.25, 1.25, 0.75};
// Worked from pixel = centre + plane * 256: x1 = 400 - 128 = 272, x2 = 400 + 0.75 * 256 = 592, y1
// = 300 - 64 = 236, y2 = 300 + 0.5 * 256 = 428. The order is the handle number: the four corners
// row by row, then the middles of the left, right, top and bottom edges.
const TViewPoint kHandlePixels[kHandleCount] = {
    {272, 236}, {592, 236}, {272, 428}, {592, 428}, {272, 332}, {592, 332}, {432, 236}, {432, 428},
};

// Both pictures live at namespace scope because drawing operations hold their addresses. The tests
// compare those addresses to tell which picture an operation paints, and the pictures must outlive
// the drawings.
const TPicture32 kSilhouette(255, 255, 0x00FFFFFF);
const TPicture32 kThumbnail(256, 256, 0x00FFFFFF);

// The view is passed by reference and not const because building a drawing writes to it: it stores
// the centre for the given size and the clamped pan. Tests that care about either look at the view
// afterwards.
TDrawing Draw(TViewState& view, int width, int height, const TSourcePlacement& placement, int direction = 4,
              TViewLayout* layout = nullptr)
{
    return BuildTextureViewDrawing(view, width, height, DirectionTable[std::size_t(direction)], kSilhouette, placement,
                                   kThumbnail, layout);
}

// Keeps the paint order and returns copies, so the result stays usable when the drawing passed in
// was a temporary, as in the axis test.
std::vector<TDrawOp> OpsOf(const TDrawing& drawing, TDrawKind kind)
{
    std::vector<TDrawOp> ops;
    for (const TDrawOp& op : drawing.Ops)
        if (op.Kind == kind)
            ops.push_back(op);
    return ops;
}

// The frame outline and the eight handles are the last 17 operations.
TDrawOp FrameOf(const TDrawing& drawing) { return drawing.Ops[drawing.Ops.size() - 17]; }

// Each handle takes two operations, fill then outline, so the fill of handle n is 16 - 2n places
// before the end of the list. The square starts 3 pixels left of and above its handle, hence the 3
// added back.
TViewPoint HandleCentre(const TDrawing& drawing, int handle)
{
    const TDrawOp& fill = drawing.Ops[drawing.Ops.size() - 16 + std::size_t(handle) * 2];
    return {fill.X + 3, fill.Y + 3};
}

} // namespace

TEST(TextureView, PlaneToViewRoundsHalvesToEven)
{
    struct Case {
        double zoom;
        int width, height;
        std::int32_t panX, panY;
        double h, v;
        TViewPoint expected;
    };
    // Each expected pixel is centre + plane * zoom - pan. In the fourth row x is 300 + 255 - 40 =
    // 515 and y is 200 + 255 + 30 = 485. The saturation limit is 2 to the power 29, so even the
    // distance between the two extremes fits a 32-bit int.
    const Case cases[] = {
        {255, 600, 400, 0, 0, 0, 0, {300, 200}},
        {255, 600, 400, 0, 0, -1, -1, {45, -55}},
        {255, 600, 400, 0, 0, 1, 1, {555, 455}},
        {255, 600, 400, 40, -30, 1, 1, {515, 485}}, // the pan shifts the picture left and up
        // An odd width puts the centre on a half pixel: 300.5 -> 300, 301.5 -> 302, -0.5 -> 0, -1.5 -> -2.
        {1, 601, 5, 0, 0, 0, 0, {300, 2}},
        {1, 601, 5, 0, 0, 1, 1, {302, 4}},
        {1, 601, 5, 0, 0, -301, -2, {0, 0}},
        {1, 601, 5, 0, 0, -302, -4, {-2, -2}},
        // Far beyond any view the result saturates, and NaN gives 0, instead of overflowing.
        {255, 600, 400, 0, 0, 1e300, -1e300, {536870912, -536870912}},
        {255, 600, 400, 0, 0, std::nan(""), 0, {0, 200}},
    };
    for (const Case& c : cases) {
        const TViewState view = View(c.zoom, c.width, c.height, c.panX, c.panY);
        EXPECT_EQ(PlaneToView(view, c.h, c.v), c.expected) << c.h << ", " << c.v << " at zoom " << c.zoom;
    }
}

TEST(TextureView, ViewToPlaneInvertsPlaneToView)
{
    const TViewState view = View(255, 600, 400, 40, -30);
    // The inverse is (pixel - centre + pan) / zoom: (515 - 300 + 40) / 255 = 1 and (485 - 200 -
    // 30) / 255 = 1. At the centre pixel only pan / zoom is left.
    const TDbl2D corner = ViewToPlane(view, 515, 485);
    EXPECT_DOUBLE_EQ(corner[0], 1.0);
    EXPECT_DOUBLE_EQ(corner[1], 1.0);
    const TDbl2D centre = ViewToPlane(view, 300, 200);
    EXPECT_DOUBLE_EQ(centre[0], 40.0 / 255);
    EXPECT_DOUBLE_EQ(centre[1], -30.0 / 255);
    // Going to a pixel and back loses at most the rounding, half a pixel or 0.5 / 255 units. For
    // 0.77 the exact pixel is 456.35; 456 maps back to 196 / 255, about 0.7686. The second
    // coordinate is -h, so both signs are tried on both axes.
    for (const double h : {-1.3, -0.2, 0.0, 0.77, 2.5}) {
        const TViewPoint pixel = PlaneToView(view, h, -h);
        const TDbl2D back = ViewToPlane(view, pixel.X, pixel.Y);
        EXPECT_LE(std::abs(back[0] - h), 0.5 / 255) << h;
        EXPECT_LE(std::abs(back[1] + h), 0.5 / 255) << h;
    }
}

TEST(TextureView, PanClampKeepsTheCentreWithinTwoUnits)
{
    struct Case {
        double zoom;
        std::int32_t panX, panY;
        std::int32_t expectedX, expectedY;
    };
    // The limit is twice the zoom in pixels, rounded to a whole number: 510 at zoom 255 and 4080
    // at 2040, where a pan of 3000 is still inside. Each axis is clamped on its own.
    const Case cases[] = {
        {255, 600, -600, 510, -510},    {255, 510, -510, 510, -510},
        {255, 509, 0, 509, 0},          {293.25, 600, -600, 586, -586}, // round(586.5) is 586, halves to even
        {2040, 5000, 3000, 4080, 3000},
    };
    for (const Case& c : cases) {
        TViewState view = View(c.zoom, 800, 600, c.panX, c.panY);
        ClampPan(view);
        EXPECT_EQ(view.PanX, c.expectedX) << c.zoom << " " << c.panX;
        EXPECT_EQ(view.PanY, c.expectedY) << c.zoom << " " << c.panY;
    }

    // The drawing clamps and the clamped pan is kept.
    TViewState view = View(255, 800, 600, 600, 0);
    TViewLayout layout;
    // A pan of 600 goes in and 510 must come back in the view, not just in the layout. Otherwise
    // later drags would start from a pan that was not the one drawn.
    Draw(view, 800, 600, kPlacement, 4, &layout);
    EXPECT_EQ(view.PanX, 510);
    EXPECT_EQ(layout.Origin, (TViewPoint{400 - 510, 300}));
}

TEST(TextureView, FreshViewCentresTheSilhouetteSquare)
{
    // This view skips the View helper, so no size has been set. The centre checked below has to
    // come from the drawing call itself.
    TViewState view;
    ResetPan(view);
    // The argument is the smallest zoom and the reset picks twice that, here 255. The silhouette
    // square from -1 to 1 then spans 400 - 255 = 145 to 400 + 255 = 655 across.
    ResetZoom(view, 127.5);
    TViewLayout layout;
    const TDrawing drawing = Draw(view, 800, 600, {-1, -1, 2, 2}, 4, &layout);
    EXPECT_EQ(view.Cx, 400.0);
    EXPECT_EQ(view.Cy, 300.0);
    EXPECT_EQ(drawing.Width, 800);
    EXPECT_EQ(drawing.Height, 600);

    // Background, four axis lines, silhouette, source, frame, eight handles of fill and outline.
    const TDrawKind F = TDrawKind::FillRect, O = TDrawKind::OutlineRect, L = TDrawKind::Line, P = TDrawKind::Picture;
    // The list order is the paint order, with later operations on top: the source covers the
    // silhouette, and the frame and handles stay visible over both. That makes 1 + 4 + 2 + 1 + 16
    // = 24 operations.
    const std::vector<TDrawKind> kinds = {F, L, L, L, L, P, P, O, F, O, F, O, F, O, F, O, F, O, F, O, F, O, F, O};
    // An ASSERT, because the checks that follow index the operations directly and would read past
    // the end of a shorter list.
    ASSERT_EQ(drawing.Ops.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(drawing.Ops[i].Kind, kinds[i]) << i;

    const TDrawOp& background = drawing.Ops[0];
    // The extra parentheses around each array keep the commas in its braces from being taken as
    // separators of macro arguments.
    EXPECT_EQ((std::array{background.X, background.Y, background.Width, background.Height}),
              (std::array{0, 0, 800, 600}));
    EXPECT_EQ(background.Colour, kViewBackground);

    const TDrawOp& silhouette = drawing.Ops[5];
    // The operation refers to the caller's picture by address and holds no copy, so the picture
    // has to stay alive until the drawing has been painted.
    EXPECT_EQ(silhouette.Picture, &kSilhouette);
    EXPECT_EQ(silhouette.Opacity, 1.0);
    // Both end pixels belong to the picture, so its width is 655 - 145 + 1 = 511. Being odd, it
    // has a true middle pixel, which the next two checks place exactly on the view's centre.
    EXPECT_EQ((std::array{silhouette.X, silhouette.Y, silhouette.Width, silhouette.Height}),
              (std::array{145, 45, 511, 511}));
    EXPECT_EQ(silhouette.X + (silhouette.Width - 1) / 2, 400);
    EXPECT_EQ(silhouette.Y + (silhouette.Height - 1) / 2, 300);
    EXPECT_EQ(layout.SilhouetteMin, (TViewPoint{145, 45}));
    EXPECT_EQ(layout.SilhouetteMax, (TViewPoint{655, 555}));

    // The default placement covers the same square, at half opacity, framed edge to edge.
    const TDrawOp& source = drawing.Ops[6];
    EXPECT_EQ(source.Picture, &kThumbnail);
    EXPECT_EQ(source.Opacity, 0.5);
    EXPECT_EQ((std::array{source.X, source.Y, source.Width, source.Height}), (std::array{145, 45, 511, 511}));
    const TDrawOp frame = FrameOf(drawing);
    // An outline's width is the distance between its edge lines, a picture's width is a count of
    // pixels. The frame is therefore 510 wide where the picture is 511, and its right line falls
    // on 145 + 510 = 655, the picture's last column.
    EXPECT_EQ((std::array{frame.X, frame.Y, frame.Width, frame.Height}), (std::array{145, 45, 510, 510}));
    EXPECT_EQ(frame.Colour, kFrameColour);
}

TEST(TextureView, HandlesInOrderAsFilledOutlinedSquares)
{
    TViewState view = View(256, 800, 600);
    TViewLayout layout;
    const TDrawing drawing = Draw(view, 800, 600, kPlacement, 4, &layout);
    // The corners are the pixels of plane points (-0.5, -0.25) and (0.75, 0.5), offset plus size.
    // The middle, (432, 332), is where the edge handles get their other coordinate.
    EXPECT_EQ(layout.SourceMin, (TViewPoint{272, 236}));
    EXPECT_EQ(layout.SourceMax, (TViewPoint{592, 428}));
    EXPECT_EQ(layout.SourceMid, (TViewPoint{432, 332}));
    const TDrawOp frame = FrameOf(drawing);
    EXPECT_EQ((std::array{frame.X, frame.Y, frame.Width, frame.Height}), (std::array{272, 236, 320, 192}));
    for (int handle = 0; handle < kHandleCount; ++handle) {
        const TViewPoint p = kHandlePixels[handle];
        // Counted from the end, so the lookup does not depend on how many pictures or outlines
        // were drawn before the handles.
        const TDrawOp& fill = drawing.Ops[drawing.Ops.size() - 16 + std::size_t(handle) * 2];
        const TDrawOp& outline = drawing.Ops[drawing.Ops.size() - 15 + std::size_t(handle) * 2];
        EXPECT_EQ(fill.Kind, TDrawKind::FillRect);
        // A square of 6 starting at p - 3 covers p - 3 to p + 2. The hit test accepts the same
        // uneven reach, so the pixels that are filled are the pixels that can be grabbed.
        EXPECT_EQ((std::array{fill.X, fill.Y, fill.Width, fill.Height}), (std::array{p.X - 3, p.Y - 3, 6, 6}))
            << handle;
        EXPECT_EQ(fill.Colour, kHandleFill);
        EXPECT_EQ(outline.Kind, TDrawKind::OutlineRect);
        EXPECT_EQ((std::array{outline.X, outline.Y, outline.Width, outline.Height}),
                  (std::array{p.X - 3, p.Y - 3, 6, 6}))
            << handle;
        EXPECT_EQ(outline.Colour, kFrameColour);
        // The drawn handle and the handle that a press finds are the same point.
        const TDbl2D plane = HandlePoint(kPlacement, handle);
        EXPECT_EQ(PlaneToView(view, plane[0], plane[1]), p) << handle;
    }
    // Only 0 to 7 name a point. The inside and the empty area are valid hit test results but have
    // no handle point, so a caller must sort those out first.
    EXPECT_THROW(HandlePoint(kPlacement, 8), std::out_of_range);
    EXPECT_THROW(HandlePoint(kPlacement, -1), std::out_of_range);
}

TEST(TextureView, ZeroWidthPlacementDrawsAOneColumnFrame)
{
    // The left and right edges both land on x = 400 - 128 = 272. The frame's width is their
    // distance, 0, while the picture still gets one column, 272 - 272 + 1. The handles of both
    // edges and of the middle share that column.
    TViewState view = View(256, 800, 600);
    const TDrawing drawing = Draw(view, 800, 600, {-0.5, -0.25, 0, 0.75});
    const TDrawOp frame = FrameOf(drawing);
    EXPECT_EQ((std::array{frame.X, frame.Width, frame.Height}), (std::array{272, 0, 192}));
    for (int handle = 0; handle < kHandleCount; ++handle)
        EXPECT_EQ(HandleCentre(drawing, handle).X, 272) << handle;
    const std::vector<TDrawOp> pictures = OpsOf(drawing, TDrawKind::Picture);
    // The silhouette comes first and the source second, so the source is index 1 below.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].Width, 1);
}

TEST(TextureView, EmptyPicturesAreLeftOut)
{
    TViewState view = View(256, 800, 600);
    const TPicture32 none;
    // Calls the builder directly because Draw always hands over pictures with pixels. Without them
    // the background, four axis lines, the frame and 16 handle operations remain, 22 in all: the
    // source can still be moved and sized before it has a picture.
    const TDrawing drawing = BuildTextureViewDrawing(view, 800, 600, DirectionTable[4], none, kPlacement, none);
    EXPECT_TRUE(OpsOf(drawing, TDrawKind::Picture).empty());
    EXPECT_EQ(drawing.Ops.size(), 1u + 4u + 1u + 16u);

    // A negative size is an empty surface, not a negative rectangle.
    const TDrawing nothing = Draw(view, -5, 10, kPlacement);
    EXPECT_EQ(nothing.Width, 0);
    EXPECT_EQ(nothing.Ops[0].Width, 0);
}

TEST(TextureView, AidsDrawTheirPictureAndOutlineUnderTheFrame)
{
    TViewState view = View(256, 800, 600);
    TViewLayout at;
    // The layout of the plain drawing is kept for the silhouette's corners, which are needed below
    // to work out the expected outline. Both drawings use the same view, so the corners hold for
    // the second as well.
    const TDrawing plain = Draw(view, 800, 600, kPlacement, 4, &at);
    const TPicture32 full(512, 512, 0xFF808080);
    const TPicture32 mask(64, 64, 0x88808080);
    TViewAids aids;
    // The aids hold pointers to the local pictures, so these have to outlive each drawing that is
    // built with them.
    aids.SourcePicture = &full;
    aids.OutlineMask = &mask;
    const TDrawing aided =
        BuildTextureViewDrawing(view, 800, 600, DirectionTable[4], kSilhouette, kPlacement, kThumbnail, nullptr, aids);

    // One operation more: the outline, after the source and before the frame and its handles.
    ASSERT_EQ(aided.Ops.size(), plain.Ops.size() + 1);
    // Counted back from the end: 16 handle operations and the frame come after the outline. With
    // 25 operations that gives index 7, straight after the source at index 6.
    const std::size_t outline = aided.Ops.size() - 1 - 2 * kHandleCount - 1;
    EXPECT_EQ(aided.Ops[outline].Kind, TDrawKind::ContrastOutline);
    EXPECT_EQ(aided.Ops[outline - 1].Picture, &full);
    // The border of the 511-pixel square, its corner pixels rounded off by the bilinear look-up.
    EXPECT_EQ(aided.Outline.size(), 4u * 510u - 4u);
    // The mask's own size does not matter for the position: the 64 x 64 mask is stretched over the
    // silhouette's square, and the edge points come out in view pixels.
    std::vector<TViewPoint> expected = SilhouetteEdge(mask, at.SilhouetteMin, at.SilhouetteMax, 800, 600);
    EXPECT_TRUE(aided.Outline == expected);
    // Everything else as without the aids; the full picture over the thumbnail's rectangle.
    for (std::size_t i = 0, j = 0; i < plain.Ops.size(); ++i, ++j) {
        // From the outline on, the aided list runs one ahead of the plain one, so the plain frame
        // at 7 is compared with the aided operation at 8.
        if (j == outline)
            ++j;
        const TDrawOp &a = plain.Ops[i], &b = aided.Ops[j];
        EXPECT_TRUE(a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height &&
                    a.X2 == b.X2 && a.Y2 == b.Y2 && a.Colour == b.Colour && a.Opacity == b.Opacity)
            << i;
        // The thumbnail is the one picture that the aids replace, so its address is expected to
        // differ. Its rectangle and opacity were already compared above.
        if (a.Picture != &kThumbnail) {
            EXPECT_EQ(a.Picture, b.Picture) << i;
        }
    }
    EXPECT_TRUE(plain.Outline.empty());

    // A mask with nothing inside gives no outline operation.
    const TPicture32 clear(64, 64, 0x00FFFFFF);
    // Only the mask changes and the full source picture stays set. The count going back to the
    // plain one shows that replacing the picture adds no operation of its own.
    aids.OutlineMask = &clear;
    const TDrawing none =
        BuildTextureViewDrawing(view, 800, 600, DirectionTable[4], kSilhouette, kPlacement, kThumbnail, nullptr, aids);
    EXPECT_EQ(none.Ops.size(), plain.Ops.size());
    EXPECT_TRUE(OpsOf(none, TDrawKind::ContrastOutline).empty());
}

TEST(TextureView, AxesOfEachDirection)
{
    // On View(256, 800, 600) the origin is (400, 300) and 5 units are 1280 pixels.
    const TViewPoint right = {1680, 300}, left = {-880, 300}, up = {400, -980}, down = {400, 1580};
    // A pair of colours belongs to one axis: the bright one runs to the positive end, the dark one
    // with 99 in place of FF to the opposite end.
    const TPixel32 red = 0xFFFF0000, darkRed = 0xFF990000, green = 0xFF00FF00, darkGreen = 0xFF009900;
    const TPixel32 blue = 0xFF0000FF, darkBlue = 0xFF000099;
    struct Line {
        TPixel32 colour;
        TViewPoint end;
    };
    struct Case {
        int direction;
        Line lines[4];
    };
    // The horizontal pair comes first, then the vertical pair, each with the bright half first.
    // Directions 3 and 4 are 0 and 1 with left and right swapped, and 5 is 2 with up and down
    // swapped, so a wrong sign in one table entry fails its own row.
    const Case cases[] = {
        {0, {{red, right}, {darkRed, left}, {blue, up}, {darkBlue, down}}},
        {1, {{green, right}, {darkGreen, left}, {blue, up}, {darkBlue, down}}},
        {2, {{red, right}, {darkRed, left}, {green, down}, {darkGreen, up}}},
        {3, {{red, left}, {darkRed, right}, {blue, up}, {darkBlue, down}}},
        {4, {{green, left}, {darkGreen, right}, {blue, up}, {darkBlue, down}}},
        {5, {{red, right}, {darkRed, left}, {green, up}, {darkGreen, down}}},
    };
    for (const Case& c : cases) {
        TViewState view = View(256, 800, 600);
        const std::vector<TDrawOp> lines = OpsOf(Draw(view, 800, 600, kPlacement, c.direction), TDrawKind::Line);
        ASSERT_EQ(lines.size(), 4u) << c.direction;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((TViewPoint{lines[i].X, lines[i].Y}), (TViewPoint{400, 300})) << c.direction << " " << i;
            EXPECT_EQ((TViewPoint{lines[i].X2, lines[i].Y2}), c.lines[i].end) << c.direction << " " << i;
            EXPECT_EQ(lines[i].Colour, c.lines[i].colour) << c.direction << " " << i;
        }
    }

    // The pan moves the origin with everything else.
    TViewState panned = View(256, 800, 600, 100, -50);
    const std::vector<TDrawOp> lines = OpsOf(Draw(panned, 800, 600, kPlacement, 4), TDrawKind::Line);
    // The origin becomes (400 - 100, 300 + 50) = (300, 350). In direction 4 the first line runs
    // left, so it ends at 300 - 1280 = -980. Ends outside the view are kept as they are, not cut
    // to its edges.
    EXPECT_EQ((std::array{lines[0].X, lines[0].Y, lines[0].X2, lines[0].Y2}), (std::array{300, 350, -980, 350}));
}

TEST(TextureView, HitTestFindsEveryHandleTheInsideAndNothing)
{
    const TViewState view = View(256, 800, 600);
    for (int handle = 0; handle < kHandleCount; ++handle) {
        const TViewPoint p = kHandlePixels[handle];
        EXPECT_EQ(HitTestHandle(view, kPlacement, p.X, p.Y), handle) << handle;
        // The square reaches 3 pixels left and up of the handle but only 2 right and down.
        EXPECT_EQ(HitTestHandle(view, kPlacement, p.X - 3, p.Y - 3), handle) << handle;
        EXPECT_EQ(HitTestHandle(view, kPlacement, p.X + 2, p.Y + 2), handle) << handle;
    }
    struct Case {
        int x, y;
        int expected;
    };
    // Handles are tried before the inside, so a point in a handle's square gives that handle even
    // where it lies outside the frame, as at x = 269. On the frame's lines, away from the handles,
    // the edge pixels count as inside, up to and including x = 592.
    const Case cases[] = {
        {432, 332, kInsideHandle}, // the centre
        {275, 236, kInsideHandle}, // on the top edge, just out of handle 0's reach
        {269, 236, 0},             // 3 left of handle 0
        {268, 236, kNoHandle},     // 4 left: outside the frame
        {272, 239, kInsideHandle}, // 3 below handle 0, on the left edge
        {592, 400, kInsideHandle}, // on the right edge between handles 5 and 3
        {593, 400, kNoHandle},
        {100, 100, kNoHandle},
        {432, 429, 7},
        {432, 430, 7},
        {432, 431, kNoHandle}, // 3 below handle 7 and below the frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestHandle(view, kPlacement, c.x, c.y), c.expected) << c.x << ", " << c.y;

    // All handles of a 0 x 0 placement lie on one point: the corner handle 0 wins.
    EXPECT_EQ(HitTestHandle(view, {0, 0, 0, 0}, 400, 300), 0);
    // Corners come before edge middles: a placement so small that handles 0 and 6 share a pixel.
    EXPECT_EQ(HitTestHandle(view, {0, 0, 1.0 / 256, 0.5}, 400, 300), 0);
    // The placement is one pixel wide and 128 high, so handle 4 lies at (400, 364) and handle 5 at
    // (401, 364). The squares of both cover the pixel, and the lower number wins.
    EXPECT_EQ(HitTestHandle(view, {0, 0, 1.0 / 256, 0.5}, 400, 364), 4);
}

TEST(TextureView, CursorsOfTheHandles)
{
    struct Case {
        int handle;
        TViewCursor cursor;
    };
    // The cursor follows the direction in which an edge or corner moves: opposite corners share a
    // diagonal, so 0 goes with 3 and 1 with 2. Numbers outside the known range fall back to the
    // arrow instead of failing.
    const Case cases[] = {
        {0, TViewCursor::SizeNwse},     {1, TViewCursor::SizeNesw},       {2, TViewCursor::SizeNesw},
        {3, TViewCursor::SizeNwse},     {4, TViewCursor::SizeHorizontal}, {5, TViewCursor::SizeHorizontal},
        {6, TViewCursor::SizeVertical}, {7, TViewCursor::SizeVertical},   {8, TViewCursor::Move},
        {-1, TViewCursor::Arrow},       {9, TViewCursor::Arrow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandleCursor(c.handle), c.cursor) << c.handle;

    const TViewState view = View(256, 800, 600);
    // Hovering must promise what a press would do, so the cursor over each handle has to be the
    // one that HandleCursor gives for the handle found there.
    for (int handle = 0; handle < kHandleCount; ++handle)
        EXPECT_EQ(HoverCursor(view, kPlacement, kHandlePixels[handle].X, kHandlePixels[handle].Y),
                  HandleCursor(handle));
    EXPECT_EQ(HoverCursor(view, kPlacement, 432, 332), TViewCursor::Move);
    EXPECT_EQ(HoverCursor(view, kPlacement, 10, 10), TViewCursor::Arrow);
}

TEST(TextureView, EditDragOfEachHandle)
{
    // Every drag moves the mouse 32 pixels right and 32 down: 0.125 plane units each way.
    struct Case {
        TViewPoint press;
        int handle;
        TSourcePlacement expected;
    };
    // Dragging a left or top edge changes offset and size together so that the opposite edge stays
    // put: handle 0 moves XOffset from -0.5 to -0.375 and shrinks XSize from 1.25 to 1.125,
    // leaving the right edge at 0.75. Right and bottom edges change the size only, the inside the
    // offsets only. These fractions are exact in binary, so they can be compared with ==.
    const Case cases[] = {
        {kHandlePixels[0], 0, {-0.375, -0.125, 1.125, 0.625}},     {kHandlePixels[1], 1, {-0.5, -0.125, 1.375, 0.625}},
        {kHandlePixels[2], 2, {-0.375, -0.25, 1.125, 0.875}},      {kHandlePixels[3], 3, {-0.5, -0.25, 1.375, 0.875}},
        {kHandlePixels[4], 4, {-0.375, -0.25, 1.125, 0.75}},       {kHandlePixels[5], 5, {-0.5, -0.25, 1.375, 0.75}},
        {kHandlePixels[6], 6, {-0.5, -0.125, 1.25, 0.625}},        {kHandlePixels[7], 7, {-0.5, -0.25, 1.25, 0.875}},
        {{400, 300}, kInsideHandle, {-0.375, -0.125, 1.25, 0.75}}, {{100, 100}, kNoHandle, kPlacement},
    };
    const TViewState view = View(256, 800, 600);
    for (const Case& c : cases) {
        TEditState edit;
        TSourcePlacement placement = kPlacement;
        // The press picks the handle, remembers where the drag began and returns the cursor to
        // show. The placement must not change until the mouse moves.
        EXPECT_EQ(BeginEdit(edit, view, placement, c.press.X, c.press.Y), HandleCursor(c.handle)) << c.handle;
        EXPECT_EQ(edit.DragHandle, c.handle);
        // An intermediate step far away must not leak into the next one.
        ContinueEdit(edit, view, placement, c.press.X - 200, c.press.Y + 150);
        ContinueEdit(edit, view, placement, c.press.X + 32, c.press.Y + 32);
        EXPECT_EQ(placement, c.expected) << c.handle;
        // Ending the drag clears the handle, so the state is ready for another press. A press on
        // nothing goes through the same calls and leaves the placement alone.
        EXPECT_EQ(EndEdit(edit), TViewCursor::Arrow);
        EXPECT_EQ(edit.DragHandle, kNoHandle);
    }
}

TEST(TextureView, EditDragClampsThePlacement)
{
    const TViewState view = View(256, 800, 600);
    struct Case {
        int handle;
        int dx, dy; // pixels, 256 to a plane unit
        TSourcePlacement expected;
    };
    // Offset and size are clamped separately. In the last row the offset would be -0.5 - 11 =
    // -11.5 and stops at -5, while the size would be 1.25 + 11 = 12.25 and stops at 10, so the
    // right edge moves from 0.75 to 5. At these limits the opposite edge is no longer held.
    const Case cases[] = {
        // Handle 1 dragged left past the left edge: size 0, the left edge stays.
        {1, -512, 0, {-0.5, -0.25, 0, 0.75}},
        // Handle 0 dragged right past the right edge: the offset follows the mouse, the size stays 0.
        {0, 512, 0, {1.5, -0.25, 0, 0.75}},
        {6, 0, 512, {-0.5, 1.75, 1.25, 0}},
        // Offsets stop at -5..5 and sizes at 10.
        {kInsideHandle, 2560, -2560, {5, -5, 1.25, 0.75}},
        {7, 0, 11 * 256, {-0.5, -0.25, 1.25, 10}},
        {4, -256 * 11, 0, {-5, -0.25, 10, 0.75}},
    };
    for (const Case& c : cases) {
        TEditState edit;
        TSourcePlacement placement = kPlacement;
        const TViewPoint press = c.handle == kInsideHandle ? TViewPoint{400, 300} : kHandlePixels[c.handle];
        BeginEdit(edit, view, placement, press.X, press.Y);
        // Makes sure that the press caught the intended handle; otherwise the placement check
        // would fail for a misleading reason.
        ASSERT_EQ(edit.DragHandle, c.handle);
        ContinueEdit(edit, view, placement, press.X + c.dx, press.Y + c.dy);
        EXPECT_EQ(placement, c.expected) << c.handle << " " << c.dx << " " << c.dy;
    }

    // Back over the press the placement is what it was: every step starts from the press.
    TEditState edit;
    TSourcePlacement placement = kPlacement;
    BeginEdit(edit, view, placement, kHandlePixels[1].X, kHandlePixels[1].Y);
    // This step squeezes XSize to 0. Were the next step to build on that result, the size would
    // come back as 2 instead of 1.25.
    ContinueEdit(edit, view, placement, kHandlePixels[1].X - 512, kHandlePixels[1].Y);
    ContinueEdit(edit, view, placement, kHandlePixels[1].X, kHandlePixels[1].Y);
    EXPECT_EQ(placement, kPlacement);
}

TEST(TextureView, MovingTheInsideAtZoom255)
{
    // 51 pixels at 255 pixels per unit are 0.2 units.
    TViewState view = View(255, 800, 600);
    TSourcePlacement placement = {-1, -1, 2, 2};
    TEditState edit;
    EXPECT_EQ(BeginEdit(edit, view, placement, 400, 300), TViewCursor::Move);
    ContinueEdit(edit, view, placement, 451, 300);
    // 0.2 has no exact binary form, so the moved offset is compared with a tolerance. The fields
    // that the drag does not touch must stay exactly equal.
    EXPECT_NEAR(placement.XOffset, -0.8, 1e-12);
    EXPECT_EQ(placement.YOffset, -1);
    EXPECT_EQ(placement.XSize, 2);
}

TEST(TextureView, PanDragFollowsTheMouse)
{
    TViewState view = View(255, 800, 600, 20, 0);
    TEditState edit;
    EXPECT_EQ(BeginPan(edit, 100, 100), TViewCursor::ClosedHand);
    // The mouse went 30 right and 10 up. The pan is subtracted when drawing, so it changes by the
    // opposite amounts, -30 and +10, and the picture follows the mouse.
    ContinuePan(edit, view, 130, 90);
    EXPECT_EQ(view.PanX, 20 - 30);
    EXPECT_EQ(view.PanY, 10);
    // The mouse is now 40 right of the press, and the pan has to show 40 in total, not 30 + 40:
    // movement already applied must not count twice.
    ContinuePan(edit, view, 140, 90);
    EXPECT_EQ(view.PanX, 20 - 40);
    EXPECT_EQ(view.PanY, 10);
    // The plane point under the mouse stays under it.
    const TViewState before = View(255, 800, 600, 0, 0);
    TViewState after = before;
    TEditState pan;
    BeginPan(pan, 300, 200);
    ContinuePan(pan, after, 377, 161);
    // Equality is exact because the pan takes up the whole mouse movement in integers: 377 - 400 -
    // 77 and 300 - 400 are both -100 before the division by the zoom.
    EXPECT_EQ(ViewToPlane(after, 377, 161), ViewToPlane(before, 300, 200));

    TViewState far =
        View(255, 800, 600, std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::min() + 1);
    // The sum stops at the ends of the 32-bit range, since signed overflow is undefined in C++.
    // PanBy does not apply the limit of two units; that is left to ClampPan.
    PanBy(far, 5, -5);
    EXPECT_EQ(far.PanX, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(far.PanY, std::numeric_limits<std::int32_t>::min());
}

TEST(TextureView, EveryThirdWheelMessageZooms)
{
    const TZoomLimits limits;
    TViewState view = View(255, 800, 600);
    // The return value tells whether the zoom changed. The first two messages are only counted,
    // and the view keeps its zoom.
    EXPECT_FALSE(WheelZoom(view, limits, 120, 0, 0));
    EXPECT_EQ(view.WheelCount, 1);
    EXPECT_FALSE(WheelZoom(view, limits, 120, 0, 0));
    EXPECT_EQ(view.WheelCount, 2);
    EXPECT_EQ(view.ZoomX, 255);
    // The third message decides the direction.
    EXPECT_TRUE(WheelZoom(view, limits, -120, 0, 0));
    EXPECT_EQ(view.WheelCount, 0);
    EXPECT_DOUBLE_EQ(view.ZoomX, 255 / 1.15);
    EXPECT_DOUBLE_EQ(view.ZoomY, 255 / 1.15);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(WheelZoom(view, limits, 120, 0, 0));
    EXPECT_TRUE(WheelZoom(view, limits, 120, 0, 0));
    // One step in undoes one step out, as the factor is multiplied in one direction and divided in
    // the other: 255 / 1.15 * 1.15.
    EXPECT_DOUBLE_EQ(view.ZoomX, 255);
    // A keyboard zoom step in between starts the count again.
    WheelZoom(view, limits, 120, 0, 0);
    ZoomStep(view, limits, 1, 0, 0);
    EXPECT_EQ(view.WheelCount, 0);
}

TEST(TextureView, ZoomStepFactorAndLimits)
{
    const TZoomLimits limits; // 1.15, 2040, 127.5
    TViewState view = View(255, 800, 600);
    ZoomStep(view, limits, 1, 0, 0);
    EXPECT_DOUBLE_EQ(view.ZoomX, 293.25);
    ZoomStep(view, limits, 1, 0, 0);
    EXPECT_DOUBLE_EQ(view.ZoomX, 337.2375);
    EXPECT_EQ(view.ZoomY, view.ZoomX);

    view = View(255, 800, 600);
    ZoomStep(view, limits, -1, 0, 0);
    EXPECT_NEAR(view.ZoomX, 221.74, 0.005);
    ZoomStep(view, limits, 0, 0, 0); // zero counts as out
    EXPECT_NEAR(view.ZoomX, 192.82, 0.005);
    // More steps than needed: three from 192.82 already pass the lower limit (167.67, 145.80,
    // 126.79). The further ones show that the zoom stays at exactly 127.5.
    for (int i = 0; i < 10; ++i)
        ZoomStep(view, limits, -1, 0, 0);
    EXPECT_EQ(view.ZoomX, 127.5);
    EXPECT_EQ(view.ZoomY, 127.5);
    // From 127.5 to 2040 is a factor of 16, which takes 20 steps of 1.15, so 40 steps run well
    // into the upper limit.
    for (int i = 0; i < 40; ++i)
        ZoomStep(view, limits, 1, 0, 0);
    EXPECT_EQ(view.ZoomX, 2040);
    EXPECT_EQ(view.ZoomY, 2040);

    // Factor, upper limit, lower limit. 500 / 2 = 250 is below 382.5 and is raised to it; the step
    // in then starts from the clamped value and gives 765.
    const TZoomLimits other = {2, 1530, 382.5};
    view = View(500, 800, 600);
    ZoomStep(view, other, -1, 0, 0);
    EXPECT_EQ(view.ZoomX, 382.5);
    ZoomStep(view, other, 1, 0, 0);
    EXPECT_EQ(view.ZoomX, 765);
}

TEST(TextureView, ZoomStepKeepsTheAnchorPoint)
{
    const TZoomLimits limits;
    struct Case {
        std::int32_t panX, panY;
        int mouseX, mouseY; // view pixel to keep; the anchor is (Cx - x, Cy - y)
        int d;
        std::int32_t expectedX, expectedY;
    };
    // With anchor a and zoom ratio r the new pan is round((pan - a) * r + a). In the last row a =
    // (100, 50) and r = 1 / 1.15, which gives 100 - 86.96 = 13.04 and 50 - 43.48 = 6.52, rounded
    // to 13 and 7.
    const Case cases[] = {
        {0, 0, 500, 300, 1, 15, 0},        // 100 right of the centre: round(-100 * (1 - 1.15)) = 15
        {100, -40, 400, 300, 1, 115, -46}, // the centre: the pan scales with the zoom
        {0, 0, 300, 250, -1, 13, 7},
    };
    for (const Case& c : cases) {
        TViewState view = View(255, 800, 600, c.panX, c.panY);
        const TDbl2D before = ViewToPlane(view, c.mouseX, c.mouseY);
        ZoomStep(view, limits, c.d, int(view.Cx) - c.mouseX, int(view.Cy) - c.mouseY);
        EXPECT_EQ(view.PanX, c.expectedX) << c.mouseX << ", " << c.mouseY;
        EXPECT_EQ(view.PanY, c.expectedY) << c.mouseX << ", " << c.mouseY;
        const TDbl2D after = ViewToPlane(view, c.mouseX, c.mouseY);
        // The pan is a whole number of pixels, so the kept point may shift by up to half a pixel,
        // measured at the new zoom.
        EXPECT_LE(std::abs(after[0] - before[0]), 0.5 / view.ZoomX);
        EXPECT_LE(std::abs(after[1] - before[1]), 0.5 / view.ZoomY);
    }
}

TEST(TextureView, WheelAnchorInsideTheViewOnly)
{
    struct Case {
        int width, height, x, y;
        TViewPoint expected;
    };
    // The anchor is the centre minus the mouse position: (300 - 100, 200 - 50) = (200, 150). A
    // mouse on or beyond an edge gives (0, 0), which makes the zoom work around the centre of the
    // view.
    const Case cases[] = {
        {600, 400, 100, 50, {200, 150}},  {601, 401, 100, 101, {200, 100}}, // 200.5 and 99.5 round to even
        {601, 401, 101, 100, {200, 100}},                                   // 199.5 and 100.5
        {600, 400, 0, 50, {0, 0}},                                          // the edges are outside
        {600, 400, 600, 50, {0, 0}},      {600, 400, 100, 400, {0, 0}},     {600, 400, -20, -20, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WheelAnchor(c.width, c.height, c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(TextureView, ResetsOfZoomAndPan)
{
    TViewState view = View(1000, 800, 600, 321, -123);
    // One message short of a wheel zoom. The reset must drop this count, or the next single
    // message would zoom at once.
    view.WheelCount = 2;
    ResetZoom(view, 127.5);
    EXPECT_EQ(view.ZoomX, 255);
    EXPECT_EQ(view.ZoomY, 255);
    EXPECT_EQ(view.WheelCount, 0);
    EXPECT_EQ(view.PanX, 321);
    EXPECT_EQ(view.PanY, -123);
    // Twice the smallest zoom again, 2 * 382.5 = 765, so the reset follows the limit that is
    // passed in and has no fixed value.
    ResetZoom(view, 382.5);
    EXPECT_EQ(view.ZoomX, 765);
    ResetPan(view);
    EXPECT_EQ(view.PanX, 0);
    EXPECT_EQ(view.PanY, 0);
    EXPECT_EQ(view.ZoomX, 765);
}

TEST(TextureView, ScrollBarConversions)
{
    struct Case {
        TViewAxis axis;
        int position;
        std::int32_t pan;
    };
    TViewState view = View(255, 800, 600);
    view.ZoomY = 300; // the axes convert with their own zoom
    // Position 50 is no pan, and 0 and 100 are the clamp limits of two units: pan = (position -
    // 50) / 50 * 2 * zoom. Position 51 gives 10.2, rounded to 10, and 10 converts back to 50.98,
    // which rounds to 51 again.
    const Case cases[] = {
        {TViewAxis::Horizontal, 100, 510}, {TViewAxis::Horizontal, 50, 0},  {TViewAxis::Horizontal, 0, -510},
        {TViewAxis::Horizontal, 75, 255},  {TViewAxis::Horizontal, 51, 10}, {TViewAxis::Vertical, 100, 600},
        {TViewAxis::Vertical, 25, -300},
    };
    for (const Case& c : cases) {
        // The 7 is a marker: converting one axis must leave the other axis's pan as it was.
        view.PanX = 7;
        view.PanY = 7;
        EXPECT_EQ(ScrollToPan(view, c.axis, c.position), c.pan) << c.position;
        const bool horizontal = c.axis == TViewAxis::Horizontal;
        EXPECT_EQ(horizontal ? view.PanX : view.PanY, c.pan) << c.position;
        EXPECT_EQ(horizontal ? view.PanY : view.PanX, 7) << c.position;
        const TScrollPositions back = PanToScroll(view);
        EXPECT_EQ(horizontal ? back.Horizontal : back.Vertical, c.position) << c.position;
    }
    view.PanX = 0;
    view.PanY = 0;
    EXPECT_EQ(PanToScroll(view), (TScrollPositions{50, 50}));
    view.PanX = -1000; // beyond the clamp the position goes past the bar's end
    // 50 - 1000 / 510 * 50 is -48.04. PanToScroll does not limit its result, so a caller that
    // needs a position from 0 to 100 has to clamp the pan first.
    EXPECT_EQ(PanToScroll(view).Horizontal, -48);
}

TEST(TextureView, ArrowKeySteps)
{
    struct Case {
        TArrowKey key;
        bool shift;
        TDbl2D step;
    };
    // Shift makes the step a hundred times larger. Up is negative because the second plane
    // coordinate grows downwards, as pixel rows do.
    const Case cases[] = {
        {TArrowKey::Left, false, {-0.0001, 0}}, {TArrowKey::Right, false, {0.0001, 0}},
        {TArrowKey::Up, false, {0, -0.0001}},   {TArrowKey::Down, false, {0, 0.0001}},
        {TArrowKey::Left, true, {-0.01, 0}},    {TArrowKey::Right, true, {0.01, 0}},
        {TArrowKey::Up, true, {0, -0.01}},      {TArrowKey::Down, true, {0, 0.01}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrowKeyStep(c.key, c.shift), c.step) << int(c.key) << " " << c.shift;

    // Shift and Ctrl with Right add 0.01 to XSize; neither with Down adds 0.0001 to YOffset.
    TSources sources;
    const TDbl2D wide = ArrowKeyStep(TArrowKey::Right, true);
    // The flag chooses what the step changes: true the size, false the offset. A fresh TSources
    // starts with size 2 and offset -1, hence 2.01 here and -0.9999 below.
    NudgePlacement(sources, 4, true, wide[0], wide[1]);
    EXPECT_DOUBLE_EQ(sources.SourcePlacements[4].XSize, 2.01);
    const TDbl2D down = ArrowKeyStep(TArrowKey::Down, false);
    NudgePlacement(sources, 4, false, down[0], down[1]);
    EXPECT_DOUBLE_EQ(sources.SourcePlacements[4].YOffset, -0.9999);
}
