#include "ui/window_bridge.h"

#include "present/run_texts.h"

#include "ui/gbk_text.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace dovrane::ui {

WindowBridge::WindowBridge(MainWindow* window)
    : window_(window)
{
}

void WindowBridge::detach()
{
    detached_.store(true);
}

void WindowBridge::post(std::function<void(MainWindow&)> call)
{
    if (detached_.load())
        return;
    queueTo(window_, std::move(call));
}

void WindowBridge::setStatusPart(int part, const std::string& text)
{
    post([part, text = fromGbk(text)](MainWindow& window) { window.setStatusPart(part, text); });
}

void WindowBridge::setProgressMaximum(int maximum)
{
    post([maximum](MainWindow& window) { window.setProgressMaximum(maximum); });
}

void WindowBridge::setProgressPosition(int position)
{
    post([position](MainWindow& window) { window.setProgressPosition(position); });
}

void WindowBridge::setProgressLabel(int label, const std::string& text)
{
    post([label, text = fromGbk(text)](MainWindow& window) { window.setProgressLabel(label, text); });
}

void WindowBridge::setAccountList(const std::vector<std::string>& userNames)
{
    QStringList names;
    for (const std::string& name : userNames)
        names.append(fromGbk(name));
    post([names](MainWindow& window) { window.setAccountList(names); });
}

void WindowBridge::slideCanvas(SlideDirection direction)
{
    post([direction](MainWindow& window) { window.slideCanvas(direction); });
}

void WindowBridge::beep()
{
    post([](MainWindow&) { QApplication::beep(); });
}

void WindowBridge::showMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    const MessageBoxes::Icon boxIcon =
        icon == MessageIcon::information ? MessageBoxes::Icon::information : MessageBoxes::Icon::none;
    // Nobody waits for the box: it is shown once those before it are closed.
    post([text = fromGbk(text), caption = fromGbk(caption), boxIcon](MainWindow& window) {
        window.queueMessage(text, caption, boxIcon);
    });
}

void WindowBridge::showRunSummary(const std::string& text)
{
    post([text = fromGbk(text)](MainWindow& window) {
        window.queueMessage(text, fromGbk(runSummaryCaption), MessageBoxes::Icon::information);
    });
}

void WindowBridge::showNotice(const std::string& text)
{
    post([text = fromGbk(text)](MainWindow& window) { window.showNotice(text); });
}

void WindowBridge::announceNewVersion(const UpdateNotice& notice)
{
    post([version = fromGbk(notice.version),
          url = QString::fromUtf8(notice.pageUrl.data(), static_cast<qsizetype>(notice.pageUrl.size()))](
             MainWindow& window) { window.announceNewVersion(version, url); });
}

} // namespace dovrane::ui
