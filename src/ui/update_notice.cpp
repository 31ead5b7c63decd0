#include "ui/update_notice.h"

#include "program/version.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace dovrane::ui {

QString updateNoticeText(const QString& newVersion)
{
    const QString running = QString::fromLatin1(programVersion);
    if (newVersion.isEmpty())
        return QStringLiteral("有新版本！\n当前版本：%1").arg(running);
    return QStringLiteral("有新版本！\n新版本：%1，当前版本：%2").arg(newVersion, running);
}

void showUpdateNotice(QWidget* owner, const QString& newVersion, const QString& pageUrl,
                      std::function<void(bool download)> answered)
{
    QApplication::beep();
    const MessageBoxes::Shown notice{updateNoticeText(newVersion), QStringLiteral("信息："),
                                     MessageBoxes::Icon::information, true};
    MessageBoxes::askWithoutBlocking(notice, {QStringLiteral("下载"), QStringLiteral("以后再说")}, owner, [pageUrl, answered = std::move(answered)](bool download) {
        if (download)
            QDesktopServices::openUrl(QUrl(pageUrl));
        if (answered)
            answered(download);
    });
}

} // namespace dovrane::ui
