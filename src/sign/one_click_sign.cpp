#include "sign/sign_run.h"

#include "forum/liked_forums.h"
#include "http/cancellation.h"
#include "store/do_not_sign_list.h"
#include "text/text_lines.h"

#include <thread>

namespace dovrane {


bool requireAccount(AppContext& context)
{
    if (!copyAccounts(context.state).empty())
        return true;
    context.window->beep();
    context.window->showMessage("请先登录账号！", "信息：", MessageIcon::none);
    return false;
}

OneClickStart runOneClickSign(const AppContextPtr& context, SignRunner& runner, const OneClickOptions& options,
                              std::vector<std::string>* unlistedAccounts)
{
    if (!context || !context->window)
        return OneClickStart::alreadyRunning;
    AppContext& app = *context;
    WindowPort& window = *app.window;

    // One run at a time: a click while a run is prepared or runs does nothing.
    if (!runner.reserve())
        return OneClickStart::alreadyRunning;

    if (!requireAccount(app)) {
        runner.unreserve();
        return OneClickStart::noAccount;
    }

    // Another process (the command line's timer run, or a second window on
    // the same directory) may be signing these accounts now. A directory
    // where no lock can be made at all does not stop the run.
    SignRunPlan plan;
    if (plan.runLock.tryAcquire(app.dataDir / runLockFileName) == RunLock::Result::heldElsewhere) {
        window.showMessage("另一个签到任务正在进行中！", "信息：", MessageIcon::none);
        runner.unreserve();
        return OneClickStart::runElsewhere;
    }

    setStatusText(app, "正在获取贴吧...");
    const SignSettings settings = copySettings(app.state);
    const std::vector<std::string> localForums =
        readTextLines(localForumListPath(app.dataDir, settings.localForumFile));
    // A locked account has no token to sign with until it is logged in again.
    std::vector<AccountEntry> accounts = copyAccounts(app.state);
    std::erase_if(accounts, [](const AccountEntry& account) { return account.locked; });
    // Listed side by side, at most as many at once as the run has threads;
    // each account's list keeps its place.
    std::vector<std::vector<std::string>> liked(accounts.size());
    std::vector<char> listed(accounts.size(), 0);
    forEachSideBySide(accounts.size(), settings.threadCount, [&](std::size_t i) {
        LikedForumListing listing = listLikedForums(app.endpoints, accounts[i].bduss);
        listed[i] = listing.complete ? 1 : 0;
        liked[i] = std::move(listing.forums);
    });
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const AccountEntry& account = accounts[i];
        for (const std::string& forum : localForums)
            plan.signTasks.push_back({forum, account.bduss, account.userName});
        // The forums it follows are not known: the run names the account
        // instead of passing over it as if it followed none.
        if (!listed[i])
            plan.unlistedAccounts.push_back(account.userName);
        for (const std::string& forum : liked[i])
            plan.signTasks.push_back({forum, account.bduss, account.userName});
    }
    if (cancelRequested()) {
        runner.unreserve();
        return OneClickStart::cancelled;
    }
    if (unlistedAccounts)
        *unlistedAccounts = plan.unlistedAccounts;
    setStatusText(app, "获取贴吧完毕...");
    // The sign history (run_history.h): what is left today when only that is asked for.
    RunHistory history(app, options);
    history.keepRemaining(plan.signTasks);

    plan.skipForums = loadSkipList(app.dataDir);
    plan.retryFailed = settings.retryFailed;
    plan.threadCount = settings.threadCount;
    plan.pacing = runner.pacing();
    window.slideCanvas(SlideDirection::showProgressPanel);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Before the run starts: a run with nothing to sign ends at once, and its
    // own closing text must be the status bar's last word.
    setStatusText(app, "正在签到中...");
    history.attach(static_cast<int>(plan.signTasks.size()));
    runner.start(context, std::move(plan));
    return OneClickStart::started;
}

} // namespace dovrane
