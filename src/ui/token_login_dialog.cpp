#include "ui/token_login_dialog.h"

#include "commands/startup_sequence.h"
#include "present/run_texts.h"

#include "commands/token_login.h"
#include "ui/gbk_text.h"
#include "ui/message_box.h"
#include "ui/window_bridge.h"
#include "ui/queued_call.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrane::ui {

TokenLoginDialog::TokenLoginDialog(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                                   QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
    , mainWindow_(std::move(mainWindow))
    , work_(work)
    , userName_(new QLineEdit(this))
    , token_(new QLineEdit(this))
    , addButton_(new QPushButton(QStringLiteral("添加"), this))
{
    setObjectName(QStringLiteral("TokenLoginDialog"));
    setWindowTitle(QStringLiteral("用令牌添加账号"));
    userName_->setObjectName(QStringLiteral("账号名"));
    userName_->setAccessibleName(QStringLiteral("账号名"));
    token_->setObjectName(QStringLiteral("令牌"));
    token_->setAccessibleName(QStringLiteral("BDUSS 令牌"));
    // Never shown: the token opens the account.
    token_->setEchoMode(QLineEdit::Password);
    addButton_->setObjectName(QStringLiteral("添加"));
    addButton_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("取消"));
    cancel->setAutoDefault(false);

    auto* hint = new QLabel(QStringLiteral("密码登陆被拒绝时，可以用浏览器中该账号的 BDUSS 令牌添加。"
                                           "令牌会先交给贴吧服务确认，有效才保存。"),
                            this);
    hint->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("账号："), userName_);
    form->addRow(QStringLiteral("令牌："), token_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(340);
    setFixedHeight(sizeHint().height());

    connect(addButton_, &QPushButton::clicked, this, &TokenLoginDialog::add);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TokenLoginDialog::~TokenLoginDialog()
{
}

void TokenLoginDialog::add()
{
    const QString name = userName_->text().trimmed();
    // A name the account file's GBK cannot hold would be stored as another one.
    if (fromGbk(toGbk(name)) != name) {
        MessageBoxes::inform(QStringLiteral("账号名中有无法保存的字符！"), QStringLiteral("信息："),
                             MessageBoxes::Icon::none);
        userName_->setFocus();
        return;
    }
    addButton_->setEnabled(false);
    work_.commands.submit([context = context_, &work = work_, self = QPointer<TokenLoginDialog>(this), userName = toGbk(name),
                           token = toGbk(token_->text()), this] {
        const TokenLogin added = addAccountByToken(*context, userName, token);
        // The window shows the new account as it shows one after a login.
        if (added.result == TokenLoginResult::saved)
            runStartupSequence(context, work);
        queueTo(self, [this, added, name = fromGbk(userName)](auto&) { showAdded(added, name); });
    });
}

void TokenLoginDialog::showAdded(const TokenLogin& added, const QString& name)
{
    addButton_->setEnabled(true);
    QString text;
    switch (added.result) {
    case TokenLoginResult::saved:
        text = QStringLiteral("已保存账号 %1！").arg(name);
        break;
    case TokenLoginResult::badName:
        text = QStringLiteral("账号名不能为空，也不能含有“|”或“-!!-”！");
        break;
    case TokenLoginResult::badToken:
        text = QStringLiteral("BDUSS 令牌为空或含有不允许的字符（只能是可见的 ASCII 字符，不能有空格、引号、逗号、分号或反斜杠）！");
        break;
    case TokenLoginResult::expired:
        text = QStringLiteral("令牌无效或已过期：贴吧服务没有认出账号 %1，账号未保存！").arg(name);
        break;
    case TokenLoginResult::unreachable:
        text = QStringLiteral("无法连接到贴吧服务，账号未保存！");
        break;
    case TokenLoginResult::notSaved:
        text = fromGbk(accountSaveFailureText(added.failure, AccountSaveAction::store));
        break;
    }
    MessageBoxes::inform(text, QStringLiteral("信息："), MessageBoxes::Icon::none);
    if (added.result == TokenLoginResult::saved) {
        emit accountAdded();
        accept();
    } else {
        token_->setFocus();
    }
}

} // namespace dovrane::ui
