#include "ui/gbk_text.h"

#include "text/encoding.h"

namespace dovrane::ui {

QString fromGbk(const std::string& gbk)
{
    const std::string utf8 = gbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString accountLabel(const std::string& userName, bool locked)
{
    return locked ? fromGbk(userName) + QStringLiteral("（已锁定）") : fromGbk(userName);
}

} // namespace dovrane::ui
