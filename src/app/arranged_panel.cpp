/*
 * Passes a panel's size changes on to its placement function and then to listeners, among them the
 * scroller, which sets its own width from the panel's minimum size.
 */
#include "app/arranged_panel.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

void TArrangedPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (Arrange)
        Arrange(event->size());
    emit Resized(event->size());
}

QLabel* AddLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    return label;
}

TPanelScroller::TPanelScroller(TArrangedPanel* panel, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    // The panel shows on the window's background, as it did without the scroller.
    viewport()->setAutoFillBackground(false);
    setWidget(panel);
    // After setWidget, which turns the panel's background filling on.
    panel->setAutoFillBackground(false);
    // A mode that asks for more or less height resizes the panel.
    connect(panel, &TArrangedPanel::Resized, this, [this] { FitWidth(); });
    FitWidth();
}

void TPanelScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    FitWidth();
}

void TPanelScroller::FitWidth()
{
    const QWidget* panel = widget();
    // A panel of minimum height 500 in a scroller 400 high needs the bar, so its width is added.
    const bool scrolls = height() < panel->minimumHeight();
    const int width = panel->minimumWidth() + (scrolls ? verticalScrollBar()->sizeHint().width() : 0);
    // Setting the width resizes the scroller and leads back here; an unchanged width ends that
    // round.
    if (width != this->width() || minimumWidth() != width)
        setFixedWidth(width);
}
