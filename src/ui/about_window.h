#pragma once

#include <QDialog>

namespace dovrane::ui {

// "关于作者": the version, the maker, the thanks and the disclaimer; three of
// its labels open web pages.
class AboutWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutWindow)

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // Opens a web address in the user's browser.
    void openLink(const QString& url);

signals:
    // Every address the window opens, as it opens it.
    void opening(const QString& url);
};

} // namespace dovrane::ui
