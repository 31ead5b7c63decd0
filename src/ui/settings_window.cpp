#include "ui/settings_window.h"

#include "commands/autostart.h"
#include "commands/settings_commands.h"
#include "program/maker_info.h"
#include "ui/dialog_boxes.h"
#include "ui/gbk_text.h"
#include "ui/link_label.h"
#include "ui/message_box.h"
#include "ui/token_login_dialog.h"
#include "ui/place_control.h"
#include "ui/window_bridge.h"
#include "ui/window_thread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace dovrane::ui {

namespace {

// The boxes hold lines ended by LF; the core's texts end them with CR LF.
std::string toCrLfGbk(const QString& text)
{
    QString withCrLf = text;
    withCrLf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return toGbk(withCrLf);
}

QString fromCrLfGbk(const std::string& text)
{
    return fromGbk(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

constexpr int upperHalfTop = 1;
constexpr int lowerHalfTop = -412;

} // namespace

SettingsWindow::SettingsWindow(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                               std::filesystem::path autostartDirectory, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , mainWindow_(std::move(mainWindow))
    , work_(work)
    , thread_(std::make_shared<WindowThread>(this))
    , autostartDirectory_(std::move(autostartDirectory))
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("软件设置"));
    setFixedSize(387, 422);
    build();
    showState();
}

SettingsWindow::~SettingsWindow()
{
    thread_->close();
}

void SettingsWindow::build()
{
    scrollBar_ = place(new QScrollBar(Qt::Vertical, this), "纵向滚动条1", 370, 3, 16, 416);
    scrollBar_->setRange(1, 100);
    scrollBar_->setPageStep(10);
    scrollBar_->setSingleStep(5);
    scrollBar_->setValue(1);
    scrollBar_->setAccessibleName(QStringLiteral("设置页面的上半和下半"));
    panel_ = place(new QWidget(this), "图片框1", 1, upperHalfTop, 368, 836);

    auto* accountGroup = place(new QGroupBox(QStringLiteral("账号"), panel_), "分组框4", 4, 6, 362, 49);
    accountChoice_ = place(new QComboBox(accountGroup), "组合框1", 9, 17, 170, 24);
    accountChoice_->setAccessibleName(QStringLiteral("要删除的账号"));
    accountChoice_->setPlaceholderText(QStringLiteral("选择要删除的账号"));
    auto* addByToken = place(new QPushButton(QStringLiteral("用令牌添加"), accountGroup), "令牌添加", 184, 17, 84, 25);
    addByToken->setToolTip(QStringLiteral("用账号的 BDUSS 令牌添加账号（密码登陆被拒绝时）"));
    deleteButton_ = place(new QPushButton(QStringLiteral("删除账号"), accountGroup), "按钮3", 273, 17, 80, 25);

    auto* signGroup = place(new QGroupBox(QStringLiteral("签到设置"), panel_), "分组框1", 3, 58, 364, 61);
    retryFailed_ = place(new QCheckBox(QStringLiteral("重签失败"), signGroup), "选择框1", 8, 15, 80, 24);
    autoSign_ = place(new QCheckBox(QStringLiteral("自动签到"), signGroup), "选择框2", 8, 36, 80, 24);
    place(new QLabel(QStringLiteral("签到线程："), signGroup), "标签2", 89, 15, 61, 20);
    threadCount_ = place(new QLineEdit(signGroup), "编辑框3", 147, 14, 56, 20);
    threadCount_->setAccessibleName(QStringLiteral("签到线程"));
    threadCount_->setAlignment(Qt::AlignCenter);
    threadCount_->setValidator(new QIntValidator(0, 64, threadCount_));
    place(new QLabel(QStringLiteral("本地贴吧："), signGroup), "标签4", 89, 38, 61, 20);
    localForumFile_ = place(new QLineEdit(signGroup), "编辑框4", 147, 37, 209, 21);
    localForumFile_->setAccessibleName(QStringLiteral("本地贴吧"));

    auto* otherGroup = place(new QGroupBox(QStringLiteral("其他设置"), panel_), "分组框2", 3, 120, 363, 47);
    autoStart_ = place(new QCheckBox(QStringLiteral("开机自启"), otherGroup), "选择框4", 8, 20, 80, 20);
    auto* cancelAutostart = place(new QPushButton(QStringLiteral("取消开机自启"), otherGroup), "按钮1", 90, 15, 96, 26);

    auto* blockedGroup = place(
        new QGroupBox(QStringLiteral("屏蔽贴吧(不会被签到,一行一个,过多可能影响签到速度！)"), panel_), "分组框3",
        4, 169, 362, 200);
    blockedList_ = place(new QPlainTextEdit(blockedGroup), "编辑框2", 7, 19, 349, 173);
    blockedList_->setAccessibleName(QStringLiteral("屏蔽贴吧"));
    // Tab leaves the box for the next control instead of typing a tab.
    blockedList_->setTabChangesFocus(true);
    blockedList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    place(new QLabel(QStringLiteral("当前设置为全局设置 对所有账号有效"), panel_), "标签3", 5, 378, 241, 20);
    auto* saveButton = place(new QPushButton(QStringLiteral("保存设置"), panel_), "按钮2", 284, 375, 80, 24);
    auto* contact = place(new LinkLabel(fromGbk(makerInfo().makerContactText), panel_), "透明标签1", 5, 399, 361, 18);
    contact->setAccessibleDescription(QStringLiteral("关于作者"));
    signLog_ = place(new QPlainTextEdit(panel_), "信息输出___", 4, 419, 362, 385);
    signLog_->setReadOnly(true);
    signLog_->setAccessibleName(QStringLiteral("签到日志"));
    auto* clearLog = place(new QPushButton(QStringLiteral("清除所有"), panel_), "按钮4", 293, 806, 72, 24);

    // Return in any box saves; it never presses "删除账号" or another button.
    for (QPushButton* button : {addByToken, deleteButton_, cancelAutostart, saveButton, clearLog})
        button->setAutoDefault(false);
    saveButton->setDefault(true);
    // Nothing is chosen for deletion until the user chooses.
    deleteButton_->setEnabled(false);

    connect(scrollBar_, &QScrollBar::valueChanged, this,
            [this](int position) { panel_->move(1, position <= 50 ? upperHalfTop : lowerHalfTop); });
    connect(contact, &LinkLabel::activated, this, &SettingsWindow::aboutRequested);
    connect(accountChoice_, &QComboBox::currentIndexChanged, this,
            [this](int index) { deleteButton_->setEnabled(index >= 0); });
    connect(deleteButton_, &QPushButton::clicked, this, &SettingsWindow::deleteChosenAccount);
    connect(addByToken, &QPushButton::clicked, this, [this] {
        auto* dialog = new TokenLoginDialog(context_, mainWindow_, work_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &TokenLoginDialog::accountAdded, this, [this] { fillAccounts(accountChoices(*context_)); });
        dialog->open();
    });
    connect(cancelAutostart, &QPushButton::clicked, this, [this] {
        DialogBoxes boxes;
        cancelAutostartCommand(autostartDirectory_, boxes);
    });
    connect(saveButton, &QPushButton::clicked, this, &SettingsWindow::save);
    connect(clearLog, &QPushButton::clicked, this, [this] {
        if (MessageBoxes::ask(QStringLiteral("真的要清除所有签到日志吗？"), QStringLiteral("信息：")))
            signLog_->setPlainText(fromCrLfGbk(clearSignLog(*context_)));
    });
}

void SettingsWindow::fillAccounts(const std::vector<AccountChoice>& accounts)
{
    accountChoice_->clear();
    for (const AccountChoice& account : accounts)
        accountChoice_->addItem(accountLabel(account.userName, account.locked), fromGbk(account.userName));
    accountChoice_->setCurrentIndex(-1);
}

SettingsForm SettingsWindow::form() const
{
    SettingsForm form;
    form.retryFailed = retryFailed_->isChecked();
    form.autoSign = autoSign_->isChecked();
    form.autoStart = autoStart_->isChecked();
    form.threadCountText = toGbk(threadCount_->text());
    form.localForumFile = toGbk(localForumFile_->text());
    form.blockedListText = toCrLfGbk(blockedList_->toPlainText());
    return form;
}

bool SettingsWindow::hasUnsavedChanges() const
{
    const SettingsForm now = form();
    return now.retryFailed != saved_.retryFailed || now.autoSign != saved_.autoSign
        || now.autoStart != saved_.autoStart || now.threadCountText != saved_.threadCountText
        || now.localForumFile != saved_.localForumFile || now.blockedListText != saved_.blockedListText;
}

void SettingsWindow::reject()
{
    // Escape and the window's close button: changes are not thrown away
    // without a question, whose default keeps them.
    if (hasUnsavedChanges()
        && !MessageBoxes::ask(QStringLiteral("设置已修改但还没有保存，要放弃这些修改吗？"), QStringLiteral("软件设置")))
        return;
    QDialog::reject();
}

void SettingsWindow::showState()
{
    const SettingsView view = readSettingsView(*context_);
    fillAccounts(view.accounts);
    signLog_->setPlainText(fromCrLfGbk(view.signLogText));
    panel_->move(1, upperHalfTop);
    blockedList_->setPlainText(fromCrLfGbk(view.blockedListText));
    autoStart_->setChecked(view.autoStart);
    retryFailed_->setChecked(view.retryFailed);
    autoSign_->setChecked(view.autoSign);
    threadCount_->setText(fromGbk(view.threadCountText));
    localForumFile_->setText(fromGbk(view.localForumFile));
    saved_ = form();
}

void SettingsWindow::save()
{
    const SettingsForm saving = form();
    saved_ = saving;
    const AutostartTarget target{currentExecutable(), context_->dataDir, autostartDirectory_};
    // A command like every other: it waits for the one under way, and a run
    // in progress keeps the settings it started with.
    work_.commands.submit([context = context_, saving, target, bridge = mainWindow_, thread = thread_, this] {
        bool autoStart = false;
        const QString shown = fromCrLfGbk(saveSettingsForm(*context, saving, target, bridge->dialogs(), &autoStart));
        thread->post([this, saving, shown, autoStart] {
            // The box shows what is now true: unticked when the entry could not be written.
            autoStart_->setChecked(autoStart);
            blockedList_->setPlainText(shown);
            saved_ = saving;
            saved_.autoStart = autoStart;
            saved_.blockedListText = toCrLfGbk(shown);
        });
    });
}

void SettingsWindow::deleteChosenAccount()
{
    const std::string userName = toGbk(accountChoice_->currentData().toString());
    work_.commands.submit([context = context_, bridge = mainWindow_, &work = work_, thread = thread_, userName, this] {
        if (deleteAccountCommand(context, bridge, userName, bridge->dialogs(), work))
            thread->post([this, choices = accountChoices(*context)] { fillAccounts(choices); });
    });
}

} // namespace dovrane::ui
