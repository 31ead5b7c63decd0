#include "ui/main_window_controls.h"

#include "ui/canvas.h"
#include "ui/picture_button.h"
#include "ui/place_control.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

// Resources of a static library are registered by hand, outside any namespace.
static void registerPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace dovrane::ui {

namespace {

QLabel* label(QWidget* canvas, const char* name, const QString& text, int left, int top, int width, int height)
{
    return place(new QLabel(text, canvas), name, left, top, width, height);
}

QStatusBar* buildStatusBar(QWidget* window, QLabel* (&parts)[3])
{
    auto* statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("状态条1"));
    statusBar->setSizeGripEnabled(false);
    statusBar->setStyleSheet(QStringLiteral("QStatusBar { border-top: 1px solid #c8ced6; }"
                                            "QStatusBar::item { border: none; border-right: 1px solid #c8ced6; }"
                                            "QLabel { font-size: 12px; }"));
    const int widths[3] = {130, 110, 135};
    const QString texts[3] = {QStringLiteral("Qelvora"), QStringLiteral("账号：[0]个"), QStringLiteral("贴吧：[0]个")};
    for (int i = 0; i < 3; ++i) {
        parts[i] = new QLabel(texts[i], statusBar);
        parts[i]->setObjectName(QStringLiteral("状态条1_%1").arg(i));
        parts[i]->setContentsMargins(4, 0, 0, 0);
        // Part 0 keeps its width; the counts share the rest, so that a long
        // count ("账号：[2]个(1个已锁定)") is not cut off: it takes from the
        // forum count, which has room to spare.
        if (i == 2)
            parts[i]->setMinimumWidth(widths[i] - 40);
        else
            parts[i]->setFixedWidth(widths[i]);
        statusBar->addWidget(parts[i], i == 2 ? 1 : 0);
    }
    return statusBar;
}

void buildLoginPanel(Canvas* canvas, MainWindowControls& c)
{
    label(canvas, "透明标签1", QStringLiteral("账号："), 465, 22, 36, 16);
    c.userNameEdit = place(new QLineEdit(canvas), "编辑框1", 501, 20, 144, 20);
    c.userNameEdit->setAccessibleName(QStringLiteral("账号"));
    c.userNameEdit->setTextMargins(0, 0, 20, 0); // room for the list button over its right end
    c.accountListToggle = place(new QPushButton(QStringLiteral("︾"), canvas), "按钮2", 623, 21, 21, 18);
    c.accountListToggle->setToolTip(QStringLiteral("已保存的账号"));
    c.accountListToggle->setFocusPolicy(Qt::NoFocus);
    label(canvas, "透明标签2", QStringLiteral("密码："), 465, 46, 36, 16);
    c.passwordEdit = place(new QLineEdit(canvas), "编辑框2", 501, 44, 144, 20);
    c.passwordEdit->setEchoMode(QLineEdit::Password);
    c.passwordEdit->setAccessibleName(QStringLiteral("密码"));
    c.rememberPassword = place(new QCheckBox(QStringLiteral("记住密码"), canvas), "选择框1", 474, 70, 94, 24);
    c.rememberPassword->setAccessibleName(QStringLiteral("记住密码"));
    c.loginButton = place(new QPushButton(QStringLiteral("登陆"), canvas), "按钮1", 573, 68, 72, 24);
    c.loginButton->setAccessibleName(QStringLiteral("登陆"));
    // Return on the focused button logs in, as Space does.
    c.loginButton->setAutoDefault(true);
    c.captchaPicture = place(new QLabel(canvas), "图片框1", 650, 15, 120, 41);
    c.captchaPicture->setFrameStyle(QFrame::Box | QFrame::Plain);
    c.captchaPicture->setAlignment(Qt::AlignCenter);
    c.captchaPicture->setAccessibleName(QStringLiteral("验证码图片"));
    c.captchaEdit = place(new QLineEdit(QStringLiteral("验证码"), canvas), "编辑框3", 650, 64, 120, 32);
    c.captchaEdit->setAlignment(Qt::AlignCenter);
    c.captchaEdit->setEnabled(false);
    c.captchaEdit->setAccessibleName(QStringLiteral("验证码"));
    // The other way in, as login forms put it: a link-like button in the
    // corner above the boxes.
    c.qrLoginButton = place(new QPushButton(QStringLiteral("扫码登录"), canvas), "扫码登录", 585, 0, 60, 19);
    c.qrLoginButton->setAccessibleName(QStringLiteral("扫码登录"));
    c.qrLoginButton->setFlat(true);
    c.qrLoginButton->setCursor(Qt::PointingHandCursor);
    c.qrLoginButton->setStyleSheet(QStringLiteral("QPushButton { color: #1a5fb4; font-size: 12px; border: none; padding: 0; }"
                                                  "QPushButton:hover, QPushButton:focus { text-decoration: underline; }"));
    c.accountList = place(new QListWidget(canvas), "账号显示表", 518, 104, 202, 63);
    c.accountList->setAccessibleName(QStringLiteral("已保存的账号"));
    c.accountList->hide();
}

void buildProgressPanel(Canvas* canvas, MainWindowControls& c)
{
    c.progressBar = place(new QProgressBar(canvas), "进度条1", 3, 128, 365, 32);
    c.progressBar->setValue(0);
    c.progressBar->setAccessibleName(QStringLiteral("签到进度"));
    c.progressLabels[0] = label(canvas, "标签1", QStringLiteral("正在签到：吧"), 6, 164, 360, 26);
    c.progressLabels[1] = label(canvas, "标签2", QStringLiteral("成功签到：0个"), 5, 185, 360, 24);
    c.progressLabels[2] = label(canvas, "标签3", QStringLiteral("签到失败：0个"), 5, 204, 360, 24);
}

} // namespace

MainWindowControls buildMainWindowControls(QWidget* window)
{
    registerPictures();
    MainWindowControls c;
    c.canvas = place(new Canvas(window), "画板1", 0, 0, 1240, 256);
    c.loginPanelButton = place(new PictureButton(QStringLiteral(":/pictures/login.svg"), QStringLiteral("账号登陆"), c.canvas),
                               "账号登陆", 3, 5, 182, 48);
    c.oneClickButton = place(new PictureButton(QStringLiteral(":/pictures/sign.svg"), QStringLiteral("一键签到"), c.canvas),
                             "一键签到", 188, 5, 182, 48);
    c.myForumsButton = place(new PictureButton(QStringLiteral(":/pictures/forums.svg"), QStringLiteral("查看贴吧"), c.canvas),
                             "查看贴吧", 3, 56, 182, 48);
    c.settingsButton = place(new PictureButton(QStringLiteral(":/pictures/settings.svg"), QStringLiteral("软件设置"), c.canvas),
                             "软件设置", 188, 56, 182, 48);
    buildProgressPanel(c.canvas, c);
    buildLoginPanel(c.canvas, c);
    c.statusBar = buildStatusBar(window, c.statusParts);
    return c;
}

} // namespace dovrane::ui
