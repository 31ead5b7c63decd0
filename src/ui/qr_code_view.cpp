#include "ui/qr_code_view.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dovrane::ui {

QrCodeView::QrCodeView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QrCodeView::setText(const QByteArray& text)
{
    matrix_ = text.isEmpty() ? std::nullopt : encodeQr(text.toStdString());
    update();
}

QSize QrCodeView::sizeHint() const
{
    return {200, 200};
}

QSize QrCodeView::minimumSizeHint() const
{
    return {150, 150};
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white); // the quiet zone's light reaches the edges
    if (!matrix_)
        return;
    const qreal ratio = devicePixelRatioF();
    const int modules = matrix_->size + 2 * qrQuietZone;
    const int devicePixels = static_cast<int>(std::floor(std::min(width(), height()) * ratio));
    const int modulePixels = std::max(1, devicePixels / modules);
    QImage image(modules * modulePixels, modules * modulePixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter modulesPainter(&image);
    for (int y = 0; y < matrix_->size; ++y)
        for (int x = 0; x < matrix_->size; ++x)
            if (matrix_->isDark(x, y))
                modulesPainter.fillRect((x + qrQuietZone) * modulePixels, (y + qrQuietZone) * modulePixels,
                                        modulePixels, modulePixels, Qt::black);
    modulesPainter.end();
    image.setDevicePixelRatio(ratio);
    // Centred on a whole device pixel, so that no module edge falls between two.
    const int left = (static_cast<int>(std::floor(width() * ratio)) - image.width()) / 2;
    const int top = (static_cast<int>(std::floor(height() * ratio)) - image.height()) / 2;
    painter.drawImage(QPointF(left / ratio, top / ratio), image);
}

} // namespace dovrane::ui
