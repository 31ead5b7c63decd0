#include "ui/main_window.h"

#include "commands/autostart.h"
#include "commands/login_flow.h"
#include "commands/startup_sequence.h"
#include "sign/sign_run.h"
#include "ui/about_window.h"
#include "ui/canvas.h"
#include "ui/gbk_text.h"
#include "ui/message_box.h"
#include "ui/my_forums_window.h"
#include "ui/picture_button.h"
#include "ui/qr_login_dialog.h"
#include "ui/settings_window.h"
#include "ui/window_bridge.h"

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
    context_->window = bridge_;
    connect(controls_.statusBar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty())
            controls_.statusBar->setToolTip({});
    });
    // One pixel a step, each step its own timer event so that every
    // position is painted in turn.
    slideTimer_.setInterval(1);
    slideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&slideTimer_, &QTimer::timeout, this, &MainWindow::slideStep);
    updateCloseTimer_.setInterval(100);
    connect(&updateCloseTimer_, &QTimer::timeout, this, &MainWindow::closeWhenRunEnds);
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
    if (saved.isValid() && QGuiApplication::screenAt(saved.toPoint()))
        move(saved.toPoint());
}

std::shared_ptr<MainWindowPort> MainWindow::port() const
{
    return bridge_;
}

void MainWindow::connectControls()
{
    MainWindowControls& c = controls_;
    connect(c.loginPanelButton, &PictureButton::pressed, this, [this] { slideCanvas(SlideDirection::showLoginPanel); });
    connect(c.oneClickButton, &PictureButton::pressed, this, [this] {
        // The program closes for a new version: no new run.
        if (closingForUpdate_)
            return;
        work_.commands.submit([context = context_, &work = work_] { runOneClickSign(context, work.signRuns); });
    });
    connect(c.myForumsButton, &PictureButton::pressed, this, [this] {
        if (requireAccount(*context_))
            openDialog(new MyForumsWindow(context_, work_, this));
    });
    connect(c.settingsButton, &PictureButton::pressed, this, [this] {
        auto* settings = new SettingsWindow(context_, bridge_, work_, autostartDirectory(), this);
        connect(settings, &SettingsWindow::aboutRequested, settings,
                [settings] { openDialog(new AboutWindow(settings)); });
        openDialog(settings);
    });
    connect(c.loginButton, &QPushButton::clicked, this, &MainWindow::login);
    connect(c.qrLoginButton, &QPushButton::clicked, this, [this] {
        auto* dialog = new QrLoginDialog(context_, bridge_, work_, this);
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
    submitLogin(context_, bridge_, work_, loginForm(), captchaPending());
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
    submitStartupSequence(context_, bridge_, work_, [thread = &bridge_->windowThread(), this] {
        thread->post([this] { emit startupFinished(); });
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
    if (direction == SlideDirection::showLoginPanel)
        controls_.userNameEdit->setFocus();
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
    label->setText(text);
    // A count wider than its part takes room from the next one instead of being cut off.
    if (part == 1) {
        const QMargins margins = label->contentsMargins();
        label->setFixedWidth(std::max(accountCountWidth, label->fontMetrics().horizontalAdvance(text) + margins.left()
                                                             + margins.right() + 2));
    }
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

void MainWindow::announceNewVersion(const QString& text, const QString& pageUrl)
{
    MessageBoxes::informWithoutBlocking(text, QStringLiteral("信息："), this, [this, pageUrl] {
        QDesktopServices::openUrl(QUrl(pageUrl));
        closingForUpdate_ = true;
        closeWhenRunEnds();
    });
}

void MainWindow::closeWhenRunEnds()
{
    // A run in progress ends first, with its summary and its log entry.
    if (work_.signRuns.busy()) {
        updateCloseTimer_.start();
        return;
    }
    updateCloseTimer_.stop();
    close();
}

} // namespace dovrane::ui
