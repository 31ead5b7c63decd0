/*
 * Paces the signing of each account while several workers share one queue. next() scans pending_
 * in task order and hands out the first task whose account may sign; the worker reports back
 * through slowedDown(), busy() or done(). Those three take the task out of inFlightTasks_, the
 * first two put it back into pending_ if it is to be tried again, and waiting workers are woken. A
 * refused account first waits for doubling pauses; once enough signs have gone through between two
 * refusals, a token bucket takes over. One mutex guards this state, while each account's tbs has a
 * lock of its own.
 */
#include "sign/sign_scheduler.h"

#include <algorithm>
#include <cmath>

namespace dovrane {

namespace {

using Seconds = std::chrono::duration<double>;

// A pace is measured over at least this many signs the service let through
// between two refusals; fewer say too little about its rate.
constexpr int signsToMeasureOver = 5;

} // namespace

void SignScheduler::Bucket::refill(Clock::time_point now)
{
    if (now <= refilledAt)
        return;
    tokens = std::min(capacity, tokens + perSecond * Seconds(now - refilledAt).count());
    refilledAt = now;
}

// Counts from refilledAt, not from now: 0.25 tokens at 0.5 a second give 1.5 seconds after the
// last refill. The division holds because buckets are only made with a rate above zero.
SignScheduler::Clock::time_point SignScheduler::Bucket::nextSignAt() const
{
    if (tokens >= 1)
        return refilledAt;
    return refilledAt + std::chrono::duration_cast<Clock::duration>(Seconds((1 - tokens) / perSecond));
}

// Keeps references to the tasks and the cancelled flag, so both must outlive the scheduler and the
// tasks must keep their order.
SignScheduler::SignScheduler(const std::vector<SignTask>& tasks, PacingLimits limits,
                             const std::atomic<bool>& cancelled)
    : tasks_(tasks)
    , limits_(std::move(limits))
    , cancelled_(cancelled)
{
    const auto now = Clock::now();
    for (int position = 1; position <= static_cast<int>(tasks.size()); ++position) {
        pending_.push_back({position});
        const SignTask& task = tasks[static_cast<std::size_t>(position - 1)];
        auto& account = accounts_[task.bduss];
        if (account)
            continue;
        account = std::make_unique<Account>();
        account->userName = task.userName;
        const auto learnt = limits_.learnedPaces.find(task.userName);
        if (learnt != limits_.learnedPaces.end() && learnt->second.perSecond > 0) {
            // A sign takes a whole token, so a capacity below 1 would never let the account sign;
            // a learnt burst of 7.6 becomes 7.
            const double capacity = std::max(1.0, std::floor(learnt->second.burst));
            account->bucket = Bucket{learnt->second.perSecond, capacity, capacity, now};
            account->learnt = true;
        }
    }
}

SignScheduler::Account& SignScheduler::accountOf(int position)
{
    return *accounts_.at(tasks_[static_cast<std::size_t>(position - 1)].bduss);
}

bool SignScheduler::ready(Account& account, Clock::time_point now)
{
    // Tasks of an account that gave up skip all its waits, so that they drain from the queue as
    // failures.
    if (account.gaveUp)
        return true;
    if (now < account.waitUntil || (account.careful && account.inFlight > 0))
        return false;
    if (!account.bucket)
        return true;
    account.bucket->refill(now);
    return account.bucket->tokens >= 1;
}

std::optional<SignScheduler::Clock::time_point> SignScheduler::readyAt(const Account& account,
                                                                       Clock::time_point now) const
{
    std::optional<Clock::time_point> at;
    if (account.waitUntil > now)
        at = account.waitUntil;
    if (account.bucket && account.bucket->tokens < 1) {
        const auto signAt = account.bucket->nextSignAt();
        if (!at || signAt > *at)
            at = signAt;
    }
    return at;
}

// Each turn handed out must be answered by one call of slowedDown(), busy() or done(): until then
// inFlight_ stays above zero and the other workers do not see the run as finished.
std::optional<SignScheduler::Turn> SignScheduler::next()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_.load())
            return std::nullopt;
        // An empty queue is not the end while requests are in flight, because a refused or busy
        // task may be requeued.
        if (pending_.empty() && inFlight_ == 0)
            return std::nullopt;
        const auto now = Clock::now();
        std::optional<Clock::time_point> earliest;
        const auto wakeAt = [&](Clock::time_point at) {
            if (!earliest || at < *earliest)
                earliest = at;
        };
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            Account& account = accountOf(it->position);
            if (it->notBefore > now) {
                wakeAt(it->notBefore);
                continue;
            }
            if (ready(account, now)) {
                const Turn turn{it->position, account.gaveUp};
                // The counts travel with the task so that a requeue continues them; now becomes
                // sentAt, which countAccepted() compares with the first refusal.
                inFlightTasks_[it->position] = {it->refusals, it->busyTries, now};
                pending_.erase(it);
                ++inFlight_;
                ++account.inFlight;
                if (!account.gaveUp) {
                    if (!account.firstSignAt)
                        account.firstSignAt = now;
                    if (account.bucket) {
                        account.bucket->tokens -= 1;
                        // Less than one token left means the pace now limits the account; paces()
                        // raises a learnt pace only if this happened.
                        if (account.bucket->tokens < 1)
                            account.keptToPace = true;
                    }
                }
                return turn;
            }
            if (const auto at = readyAt(account, now))
                wakeAt(*at);
        }
        if (earliest)
            changed_.wait_until(lock, *earliest);
        else
            changed_.wait(lock);
    }
}

void SignScheduler::requeue(Pending pending)
{
    // Back in its place: the task order is kept as far as the waits allow.
    const auto place = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Pending& each) { return each.position > pending.position; });
    pending_.insert(place, pending);
}

void SignScheduler::countAccepted(Account& account, const InFlight& was)
{
    if (account.gaveUp)
        return;
    ++account.accepted;
    // Sent before the first refusal: the service took it before its bucket ran dry.
    if (account.firstRefusalAt && was.sentAt < *account.firstRefusalAt)
        ++account.acceptedAtFirstRefusal;
}

void SignScheduler::measurePace(Account& account, Clock::time_point now)
{
    if (!account.firstRefusalAt) {
        account.firstRefusalAt = now;
        account.acceptedAtFirstRefusal = account.accepted;
        return;
    }
    // The service's bucket was empty at the first refusal and is empty now:
    // what it let through in between is what it refilled. The longer the
    // span, the closer the figure; each refusal makes it longer.
    const int through = account.accepted - account.acceptedAtFirstRefusal;
    const double seconds = Seconds(now - *account.firstRefusalAt).count();
    if (through < signsToMeasureOver || seconds <= 0)
        return;
    const double perSecond = through / seconds;
    // Before the first refusal it let through its burst and what refilled meanwhile.
    const double before =
        Seconds(*account.firstRefusalAt - account.firstSignAt.value_or(*account.firstRefusalAt)).count();
    const double burst = account.acceptedAtFirstRefusal - perSecond * before;
    // Kept for the next run: the figures less the one sign either end may be off by.
    account.measured = AccountPace{(through - 1) / seconds, std::max(1.0, burst - 1)};
    // The rest of this run goes a little faster than measured, so that a
    // refusal now and then measures again over a longer span.
    account.bucket = Bucket{perSecond * paceProbe, 1, 0, now};
}

bool SignScheduler::slowedDown(int position, std::chrono::milliseconds* pausedFor)
{
    std::lock_guard lock(mutex_);
    Account& account = accountOf(position);
    const InFlight was = inFlightTasks_[position];
    const int refusals = was.refusals + 1;
    inFlightTasks_.erase(position);
    --inFlight_;
    --account.inFlight;
    ++account.refusals;
    account.careful = true;
    const auto now = Clock::now();
    if (pausedFor)
        *pausedFor = std::chrono::milliseconds(0);
    // Requests already in flight when the first refusal came add no wait of their own.
    if (account.waitUntil <= now && !account.gaveUp) {
        if (account.learnt) {
            // Kept to a learnt pace and still refused: the pace goes down,
            // and the service's bucket, empty now, is waited for.
            Bucket& bucket = *account.bucket;
            // A pace of 0.5 with a capacity of 25 drops to 0.35 and 17; the emptied bucket then
            // puts the next sign about 2.9 seconds away.
            bucket.perSecond *= paceDecreaseFactor;
            bucket.capacity = std::max(1.0, std::floor(bucket.capacity * paceDecreaseFactor));
            bucket.tokens = 0;
            bucket.refilledAt = now;
            if (pausedFor)
                *pausedFor = std::chrono::duration_cast<std::chrono::milliseconds>(bucket.nextSignAt() - now);
        } else {
            measurePace(account, now);
            if (account.measured) {
                if (pausedFor)
                    *pausedFor = std::chrono::duration_cast<std::chrono::milliseconds>(
                        account.bucket->nextSignAt() - now);
            } else {
                // With the default limits and no sign going through, the pauses run 2, 4, 8 and so
                // on up to 256 seconds, then 300 each. Twelve of them add up to 1710 seconds; the
                // thirteenth would pass 1800, so the account gives up instead.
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
        }
    }
    const bool again = !account.gaveUp && !account.stopped && refusals < limits_.triesPerTask;
    if (again)
        requeue({position, refusals, was.busyTries});
    changed_.notify_all();
    return again;
}

bool SignScheduler::busy(int position)
{
    std::lock_guard lock(mutex_);
    Account& account = accountOf(position);
    const InFlight was = inFlightTasks_[position];
    inFlightTasks_.erase(position);
    --inFlight_;
    --account.inFlight;
    // A busy answer is not a request to slow down, so it counts towards the measured pace like a
    // sign that went through.
    countAccepted(account, was);
    const int busyTries = was.busyTries + 1;
    const bool again = !account.stopped && busyTries < limits_.busyTriesPerTask;
    if (again)
        requeue({position, was.refusals, busyTries, Clock::now() + limits_.busyPause});
    changed_.notify_all();
    return again;
}

// Tasks of the account already in flight are not returned; the stopped flag keeps slowedDown() and
// busy() from requeueing them. A turn that is open at this point stays open and still needs its
// answer.
std::vector<int> SignScheduler::stopAccount(int position)
{
    std::lock_guard lock(mutex_);
    const std::string& bduss = tasks_[static_cast<std::size_t>(position - 1)].bduss;
    accountOf(position).stopped = true;
    std::vector<int> stopped;
    std::erase_if(pending_, [&](const Pending& each) {
        if (tasks_[static_cast<std::size_t>(each.position - 1)].bduss != bduss)
            return false;
        stopped.push_back(each.position);
        return true;
    });
    std::sort(stopped.begin(), stopped.end());
    changed_.notify_all();
    return stopped;
}

void SignScheduler::done(int position, bool signedNow)
{
    std::lock_guard lock(mutex_);
    Account& account = accountOf(position);
    const InFlight was = inFlightTasks_[position];
    inFlightTasks_.erase(position);
    --inFlight_;
    --account.inFlight;
    countAccepted(account, was);
    // waitedInAll is not reset with it, so the limit on waiting covers the whole run.
    if (signedNow)
        account.nextPause = std::chrono::milliseconds(0);
    changed_.notify_all();
}

// The cancelled flag must be set before this call: taking mutex_ ensures that a worker which read
// it as false is already waiting and gets the notice.
void SignScheduler::wake()
{
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

std::map<std::string, AccountPace> SignScheduler::paces() const
{
    std::map<std::string, AccountPace> paces;
    for (const auto& [bduss, account] : accounts_) {
        if (account->measured) {
            paces[account->userName] = *account->measured;
        } else if (account->learnt) {
            const Bucket& bucket = *account->bucket;
            AccountPace pace{bucket.perSecond, bucket.capacity};
            // Kept to the pace all through without a refusal: a little faster next time.
            if (account->refusals == 0 && account->keptToPace) {
                pace.perSecond += paceIncreasePerSecond;
                pace.burst += paceIncreaseBurst;
            }
            paces[account->userName] = pace;
        }
    }
    return paces;
}

std::string SignScheduler::tbsFor(const std::string& bduss, const std::function<std::string()>& fetch,
                                  const std::string* stale)
{
    Account* account = nullptr;
    {
        // mutex_ covers only the lookup, so a slow fetch holds up this account's tbs and no
        // other's; entries are never removed, so the pointer stays valid.
        std::lock_guard lock(mutex_);
        account = accounts_.at(bduss).get();
    }
    std::lock_guard tbsLock(account->tbsMutex);
    // If two workers fail with the same tbs, the first fetches and the second, finding a different
    // one stored, returns it without fetching.
    if (!account->tbsKnown || (stale && *stale == account->tbs)) {
        account->tbs = fetch();
        account->tbsKnown = true;
    }
    return account->tbs;
}

} // namespace dovrane
