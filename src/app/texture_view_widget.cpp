/*
 * Shows the finished surface and turns mouse, scroll bar and drop events into signals; it draws no
 * view content and decides nothing about the view. The panel places the image and its two bars
 * through the Arrange function it hands to its base class. Positions travel both ways: a user's
 * move goes out as Scrolled, ShowScroll brings new values in, and scrollSync_ keeps the second
 * from setting off the first.
 */
#include "app/texture_view_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/file_drops.h"
#include "app/window_style.h"

TTextureViewImage::TTextureViewImage(QWidget* parent) : QWidget(parent)
{
    setObjectName("Image1");
    setMouseTracking(true);
    // Qt then does not clear the widget before painting, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTextureViewImage::ShowCursor(TViewCursor cursor) { setCursor(CursorShape(cursor)); }

void TTextureViewImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // What the surface does not cover yet, before the first drawing at a new size.
    painter.fillRect(rect(), QColor::fromRgba(ViewColours(palette()).Background));
    // Drawn from the top left corner at its own size, so positions in the widget are also
    // positions on the surface. If the widget grows from 400 to 500 columns, the last 100 show the
    // background until the next drawing.
    painter.drawImage(0, 0, surface_);
}

void TTextureViewImage::mousePressEvent(QMouseEvent* event)
{
    emit Pressed(event->button(), event->position().toPoint());
}

void TTextureViewImage::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held Qt keeps sending the moves here, even from outside the widget, so a
    // position can be negative or beyond the surface.
    emit Moved(event->position().toPoint(), event->modifiers());
}

void TTextureViewImage::mouseReleaseEvent(QMouseEvent* event)
{
    emit Released(event->button(), event->position().toPoint());
}

Qt::CursorShape CursorShape(TViewCursor cursor)
{
    switch (cursor) {
    case TViewCursor::SizeNwse:
        // Qt's FDiag runs from top left to bottom right, BDiag from top right to bottom left.
        return Qt::SizeFDiagCursor;
    case TViewCursor::SizeNesw:
        return Qt::SizeBDiagCursor;
    case TViewCursor::SizeHorizontal:
        return Qt::SizeHorCursor;
    case TViewCursor::SizeVertical:
        return Qt::SizeVerCursor;
    case TViewCursor::Move:
        return Qt::SizeAllCursor;
    case TViewCursor::OpenHand:
        return Qt::OpenHandCursor;
    case TViewCursor::ClosedHand:
        return Qt::ClosedHandCursor;
    case TViewCursor::Arrow:
        break;
    }
    return Qt::ArrowCursor;
}

TViewPanel::TViewPanel(QWidget* parent) : TArrangedPanel(parent)
{
    setObjectName("Panel3");
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    image_ = new TTextureViewImage(this);
    horizontal_ = new QScrollBar(Qt::Horizontal, this);
    horizontal_->setObjectName("ScrollBarH");
    vertical_ = new QScrollBar(Qt::Vertical, this);
    vertical_->setObjectName("ScrollBarV");
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        // A click on a bar leaves the keyboard focus where it was, so keys still go to the panel.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setRange(0, 100);
        bar->setPageStep(10);
    }
    // valueChanged comes for setValue as well as for the user, so the flag has to tell them apart.
    connect(horizontal_, &QScrollBar::valueChanged, this, [this](int position) {
        if (scrollSync_)
            emit Scrolled(TViewAxis::Horizontal, position);
    });
    connect(vertical_, &QScrollBar::valueChanged, this, [this](int position) {
        if (scrollSync_)
            emit Scrolled(TViewAxis::Vertical, position);
    });
    // A panel of 300 x 200 gives an image of 283 x 183 with the bars at x = 283 and y = 183; the
    // corner of 17 x 17 stays free. Below 17 pixels the image shrinks to 0, not to a negative
    // size.
    Arrange = [this](QSize size) {
        const int w = std::max(0, size.width() - kBarSize);
        const int h = std::max(0, size.height() - kBarSize);
        image_->setGeometry(0, 0, w, h);
        horizontal_->setGeometry(image_->x(), h, w, kBarSize);
        vertical_->setGeometry(w, image_->y(), kBarSize, h);
    };
}

void TViewPanel::ShowScroll(TScrollPositions positions)
{
    // setValue emits valueChanged before it returns, so the flag must be off for both calls and on
    // again afterwards.
    scrollSync_ = false;
    horizontal_->setValue(positions.Horizontal);
    vertical_->setValue(positions.Vertical);
    scrollSync_ = true;
}

// Qt delivers a drop only to a widget that accepted the drag when it entered.
void TViewPanel::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TViewPanel::dropEvent(QDropEvent* event)
{
    // An empty path means the drop held nothing to offer, and no signal goes out.
    if (const QString path = TakeFileDrop(event); !path.isEmpty())
        emit FileDropped(path);
}
