#include "ui/window_bridge.h"

#include "ui/dialog_boxes.h"
#include "ui/gbk_text.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

namespace dovrane::ui {

WindowBridge::WindowBridge(MainWindow* window)
    : window_(window)
    , thread_(window)
{
}

void WindowBridge::detach()
{
    thread_.close();
}

void WindowBridge::post(std::function<void(MainWindow&)> call)
{
    thread_.post([window = window_, call = std::move(call)] { call(*window); });
}

void WindowBridge::callAndWait(std::function<void(MainWindow&)> call)
{
    thread_.callAndWait([window = window_, call = std::move(call)] { call(*window); });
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
    callAndWait([text = fromGbk(text), caption = fromGbk(caption), boxIcon](MainWindow&) {
        MessageBoxes::inform(text, caption, boxIcon);
    });
}

void WindowBridge::showRunSummary(const std::string& text)
{
    showMessage(text, runSummaryCaption, MessageIcon::information);
}

void WindowBridge::showNotice(const std::string& text)
{
    post([text = fromGbk(text)](MainWindow& window) { window.showNotice(text); });
}

void WindowBridge::setWindowSize(int width, int height)
{
    post([width, height](MainWindow& window) { window.setCompactSize(width, height); });
}

void WindowBridge::setCanvasLeft(int left)
{
    post([left](MainWindow& window) { window.setCanvasLeft(left); });
}

void WindowBridge::moveAccountList(int left, int top)
{
    post([left, top](MainWindow& window) { window.moveAccountList(left, top); });
}

bool WindowBridge::showCaptchaPicture(const std::string& imageBytes)
{
    bool shown = false;
    callAndWait([&shown, bytes = QByteArray(imageBytes.data(), static_cast<qsizetype>(imageBytes.size()))](
                    MainWindow& window) { shown = window.showCaptchaPicture(bytes); });
    return shown;
}

void WindowBridge::clearCaptcha()
{
    post([](MainWindow& window) { window.clearCaptcha(); });
}

void WindowBridge::enableCaptchaInput()
{
    post([](MainWindow& window) { window.enableCaptchaInput(); });
}

void WindowBridge::openUrl(const std::string& url)
{
    post([url = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))](MainWindow&) {
        QDesktopServices::openUrl(QUrl(url));
    });
}

void WindowBridge::closeMainWindow()
{
    post([](MainWindow& window) { window.close(); });
}

void WindowBridge::announceNewVersion(const std::string& text, const std::string& pageUrl)
{
    post([text = fromGbk(text), url = QString::fromUtf8(pageUrl.data(), static_cast<qsizetype>(pageUrl.size()))](
             MainWindow& window) { window.announceNewVersion(text, url); });
}

void WindowBridge::QueuedDialogs::inform(const std::string& text)
{
    thread_.callAndWait([text] { DialogBoxes().inform(text); });
}

bool WindowBridge::QueuedDialogs::ask(const std::string& text, const std::string& caption)
{
    bool yes = false;
    thread_.callAndWait([&yes, text, caption] { yes = DialogBoxes().ask(text, caption); });
    return yes;
}

void WindowBridge::QueuedDialogs::beep()
{
    thread_.post([] { QApplication::beep(); });
}

} // namespace dovrane::ui
