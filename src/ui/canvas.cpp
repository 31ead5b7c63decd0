#include "ui/canvas.h"

#include <QMouseEvent>

namespace dovrane::ui {

void Canvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit leftPressed();
    QWidget::mousePressEvent(event);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace dovrane::ui
