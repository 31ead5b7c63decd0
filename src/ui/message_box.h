#pragma once

#include <QString>

#include <functional>

class QMessageBox;

namespace dovrane::ui {

// Every message box of the program goes through here, so that a test can
// answer them instead of a user.
class MessageBoxes {
public:
    enum class Icon { none, information, warning };
    enum class Answer { ok, yes, no };

    struct Shown {
        QString text;
        QString caption;
        Icon icon = Icon::none;
        bool question = false;
    };

    // A box with an OK button, without an owner window, modal to the program.
    static void inform(const QString& text, const QString& caption, Icon icon);
    // A box with Yes and No; true for Yes.
    static bool ask(const QString& text, const QString& caption);

    // The box as it is shown; the caller owns it.
    static QMessageBox* build(const Shown& box);

    // Tests: every box goes to the responder instead of the screen. Its
    // answer is taken for the box's (Yes/No boxes take yes or no, others ok).
    using Responder = std::function<Answer(const Shown&)>;
    static void setResponder(Responder responder);

private:
    static Answer show(const Shown& box);
};

} // namespace dovrane::ui
