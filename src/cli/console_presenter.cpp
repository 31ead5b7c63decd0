#include "cli/console_presenter.h"

#include "cli/terminal_text.h"
#include "present/run_texts.h"
#include "store/sign_history.h"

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

ConsolePresenter::ConsolePresenter(bool terminal, bool printSummary)
    : terminal_(terminal)
    , printSummary_(printSummary)
{
}

void ConsolePresenter::runRefused(RunRefusal refusal)
{
    tellGbk(runRefusalText(refusal));
}

void ConsolePresenter::listingStarted()
{
    tell("正在获取贴吧...");
}

void ConsolePresenter::listingEnded()
{
    tell("获取贴吧完毕...");
}

void ConsolePresenter::runStarted(const RunStart& start)
{
    tell("正在签到中...");
    std::lock_guard guard(mutex_);
    maximum_ = start.taskTotal;
    position_ = 0;
    lastPlainStep_ = -1;
}

void ConsolePresenter::taskEnded(const TaskEnd& task)
{
    std::lock_guard guard(mutex_);
    position_ = task.done;
    counts_ = "成功签到：" + std::to_string(task.signedCount) + "个  失败签到：" + std::to_string(task.failedCount)
        + "个";
    drawProgress(position_ == maximum_);
}

void ConsolePresenter::accountPaused(const std::string& userName, std::chrono::milliseconds wait)
{
    tellGbk(pausedText(userName, wait));
}

void ConsolePresenter::signingFinished()
{
    tell("签到完成");
}

void ConsolePresenter::retryStarted()
{
    tell("正在补签...");
}

void ConsolePresenter::runEnded(const RunOutcome& outcome)
{
    std::lock_guard guard(mutex_);
    clearBarLine();
    outcome_ = outcome;
    if (printSummary_ && !silenced_)
        printOut(withNewline(toTerminal(formatRunSummary(outcome))));
}

void ConsolePresenter::runInterrupted(const RunOutcome& outcome)
{
    std::lock_guard guard(mutex_);
    clearBarLine();
    outcome_ = outcome;
}

void ConsolePresenter::historyTrouble(const HistoryProblem& problem, HistoryConsequence consequence)
{
    tellGbk(describeHistoryProblem(problem, historyConsequenceText(consequence)));
}

std::optional<RunOutcome> ConsolePresenter::outcome() const
{
    std::lock_guard guard(mutex_);
    return outcome_;
}

void ConsolePresenter::keyNotice(const std::string& text)
{
    tellGbk(text);
}

void ConsolePresenter::tellGbk(const std::string& gbk)
{
    tell(toTerminal(gbk));
}

void ConsolePresenter::tell(const std::string& utf8)
{
    std::lock_guard guard(mutex_);
    if (silenced_)
        return;
    clearBarLine();
    printErr(withNewline(utf8));
}

void ConsolePresenter::silence()
{
    std::lock_guard guard(mutex_);
    clearBarLine();
    silenced_ = true;
}

void ConsolePresenter::drawProgress(bool force)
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
    const std::string line = "\r\033[K[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] "
        + std::to_string(position_) + "/" + std::to_string(maximum_) + "  " + counts_;
    printErr(line);
    barShown_ = true;
}

void ConsolePresenter::clearBarLine()
{
    if (!barShown_)
        return;
    printErr("\r\033[K");
    barShown_ = false;
}

} // namespace dovrane::cli
