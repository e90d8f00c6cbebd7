// The lining-up aids of the texture view without the window: the outline's colour and edge, the
// source's levels, bringing the frame into view and the corner drag that keeps proportions.

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "view/view_aids.h"

namespace {

TPixel32 Grey(int level) { return JoinPixel(255, std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)); }

double Luminance(TPixel32 p)
{
    const auto lin = [](std::uint32_t v) {
        const double c = double(v & 0xFFu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p >> 16) + 0.7152 * lin(p >> 8) + 0.0722 * lin(p);
}

double Contrast(TPixel32 a, TPixel32 b)
{
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TViewState View(double zoom, int width, int height, std::int32_t panX = 0, std::int32_t panY = 0)
{
    TViewState view;
    view.ZoomX = view.ZoomY = zoom;
    view.PanX = panX;
    view.PanY = panY;
    SetViewSize(view, width, height);
    return view;
}

// --- The outline's colour -------------------------------------------------------------------

struct ColourCase {
    const char* Name;
    TPixel32 Backdrop;
    TPixel32 Expected;
};

class OutlineColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(OutlineColourTest, TakesTheColourThatStandsOut)
{
    EXPECT_EQ(OutlineColourOver(GetParam().Backdrop), GetParam().Expected);
}

// Grey 118 is the first level nearer white than black by contrast ratio (a luminance of 0.18).
INSTANTIATE_TEST_SUITE_P(
    Backdrops, OutlineColourTest,
    ::testing::Values(ColourCase{"White", 0xFFFFFFFF, kOutlineDark}, ColourCase{"Black", 0xFF000000, kOutlineLight},
                      ColourCase{"Grey128", Grey(128), kOutlineDark}, ColourCase{"Grey118", Grey(118), kOutlineDark},
                      ColourCase{"Grey117", Grey(117), kOutlineLight}, ColourCase{"Blue", 0xFF0000FF, kOutlineLight},
                      ColourCase{"Red", 0xFFFF0000, kOutlineDark}, ColourCase{"Yellow", 0xFFFFFF00, kOutlineDark},
                      ColourCase{"DarkGreen", 0xFF006400, kOutlineLight},
                      ColourCase{"TransparentWhiteReadAsWhite", 0x00FFFFFF, kOutlineDark}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(OutlineColour, ContrastsWithEveryBackdrop)
{
    // Black or white always reaches a ratio of at least sqrt(21) with one of them; a choice by a
    // wrong weighting or threshold falls short somewhere on these ramps.
    const double least = std::sqrt(21.0) - 1e-9;
    for (int v = 0; v < 256; ++v) {
        const auto c = std::uint8_t(v);
        for (const TPixel32 backdrop : {Grey(v), JoinPixel(255, c, 0, 0), JoinPixel(255, 0, c, 0),
                                        JoinPixel(255, 0, 0, c), JoinPixel(255, 255, c, 255 - c)})
            EXPECT_GE(Contrast(OutlineColourOver(backdrop), backdrop), least) << std::hex << backdrop;
    }
}

TEST(OutlineColour, PaintsEachPointAgainstWhatWasUnderIt)
{
    // Left half white, right half black, and a middle band of grey 125 (dark outline over it,
    // light over it once a painted black neighbour is counted in).
    constexpr int kW = 12, kH = 5;
    std::vector<TPixel32> surface(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            surface[std::size_t(y * kW + x)] = y == 2 ? Grey(125) : x < kW / 2 ? 0xFFFFFFFF : 0xFF000000;
    std::vector<TViewPoint> outline;
    for (int x = 0; x < kW; ++x)
        outline.push_back({x, 0});
    for (int x = 2; x < kW - 2; ++x)
        outline.push_back({x, 2});
    outline.push_back({-1, 0});
    outline.push_back({kW, kH});
    const std::vector<TPixel32> before = surface;
    PaintContrastOutline(surface, kW, kH, outline);

    for (int x = 0; x < kW; ++x) {
        // Row 0 over white and black; the two columns beside the seam see both halves.
        const TPixel32 expected = OutlineColourOver(x < kW / 2 - 1 ? 0xFFFFFFFF : x > kW / 2 ? 0xFF000000 : 0);
        if (x < kW / 2 - 1 || x > kW / 2) {
            EXPECT_EQ(surface[std::size_t(x)], expected) << x;
        }
    }
    EXPECT_EQ(surface[std::size_t(kW / 2 - 1)], kOutlineDark); // mean of 4 white and 2 black: light grey
    EXPECT_EQ(surface[std::size_t(kW / 2)], kOutlineLight);    // 2 white and 4 black: dark grey
    // Row 2's grey lies between white above-left and black above-right: its means decide, not
    // the outline pixels painted beside it.
    for (int x = 2; x < kW - 2; ++x) {
        std::uint32_t sum = 0, n = 0;
        for (int yy = 1; yy <= 3; ++yy)
            for (int xx = x - 1; xx <= x + 1; ++xx, ++n)
                sum += before[std::size_t(yy * kW + xx)] & 0xFFu;
        EXPECT_EQ(surface[std::size_t(2 * kW + x)], OutlineColourOver(Grey(int((sum + n / 2) / n)))) << x;
    }
    // Nothing else changed.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (y != 0 && !(y == 2 && x >= 2 && x < kW - 2)) {
                EXPECT_EQ(surface[std::size_t(y * kW + x)], before[std::size_t(y * kW + x)]) << x << ", " << y;
            }
}

TEST(OutlineColour, ARunOverOneGreyIsOneColour)
{
    // Grey 125 takes the dark line; painted in place one by one, each pixel would see the black
    // one before it and flip to light.
    constexpr int kW = 16, kH = 3;
    std::vector<TPixel32> surface(kW * kH, Grey(125));
    std::vector<TViewPoint> outline;
    for (int x = 0; x < kW; ++x)
        outline.push_back({x, 1});
    PaintContrastOutline(surface, kW, kH, outline);
    for (int x = 0; x < kW; ++x)
        EXPECT_EQ(surface[std::size_t(kW + x)], kOutlineDark) << x;
}

// --- The silhouette's edge ------------------------------------------------------------------

TPicture32 Square(int side) { return TPicture32(side, side, 0x88808080); }

TPicture32 Disc(int side)
{
    TPicture32 disc(side, side, 0x00FFFFFF);
    const double c = (side - 1) / 2.0, r = side / 2.0 - 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r)
                disc.At(x, y) = 0x88808080;
    return disc;
}

std::set<std::pair<int, int>> Ring(int x0, int y0, int x1, int y1)
{
    std::set<std::pair<int, int>> ring;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (x == x0 || x == x1 || y == y0 || y == y1)
                ring.insert({x, y});
    return ring;
}

struct EdgeCase {
    const char* Name;
    TPicture32 Mask;
    TViewPoint Min;
    TViewPoint Max;
    int Width;
    int Height;
    std::set<std::pair<int, int>> Expected;
};

class SilhouetteEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SilhouetteEdgeTest, ListsTheInsidePixelsNextToTheOutside)
{
    const EdgeCase& c = GetParam();
    const std::vector<TViewPoint> edge = SilhouetteEdge(c.Mask, c.Min, c.Max, c.Width, c.Height);
    std::set<std::pair<int, int>> got;
    for (const TViewPoint& p : edge)
        got.insert({p.X, p.Y});
    EXPECT_EQ(got.size(), edge.size()) << "a pixel listed twice";
    EXPECT_EQ(got, c.Expected);
    EXPECT_TRUE(std::is_sorted(edge.begin(), edge.end(), [](const TViewPoint& a, const TViewPoint& b) {
        return std::pair(a.Y, a.X) < std::pair(b.Y, b.X);
    }));
}

std::set<std::pair<int, int>> RingClippedRight(int x0, int y0, int x1, int y1, int lastColumn)
{
    std::set<std::pair<int, int>> ring;
    for (const auto& p : Ring(x0, y0, x1, y1))
        if (p.first <= lastColumn && (p.first != lastColumn || p.second == y0 || p.second == y1))
            ring.insert(p);
    return ring;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, SilhouetteEdgeTest,
    ::testing::Values(EdgeCase{"OneToOne", Square(4), {10, 10}, {13, 13}, 30, 30, Ring(10, 10, 13, 13)},
                      EdgeCase{"Doubled", Square(4), {10, 10}, {17, 17}, 30, 30, Ring(10, 10, 17, 17)},
                      EdgeCase{"Stretched", Square(4), {3, 5}, {20, 8}, 30, 30, Ring(3, 5, 20, 8)},
                      // Cut by the surface's right edge: no line along the cut.
                      EdgeCase{
                          "CutBySurface", Square(8), {20, 4}, {35, 19}, 30, 30, RingClippedRight(20, 4, 35, 19, 29)},
                      EdgeCase{"OffSurface", Square(8), {40, 4}, {47, 11}, 30, 30, {}},
                      EdgeCase{"EmptyMask", TPicture32(), {0, 0}, {9, 9}, 30, 30, {}},
                      EdgeCase{"Transparent", TPicture32(6, 6, 0x00FFFFFF), {0, 0}, {5, 5}, 30, 30, {}},
                      EdgeCase{"Backwards", Square(4), {13, 13}, {10, 10}, 30, 30, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(SilhouetteEdge, FollowsADiscSmoothlyWhenMagnified)
{
    // A 32-pixel disc drawn over 128 pixels: the bilinear look-up gives a ring one pixel thin
    // that keeps within about a pixel of the true circle, with no steps of the mask's size.
    const TPicture32 disc = Disc(32);
    const std::vector<TViewPoint> edge = SilhouetteEdge(disc, {0, 0}, {127, 127}, 128, 128);
    ASSERT_FALSE(edge.empty());
    const double centre = 63.5, radius = 15.0 * 4; // r = 32/2 - 1 mask pixels, 4 view pixels each
    for (const TViewPoint& p : edge) {
        const double d = std::hypot(p.X - centre, p.Y - centre);
        EXPECT_NEAR(d, radius, 2.5) << p.X << ", " << p.Y;
    }
    // A closed line one pixel thin around r = 60 has from 4 sqrt(2) r (where it runs diagonally
    // in 8-connected steps) to 8 r pixels (in 4-connected ones); a doubled line has more.
    EXPECT_GT(edge.size(), std::size_t(5.6 * 60));
    EXPECT_LT(edge.size(), std::size_t(8.0 * 60));
    // Every pixel of the line touches the outside: none lies a pixel deeper in.
    const std::set<std::pair<int, int>> line = [&] {
        std::set<std::pair<int, int>> set;
        for (const TViewPoint& p : edge)
            set.insert({p.X, p.Y});
        return set;
    }();
    for (const TViewPoint& p : edge) {
        int neighbours = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                neighbours += (dx != 0 || dy != 0) && line.count({p.X + dx, p.Y + dy}) ? 1 : 0;
        EXPECT_GE(neighbours, 2) << "a break at " << p.X << ", " << p.Y;
        EXPECT_LE(neighbours, 4) << "a thick spot at " << p.X << ", " << p.Y;
    }
}

struct HalfSizeCase {
    int Side;
    int Expected;
};

class OutlineHalfSizeTest : public ::testing::TestWithParam<HalfSizeCase> {};

TEST_P(OutlineHalfSizeTest, MatchesTheViewUpToTheCap)
{
    EXPECT_EQ(OutlineHalfSize(GetParam().Side), GetParam().Expected);
}

// The square from -1 to 1 is 2 zoom + 1 pixels; a half size a renders 2a - 1 mask pixels.
INSTANTIATE_TEST_SUITE_P(Sides, OutlineHalfSizeTest,
                         ::testing::Values(HalfSizeCase{0, 128}, HalfSizeCase{255, 128}, HalfSizeCase{511, 256},
                                           HalfSizeCase{512, 257}, HalfSizeCase{1023, 512}, HalfSizeCase{4081, 512}));

// --- The source's levels --------------------------------------------------------------------

TEST(SourceLevels, HalvingWeighsColoursByAlpha)
{
    TPicture32 picture(3, 3, 0x00FFFFFF);
    picture.At(0, 0) = 0xFFFF0000; // the one opaque pixel of the top-left block
    picture.At(2, 0) = 0x80204060; // a column of one pixel per block
    picture.At(2, 1) = 0x80204060;
    picture.At(0, 2) = 0x00102030; // a transparent block keeps the mean of its colours
    picture.At(1, 2) = 0x00302010;
    const TPicture32 half = HalveSourcePicture(picture);
    ASSERT_EQ(half.Width, 2);
    ASSERT_EQ(half.Height, 2);
    EXPECT_EQ(half.At(0, 0), 0x40FF0000u);
    EXPECT_EQ(half.At(1, 0), 0x80204060u);
    EXPECT_EQ(half.At(0, 1), 0x00202020u);
    EXPECT_EQ(half.At(1, 1), 0x00FFFFFFu);
    EXPECT_TRUE(HalveSourcePicture(TPicture32()).Empty());
}

struct LevelCase {
    const char* Name;
    int PictureWidth;
    int PictureHeight;
    int RectWidth;
    int RectHeight;
    int ExpectedWidth; // 0: the thumbnail
    int ExpectedHeight;
};

class SourceLevelsTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SourceLevelsTest, DrawsTheSmallestLevelThatIsNotMagnified)
{
    const LevelCase& c = GetParam();
    const TPicture32 thumbnail(kThumbnailSize, kThumbnailSize, 0xFF102030);
    const TPicture32 picture(c.PictureWidth, c.PictureHeight, 0xFF405060);
    TSourceLevels levels;
    const TPicture32& chosen = levels.PictureFor(thumbnail, picture, c.RectWidth, c.RectHeight);
    if (c.ExpectedWidth == 0) {
        EXPECT_EQ(&chosen, &thumbnail);
        return;
    }
    EXPECT_EQ(chosen.Width, c.ExpectedWidth);
    EXPECT_EQ(chosen.Height, c.ExpectedHeight);
    if (c.ExpectedWidth == c.PictureWidth && c.ExpectedHeight == c.PictureHeight) {
        EXPECT_EQ(&chosen, &picture) << "the full picture itself, not a copy";
    }
    EXPECT_EQ(chosen.At(chosen.Width - 1, chosen.Height - 1), 0xFF405060u);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, SourceLevelsTest,
                         ::testing::Values(LevelCase{"NotMagnified", 2000, 1000, 256, 256, 0, 0},
                                           LevelCase{"NoFullPicture", 0, 0, 900, 900, 0, 0},
                                           LevelCase{"HalfFits", 2000, 1000, 600, 300, 1000, 500},
                                           LevelCase{"QuarterFits", 2000, 1000, 400, 200, 500, 250},
                                           LevelCase{"TallerThanAQuarter", 2000, 1000, 300, 257, 1000, 500},
                                           LevelCase{"PastTheHalf", 2000, 1000, 1001, 400, 2000, 1000},
                                           LevelCase{"PastThePicture", 2000, 1000, 4081, 4081, 2000, 1000},
                                           LevelCase{"SmallPictureMagnified", 64, 48, 511, 511, 64, 48},
                                           LevelCase{"OneSideMagnified", 1200, 300, 257, 70, 300, 75}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(SourceLevels, AChangedSourceIsHalvedAgain)
{
    TPicture32 thumbnail(kThumbnailSize, kThumbnailSize, 0xFF111111);
    TPicture32 picture(1024, 1024, 0xFF111111);
    TSourceLevels levels;
    EXPECT_EQ(levels.PictureFor(thumbnail, picture, 300, 300).At(0, 0), 0xFF111111u);
    EXPECT_EQ(levels.LevelCount(), std::size_t(2)); // 512 and 256
    // A flip in place keeps the picture's memory: the thumbnail tells the change.
    std::fill(picture.Pixels.begin(), picture.Pixels.end(), 0xFF222222);
    thumbnail.At(5, 5) = 0xFF222222;
    EXPECT_EQ(levels.PictureFor(thumbnail, picture, 300, 300).At(0, 0), 0xFF222222u);
    // A new picture of another size.
    picture = TPicture32(600, 2000, 0xFF333333);
    const TPicture32& level = levels.PictureFor(thumbnail, picture, 300, 1000);
    EXPECT_EQ(level.Width, 300);
    EXPECT_EQ(level.Height, 1000);
    EXPECT_EQ(level.At(0, 0), 0xFF333333u);
}

// --- Bringing the frame into view -----------------------------------------------------------

bool HandlesShown(TViewState view, int width, int height, const TSourcePlacement& placement)
{
    const TPicture32 silhouette(255, 255, 0x00FFFFFF), thumbnail(256, 256, 0x00FFFFFF);
    TViewLayout at;
    BuildTextureViewDrawing(view, width, height, DirectionTable[4], silhouette, placement, thumbnail, &at);
    for (const TViewPoint p : {at.SourceMin, at.SourceMax, at.SourceMid})
        if (p.X - 3 < 0 || p.Y - 3 < 0 || p.X + 3 >= width || p.Y + 3 >= height)
            return false;
    return true;
}

struct FitCase {
    const char* Name;
    int Width;
    int Height;
    double Zoom;
    std::int32_t PanX;
    std::int32_t PanY;
    TSourcePlacement Placement;
    bool Changes;
    bool ZoomKept;
    bool Reachable; // the whole frame can be shown above the least zoom
};

class FrameIntoViewTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FrameIntoViewTest, ShowsEveryHandle)
{
    const FitCase& c = GetParam();
    const TZoomLimits limits;
    TViewState view = View(c.Zoom, c.Width, c.Height, c.PanX, c.PanY);
    const TViewState before = view;
    ASSERT_EQ(HandlesShown(before, c.Width, c.Height, c.Placement), !c.Changes);
    EXPECT_EQ(BringFrameIntoView(view, limits, c.Width, c.Height, c.Placement), c.Changes);
    if (!c.Changes) {
        EXPECT_EQ(view.ZoomX, before.ZoomX);
        EXPECT_EQ(view.PanX, before.PanX);
        EXPECT_EQ(view.PanY, before.PanY);
        return;
    }
    EXPECT_EQ(view.ZoomX, view.ZoomY);
    EXPECT_LE(view.ZoomX, before.ZoomX) << "never zooms in";
    EXPECT_GE(view.ZoomX, limits.Min);
    if (c.ZoomKept) {
        EXPECT_EQ(view.ZoomX, before.ZoomX);
    }
    // The pan is already within what the drawing would clamp it to.
    TViewState clamped = view;
    ClampPan(clamped);
    EXPECT_EQ(clamped.PanX, view.PanX);
    EXPECT_EQ(clamped.PanY, view.PanY);
    if (c.Reachable) {
        EXPECT_TRUE(HandlesShown(view, c.Width, c.Height, c.Placement));
        // With the margin to spare on the tighter side: not zoomed out more than needed.
        const TViewPoint lo = PlaneToView(view, c.Placement.XOffset, c.Placement.YOffset);
        const TViewPoint hi =
            PlaneToView(view, c.Placement.XOffset + c.Placement.XSize, c.Placement.YOffset + c.Placement.YSize);
        const int spare = std::min({lo.X, lo.Y, c.Width - 1 - hi.X, c.Height - 1 - hi.Y});
        EXPECT_GE(spare, kFrameViewMargin);
        if (!c.ZoomKept) {
            EXPECT_LE(spare, kFrameViewMargin + 4);
        }
    } else {
        EXPECT_EQ(view.ZoomX, limits.Min);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameIntoViewTest,
    ::testing::Values(FitCase{"AlreadyShown", 800, 600, 255, 0, 0, {-1, -1, 2, 2}, false, true, true},
                      // The default frame in a view a little smaller than its 511 pixels.
                      FitCase{"DefaultFrameInASmallView", 480, 500, 255, 0, 0, {-1, -1, 2, 2}, true, false, true},
                      FitCase{"PannedAway", 800, 600, 255, 400, 0, {-1, -1, 2, 2}, true, true, true},
                      FitCase{"SmallFrameAtTheSide", 600, 600, 1000, 0, 0, {0.9, 0.9, 0.05, 0.05}, true, true, true},
                      FitCase{"BeyondThePanLimit", 700, 700, 255, 0, 0, {2.5, -0.5, 1.0, 1.0}, true, false, true},
                      FitCase{"TooFarForTheLeastZoom", 500, 500, 255, 0, 0, {4.5, 4.5, 0.5, 0.5}, true, false, false},
                      FitCase{"LargestFrame", 500, 500, 255, 0, 0, {-5, -5, 10, 10}, true, false, false}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(FrameIntoView, LeavesATinyViewAlone)
{
    TViewState view = View(255, 20, 20);
    EXPECT_FALSE(BringFrameIntoView(view, TZoomLimits{}, 20, 20, {-1, -1, 2, 2}));
    EXPECT_EQ(view.ZoomX, 255.0);
}

// --- The corner drag that keeps proportions -------------------------------------------------

// 256 pixels to a plane unit on an 800 x 600 view, as texture_view_test has it.
const TSourcePlacement kPlacement = {-0.5, -0.25, 1.25, 0.75};

struct AspectCase {
    const char* Name;
    int Handle;
    int Dx;
    int Dy;
    TSourcePlacement Press;
    TSourcePlacement Expected;
};

class KeepAspectTest : public ::testing::TestWithParam<AspectCase> {};

TEST_P(KeepAspectTest, ScalesFromTheOppositeCorner)
{
    const AspectCase& c = GetParam();
    const TViewState view = View(256, 800, 600);
    TEditState edit;
    TSourcePlacement placement = c.Press;
    const TDbl2D start = c.Handle == kInsideHandle
                             ? TDbl2D{c.Press.XOffset + c.Press.XSize / 2, c.Press.YOffset + c.Press.YSize / 2}
                             : HandlePoint(c.Press, c.Handle);
    const TViewPoint press = PlaneToView(view, start[0], start[1]);
    ASSERT_EQ(BeginEdit(edit, view, placement, press.X, press.Y), HandleCursor(c.Handle));
    ASSERT_EQ(edit.DragHandle, c.Handle);
    ContinueEditKeepingAspect(edit, view, placement, press.X + c.Dx, press.Y + c.Dy);
    EXPECT_NEAR(placement.XOffset, c.Expected.XOffset, 1e-12);
    EXPECT_NEAR(placement.YOffset, c.Expected.YOffset, 1e-12);
    EXPECT_NEAR(placement.XSize, c.Expected.XSize, 1e-12);
    EXPECT_NEAR(placement.YSize, c.Expected.YSize, 1e-12);
    if (c.Handle <= kHandleRightBottom && c.Press.XSize > 0 && c.Press.YSize > 0 && placement.YSize > 0) {
        EXPECT_NEAR(placement.XSize / placement.YSize, c.Press.XSize / c.Press.YSize, 1e-12);
    }
}

// A move of 64 pixels is a quarter unit. kPlacement is 1.25 x 0.75: right edge 0.75, bottom 0.5.
INSTANTIATE_TEST_SUITE_P(
    Drags, KeepAspectTest,
    ::testing::Values(
        // Wider by 1.2, the larger change: the height follows.
        AspectCase{"RightBottomOut", kHandleRightBottom, 64, 16, kPlacement, {-0.5, -0.25, 1.5, 0.9}},
        // Taller by 4/3, the larger change; the right and bottom edges stay.
        AspectCase{"LeftTopOut", kHandleLeftTop, -64, -64, kPlacement, {0.75 - 5.0 / 3, -0.5, 5.0 / 3, 1.0}},
        // Along one side alone the frame shrinks too.
        AspectCase{"RightTopIn", kHandleRightTop, -64, 0, kPlacement, {-0.5, -0.25 + 0.15, 1.0, 0.6}},
        AspectCase{
            "LeftBottomIn", kHandleLeftBottom, 0, -64, kPlacement, {0.75 - 1.25 * 2 / 3, -0.25, 1.25 * 2 / 3, 0.5}},
        // Past the opposite corner: nothing left, the corner across stays.
        AspectCase{"PastTheOppositeCorner", kHandleLeftBottom, 512, -512, kPlacement, {0.75, -0.25, 0.0, 0.0}},
        // No larger than a size of 10 on the longer side.
        AspectCase{"NoLargerThanTen", kHandleRightBottom, 4000, 0, kPlacement, {-0.5, -0.25, 10.0, 6.0}},
        // Edges and the inside drag as without Shift.
        AspectCase{"EdgeAsBefore", kHandleRightMiddle, 64, 40, kPlacement, {-0.5, -0.25, 1.5, 0.75}},
        AspectCase{"InsideAsBefore", kInsideHandle, 64, -64, kPlacement, {-0.25, -0.5, 1.25, 0.75}},
        // A frame of no height has no proportions to keep.
        // (Its right corners are one point, and the top one is hit first.)
        AspectCase{"FlatFrameAsBefore", kHandleRightTop, 64, 64, {-0.5, -0.25, 1.25, 0.0}, {-0.5, 0.0, 1.5, 0.0}}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
