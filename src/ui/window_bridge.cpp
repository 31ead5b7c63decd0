#include "ui/window_bridge.h"

#include "http/wait_hook.h"
#include "ui/gbk_text.h"
#include "ui/gui_poster.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <thread>

namespace dovrane::ui {

struct WindowBridge::Pending {
    Call call;
    bool done = false;
    std::condition_variable finished;
};

WindowBridge::WindowBridge(MainWindow* window)
    : windowThread_(std::this_thread::get_id())
    , receiver_(new WakeReceiver(window, [this] { runOne(); }))
    , window_(window)
{
}

WindowBridge::~WindowBridge()
{
    // The last owner may be a worker that outlived the application: no Qt
    // here. The receiver went with the window.
    detach();
}

void WindowBridge::detach()
{
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    for (const auto& pending : queue_) {
        pending->done = true;
        pending->finished.notify_all();
    }
    queue_.clear();
}

bool WindowBridge::onWindowThread() const
{
    return std::this_thread::get_id() == windowThread_;
}

void WindowBridge::post(Call call)
{
    if (onWindowThread()) {
        while (runOne()) {
        }
        MainWindow* window = nullptr;
        {
            std::lock_guard lock(mutex_);
            window = window_;
        }
        if (window)
            call(*window);
        return;
    }
    std::lock_guard lock(mutex_);
    enqueueLocked(std::move(call));
}

void WindowBridge::postAndWait(Call call)
{
    if (onWindowThread()) {
        post(std::move(call));
        return;
    }
    std::unique_lock lock(mutex_);
    if (const auto pending = enqueueLocked(std::move(call)))
        pending->finished.wait(lock, [&] { return pending->done; });
}

std::shared_ptr<WindowBridge::Pending> WindowBridge::enqueueLocked(Call call)
{
    if (!window_)
        return nullptr;
    auto pending = std::make_shared<Pending>();
    pending->call = std::move(call);
    queue_.push_back(pending);
    scheduleLocked();
    return pending;
}

void WindowBridge::scheduleLocked()
{
    if (drainScheduled_ || queue_.empty())
        return;
    drainScheduled_ = true;
    // The receiver lives only while the window does, and the window holds this bridge.
    receiver_->wakeSoon();
}

bool WindowBridge::runOne()
{
    std::shared_ptr<Pending> pending;
    MainWindow* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        drainScheduled_ = false;
        if (queue_.empty() || !window_)
            return false;
        pending = std::move(queue_.front());
        queue_.pop_front();
        window = window_;
        scheduleLocked();
    }
    pending->call(*window);
    std::lock_guard lock(mutex_);
    pending->done = true;
    pending->finished.notify_all();
    return true;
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
    // Answered at once to any thread: a worker reads it back under its lock.
    progressPosition_.store(position);
    post([position](MainWindow& window) { window.setProgressPosition(position); });
}

int WindowBridge::progressPosition()
{
    return progressPosition_.load();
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
    std::thread([self = shared_from_this(), direction] { self->runSlide(direction); }).detach();
}

void WindowBridge::runSlide(SlideDirection direction)
{
    // One pixel a step; each step waits until the window has moved the
    // canvas, so the motion shows instead of a jump.
    struct Slide {
        int from;
        int to;
        bool horizontal;
    };
    const Slide slide = direction == SlideDirection::showLoginPanel ? Slide{-1, -418, true}
        : direction == SlideDirection::hideLoginPanel              ? Slide{-417, 0, true}
        : direction == SlideDirection::showProgressPanel           ? Slide{-1, -123, false}
                                                                   : Slide{-122, 0, false};
    const int step = slide.to < slide.from ? -1 : 1;
    for (int position = slide.from; position != slide.to + step; position += step) {
        postAndWait([position, horizontal = slide.horizontal](MainWindow& window) {
            if (horizontal)
                window.setCanvasLeft(position);
            else
                window.setCanvasTop(position);
        });
    }
}

void WindowBridge::beep()
{
    post([](MainWindow&) { QApplication::beep(); });
}

void WindowBridge::showMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    const MessageBoxes::Icon boxIcon =
        icon == MessageIcon::information ? MessageBoxes::Icon::information : MessageBoxes::Icon::none;
    postAndWait([text = fromGbk(text), caption = fromGbk(caption), boxIcon](MainWindow&) {
        MessageBoxes::inform(text, caption, boxIcon);
    });
}

void WindowBridge::serveEventsFor(std::chrono::milliseconds duration)
{
    waitServingEvents(duration);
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

LoginForm WindowBridge::loginForm()
{
    LoginForm form;
    postAndWait([&form](MainWindow& window) { form = window.loginForm(); });
    return form;
}

bool WindowBridge::captchaPending()
{
    bool pending = false;
    postAndWait([&pending](MainWindow& window) { pending = window.captchaPending(); });
    return pending;
}

bool WindowBridge::showCaptchaPicture(const std::string& imageBytes)
{
    bool shown = false;
    postAndWait([&shown, bytes = QByteArray(imageBytes.data(), static_cast<qsizetype>(imageBytes.size()))](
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

} // namespace dovrane::ui
