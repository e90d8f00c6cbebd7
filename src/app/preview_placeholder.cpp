/*
 * Shows flat information in place of a 3D scene: a caption with part and face counts and the first
 * texture as a square picture. BuildScene and RefreshTextures only store what they are given,
 * count the call and ask for a repaint; paintEvent draws from the stored copies, so the object and
 * the textures are not needed after the calls return.
 */
#include "app/preview_placeholder.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/file_drops.h"

TPreviewPlaceholder::TPreviewPlaceholder(QWidget* parent) : QWidget(parent)
{
    setObjectName("GLSceneViewer1");
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt then leaves out erasing the background, so paintEvent has to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewPlaceholder::BuildScene(const TOBJStates& object)
{
    ++buildCount_;
    const std::size_t faces = FaceCount(object);
    caption_ = (object.Count == 1 ? tr("1 part") : tr("%1 parts").arg(object.Count)) + tr(", %1 faces").arg(faces);
    update();
}

void TPreviewPlaceholder::RefreshTextures(const TTextures& textures, bool withGrid, bool fullBright)
{
    ++refreshCount_;
    fullBright_ = fullBright;
    // Cleared first, so that without a first texture the old picture does not stay on show.
    texture_ = QImage();
    if (!textures.empty() && textures.front()) {
        const TPicture32 composite = ComposeTexture(*textures.front(), withGrid);
        // 0xAARRGGBB words are Format_ARGB32's layout; copy() detaches from the picture's pixels.
        texture_ = QImage(reinterpret_cast<const uchar*>(composite.Pixels.data()), composite.Width, composite.Height,
                          qsizetype(composite.Width) * 4, QImage::Format_ARGB32)
                       .copy();
    }
    update();
}

void TPreviewPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    painter.setPen(QColor(235, 235, 235));
    const QRect line(6, 4, width() - 12, fontMetrics().height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, tr("3D preview: ") + caption_);
    if (texture_.isNull())
        return;
    // The first part's texture, as large as fits under the caption, kept square.
    const int top = line.bottom() + 6;
    // With a width of 200, a height of 300 and a font height of 16, the caption ends at 19 and top
    // is 25; the side is the smaller of 188 and 269, so 188. A panel too small for a picture gives
    // 0.
    const int side = std::max(0, std::min(width() - 12, height() - top - 6));
    const QRect target((width() - side) / 2, top, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, texture_);
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, hence the shrunken rectangle.
    painter.setPen(QColor(80, 80, 80));
    painter.drawRect(target.adjusted(0, 0, -1, -1));
}

void TPreviewPlaceholder::mousePressEvent(QMouseEvent* event)
{
    emit Pressed(event->position().toPoint());
}

void TPreviewPlaceholder::dragEnterEvent(QDragEnterEvent* event)
{
    if (!SingleExistingFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TPreviewPlaceholder::dropEvent(QDropEvent* event)
{
    // Looked up again, as the file may have gone since the drag entered.
    const QString path = SingleExistingFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    emit FileDropped(path);
}
