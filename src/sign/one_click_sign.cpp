#include "sign/sign_run.h"

#include "forum/liked_forums.h"
#include "store/do_not_sign_list.h"
#include "text/text_lines.h"

namespace dovrane {

bool signRunInProgress(const AppContext& context)
{
    return context.state.signRunActive.load(std::memory_order_acquire);
}

bool requireAccount(AppContext& context)
{
    if (!context.state.accounts.empty())
        return true;
    context.window->beep();
    context.window->showMessage("请先登录账号！", "信息：", MessageIcon::none);
    return false;
}

OneClickStart runOneClickSign(const AppContextPtr& context)
{
    if (!context || !context->window)
        return OneClickStart::alreadyRunning;
    AppContext& app = *context;
    ProgramState& state = app.state;
    WindowPort& window = *app.window;

    // The listing below serves window events, so the command can be clicked
    // again before the workers start: such a click must not start a second run.
    bool idle = false;
    if (!state.signRunActive.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return OneClickStart::alreadyRunning;

    if (!requireAccount(app)) {
        state.signRunActive.store(false, std::memory_order_release);
        return OneClickStart::noAccount;
    }

    // Another process (the command line's timer run, or a second window on
    // the same directory) may be signing these accounts now. A directory
    // where no lock can be made at all does not stop the run.
    if (state.runLock.tryAcquire(app.dataDir / runLockFileName) == RunLock::Result::heldElsewhere) {
        window.showMessage("另一个签到任务正在进行中！", "信息：", MessageIcon::none);
        state.signRunActive.store(false, std::memory_order_release);
        return OneClickStart::runElsewhere;
    }

    setStatusText(app, "正在获取贴吧...");
    const std::vector<std::string> localForums =
        readTextLines(localForumListPath(app.dataDir, state.settings.localForumFile));

    // The accounts may be reloaded while pages are fetched; list the ones
    // there were when the command came.
    const std::vector<AccountEntry> accounts = state.accounts;
    for (const AccountEntry& account : accounts) {
        // A locked account has no token to sign with until it is logged in again.
        if (account.locked)
            continue;
        for (const std::string& forum : localForums)
            state.signTasks.push_back({forum, account.bduss, account.userName});
        for (std::string& forum : listLikedForums(app.endpoints, account.bduss))
            state.signTasks.push_back({std::move(forum), account.bduss, account.userName});
    }
    setStatusText(app, "获取贴吧完毕...");

    loadSkipList(app);
    window.slideCanvas(SlideDirection::showProgressPanel);
    window.serveEventsFor(std::chrono::milliseconds(50));
    // Before the workers start: a run with nothing to sign ends at once, and
    // its own closing text must be the status bar's last word.
    setStatusText(app, "正在签到中...");
    startSignWorkers(context);
    return OneClickStart::started;
}

} // namespace dovrane
