#pragma once

#include "commands/program_work.h"
#include "commands/qr_login.h"
#include "forum/qr_login.h"
#include "program/app_context.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

class QLabel;
class QPushButton;

namespace dovrane::ui {

class QrCodeView;

// "扫码登录": shows a login QR code and what the phone does with it, and
// stores the account the service confirms, as a login with "记住密码"
// does. The polling runs on a thread of the dialog's own; Escape or closing
// the dialog stops it at once.
class QrLoginDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QrLoginDialog)

public:
    QrLoginDialog(AppContextPtr context, ProgramWork& work, QWidget* parent = nullptr, QrPollPace pace = {});
    ~QrLoginDialog() override;

    // What the code holds; empty while there is none.
    QString channelAddress() const { return address_; }
    QString stateText() const;
    QrCodeView* codeView() const { return code_; }
    QPushButton* refreshButton() const { return refresh_; }

    // A new code in place of the one shown, which stops counting.
    void refresh();

    void reject() override;

signals:
    // The account is stored and the accounts reloaded; the dialog closes.
    void accountAdded(const QString& userName);
    // After every change of the state text.
    void stateShown(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startPolling();
    void stopPolling();
    // On the window's thread, from the poller.
    void channelOpened(const QrChannelResult& opened);
    void loginEnded(const QrLoginOutcome& outcome);
    void accountStored(const QrAccountSave& stored, const QString& name);
    void showState(const QString& text, bool offerRefresh);

    AppContextPtr context_;
    ProgramWork& work_;
    const QrPollPace pace_;
    QrCodeView* code_;
    QLabel* state_;
    QPushButton* refresh_;
    QString address_;
    bool started_ = false;

    std::thread poller_;
    std::atomic<bool> stop_{false};
    // Which poller a call comes from: calls of one stopped before are dropped.
    int round_ = 0;
};

} // namespace dovrane::ui
