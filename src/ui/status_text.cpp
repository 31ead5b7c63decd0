#include "ui/status_text.h"

#include <QFontMetrics>

namespace dovrane::ui {

QString fitStatusText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype close = text.startsWith(QLatin1Char('[')) ? text.indexOf(QLatin1Char(']')) : -1;
    if (close > 0) {
        const QString name = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        const int forName = width - metrics.horizontalAdvance(QStringLiteral("[]") + rest);
        const QString ellipsis(QChar(0x2026));
        if (forName >= metrics.horizontalAdvance(ellipsis)) {
            QString shortName = metrics.elidedText(name, Qt::ElideRight, forName);
            if (shortName.isEmpty())
                shortName = ellipsis;
            return QLatin1Char('[') + shortName + QLatin1Char(']') + rest;
        }
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace dovrane::ui
