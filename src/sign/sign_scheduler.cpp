#include "sign/sign_scheduler.h"

#include <algorithm>

namespace dovrane {

SignScheduler::SignScheduler(const std::vector<SignTask>& tasks, PacingLimits limits,
                             const std::atomic<bool>& cancelled)
    : tasks_(tasks)
    , limits_(limits)
    , cancelled_(cancelled)
{
    for (int position = 1; position <= static_cast<int>(tasks.size()); ++position) {
        pending_.push_back({position, 0});
        auto& account = accounts_[tasks[static_cast<std::size_t>(position - 1)].bduss];
        if (!account)
            account = std::make_unique<Account>();
    }
}

SignScheduler::Account& SignScheduler::accountOf(int position)
{
    return *accounts_.at(tasks_[static_cast<std::size_t>(position - 1)].bduss);
}

bool SignScheduler::ready(const Account& account, Clock::time_point now) const
{
    if (account.gaveUp)
        return true;
    return now >= account.waitUntil && (!account.careful || account.inFlight == 0);
}

std::optional<SignScheduler::Turn> SignScheduler::next()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_.load())
            return std::nullopt;
        if (pending_.empty() && inFlight_ == 0)
            return std::nullopt;
        const auto now = Clock::now();
        std::optional<Clock::time_point> earliest;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            Account& account = accountOf(it->position);
            if (ready(account, now)) {
                const Turn turn{it->position, account.gaveUp};
                refusalsInFlight_[it->position] = it->refusals;
                pending_.erase(it);
                ++inFlight_;
                ++account.inFlight;
                return turn;
            }
            if (account.waitUntil > now && (!earliest || account.waitUntil < *earliest))
                earliest = account.waitUntil;
        }
        if (earliest)
            changed_.wait_until(lock, *earliest);
        else
            changed_.wait(lock);
    }
}

bool SignScheduler::slowedDown(int position, std::chrono::milliseconds* pausedFor)
{
    std::lock_guard lock(mutex_);
    Account& account = accountOf(position);
    const int refusals = refusalsInFlight_[position] + 1;
    refusalsInFlight_.erase(position);
    --inFlight_;
    --account.inFlight;
    account.careful = true;
    const auto now = Clock::now();
    if (pausedFor)
        *pausedFor = std::chrono::milliseconds(0);
    // Requests already in flight when the first refusal came add no wait of their own.
    if (account.waitUntil <= now && !account.gaveUp) {
        account.nextPause = account.nextPause.count() == 0
            ? limits_.firstPause
            : std::min(account.nextPause * 2, limits_.longestPause);
        if (account.waitedInAll + account.nextPause > limits_.waitPerAccount) {
            account.gaveUp = true;
        } else {
            account.waitedInAll += account.nextPause;
            account.waitUntil = now + account.nextPause;
            if (pausedFor)
                *pausedFor = account.nextPause;
        }
    }
    const bool again = !account.gaveUp && refusals < limits_.triesPerTask;
    if (again) {
        // Back at the front: the task order is kept as far as the waits allow.
        const auto place = std::find_if(pending_.begin(), pending_.end(),
                                        [&](const Pending& each) { return each.position > position; });
        pending_.insert(place, {position, refusals});
    }
    changed_.notify_all();
    return again;
}

void SignScheduler::done(int position, bool signedNow)
{
    std::lock_guard lock(mutex_);
    Account& account = accountOf(position);
    refusalsInFlight_.erase(position);
    --inFlight_;
    --account.inFlight;
    if (signedNow)
        account.nextPause = std::chrono::milliseconds(0);
    changed_.notify_all();
}

void SignScheduler::wake()
{
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

std::string SignScheduler::tbsFor(const std::string& bduss, const std::function<std::string()>& fetch,
                                  const std::string* stale)
{
    Account* account = nullptr;
    {
        std::lock_guard lock(mutex_);
        account = accounts_.at(bduss).get();
    }
    std::lock_guard tbsLock(account->tbsMutex);
    if (!account->tbsKnown || (stale && *stale == account->tbs)) {
        account->tbs = fetch();
        account->tbsKnown = true;
    }
    return account->tbs;
}

} // namespace dovrane
