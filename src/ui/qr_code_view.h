#pragma once

#include "qrcode/qr_matrix.h"

#include <QWidget>

#include <optional>

namespace dovrane::ui {

// Draws a QR code with its quiet zone, as large as fits, every module a
// whole number of device pixels, so that it stays sharp at any scale.
class QrCodeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QrCodeView)

public:
    explicit QrCodeView(QWidget* parent = nullptr);

    // The code of the text; an empty text clears the view.
    void setText(const QByteArray& text);
    bool hasCode() const { return matrix_.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QrMatrix> matrix_;
};

} // namespace dovrane::ui
