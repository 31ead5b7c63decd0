#include "commands/command_queue.h"

#include "http/cancellation.h"

#include <algorithm>

namespace dovrane {

CommandQueue::CommandQueue()
    : thread_([this] { loop(); })
{
}

CommandQueue::~CommandQueue()
{
    shutdown();
}

bool CommandQueue::onQueueThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void CommandQueue::submit(Job command)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        commands_.push_back({std::move(command), {}});
        if (running_ && !runningKey_.empty()) {
            rerunListing_ = true;
            runningCancel_->store(true);
        }
    }
    changed_.notify_all();
}

void CommandQueue::submitListing(std::string key, Job listing)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        std::erase_if(listings_, [&](const Entry& entry) { return entry.key == key; });
        if (running_ && runningKey_ == key) {
            replacedListing_ = true;
            runningCancel_->store(true);
        }
        listings_.push_back({std::move(listing), std::move(key)});
    }
    changed_.notify_all();
}

void CommandQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        commands_.clear();
        listings_.clear();
        if (runningCancel_)
            runningCancel_->store(true);
    }
    changed_.notify_all();
    if (thread_.joinable() && !onQueueThread())
        thread_.join();
}

void CommandQueue::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || (!running_ && commands_.empty() && listings_.empty()); });
}

void CommandQueue::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !commands_.empty() || !listings_.empty(); });
        if (stopping_)
            break;
        std::deque<Entry>& from = !commands_.empty() ? commands_ : listings_;
        Entry entry = std::move(from.front());
        from.pop_front();
        running_ = true;
        runningKey_ = entry.key;
        rerunListing_ = false;
        replacedListing_ = false;
        runningCancel_ = std::make_shared<std::atomic<bool>>(false);
        const auto cancel = runningCancel_;
        lock.unlock();
        {
            const ScopedCancelFlag installed(*cancel);
            entry.job();
        }
        lock.lock();
        // A listing stopped for a command starts over after it, unless a
        // newer one of its key has taken its place meanwhile.
        if (rerunListing_ && !replacedListing_ && !stopping_
            && std::none_of(listings_.begin(), listings_.end(),
                            [&](const Entry& waiting) { return waiting.key == entry.key; }))
            listings_.push_front(std::move(entry));
        running_ = false;
        runningKey_.clear();
        runningCancel_.reset();
        changed_.notify_all();
    }
    running_ = false;
    changed_.notify_all();
}

} // namespace dovrane
