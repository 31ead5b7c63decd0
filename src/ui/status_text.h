#pragma once

#include <QString>

class QFontMetrics;

namespace dovrane::ui {

// A status text made to fit `width` pixels: a text that opens with an
// account's name in brackets ("[gamma]签到过快，暂停10秒") loses the end of
// the name, never what follows it; any other text loses its end.
QString fitStatusText(const QString& text, const QFontMetrics& metrics, int width);

} // namespace dovrane::ui
