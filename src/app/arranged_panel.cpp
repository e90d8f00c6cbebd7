#include "app/arranged_panel.h"

#include <QLabel>
#include <QResizeEvent>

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
