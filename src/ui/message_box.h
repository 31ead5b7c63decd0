#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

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
    // A question's own buttons in place of Yes and No; `no` is the default
    // answer and Escape's.
    struct QuestionButtons {
        QString yes;
        QString no;
    };

    // A box with an OK button, modal to the program, centred over the
    // program's active window.
    static void inform(const QString& text, const QString& caption, Icon icon);
    // A box with Yes and No; true for Yes. No is the default answer, so
    // that Return or Enter never says yes to what cannot be undone.
    static bool ask(const QString& text, const QString& caption);
    // A box with an OK button that blocks nothing: `owner` stays usable while
    // it is shown, and `closed` runs (on the window thread, in the owner's
    // context) once it has been closed. Returns at once.
    static void informWithoutBlocking(const QString& text, const QString& caption, QWidget* owner,
                                      std::function<void()> closed);

    // A question that blocks nothing: `owner` stays usable while it is
    // shown, and `answered` runs (on the window thread, in the owner's
    // context) with true for the first button once it has been answered.
    // Closing the box any other way answers no. Returns at once.
    static void askWithoutBlocking(const Shown& box, const QuestionButtons& buttons, QWidget* owner,
                                   std::function<void(bool yes)> answered);

    // The box as it is shown; the caller owns it.
    static QMessageBox* build(const Shown& box, QWidget* parent = nullptr, const QuestionButtons* buttons = nullptr);

    // Tests: every box goes to the responder instead of the screen. Its
    // answer is taken for the box's (Yes/No boxes take yes or no, others ok).
    using Responder = std::function<Answer(const Shown&)>;
    static void setResponder(Responder responder);

private:
    static Answer show(const Shown& box);
};

} // namespace dovrane::ui
