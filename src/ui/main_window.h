#pragma once

#include "commands/program_work.h"
#include "program/app_context.h"
#include "commands/login_flow.h"
#include "present/window_presenter.h"
#include "ui/main_window_controls.h"
#include "ui/message_box.h"

#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QDialog;

namespace dovrane::ui {

class WindowBridge;

// The program's one top-level window: four picture buttons over a status
// bar, with the login and progress panels on a canvas that slides under the
// visible area. It shows and forwards; the commands live in the core.
class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // `work` runs the window's commands and runs; it outlives the window.
    MainWindow(AppContextPtr context, ProgramWork& work, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the window presenter draws on (the core's events reach it through context->events).
    std::shared_ptr<WindowView> view() const;
    const AppContextPtr& context() const { return context_; }
    ProgramWork& work() const { return work_; }
    const MainWindowControls& controls() const { return controls_; }

    // Shows a dialog modal to its parent; it deletes itself when closed.
    static void openDialog(QDialog* dialog);

    // Keeps the window's place in `file`: the window opens where it was
    // closed last time, when that place is on a screen now.
    void rememberPlaceIn(const QString& file);

    // What the core writes, on this window's thread.
    void setStatusPart(int part, const QString& text);
    // A notice over the status bar's parts for a while; its whole text also
    // as the status bar's tool tip, for when it is wider than the window.
    void showNotice(const QString& text);
    void setProgressMaximum(int maximum);
    void setProgressPosition(int position);
    void setProgressLabel(int label, const QString& text);
    void setAccountList(const QStringList& userNames);
    void setCanvasLeft(int left);
    void setCanvasTop(int top);
    // Moves the canvas one pixel a step, on this window's thread; a new
    // slide takes over from one in progress.
    void slideCanvas(SlideDirection direction);
    void setCompactSize(int width, int height);
    void moveAccountList(int left, int top);
    LoginForm loginForm() const;
    bool captchaPending() const;
    bool showCaptchaPicture(const QByteArray& imageBytes);
    void clearCaptcha();
    void enableCaptchaInput();
    // Shows a message box once the boxes queued before it have been closed;
    // returns at once when another box is open.
    void queueMessage(const QString& text, const QString& caption, MessageBoxes::Icon icon,
                      std::function<void()> afterClosed = {});
    // How a login the window started ended.
    void applyLogin(const LoginOutcome& outcome);
    // A newer version: a notice that leaves this window usable and offers
    // the download page; the program keeps running. Said once per version
    // where the window keeps its place.
    void announceNewVersion(const QString& newVersion, const QString& pageUrl);
    // Another start on the same data directory asked for this window:
    // raised, given the keyboard, and the status bar says why.
    void bringToFront();

signals:
    // After every change of the canvas position, as the slide goes.
    void canvasMoved(QPoint position);
    // The start-up sequence run when the window opened has ended.
    void startupFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControls();
    void pickSavedAccount();
    // The login button, Return in the password box or the captcha box.
    void login();
    void moveCanvas(QPoint position);
    // Only the controls inside the window's visible area (the canvas at
    // `canvasPosition`) take the focus, so that Tab never walks into a
    // panel that is out of view.
    void fitFocusToView(QPoint canvasPosition);
    void slideStep();
    // Status bar part 0: what the program does, widened or shortened to be read whole.
    void showActivity(const QString& text);
    // Stops what the core runs for this window and waits for it: the
    // transfers in flight are cancelled, every thread is joined.
    void stopWork();

    AppContextPtr context_;
    ProgramWork& work_;
    std::shared_ptr<WindowBridge> bridge_;
    MainWindowControls controls_;
    bool started_ = false;
    bool workStopped_ = false;

    struct QueuedBox {
        QString text;
        QString caption;
        MessageBoxes::Icon icon;
        std::function<void()> afterClosed;
    };
    std::deque<QueuedBox> queuedBoxes_;
    bool boxOpen_ = false;

    QString placeFile_;
    // Status bar part 0's whole text (what is shown may be shortened).
    QString activityText_ = QStringLiteral("Qelvora");

    QTimer slideTimer_;
    int slidePosition_ = 0;
    int slideEnd_ = 0;
    bool slideHorizontal_ = true;
};

} // namespace dovrane::ui
