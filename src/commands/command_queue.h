#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dovrane {

// The one thread on which the program's sequences and commands run, one at a
// time and in the order they came: the start-up, a login, an account
// deletion, a settings save, a one-click listing, the session checks. No
// sequence ever runs inside another, and none runs on the window's thread.
//
// Listings (the account summary, the my-forums list, the update check) only
// read copies and report to the windows. They run when no command waits:
// a newer listing of the same key replaces one that waits or runs (it would
// show stale rows), and a command that comes while a listing runs stops that
// listing, which then runs again from the start after the command.
//
// Every job runs with a cancel flag of its own installed on the thread
// (http/cancellation.h), so stopping it ends its request in flight.
class CommandQueue final {
public:
    using Job = std::function<void()>;

    CommandQueue();
    ~CommandQueue(); // shutdown()
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread. Dropped after shutdown().
    void submit(Job command);
    void submitListing(std::string key, Job listing);

    // Stops the job that runs, drops those that wait and joins the thread;
    // once only, later calls return at once. Not from the queue's own thread.
    void shutdown();

    // Returns when nothing waits or runs (the command line, tests).
    void waitUntilIdle();

    // True on the queue's own thread.
    bool onQueueThread() const;

private:
    struct Entry {
        Job job;
        std::string key; // a listing's key; empty for a command
    };
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> commands_;
    std::deque<Entry> listings_;
    bool stopping_ = false;
    bool running_ = false;
    std::string runningKey_; // of the listing that runs
    bool rerunListing_ = false; // the running listing was stopped by a command
    bool replacedListing_ = false; // the running listing was replaced by a newer one
    std::shared_ptr<std::atomic<bool>> runningCancel_;
    std::thread thread_;
};

} // namespace dovrane
