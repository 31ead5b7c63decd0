#include "cli/console_window.h"

#include "cli/terminal_text.h"
#include "sign/sign_run.h"


namespace dovrane::cli {
namespace {

constexpr int barWidth = 30;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

std::string withNewline(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text + "\n";
}

} // namespace

ConsoleWindow::ConsoleWindow(bool terminal, bool printSummary)
    : terminal_(terminal)
    , printSummary_(printSummary)
{
}

void ConsoleWindow::setStatusPart(int part, const std::string& text)
{
    // The status bar's idle text: nothing to tell on a terminal.
    if (part != 0 || text == idleStatusText)
        return;
    tell(toTerminal(text));
}

void ConsoleWindow::setProgressMaximum(int maximum)
{
    std::lock_guard guard(mutex_);
    maximum_ = maximum;
    lastPlainStep_ = -1;
}

void ConsoleWindow::setProgressPosition(int position)
{
    std::lock_guard guard(mutex_);
    position_ = position;
    drawProgress(position_ == maximum_);
}

void ConsoleWindow::setProgressLabel(int label, const std::string& text)
{
    // Label 1 names the forum just signed: too long and too fast for a line.
    if (label < 2 || label > 3)
        return;
    std::lock_guard guard(mutex_);
    counts_[label - 2] = toTerminal(text);
}

void ConsoleWindow::slideCanvas(SlideDirection direction)
{
    if (direction != SlideDirection::hideProgressPanel)
        return;
    std::lock_guard guard(mutex_);
    clearBarLine();
}

void ConsoleWindow::showMessage(const std::string& text, const std::string&, MessageIcon)
{
    tell(withNewline(toTerminal(text)));
}

void ConsoleWindow::showRunSummary(const std::string& text)
{
    std::lock_guard guard(mutex_);
    clearBarLine();
    if (printSummary_ && !silenced_)
        printOut(withNewline(toTerminal(text)));
}

void ConsoleWindow::tell(const std::string& utf8)
{
    std::lock_guard guard(mutex_);
    if (silenced_)
        return;
    clearBarLine();
    printErr(withNewline(utf8));
}

void ConsoleWindow::silence()
{
    std::lock_guard guard(mutex_);
    clearBarLine();
    silenced_ = true;
}

void ConsoleWindow::drawProgress(bool force)
{
    if (silenced_ || maximum_ <= 0)
        return;
    if (!terminal_) {
        // A log gets a line at every tenth of the run.
        const int step = position_ * 10 / maximum_;
        if (step == lastPlainStep_)
            return;
        lastPlainStep_ = step;
        if (position_ == 0)
            return;
        printErr("进度：" + std::to_string(position_) + "/" + std::to_string(maximum_) + "\n");
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < redrawInterval)
        return;
    lastDraw_ = now;
    const int filled = position_ * barWidth / maximum_;
    std::string line = "\r\033[K[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] "
        + std::to_string(position_) + "/" + std::to_string(maximum_);
    for (const std::string& count : counts_)
        if (!count.empty())
            line += "  " + count;
    printErr(line);
    barShown_ = true;
}

void ConsoleWindow::clearBarLine()
{
    if (!barShown_)
        return;
    printErr("\r\033[K");
    barShown_ = false;
}

} // namespace dovrane::cli
