/*
 * Translates the events of the core into calls on the window's view, taking the longer texts from
 * run_texts. In a normal run, runStarted opens the progress panel, taskEnded moves it along and
 * runEnded closes it again. Status part 0 is shared by run progress, pauses, key notices and
 * network trouble, so each new text there replaces the one before. The presenter stores nothing
 * but the view pointer, so what it shows comes from the event at hand.
 */
#include "present/window_presenter.h"

#include "present/run_texts.h"
#include "store/sign_history.h"

namespace dovrane {

// The view must not be null, since the handlers call it without checking. Sharing ownership keeps
// it alive for as long as the presenter exists.
WindowPresenter::WindowPresenter(std::shared_ptr<WindowView> view)
    : view_(std::move(view))
{
}

void WindowPresenter::runRefused(RunRefusal refusal)
{
    // Only the missing account also sounds the beep; the message box follows for every refusal.
    if (refusal == RunRefusal::noAccount)
        view_->beep();
    view_->showMessage(runRefusalText(refusal), messageCaption, MessageIcon::none);
}

void WindowPresenter::listingStarted()
{
    view_->setStatusPart(0, "正在获取贴吧...");
}

void WindowPresenter::listingEnded()
{
    view_->setStatusPart(0, "获取贴吧完毕...");
}

void WindowPresenter::runStarted(const RunStart& start)
{
    view_->slideCanvas(SlideDirection::showProgressPanel);
    view_->setStatusPart(0, "正在签到中...");
    // The new total and the return to 0 go together, so that the bar does not start from the
    // position of an earlier run.
    view_->setProgressMaximum(start.taskTotal);
    view_->setProgressPosition(0);
}

void WindowPresenter::taskEnded(const TaskEnd& task)
{
    view_->setProgressLabel(1, "正在签到：[" + task.userName + "]的" + task.forumName + "吧");
    view_->setProgressLabel(2, "成功签到：" + std::to_string(task.signedCount) + "个");
    view_->setProgressLabel(3, "失败签到：" + std::to_string(task.failedCount) + "个");
    // The position is set from the event's own count rather than stepped by one, so no counter has
    // to be kept here.
    view_->setProgressPosition(task.done);
}

void WindowPresenter::accountPaused(const std::string& userName, std::chrono::milliseconds wait)
{
    // The pause text stays until another event writes to part 0; no event for the end of a pause
    // is handled here.
    view_->setStatusPart(0, pausedText(userName, wait));
}

void WindowPresenter::signingFinished()
{
    view_->setStatusPart(0, "签到完成");
}

void WindowPresenter::retryStarted()
{
    view_->setStatusPart(0, "正在补签...");
}

void WindowPresenter::runEnded(const RunOutcome& outcome)
{
    view_->setStatusPart(0, idleStatusText);
    view_->beep();
    view_->showRunSummary(formatRunSummary(outcome));
    // View calls do not wait, so the panel is told to slide away right after the summary is
    // requested, not once its box has been closed.
    view_->slideCanvas(SlideDirection::hideProgressPanel);
}

void WindowPresenter::historyTrouble(const HistoryProblem& problem, HistoryConsequence consequence)
{
    // Goes out as a notice because a text in status part 0 would soon be overwritten by the
    // progress of the run.
    view_->showNotice(describeHistoryProblem(problem, historyConsequenceText(consequence)));
}

void WindowPresenter::accountsChanged(const std::vector<AccountView>& accounts)
{
    std::vector<std::string> names;
    names.reserve(accounts.size());
    for (const AccountView& account : accounts)
        names.push_back(account.userName);
    view_->setAccountList(names);
}

// Each expired account gets a box of its own while the loop runs. Locked accounts are gathered and
// named together in one box after it.
void WindowPresenter::sessionsChecked(const std::vector<SessionReport>& sessions, bool firstTimeLocked)
{
    bool anyUnreachable = false;
    std::vector<std::string> locked;
    LockReason lockReason = LockReason::none;
    for (const SessionReport& session : sessions) {
        switch (session.status) {
        case SessionStatus::valid:
            break;
        case SessionStatus::expired:
            view_->showMessage(expiredSessionText(session.userName), messageCaption, MessageIcon::none);
            break;
        case SessionStatus::locked:
            locked.push_back(session.userName);
            lockReason = session.lockReason;
            break;
        case SessionStatus::unreachable:
            // Without a network every account would get its own box; one line says it.
            anyUnreachable = true;
            break;
        }
    }
    // When firstTimeLocked is false, locked accounts bring up no box, so repeated checks need not
    // tell the user the same thing again.
    if (!locked.empty() && firstTimeLocked)
        view_->showMessage(lockedAccountsText(locked, lockReason), messageCaption, MessageIcon::none);
    if (anyUnreachable)
        view_->setStatusPart(0, "无法连接贴吧服务");
}

void WindowPresenter::accountSummary(const AccountSummary& summary)
{
    // Fills parts 1 and 2 only, so the counts can change during a run without disturbing the
    // progress text in part 0.
    view_->setStatusPart(1, accountsPartText(summary));
    view_->setStatusPart(2, forumsPartText(summary));
}

void WindowPresenter::keyNotice(const std::string& text)
{
    view_->setStatusPart(0, text);
}

void WindowPresenter::newVersion(const UpdateNotice& notice)
{
    view_->announceNewVersion(notice);
}

} // namespace dovrane
