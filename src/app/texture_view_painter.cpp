/*
 * Turns the state of the texture view into pixels in two stages. DrawTextureView collects the
 * silhouette, the source and the optional aids and has them made into a list of operations;
 * PaintTextureView then runs that list on the image. Later operations paint over earlier ones, and
 * the contrast outline even reads what lies below it, so the order of the list matters. One
 * painter serves the whole list, so a helper that changes its opacity has to put it back.
 */
#include "app/texture_view_painter.h"

#include <algorithm>
#include <span>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>

#include "view/depth_silhouette.h"
#include "view/view_aids.h"

namespace {

QPen OnePixelPen(TPixel32 colour)
{
    // fromRgba keeps the alpha of the colour, which QColor's constructor from a QRgb ignores.
    QPen pen(QColor::fromRgba(colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void Outline(QPainter& painter, const TDrawOp& op)
{
    painter.setPen(OnePixelPen(op.Colour));
    // Without this the painter's current brush would fill the inside of the frame.
    painter.setBrush(Qt::NoBrush);
    // A cosmetic pen strokes QRect(x, y, w, h) over columns x .. x + w, as the frame wants.
    painter.drawRect(QRect(op.X, op.Y, op.Width, op.Height));
}

// Scales the whole picture into the operation's rectangle; an empty picture or a rectangle without
// area draws nothing.
void Stretch(QPainter& painter, const TDrawOp& op)
{
    const TPicture32& picture = *op.Picture;
    if (picture.Empty() || op.Width <= 0 || op.Height <= 0)
        return;
    // Format_ARGB32 is one 0xAARRGGBB word per pixel, the picture's own layout: no copy needed.
    const QImage image(reinterpret_cast<const uchar*>(picture.Pixels.data()), picture.Width, picture.Height,
                       qsizetype(picture.Width) * 4, QImage::Format_ARGB32);
    painter.setOpacity(op.Opacity);
    painter.drawImage(QRect(op.X, op.Y, op.Width, op.Height), image);
    // Opacity is painter state: left as it was, it would also fade the operations that follow.
    painter.setOpacity(1.0);
}

} // namespace

void PaintTextureView(QImage& surface, const TDrawing& drawing)
{
    const QSize size(drawing.Width, drawing.Height);
    // A surface that already fits is used again without a new allocation. A new QImage starts with
    // undefined pixels, so what the operations do not cover is undefined too.
    if (surface.size() != size || surface.format() != QImage::Format_ARGB32)
        surface = QImage(size, QImage::Format_ARGB32);
    // A size with a zero or negative side gives a null image, on which a painter cannot start.
    if (surface.isNull())
        return;
    QPainter painter(&surface);
    // QPainter::begin resets the render hints, so they are set again after each start, also after
    // the contrast outline's break.
    const auto begin = [&painter] {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    };
    begin();
    for (const TDrawOp& op : drawing.Ops) {
        switch (op.Kind) {
        case TDrawKind::FillRect:
            painter.fillRect(QRect(op.X, op.Y, op.Width, op.Height), QColor::fromRgba(op.Colour));
            break;
        case TDrawKind::OutlineRect:
            Outline(painter, op);
            break;
        case TDrawKind::Line:
            painter.setPen(OnePixelPen(op.Colour));
            painter.drawLine(QPoint(op.X, op.Y), QPoint(op.X2, op.Y2));
            break;
        case TDrawKind::Picture:
            if (op.Picture)
                Stretch(painter, op);
            break;
        case TDrawKind::ContrastOutline: {
            // The colours depend on the pixels painted so far: the painter hands them over first.
            painter.end();
            // Counts whole pixels: 100 x 50 is 20000 bytes, so 5000 entries. bits() detaches the
            // surface from other copies of the image, so they keep their pixels.
            const std::span<TPixel32> pixels(reinterpret_cast<TPixel32*>(surface.bits()),
                                             std::size_t(surface.sizeInBytes()) / sizeof(TPixel32));
            // The outline is told the width but not the length of a row in bytes, so the rows must
            // follow one another without padding.
            if (surface.bytesPerLine() == qsizetype(surface.width()) * 4)
                PaintContrastOutline(pixels, surface.width(), surface.height(), drawing.Outline);
            painter.begin(&surface);
            begin();
            break;
        }
        }
    }
}

void DrawTextureView(QImage& surface, int width, int height, TViewState& view, const TOBJStates& object, int soDir,
                     const TSources& sources, TViewLayout* layout, TViewAidCache* aidCache, const TViewColours& colours)
{
    // A negative soDir becomes a huge index here, so the at() below throws for it before anything
    // is rendered.
    const std::size_t d = std::size_t(soDir);
    const TSourcePlacement& placement = sources.SourcePlacements.at(d);
    const TPicture32 silhouette = RenderDepthImage(object, soDir, 128, placement.Distance);
    TViewAids aids;
    if (aidCache && !sources.SourcePictures.at(d)->Empty()) {
        // Where the drawing will put the source and the silhouette, with the pan it will clamp.
        TViewState shown = view;
        // Works on the copy, so that measuring does not move the caller's view; negative sizes
        // count as 0.
        SetViewSize(shown, std::max(width, 0), std::max(height, 0));
        ClampPan(shown);
        const TViewPoint lo = PlaneToView(shown, placement.XOffset, placement.YOffset);
        const TViewPoint hi =
            PlaneToView(shown, placement.XOffset + placement.XSize, placement.YOffset + placement.YSize);
        // Both corner pixels belong to the picture, hence the + 1: from 40 to 239 is 200 columns.
        // Only the address is kept in aids, so the cache's picture must stay in place until the
        // painting is done.
        aids.SourcePicture = &aidCache->Levels(soDir).PictureFor(
            *sources.SourceThumbnails[d], *sources.SourcePictures[d], hi.X - lo.X + 1, hi.Y - lo.Y + 1);
        // The silhouette's width in view pixels, taken from -1 to 1 in the plane with both ends
        // counted.
        const int side = PlaneToView(shown, 1.0, 1.0).X - PlaneToView(shown, -1.0, -1.0).X + 1;
        aids.OutlineMask = &aidCache->OutlineMask(object, soDir, OutlineHalfSize(side), placement.Distance);
    }
    // Takes the caller's own view, not the copy, so the new centre and the clamped pan reach the
    // caller.
    const TDrawing drawing = BuildTextureViewDrawing(view, width, height, DirectionTable.at(d), silhouette, placement,
                                                     *sources.SourceThumbnails.at(d), layout, aids, colours);
    PaintTextureView(surface, drawing);
}
