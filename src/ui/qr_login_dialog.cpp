#include "ui/qr_login_dialog.h"

#include "commands/startup_sequence.h"
#include "http/cancellation.h"
#include "present/run_texts.h"
#include "ui/gbk_text.h"
#include "ui/qr_code_view.h"
#include "ui/queued_call.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrane::ui {

QrLoginDialog::QrLoginDialog(AppContextPtr context, ProgramWork& work, QWidget* parent, QrPollPace pace)
    : QDialog(parent)
    , context_(std::move(context))
    , work_(work)
    , pace_(pace)
    , code_(new QrCodeView(this))
    , state_(new QLabel(this))
    , refresh_(new QPushButton(QStringLiteral("刷新二维码"), this))
{
    setObjectName(QStringLiteral("QrLoginDialog"));
    setWindowTitle(QStringLiteral("扫码登录"));
    code_->setObjectName(QStringLiteral("二维码"));
    code_->setAccessibleName(QStringLiteral("登录二维码"));
    code_->setFixedSize(200, 200);
    state_->setObjectName(QStringLiteral("扫码状态"));
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    state_->setMinimumHeight(state_->fontMetrics().height() * 2);
    refresh_->setObjectName(QStringLiteral("刷新二维码"));
    refresh_->hide();
    auto* close = new QPushButton(QStringLiteral("取消"), this);
    close->setObjectName(QStringLiteral("取消"));
    close->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh_);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    layout->addWidget(state_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(refresh_, &QPushButton::clicked, this, &QrLoginDialog::refresh);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QrLoginDialog::~QrLoginDialog()
{
    stopPolling();
}

QString QrLoginDialog::stateText() const
{
    return state_->text();
}

void QrLoginDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        startPolling();
    }
}

void QrLoginDialog::reject()
{
    // Nothing more goes to the service once the dialog is going.
    stopPolling();
    QDialog::reject();
}

void QrLoginDialog::refresh()
{
    stopPolling();
    startPolling();
}

void QrLoginDialog::stopPolling()
{
    stop_ = true;
    // The flag ends the poll in flight within milliseconds.
    if (poller_.joinable())
        poller_.join();
    ++round_;
}

void QrLoginDialog::startPolling()
{
    address_.clear();
    code_->setText({});
    refresh_->hide();
    showState(QStringLiteral("正在获取二维码…"), false);
    stop_ = false;
    const int round = round_;
    // Calls queued by a poller of an earlier round, or after the dialog has
    // gone, are dropped.
    const QPointer<QrLoginDialog> self(this);
    const auto queue = [self, round](auto call) {
        queueTo(self, [round, call](QrLoginDialog& dialog) {
            if (round == dialog.round_)
                call(dialog);
        });
    };
    poller_ = std::thread([this, queue, endpoints = context_->endpoints, pace = pace_] {
        ScopedCancelFlag flag(stop_);
        const QrChannelResult opened = openQrChannel(endpoints);
        queue([opened](QrLoginDialog& dialog) { dialog.channelOpened(opened); });
        if (opened.state != QrLoginState::waiting)
            return;
        const QrLoginOutcome outcome = waitForQrLogin(endpoints, opened.channel, pace, [queue] {
            queue([](QrLoginDialog& dialog) { dialog.showState(QStringLiteral("已扫码，请在手机上确认"), false); });
        });
        queue([outcome](QrLoginDialog& dialog) { dialog.loginEnded(outcome); });
    });
}

void QrLoginDialog::channelOpened(const QrChannelResult& opened)
{
    switch (opened.state) {
    case QrLoginState::waiting:
        address_ = QString::fromLatin1(opened.channel.address);
        code_->setText(QByteArray::fromStdString(opened.channel.address));
        showState(QStringLiteral("请用贴吧或百度App扫码"), false);
        break;
    case QrLoginState::unreachable:
        showState(QStringLiteral("无法连接到贴吧服务"), true);
        break;
    case QrLoginState::cancelled:
        break;
    default:
        showState(QStringLiteral("贴吧服务的回复无法识别，无法扫码登录"), true);
    }
}

void QrLoginDialog::loginEnded(const QrLoginOutcome& outcome)
{
    // A code that has done its work is no longer shown, so that nobody scans it.
    if (outcome.state != QrLoginState::cancelled)
        code_->setText({});
    switch (outcome.state) {
    case QrLoginState::confirmed:
        break;
    case QrLoginState::expired:
        showState(QStringLiteral("二维码已过期"), true);
        return;
    case QrLoginState::refused:
        showState(QStringLiteral("已在手机上取消登录"), true);
        return;
    case QrLoginState::unreachable:
        showState(QStringLiteral("无法连接到贴吧服务"), true);
        return;
    case QrLoginState::cancelled:
        return;
    default:
        showState(QStringLiteral("贴吧服务的回复无法识别，账号未保存"), true);
        return;
    }
    showState(QStringLiteral("已确认，正在保存账号…"), false);
    const int round = round_;
    work_.commands.submit([context = context_, &work = work_, self = QPointer<QrLoginDialog>(this),
                           session = outcome.session, round] {
        const QrAccountSave stored = storeQrLoginAccount(*context, session);
        // The window shows the new account as it shows one after a login.
        if (stored.result == QrAccountResult::saved)
            runStartupSequence(context, work);
        queueTo(self, [round, stored, name = fromGbk(session.userName)](QrLoginDialog& dialog) {
            if (round == dialog.round_)
                dialog.accountStored(stored, name);
        });
    });
}

void QrLoginDialog::accountStored(const QrAccountSave& stored, const QString& name)
{
    switch (stored.result) {
    case QrAccountResult::saved:
        emit accountAdded(name);
        accept();
        return;
    case QrAccountResult::nameNotStorable:
        showState(QStringLiteral("账号名 %1 无法存入账号文件，账号未保存").arg(name), true);
        return;
    case QrAccountResult::badSession:
        showState(QStringLiteral("贴吧服务的回复无法识别，账号未保存"), true);
        return;
    case QrAccountResult::expired:
        showState(QStringLiteral("贴吧服务没有认出账号 %1 的会话，账号未保存").arg(name), true);
        return;
    case QrAccountResult::unreachable:
        showState(QStringLiteral("无法连接到贴吧服务，账号未保存"), true);
        return;
    case QrAccountResult::notSaved:
        showState(fromGbk(accountSaveFailureText(stored.failure, AccountSaveAction::store)), true);
        return;
    }
}

void QrLoginDialog::showState(const QString& text, bool offerRefresh)
{
    state_->setText(text);
    refresh_->setVisible(offerRefresh);
    if (offerRefresh)
        refresh_->setDefault(true);
    emit stateShown(text);
}

} // namespace dovrane::ui
