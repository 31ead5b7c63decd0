#pragma once

#include <QLabel>

namespace dovrane::ui {

// A label that works as a link: a left mouse press, Return, Enter or Space
// (it takes the focus by Tab) or an assistive tool's press activates it.
class LinkLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkLabel)

public:
    LinkLabel(const QString& text, QWidget* parent);

    void press();

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace dovrane::ui
