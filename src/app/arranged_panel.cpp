#include "app/arranged_panel.h"

#include <QResizeEvent>

void TArrangedPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (Arrange)
        Arrange(event->size());
    emit Resized(event->size());
}
