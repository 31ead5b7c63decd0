#include "ui/main_window.h"

#include "commands/autostart.h"
#include "commands/login_flow.h"
#include "commands/startup_sequence.h"
#include "present/run_texts.h"
#include "sign/sign_run.h"
#include "ui/about_window.h"
#include "ui/canvas.h"
#include "ui/gbk_text.h"
#include "ui/message_box.h"
#include "ui/my_forums_window.h"
#include "ui/picture_button.h"
#include "ui/qr_login_dialog.h"
#include "ui/screen_fit.h"
#include "ui/status_text.h"
#include "ui/update_notice.h"
#include "ui/settings_window.h"
#include "ui/queued_call.h"
#include "ui/window_bridge.h"
#include "ui/window_events.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace dovrane::ui {

namespace {

constexpr int designedWidth = 842;
constexpr int designedHeight = 448;
constexpr int statusBarHeight = 20;
// Status bar part 1 as drawn; a longer count widens it.
constexpr int accountCountWidth = 110;
// Status bar part 0 as drawn, and the least the forum count keeps when a
// longer activity text widens part 0.
constexpr int activityWidth = 130;
constexpr int forumCountMinimum = 60;
constexpr int forumCountDrawnMinimum = 95;
// The window's sizes are outer sizes, frame and caption included, as the
// layout was drawn; here the window manager adds its own frame around the
// inside, which gets what the drawn frame left inside.
constexpr int frameWidth = 6;
constexpr int frameHeight = 38;

} // namespace

void MainWindow::openDialog(QDialog* dialog)
{
    // Modal to its parent, without a nested event loop of its own.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

MainWindow::MainWindow(AppContextPtr context, ProgramWork& work, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , work_(work)
    , bridge_(std::make_shared<WindowBridge>(this))
    , controls_(buildMainWindowControls(this))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("ZOLTA - Dovrane"));
    move(50, 50);
    resize(designedWidth - frameWidth, designedHeight - frameHeight);
    controls_.statusBar->raise();
    context_->events = std::make_shared<WindowEvents>(bridge_, context_, work_);
    connect(controls_.statusBar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty())
            controls_.statusBar->setToolTip({});
    });
    // One pixel a step, each step its own timer event so that every
    // position is painted in turn.
    slideTimer_.setInterval(1);
    slideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&slideTimer_, &QTimer::timeout, this, &MainWindow::slideStep);
    connectControls();
}

MainWindow::~MainWindow()
{
    stopWork();
}

void MainWindow::stopWork()
{
    if (workStopped_)
        return;
    workStopped_ = true;
    // First let go of every thread that waits on this window (a message
    // box asked from a command), then stop and join them.
    bridge_->detach();
    work_.shutdown();
}

void MainWindow::rememberPlaceIn(const QString& file)
{
    placeFile_ = file;
    const QSettings place(placeFile_, QSettings::IniFormat);
    const QVariant saved = place.value(QStringLiteral("MainWindow/position"));
    // Where it was when a screen shows that place now; it is moved wholly
    // onto that screen once it has its compact size.
    if (saved.isValid() && QGuiApplication::screenAt(saved.toPoint()))
        move(saved.toPoint());
}

std::shared_ptr<WindowView> MainWindow::view() const
{
    return bridge_;
}

void MainWindow::queueMessage(const QString& text, const QString& caption, MessageBoxes::Icon icon,
                               std::function<void()> afterClosed)
{
    queuedBoxes_.push_back({text, caption, icon, std::move(afterClosed)});
    // A box already open shows this one after it, from the loop below.
    if (boxOpen_)
        return;
    boxOpen_ = true;
    const QPointer<MainWindow> self(this);
    while (!queuedBoxes_.empty()) {
        const QueuedBox box = queuedBoxes_.front();
        queuedBoxes_.pop_front();
        MessageBoxes::inform(box.text, box.caption, box.icon);
        // The window may have gone while the box was open.
        if (!self)
            return;
        if (box.afterClosed)
            box.afterClosed();
    }
    boxOpen_ = false;
}

void MainWindow::applyLogin(const LoginOutcome& outcome)
{
    // The captcha the login answered is used up, whatever came of it.
    if (outcome.answeredCaptcha)
        clearCaptcha();
    switch (outcome.step) {
    case LoginStep::captchaAsked:
        enableCaptchaInput();
        // A reply that is no picture leaves the box empty, so the next click
        // starts over instead of answering a captcha nobody saw.
        showCaptchaPicture(QByteArray(outcome.captchaImage.data(),
                                      static_cast<qsizetype>(outcome.captchaImage.size())));
        return;
    case LoginStep::refused:
        if (outcome.newCaptcha) {
            // A wrong answer: the new captcha's picture is shown at once,
            // the account and password stay, and the answer box waits
            // empty for the next try.
            enableCaptchaInput();
            showCaptchaPicture(QByteArray(outcome.captchaImage.data(),
                                          static_cast<qsizetype>(outcome.captchaImage.size())));
        }
        queueMessage(fromGbk(loginRefusedText(outcome.reason)), fromGbk(messageCaption), MessageBoxes::Icon::none);
        return;
    case LoginStep::cancelled:
        return;
    case LoginStep::loggedIn:
        break;
    }
    if (outcome.saveFailure)
        queueMessage(fromGbk(accountSaveFailureText(outcome.saveFailure, AccountSaveAction::store)),
                     fromGbk(messageCaption), MessageBoxes::Icon::none);
    // An account stored before got the new login: the panel stays for the next one.
    if (!outcome.updatedStored)
        slideCanvas(SlideDirection::hideLoginPanel);
}

void MainWindow::connectControls()
{
    MainWindowControls& c = controls_;
    connect(c.loginPanelButton, &PictureButton::pressed, this, [this] { slideCanvas(SlideDirection::showLoginPanel); });
    connect(c.oneClickButton, &PictureButton::pressed, this, [this] {
        work_.commands.submit([context = context_, &work = work_] { runOneClickSign(context, work.signRuns); });
    });
    connect(c.myForumsButton, &PictureButton::pressed, this, [this] {
        if (!copyAccounts(context_->state).empty()) {
            openDialog(new MyForumsWindow(context_, work_, this));
            return;
        }
        QApplication::beep();
        MessageBoxes::inform(fromGbk(runRefusalText(RunRefusal::noAccount)), fromGbk(messageCaption),
                             MessageBoxes::Icon::none);
    });
    connect(c.settingsButton, &PictureButton::pressed, this, [this] {
        auto* settings = new SettingsWindow(context_, bridge_, work_, autostartDirectory(), this);
        connect(settings, &SettingsWindow::aboutRequested, settings,
                [settings] { openDialog(new AboutWindow(settings)); });
        openDialog(settings);
    });
    connect(c.loginButton, &QPushButton::clicked, this, &MainWindow::login);
    connect(c.qrLoginButton, &QPushButton::clicked, this, [this] {
        auto* dialog = new QrLoginDialog(context_, work_, this);
        // As after a login with "记住密码": back to the command panel.
        connect(dialog, &QrLoginDialog::accountAdded, this, [this] { slideCanvas(SlideDirection::hideLoginPanel); });
        openDialog(dialog);
    });
    // The keyboard's way through the panel: Return in the account box goes
    // on to the password, in the password or captcha box it logs in.
    connect(c.userNameEdit, &QLineEdit::returnPressed, this, [this] { controls_.passwordEdit->setFocus(); });
    connect(c.passwordEdit, &QLineEdit::returnPressed, this, &MainWindow::login);
    connect(c.captchaEdit, &QLineEdit::returnPressed, this, &MainWindow::login);
    connect(c.accountListToggle, &QPushButton::clicked, this,
            [this] { controls_.accountList->setVisible(!controls_.accountList->isVisible()); });
    connect(c.canvas, &Canvas::leftPressed, this, [this] { controls_.accountList->hide(); });
    connect(c.canvas, &Canvas::doubleClicked, this, [this] { slideCanvas(SlideDirection::hideLoginPanel); });
    connect(c.accountList, &QListWidget::itemDoubleClicked, this, [this] { controls_.accountList->hide(); });
    c.accountList->installEventFilter(this);
    c.accountList->viewport()->installEventFilter(this);
}

void MainWindow::login()
{
    // Nothing is sent without an account and a password; the box that
    // lacks one gets the focus.
    QLineEdit* missing = controls_.userNameEdit->text().isEmpty() ? controls_.userNameEdit
        : controls_.passwordEdit->text().isEmpty()                ? controls_.passwordEdit
                                                                   : nullptr;
    if (missing) {
        MessageBoxes::inform(missing == controls_.userNameEdit ? QStringLiteral("请输入账号！")
                                                               : QStringLiteral("请输入密码！"),
                             QStringLiteral("信息："), MessageBoxes::Icon::none);
        missing->setFocus();
        return;
    }
    submitLogin(context_, work_, loginForm(), captchaPending(),
                [bridge = bridge_](const LoginOutcome& outcome) {
                    bridge->post([outcome](MainWindow& window) { window.applyLogin(outcome); });
                });
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape takes the login panel away, as a double click on it does.
    if (event->key() == Qt::Key_Escape && controls_.canvas->x() < 0 && !controls_.accountList->isVisible()) {
        slideCanvas(SlideDirection::hideLoginPanel);
        return;
    }
    if (event->key() == Qt::Key_Escape && controls_.accountList->isVisible()) {
        controls_.accountList->hide();
        controls_.userNameEdit->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    QListWidget* list = controls_.accountList;
    if (watched == list && event->type() == QEvent::FocusOut)
        list->hide();
    // A double click anywhere in the list, on a name or below the last one.
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        list->hide();
        return true;
    }
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // After the list has handled the release, so the item under the mouse is the selected one.
        QTimer::singleShot(0, this, &MainWindow::pickSavedAccount);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::pickSavedAccount()
{
    const QListWidgetItem* item = controls_.accountList->currentItem();
    // Items carry the user name; their text may carry a mark after it.
    const std::string name = item && item->isSelected() ? toGbk(item->data(Qt::UserRole).toString()) : std::string();
    const std::vector<AccountEntry> accounts = copyAccounts(context_->state);
    if (const AccountEntry* account = findAccount(accounts, name)) {
        controls_.userNameEdit->setText(fromGbk(account->userName));
        if (account->locked || account->password.empty()) {
            // No password to fill in (a locked account's is sealed, one added
            // by its token has none): the user types it.
            controls_.passwordEdit->clear();
        } else {
            controls_.passwordEdit->setText(fromGbk(account->password));
        }
        // Picked: the list has done its work, and the password is next.
        controls_.accountList->hide();
        controls_.passwordEdit->setFocus();
        controls_.passwordEdit->selectAll();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    // Once the window is on screen, so the user sees it while sessions are
    // checked; the sequence runs on the command queue and tells the window.
    // The window's compact shape, with the account list under the login box.
    setCompactSize(380, 162);
    setCanvasLeft(0);
    moveAccountList(502, 40);
    submitStartupSequence(context_, work_, [self = QPointer<MainWindow>(this)] {
        queueTo(self, [](MainWindow& window) { emit window.startupFinished(); });
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !placeFile_.isEmpty()) {
        QSettings place(placeFile_, QSettings::IniFormat);
        place.setValue(QStringLiteral("MainWindow/position"), pos());
    }
    // Closing ends the program: what runs is cancelled and joined now, so
    // the process ends promptly with every file whole (each write is atomic).
    if (event->isAccepted())
        stopWork();
}

void MainWindow::slideCanvas(SlideDirection direction)
{
    struct Slide {
        int from;
        int to;
        bool horizontal;
    };
    const Slide slide = direction == SlideDirection::showLoginPanel ? Slide{-1, -418, true}
        : direction == SlideDirection::hideLoginPanel              ? Slide{-417, 0, true}
        : direction == SlideDirection::showProgressPanel           ? Slide{-1, -123, false}
                                                                   : Slide{-122, 0, false};
    slidePosition_ = slide.from;
    slideEnd_ = slide.to;
    slideHorizontal_ = slide.horizontal;
    // The keyboard goes where the slide goes, at once.
    const QPoint arrival = slide.horizontal ? QPoint(slide.to, controls_.canvas->y())
                                            : QPoint(controls_.canvas->x(), slide.to);
    const bool focusInLoginPanel = controls_.canvas->isAncestorOf(focusWidget())
        && focusWidget()->x() >= controls_.userNameEdit->x() - 40;
    fitFocusToView(arrival);
    if (direction == SlideDirection::showLoginPanel) {
        // What was typed last time is selected, so typing replaces it; the
        // last password is not kept for whoever opens the panel next.
        controls_.userNameEdit->setFocus();
        controls_.userNameEdit->selectAll();
        controls_.passwordEdit->clear();
    }
    else if (direction == SlideDirection::hideLoginPanel && focusInLoginPanel)
        controls_.loginPanelButton->setFocus();
    slideStep();
    slideTimer_.start();
}

void MainWindow::slideStep()
{
    moveCanvas(slideHorizontal_ ? QPoint(slidePosition_, controls_.canvas->y())
                                : QPoint(controls_.canvas->x(), slidePosition_));
    if (slidePosition_ == slideEnd_) {
        slideTimer_.stop();
        return;
    }
    slidePosition_ += slideEnd_ < slidePosition_ ? -1 : 1;
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    controls_.statusBar->setGeometry(0, height() - statusBarHeight, width(), statusBarHeight);
    if (!slideTimer_.isActive())
        fitFocusToView(controls_.canvas->pos());
}

void MainWindow::fitFocusToView(QPoint canvasPosition)
{
    const MainWindowControls& c = controls_;
    const QRect view(0, 0, width(), height() - statusBarHeight);
    struct Focusable {
        QWidget* control;
        Qt::FocusPolicy policy;
    };
    const Focusable focusables[] = {
        {c.loginPanelButton, Qt::TabFocus}, {c.oneClickButton, Qt::TabFocus},
        {c.myForumsButton, Qt::TabFocus},   {c.settingsButton, Qt::TabFocus},
        {c.userNameEdit, Qt::StrongFocus},  {c.passwordEdit, Qt::StrongFocus},
        {c.rememberPassword, Qt::StrongFocus}, {c.loginButton, Qt::StrongFocus},
        {c.captchaEdit, Qt::StrongFocus},   {c.accountList, Qt::StrongFocus},
        {c.qrLoginButton, Qt::StrongFocus},
    };
    for (const Focusable& each : focusables) {
        const bool inView = view.contains(each.control->geometry().translated(canvasPosition).center());
        each.control->setFocusPolicy(inView ? each.policy : Qt::NoFocus);
    }
}

void MainWindow::moveCanvas(QPoint position)
{
    controls_.canvas->move(position);
    emit canvasMoved(controls_.canvas->pos());
}

void MainWindow::setStatusPart(int part, const QString& text)
{
    if (part < 0 || part >= 3)
        return;
    QLabel* label = controls_.statusParts[part];
    if (part == 0) {
        showActivity(text);
        return;
    }
    label->setText(text);
    // A count wider than its part takes room from the next one instead of being cut off.
    if (part == 1) {
        const QMargins margins = label->contentsMargins();
        label->setFixedWidth(std::max(accountCountWidth, label->fontMetrics().horizontalAdvance(text) + margins.left()
                                                             + margins.right() + 2));
    }
    // The counts' room changed: part 0 takes what is left again.
    showActivity(activityText_);
}

void MainWindow::showActivity(const QString& text)
{
    QLabel* label = controls_.statusParts[0];
    const QMargins margins = label->contentsMargins();
    const int extra = margins.left() + margins.right() + 2;
    // A longer text (a pause with its wait) takes room from the forum count,
    // which keeps enough for its own text; what is still too long loses the
    // end of the account's name, never the wait.
    QLabel* const* parts = controls_.statusParts;
    // The bar's own margins and the gaps between its parts, which stay as the parts' widths change.
    const int overhead = parts[0]->x() + (parts[1]->x() - parts[0]->geometry().right() - 1)
        + (parts[2]->x() - parts[1]->geometry().right() - 1)
        + (controls_.statusBar->width() - parts[2]->geometry().right() - 1);
    const int forumsNeed = std::max(forumCountMinimum, parts[2]->fontMetrics().horizontalAdvance(parts[2]->text())
                                                           + parts[2]->contentsMargins().left() + 2);
    const int room = controls_.statusBar->width() - overhead - parts[1]->width() - forumsNeed;
    const int wanted = label->fontMetrics().horizontalAdvance(text) + extra;
    parts[2]->setMinimumWidth(std::min(forumsNeed, forumCountDrawnMinimum));
    activityText_ = text;
    label->setFixedWidth(std::max(activityWidth, std::min(wanted, room)));
    label->setText(fitStatusText(text, label->fontMetrics(), label->width() - extra));
    label->setToolTip(label->text() == text ? QString() : text);
}

void MainWindow::showNotice(const QString& text)
{
    constexpr int noticeMillis = 60 * 1000;
    controls_.statusBar->showMessage(text, noticeMillis);
    controls_.statusBar->setToolTip(text);
}

void MainWindow::setProgressMaximum(int maximum)
{
    // A run without tasks shows an empty bar: a range of nought would make
    // Qt's bar move back and forth as if busy.
    controls_.progressBar->setRange(0, std::max(maximum, 1));
}

void MainWindow::setProgressPosition(int position)
{
    controls_.progressBar->setValue(position);
}

void MainWindow::setProgressLabel(int label, const QString& text)
{
    if (label >= 1 && label <= 3)
        controls_.progressLabels[label - 1]->setText(text);
}

void MainWindow::setAccountList(const QStringList& userNames)
{
    const std::vector<AccountEntry> accounts = copyAccounts(context_->state);
    controls_.accountList->clear();
    for (const QString& userName : userNames) {
        const AccountEntry* account = findAccount(accounts, toGbk(userName));
        auto* item = new QListWidgetItem(accountLabel(toGbk(userName), account && account->locked),
                                         controls_.accountList);
        item->setData(Qt::UserRole, userName);
    }
}

void MainWindow::setCanvasLeft(int left)
{
    moveCanvas(QPoint(left, controls_.canvas->y()));
    // A slide under way goes on from here and sets the focus where it ends.
    if (!slideTimer_.isActive())
        fitFocusToView(controls_.canvas->pos());
}

void MainWindow::setCanvasTop(int top)
{
    moveCanvas(QPoint(controls_.canvas->x(), top));
    if (!slideTimer_.isActive())
        fitFocusToView(controls_.canvas->pos());
}

void MainWindow::setCompactSize(int width, int height)
{
    setFixedSize(width - frameWidth, height - frameHeight);
    // Restored where another screen or scale had it: wholly on the screen
    // that holds most of it.
    keepOnScreen(*this);
}

void MainWindow::moveAccountList(int left, int top)
{
    controls_.accountList->move(left, top);
}

LoginForm MainWindow::loginForm() const
{
    return {toGbk(controls_.userNameEdit->text()), toGbk(controls_.passwordEdit->text()),
            toGbk(controls_.captchaEdit->text()), controls_.rememberPassword->isChecked()};
}

bool MainWindow::captchaPending() const
{
    return !controls_.captchaPicture->pixmap().isNull();
}

bool MainWindow::showCaptchaPicture(const QByteArray& imageBytes)
{
    QImage picture;
    if (imageBytes.isEmpty() || !picture.loadFromData(imageBytes)) {
        controls_.captchaPicture->clear();
        return false;
    }
    controls_.captchaPicture->setPixmap(
        QPixmap::fromImage(picture.scaled(controls_.captchaPicture->contentsRect().size(), Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation)));
    return true;
}

void MainWindow::clearCaptcha()
{
    controls_.captchaPicture->clear();
    controls_.captchaEdit->clear();
}

void MainWindow::enableCaptchaInput()
{
    controls_.captchaEdit->setEnabled(true);
    controls_.captchaEdit->clear();
    controls_.captchaEdit->setFocus();
}

void MainWindow::announceNewVersion(const QString& newVersion, const QString& pageUrl)
{
    // Each version is announced once, not at every start; what was
    // announced is kept beside the window's place.
    const QString announcedKey = QStringLiteral("Update/announcedVersion");
    if (!placeFile_.isEmpty()) {
        QSettings place(placeFile_, QSettings::IniFormat);
        const QVariant announced = place.value(announcedKey);
        if (announced.isValid() && announced.toString() == newVersion)
            return;
        place.setValue(announcedKey, newVersion);
    }
    showUpdateNotice(this, newVersion, pageUrl);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // The request names the time of the last event this program saw; a
    // server that gave the focus away since ignores it. The request itself
    // brings a newer time (its property change comes back), so once more.
    QTimer::singleShot(250, this, [this] {
        raise();
        activateWindow();
    });
    showNotice(QStringLiteral("Dovrane 已经在运行：同一个数据目录只能打开一个窗口"));
}

} // namespace dovrane::ui
