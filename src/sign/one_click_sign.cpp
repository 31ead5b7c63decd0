#include "sign/sign_run.h"

#include "forum/liked_forums.h"
#include "http/cancellation.h"
#include "store/do_not_sign_list.h"
#include "text/text_lines.h"

#include <set>

namespace dovrane {

namespace {

// Every stored account as the run starts it: its session as last checked.
std::vector<AccountOutcome> accountsOfRun(const std::vector<AccountEntry>& accounts,
                                          const std::vector<SessionReport>& sessions)
{
    std::vector<AccountOutcome> outcomes;
    outcomes.reserve(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        AccountOutcome outcome;
        outcome.userName = accounts[i].userName;
        if (accounts[i].locked) {
            outcome.session = SessionStatus::locked;
            outcome.lockReason = accounts[i].lockReason;
        } else if (i < sessions.size() && sessions[i].userName == accounts[i].userName) {
            outcome.session = sessions[i].status;
        } else {
            for (const SessionReport& session : sessions)
                if (session.userName == accounts[i].userName)
                    outcome.session = session.status;
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace

OneClickStart runOneClickSign(const AppContextPtr& context, SignRunner& runner, const OneClickOptions& options)
{
    if (!context)
        return OneClickStart::alreadyRunning;
    AppContext& app = *context;
    ProgramEvents& events = *app.events;

    // One run at a time: a click while a run is prepared or runs does nothing.
    if (!runner.reserve())
        return OneClickStart::alreadyRunning;

    const std::vector<AccountEntry> stored = copyAccounts(app.state);
    if (stored.empty()) {
        runner.unreserve();
        events.runRefused(RunRefusal::noAccount);
        return OneClickStart::noAccount;
    }

    // Another process (the command line's timer run, or a second window on
    // the same directory) may be signing these accounts now. A directory
    // where no lock can be made at all does not stop the run.
    SignRunPlan plan;
    if (plan.runLock.tryAcquire(app.dataDir / runLockFileName) == RunLock::Result::heldElsewhere) {
        runner.unreserve();
        events.runRefused(RunRefusal::runElsewhere);
        return OneClickStart::runElsewhere;
    }

    // Read before the listing, so that a list that cannot be read costs no request.
    SkipList skip = readSkipList(app.dataDir);
    if (skip.status != ReadStatus::ok && skip.status != ReadStatus::missing) {
        runner.unreserve();
        events.runRefused(skip.status == ReadStatus::link ? RunRefusal::skipListLink : RunRefusal::skipListUnreadable);
        return OneClickStart::skipListUnreadable;
    }

    events.listingStarted();
    const SignSettings settings = copySettings(app.state);
    const std::vector<std::string> localForums =
        readTextLines(localForumListPath(app.dataDir, settings.localForumFile));
    plan.accounts = accountsOfRun(stored, options.sessions ? *options.sessions : copySessions(app.state));
    // A locked account has no token to sign with until it is logged in again.
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!stored[i].locked)
            usable.push_back(i);
    // Listed side by side, at most as many at once as the run has threads;
    // each account's list keeps its place.
    std::vector<std::vector<std::string>> liked(stored.size());
    std::vector<char> listed(stored.size(), 0);
    forEachSideBySide(usable.size(), settings.threadCount, [&](std::size_t k) {
        const std::size_t i = usable[k];
        LikedForumListing listing = listLikedForums(app.endpoints, stored[i].bduss);
        listed[i] = listing.complete ? 1 : 0;
        liked[i] = std::move(listing.forums);
    });
    for (const std::size_t i : usable) {
        const AccountEntry& account = stored[i];
        // One task per forum of an account, however many lists name it.
        std::set<std::string> named;
        const auto add = [&](const std::string& forum) {
            if (named.insert(forum).second)
                plan.signTasks.push_back({forum, account.bduss, account.userName});
        };
        for (const std::string& forum : localForums)
            add(forum);
        // The forums it follows are not known: the run names the account
        // instead of passing over it as if it followed none.
        plan.accounts[i].listed = listed[i] != 0;
        for (const std::string& forum : liked[i])
            add(forum);
    }
    if (cancelRequested()) {
        runner.unreserve();
        return OneClickStart::cancelled;
    }
    events.listingEnded();
    // The sign history (run_history.h): what is left today when only that is asked for.
    RunHistory history(app, options);
    plan.remainingOnly = options.remainingOnly;
    plan.signedEarlierToday = history.keepRemaining(plan.signTasks);

    plan.skipForums = std::move(skip.names);
    plan.retryFailed = settings.retryFailed;
    plan.threadCount = settings.threadCount;
    plan.timeLimit = options.timeLimit.value_or(std::chrono::minutes(std::max(0, settings.runTimeLimitMinutes)));
    plan.pacing = runner.pacing();
    history.attach(static_cast<int>(plan.signTasks.size()));
    runner.start(context, std::move(plan));
    return OneClickStart::started;
}

} // namespace dovrane
