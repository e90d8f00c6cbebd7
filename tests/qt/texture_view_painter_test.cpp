#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "app/texture_view_painter.h"
#include "object/object_loader.h"
#include "../test_support.h"

// QPainter on a QImage needs no QGuiApplication: these tests run without any window system.

namespace {

using TPixelSet = std::set<std::pair<int, int>>;

TDrawOp Op(TDrawKind kind, int x, int y, int width, int height, TPixel32 colour)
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

TDrawOp LineOp(int x, int y, int x2, int y2, TPixel32 colour)
{
    TDrawOp op = Op(TDrawKind::Line, x, y, 0, 0, colour);
    op.X2 = x2;
    op.Y2 = y2;
    return op;
}

TDrawOp PictureOp(const TPicture32& picture, int x, int y, int width, int height, double opacity)
{
    TDrawOp op = Op(TDrawKind::Picture, x, y, width, height, 0);
    op.Picture = &picture;
    op.Opacity = opacity;
    return op;
}

// A white surface of the given size with the operations after the background.
TDrawing OnWhite(int width, int height, std::vector<TDrawOp> ops)
{
    TDrawing drawing;
    drawing.Width = width;
    drawing.Height = height;
    drawing.Ops.push_back(Op(TDrawKind::FillRect, 0, 0, width, height, kViewBackground));
    drawing.Ops.insert(drawing.Ops.end(), ops.begin(), ops.end());
    return drawing;
}

// Every pixel that is not opaque white.
TPixelSet Marked(const QImage& image)
{
    TPixelSet marked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kViewBackground)
                marked.insert({x, y});
    return marked;
}

TPixelSet RectOutline(int x0, int y0, int x1, int y1)
{
    TPixelSet pixels;
    for (int x = x0; x <= x1; ++x)
        pixels.insert({{x, y0}, {x, y1}});
    for (int y = y0; y <= y1; ++y)
        pixels.insert({{x0, y}, {x1, y}});
    return pixels;
}

int Channel(QRgb pixel, int shift) { return int((pixel >> shift) & 0xFF); }

} // namespace

TEST(TextureViewPainter, SurfaceTakesTheDrawingsSizeAndBackground)
{
    QImage surface(3, 3, QImage::Format_RGB32);
    surface.fill(Qt::black);
    PaintTextureView(surface, OnWhite(20, 10, {}));
    EXPECT_EQ(surface.format(), QImage::Format_ARGB32);
    EXPECT_EQ(surface.width(), 20);
    EXPECT_EQ(surface.height(), 10);
    EXPECT_TRUE(Marked(surface).empty());

    // Fills cover width x height pixels, no more.
    PaintTextureView(surface, OnWhite(20, 10, {Op(TDrawKind::FillRect, 2, 3, 4, 2, 0xFF123456)}));
    TPixelSet expected;
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            expected.insert({x, y});
    EXPECT_EQ(Marked(surface), expected);
    EXPECT_EQ(surface.pixel(2, 3), 0xFF123456u);

    PaintTextureView(surface, TDrawing{});
    EXPECT_TRUE(surface.isNull());
}

TEST(TextureViewPainter, OutlinesAndLinesHitExactPixels)
{
    struct Case {
        const char* name;
        TDrawOp op;
        TPixelSet expected;
    };
    const Case cases[] = {
        {"outline 4 x 3 covers 5 x 4 pixels", Op(TDrawKind::OutlineRect, 2, 3, 4, 3, kFrameColour),
         RectOutline(2, 3, 6, 6)},
        {"outline of width 0 is one column", Op(TDrawKind::OutlineRect, 5, 1, 0, 4, kFrameColour),
         RectOutline(5, 1, 5, 5)},
        {"outline of height 0 is one row", Op(TDrawKind::OutlineRect, 1, 7, 6, 0, kFrameColour),
         RectOutline(1, 7, 7, 7)},
        {"horizontal line with both ends", LineOp(1, 8, 9, 8, 0xFF00FF00), RectOutline(1, 8, 9, 8)},
        {"vertical line with both ends", LineOp(4, 9, 4, 2, 0xFF0000FF), RectOutline(4, 2, 4, 9)},
        {"diagonal line", LineOp(0, 0, 5, 5, 0xFFFF0000), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"line running off the surface is clipped", LineOp(6, 5, 400, 5, 0xFF990000), RectOutline(6, 5, 11, 5)},
    };
    for (const Case& c : cases) {
        QImage surface;
        PaintTextureView(surface, OnWhite(12, 12, {c.op}));
        EXPECT_EQ(Marked(surface), c.expected) << c.name;
        for (const auto& [x, y] : c.expected)
            EXPECT_EQ(surface.pixel(x, y), c.op.Colour) << c.name << " at " << x << ", " << y;
    }
}

TEST(TextureViewPainter, PicturesAreStretchedSmoothlyWithOpacity)
{
    // 1:1 at full opacity the picture arrives unchanged, straight alpha read as 0xAARRGGBB.
    TPicture32 quad(2, 2);
    quad.At(0, 0) = 0xFFFF0000;
    quad.At(1, 0) = 0xFF00FF00;
    quad.At(0, 1) = 0xFF0000FF;
    quad.At(1, 1) = 0x00FFFFFF;
    QImage surface;
    PaintTextureView(surface, OnWhite(6, 6, {PictureOp(quad, 3, 1, 2, 2, 1.0)}));
    EXPECT_EQ(surface.pixel(3, 1), 0xFFFF0000u);
    EXPECT_EQ(surface.pixel(4, 1), 0xFF00FF00u);
    EXPECT_EQ(surface.pixel(3, 2), 0xFF0000FFu);
    EXPECT_EQ(surface.pixel(4, 2), 0xFFFFFFFFu); // transparent: the background shows
    EXPECT_EQ(Marked(surface), (TPixelSet{{3, 1}, {4, 1}, {3, 2}}));

    // Half opacity over white is an even mix of each channel with 255.
    const TPicture32 opaque(4, 4, 0xFF2060A0);
    PaintTextureView(surface, OnWhite(6, 6, {PictureOp(opaque, 0, 0, 6, 6, 0.5)}));
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {3, 3}, {5, 5}}) {
        const QRgb p = surface.pixel(x, y);
        EXPECT_EQ(qAlpha(p), 255);
        EXPECT_NEAR(Channel(p, 16), (0x20 + 255) / 2.0, 1.0);
        EXPECT_NEAR(Channel(p, 8), (0x60 + 255) / 2.0, 1.0);
        EXPECT_NEAR(Channel(p, 0), (0xA0 + 255) / 2.0, 1.0);
    }

    // Enlarged, a black | white pair blends across the middle instead of stepping.
    TPicture32 pair(2, 1);
    pair.At(0, 0) = 0xFF000000;
    pair.At(1, 0) = 0xFFFFFFFF;
    PaintTextureView(surface, OnWhite(64, 1, {PictureOp(pair, 0, 0, 64, 1, 1.0)}));
    int between = 0;
    for (int x = 0; x < 64; ++x) {
        const int grey = Channel(surface.pixel(x, 0), 8);
        between += grey > 10 && grey < 245;
    }
    EXPECT_GT(between, 10);
    EXPECT_LT(Channel(surface.pixel(0, 0), 8), 10);
    EXPECT_GT(Channel(surface.pixel(63, 0), 8), 245);
}

TEST(TextureViewPainter, ViewOfAPlacedSource)
{
    // 256 pixels to a plane unit; the placement's frame runs from (272, 236) to (592, 428).
    TViewState view;
    view.ZoomX = view.ZoomY = 256;
    const TPicture32 silhouette(255, 255, 0x00FFFFFF);
    const TPicture32 source(256, 256, 0xFF2060A0);
    const TSourcePlacement placement = {-0.5, -0.25, 1.25, 0.75};
    const TDrawing drawing = BuildTextureViewDrawing(view, 800, 600, DirectionTable[4], silhouette, placement, source);
    QImage surface;
    PaintTextureView(surface, drawing);

    EXPECT_EQ(surface.pixel(10, 10), kViewBackground);
    EXPECT_EQ(surface.pixel(700, 550), kViewBackground);

    // Outside the silhouette an opaque source pixel is an even mix with the white background.
    const QRgb mixed = surface.pixel(500, 260);
    EXPECT_NEAR(Channel(mixed, 16), (0x20 + 255) / 2.0, 1.0);
    EXPECT_NEAR(Channel(mixed, 8), (0x60 + 255) / 2.0, 1.0);
    EXPECT_NEAR(Channel(mixed, 0), (0xA0 + 255) / 2.0, 1.0);

    // The axes of direction 4: +Y to the left in green, -Z downward in dark blue, both under
    // the half-transparent source inside the frame and plain outside it.
    EXPECT_EQ(surface.pixel(100, 300), 0xFF00FF00u);
    EXPECT_EQ(surface.pixel(700, 300), 0xFF009900u);
    EXPECT_EQ(surface.pixel(400, 100), 0xFF0000FFu);
    EXPECT_EQ(surface.pixel(400, 500), 0xFF000099u);
    EXPECT_NEAR(Channel(surface.pixel(300, 300), 8), (0xFF + 0x60) / 2.0, 1.0);

    // The frame's edge is black between handles, and each handle is a black 7 x 7 outline with
    // a white inside that covers the frame running through it.
    EXPECT_EQ(surface.pixel(350, 236), kFrameColour);
    EXPECT_EQ(surface.pixel(592, 380), kFrameColour);
    const TViewPoint handles[] = {{272, 236}, {592, 236}, {272, 428}, {592, 428},
                                  {272, 332}, {592, 332}, {432, 236}, {432, 428}};
    for (const TViewPoint& h : handles) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const bool edge = std::abs(dx) == 3 || std::abs(dy) == 3;
                EXPECT_EQ(surface.pixel(h.X + dx, h.Y + dy), edge ? kFrameColour : kHandleFill)
                    << h.X << ", " << h.Y << " + " << dx << ", " << dy;
            }
        // Just outside the handle: the source's mix inside the frame, or white outside it.
        EXPECT_NE(surface.pixel(h.X - 4, h.Y - 4), kFrameColour) << h.X << ", " << h.Y;
    }
}

TEST(TextureViewPainter, EmptySourceDrawsOnlyFrameAndHandles)
{
    TViewState view;
    const TSources sources; // every thumbnail transparent white
    const TPicture32 silhouette(255, 255, 0x00FFFFFF);
    const TSourcePlacement& placement = sources.SourcePlacements[4];
    const TDrawing drawing =
        BuildTextureViewDrawing(view, 700, 600, DirectionTable[4], silhouette, placement, *sources.SourceThumbnails[4]);
    TDrawing withoutSource = drawing;
    std::erase_if(withoutSource.Ops, [&](const TDrawOp& op) { return op.Picture == &*sources.SourceThumbnails[4]; });
    ASSERT_EQ(withoutSource.Ops.size() + 1, drawing.Ops.size());

    QImage painted, reference;
    PaintTextureView(painted, drawing);
    PaintTextureView(reference, withoutSource);
    EXPECT_EQ(painted, reference);
    // Inside the frame, away from the axes, the background is untouched.
    EXPECT_EQ(painted.pixel(200, 150), kViewBackground);
    // The frame's top edge (y 300 - 255) and the outline of the handle on its top-left corner.
    EXPECT_EQ(painted.pixel(200, 45), kFrameColour);
    EXPECT_EQ(painted.pixel(92, 42), kFrameColour);
    EXPECT_EQ(painted.pixel(95, 45), kHandleFill);
}

TEST(TextureViewPainter, DefaultSphereView)
{
    const TOBJStates sphere = DefaultSphere();
    const TSources sources;
    TViewState view; // zoom 255, pan 0
    QImage surface;
    TViewLayout layout;
    DrawTextureView(surface, 800, 600, view, sphere, 4, sources, &layout);
    ASSERT_EQ(surface.size(), QSize(800, 600));
    EXPECT_EQ(layout.SilhouetteMin, (TViewPoint{145, 45}));

    // For a look by eye: the grey disc, the axes, the frame with eight white handles.
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string file = (folder / "texture_view_sphere.png").string();
    EXPECT_TRUE(surface.save(QString::fromStdString(file), "PNG")) << file;

    // Inside the disc, off the axes: grey over white.
    for (const auto& [x, y] :
         std::initializer_list<std::pair<int, int>>{{500, 400}, {300, 200}, {400 + 150, 300 - 150}}) {
        const QRgb p = surface.pixel(x, y);
        EXPECT_EQ(qRed(p), qGreen(p)) << x << ", " << y;
        EXPECT_EQ(qGreen(p), qBlue(p)) << x << ", " << y;
        EXPECT_LT(qRed(p), 250) << x << ", " << y;
    }
    // Inside the frame's corner the sphere is not: white.
    EXPECT_EQ(surface.pixel(160, 60), kViewBackground);
    // The axes show through the disc, tinted grey, and plain beyond it.
    const QRgb underDisc = surface.pixel(250, 300);
    EXPECT_GT(qGreen(underDisc), qRed(underDisc));
    EXPECT_EQ(surface.pixel(100, 300), 0xFF00FF00u);
    EXPECT_EQ(surface.pixel(750, 300), 0xFF009900u);
    EXPECT_EQ(surface.pixel(400, 10), 0xFF0000FFu);
    EXPECT_EQ(surface.pixel(400, 590), 0xFF000099u);
    EXPECT_EQ(surface.pixel(142, 42), kFrameColour);
    EXPECT_EQ(surface.pixel(145, 45), kHandleFill);
    EXPECT_EQ(surface.pixel(300, 555), kFrameColour);
}
