#include "ui/picture_button.h"

#include "ui/accessible_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace dovrane::ui {

PictureButton::PictureButton(const QString& pictureResource, const QString& caption, QWidget* parent)
    : QWidget(parent)
    , picture_(new QSvgRenderer(pictureResource, this))
    , caption_(caption)
{
    installAccessibleControls();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(caption);
    setAccessibleName(caption);
}

void PictureButton::press()
{
    emit pressed();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, hovered_ ? QColor(0xe8, 0xf1, 0xfd) : QColor(0xfa, 0xfb, 0xfd));
    fill.setColorAt(1, hovered_ ? QColor(0xd3, 0xe4, 0xfb) : QColor(0xea, 0xee, 0xf4));
    QPainterPath outline;
    outline.addRoundedRect(tile, 6, 6);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(hasFocus() ? QColor(0x2a, 0x6f, 0xd6) : QColor(0xb8, 0xc4, 0xd4), 1));
    painter.drawPath(outline);

    const qreal side = height() - 10;
    picture_->render(&painter, QRectF(10, 5, side, side));

    QFont captionFont = font();
    captionFont.setPixelSize(16);
    captionFont.setBold(true);
    painter.setFont(captionFont);
    painter.setPen(QColor(0x1f, 0x2d, 0x3d));
    painter.drawText(QRectF(side + 18, 0, width() - side - 22, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     caption_);
}

void PictureButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
    QWidget::mousePressEvent(event);
}

void PictureButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    // Reachable from the keyboard too.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit pressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dovrane::ui
