#pragma once

#include "ui/gbk_text.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace dovrane::test {

// Serves events until the condition holds; false after the time-out.
// Events are served as they come (not in QTest's 10 ms slices), so that
// timers, such as a slide's steps, run at the pace they would in the program.
template <typename Condition> bool serveUntil(Condition condition, int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the wait below now and then to look at the condition.
    QTimer tick;
    tick.start(2);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Answers every message box for the life of the object and remembers them.
// The answer of a Yes/No box is `questionAnswer`. A hook may run while a box
// is "open", before it is answered.
class ScriptedBoxes {
public:
    explicit ScriptedBoxes(ui::MessageBoxes::Answer questionAnswer = ui::MessageBoxes::Answer::yes)
        : questionAnswer_(questionAnswer)
    {
        install();
    }

    // Answers the boxes again after realBoxes().
    void install()
    {
        ui::MessageBoxes::setResponder([this](const ui::MessageBoxes::Shown& box) {
            std::function<void(const ui::MessageBoxes::Shown&)> hook;
            ui::MessageBoxes::Answer answer;
            {
                std::lock_guard lock(mutex_);
                shown_.push_back(box);
                hook = whileOpen_;
                answer = questionAnswer_;
            }
            if (hook)
                hook(box);
            return box.question ? answer : ui::MessageBoxes::Answer::ok;
        });
    }
    // From now on the boxes are shown as the user sees them, for the test to press.
    static void realBoxes() { ui::MessageBoxes::setResponder({}); }

    void answerQuestions(ui::MessageBoxes::Answer answer)
    {
        std::lock_guard lock(mutex_);
        questionAnswer_ = answer;
    }
    ~ScriptedBoxes() { ui::MessageBoxes::setResponder({}); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    void whileOpen(std::function<void(const ui::MessageBoxes::Shown&)> hook)
    {
        std::lock_guard lock(mutex_);
        whileOpen_ = std::move(hook);
    }
    std::vector<ui::MessageBoxes::Shown> shown() const
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    QStringList texts() const
    {
        QStringList result;
        for (const auto& box : shown())
            result.append(box.text);
        return result;
    }
    int captioned(const QString& caption) const
    {
        int count = 0;
        for (const auto& box : shown())
            count += box.caption == caption ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex mutex_;
    ui::MessageBoxes::Answer questionAnswer_;
    std::vector<ui::MessageBoxes::Shown> shown_;
    std::function<void(const ui::MessageBoxes::Shown&)> whileOpen_;
};

// Saves a picture of the widget as build/screenshots/NAME.png, to look at.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(DOVRANE_SCREENSHOT_DIR));
    // At another scale (QT_SCALE_FACTOR=2) the pictures get their own names.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    const QString suffix = scale.isEmpty() || scale == QStringLiteral("1") ? QString() : QStringLiteral("@") + scale + u'x';
    const QString file = QStringLiteral(DOVRANE_SCREENSHOT_DIR "/%1%2.png").arg(name, suffix);
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

template <typename Widget> Widget* findControl(QWidget& window, const char* name)
{
    auto* control = window.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

} // namespace dovrane::test
