#pragma once

#include <QImage>
#include <QWidget>

#include "app/arranged_panel.h"
#include "view/texture_view.h"

class QScrollBar;

// The texture view image ("Image1"): shows the surface the window draws into, unscaled, and
// passes the mouse on. Mouse tracking is on, so moves without a button arrive too (for the hover
// cursor).
class TTextureViewImage final : public QWidget {
    Q_OBJECT
public:
    explicit TTextureViewImage(QWidget* parent = nullptr);

    QImage& Surface() { return surface_; }
    const QImage& Surface() const { return surface_; }

    void ShowCursor(TViewCursor cursor);

signals:
    void Pressed(Qt::MouseButton button, QPoint pos);
    void Moved(QPoint pos, Qt::KeyboardModifiers modifiers);
    void Released(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage surface_;
};

// Qt's cursor for each of the view's cursors: size, move and hand cursors.
Qt::CursorShape CursorShape(TViewCursor cursor);

// The middle panel ("Panel3"): the view image with its vertical scroll bar on the right and the
// horizontal one below, 17 pixels each, both from 0 to 100. It takes the keyboard focus, and a
// drop of one existing file on it is offered as FileDropped. A user's move of a bar is offered as
// Scrolled; ShowScroll's are not.
class TViewPanel final : public TArrangedPanel {
    Q_OBJECT
public:
    static constexpr int kBarSize = 17;

    explicit TViewPanel(QWidget* parent = nullptr);

    TTextureViewImage* Image() const { return image_; }
    QScrollBar* HorizontalBar() const { return horizontal_; }
    QScrollBar* VerticalBar() const { return vertical_; }
    // The bars at these positions, without Scrolled.
    void ShowScroll(TScrollPositions positions);

signals:
    void FileDropped(const QString& path);
    void Scrolled(TViewAxis axis, int position);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TTextureViewImage* image_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    bool scrollSync_ = true; // off while ShowScroll sets the bars
};
