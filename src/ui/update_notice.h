#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace dovrane::ui {

// What the notice of a newer version says: that there is one, which, and
// which one runs now.
QString updateNoticeText(const QString& newVersion);

// The notice of a newer version over `owner`, blocking nothing: "下载" opens
// the download page, "以后再说" (the default answer, also Escape's) only
// closes the notice. The program keeps running either way. `answered` (when
// given) runs after the answer, with true for "下载".
void showUpdateNotice(QWidget* owner, const QString& newVersion, const QString& pageUrl,
                      std::function<void(bool download)> answered = {});

} // namespace dovrane::ui
