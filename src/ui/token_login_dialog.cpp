#include "ui/token_login_dialog.h"

#include "commands/token_login.h"
#include "ui/gbk_text.h"
#include "ui/message_box.h"
#include "ui/window_bridge.h"
#include "ui/window_thread.h"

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
    , thread_(std::make_shared<WindowThread>(this))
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
    thread_->close();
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
    work_.commands.submit([context = context_, bridge = mainWindow_, &work = work_, thread = thread_,
                           userName = toGbk(name), token = toGbk(token_->text()), this] {
        const TokenLoginResult result = addAccountByToken(context, bridge, work, userName, token, bridge->dialogs());
        thread->post([this, result] {
            addButton_->setEnabled(true);
            if (result == TokenLoginResult::saved) {
                emit accountAdded();
                accept();
            } else {
                token_->setFocus();
            }
        });
    });
}

} // namespace dovrane::ui
