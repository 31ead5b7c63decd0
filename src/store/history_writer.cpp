#include "store/history_writer.h"

#include <chrono>

namespace dovrane {

namespace {

// After a batch, attempts gather this long before the next one is written.
constexpr auto batchInterval = std::chrono::milliseconds(100);
// A history locked by another process through this many batches in a row
// (each waiting for the lock a while) is given up for the run.
constexpr int busyTriesAllowed = 3;

} // namespace

HistoryWriter::HistoryWriter(std::unique_ptr<SignHistory> history, std::int64_t run, std::filesystem::path dataDir,
                             ProblemSink told, Reopen reopen)
    : history_(std::move(history))
    , run_(run)
    , dataDir_(std::move(dataDir))
    , told_(std::move(told))
    , reopen_(std::move(reopen))
{
    thread_ = std::thread([this] { loop(); });
}

HistoryWriter::~HistoryWriter()
{
    close();
}

void HistoryWriter::add(HistoryAttempt attempt)
{
    {
        std::lock_guard lock(mutex_);
        if (closing_ || givenUp_)
            return;
        queued_.push_back(std::move(attempt));
        ++added_;
    }
    changed_.notify_all();
}

void HistoryWriter::setOutcome(std::string outcome)
{
    {
        std::lock_guard lock(mutex_);
        if (givenUp_ || closing_)
            return;
        outcome_ = std::move(outcome);
        ++added_;
    }
    changed_.notify_all();
}

void HistoryWriter::flush()
{
    std::unique_lock lock(mutex_);
    const std::uint64_t target = added_;
    changed_.wait(lock, [&] { return settled_ >= target; });
}

void HistoryWriter::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void HistoryWriter::loop()
{
    std::vector<HistoryAttempt> pending;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queued_.empty() || closing_ || !pending.empty() || outcome_; });
        const bool closing = closing_;
        if (pending.empty())
            pending.swap(queued_);
        else
            pending.insert(pending.end(), std::make_move_iterator(queued_.begin()),
                           std::make_move_iterator(queued_.end()));
        queued_.clear();
        std::optional<std::string> outcome;
        outcome.swap(outcome_);
        if (pending.empty() && !outcome && closing)
            break;
        lock.unlock();
        const std::size_t count = pending.size();
        write(pending, closing);
        // After the run's attempts: the entry never claims what they do not show.
        if (outcome && pending.empty() && history_ && !givenUp_)
            (void)history_->setRunOutcome(run_, *outcome);
        lock.lock();
        // Written, or given up: either way nobody waits for them any more.
        if (pending.empty())
            settled_ += count + (outcome ? 1 : 0);
        else if (outcome)
            outcome_ = std::move(outcome);
        if (givenUp_) {
            settled_ = added_;
            queued_.clear();
        }
        changed_.notify_all();
        if (givenUp_ && closing_)
            break;
        if (!closing_)
            changed_.wait_for(lock, batchInterval, [&] { return closing_; });
    }
    settled_ = added_;
    changed_.notify_all();
}

void HistoryWriter::write(std::vector<HistoryAttempt>& pending, bool closing)
{
    if (givenUp_ || !history_) {
        pending.clear();
        return;
    }
    HistoryProblem problem = history_->append(run_, pending);
    if (!problem) {
        busyTries_ = 0;
        pending.clear();
        return;
    }
    // Locked by another process: the attempts wait for the next batch.
    if (problem.kind == HistoryProblem::Kind::busy && ++busyTries_ < busyTriesAllowed && !closing)
        return;
    history_.reset();
    if (problem.kind == HistoryProblem::Kind::damaged) {
        problem.keptAside = SignHistory::keepAside(dataDir_, problem.kind);
        std::int64_t run = 0;
        std::unique_ptr<SignHistory> fresh = reopen_ && !problem.keptAside.empty() ? reopen_(run) : nullptr;
        if (fresh && !fresh->append(run, pending)) {
            history_ = std::move(fresh);
            run_ = run;
            reopen_ = {}; // once a run
            pending.clear();
            problem.startedAnew = true;
            if (told_)
                told_(problem);
            return;
        }
    }
    pending.clear();
    {
        std::lock_guard lock(mutex_);
        givenUp_ = true;
    }
    if (told_)
        told_(problem);
}

} // namespace dovrane
