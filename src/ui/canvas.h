#pragma once

#include <QWidget>

namespace dovrane::ui {

// The large surface that carries every panel of the main window; it is
// moved under the window to show one panel or another.
class Canvas final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Canvas)

public:
    using QWidget::QWidget;

signals:
    void leftPressed();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace dovrane::ui
