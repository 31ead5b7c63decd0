#pragma once

#include "commands/program_work.h"
#include "commands/token_login.h"
#include "program/app_context.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

namespace dovrane::ui {

class WindowBridge;

// "用令牌添加账号": an account by its name and its BDUSS token, for accounts
// whose password login meets the service's extra checks. The token box is
// masked; the token is checked against the service before it is stored.
class TokenLoginDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TokenLoginDialog)

public:
    TokenLoginDialog(AppContextPtr context, std::shared_ptr<WindowBridge> mainWindow, ProgramWork& work,
                     QWidget* parent = nullptr);
    ~TokenLoginDialog() override;

signals:
    // The account was stored; the dialog closes.
    void accountAdded();

private:
    void add();
    void showAdded(const TokenLogin& added, const QString& name);

    AppContextPtr context_;
    std::shared_ptr<WindowBridge> mainWindow_;
    ProgramWork& work_;
    QLineEdit* userName_;
    QLineEdit* token_;
    QPushButton* addButton_;
};

} // namespace dovrane::ui
