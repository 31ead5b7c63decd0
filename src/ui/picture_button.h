#pragma once

#include <QWidget>

class QSvgRenderer;

namespace dovrane::ui {

// A picture used as a button: a drawn symbol and a caption on a tile,
// pressed with the left mouse button. Vector-drawn, so it stays sharp at any
// scale.
class PictureButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureButton)

public:
    PictureButton(const QString& pictureResource, const QString& caption, QWidget* parent);

    // As a left mouse press (the keyboard and assistive tools use it).
    void press();

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSvgRenderer* picture_;
    QString caption_;
    bool hovered_ = false;
};

} // namespace dovrane::ui
