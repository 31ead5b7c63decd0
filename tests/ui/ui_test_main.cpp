// The widget tests' main: one QApplication, headless unless a display is asked for.

#include "ui/window_program.h"

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Takes the web addresses the program would open, and opens none.
class LinkSink : public QObject {
    Q_OBJECT
public slots:
    void take(const QUrl&) { }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    dovrane::ui::applyProgramFont();
    // As the program: Qt's own texts in Chinese (set-up installs them).
    if (!dovrane::ui::applyProgramLanguage())
        std::fputs("Qt's Chinese translations are not installed (qt6-translations-l10n)\n", stderr);
    dovrane::ui::applyProgramIcon();
    // Links the tests press must not start a browser, even when the tests
    // run on a real display: web addresses go to a receiver that drops them.
    LinkSink linkSink;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &linkSink, "take");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &linkSink, "take");
    const int status = RUN_ALL_TESTS();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    return status;
}

#include "ui_test_main.moc"
