#include "http/transport.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace dovrane {
namespace {

using Clock = std::chrono::steady_clock;

// One sign worker per connection and origin at most (64 workers), a few
// origins in all; past that an idle handle is closed rather than kept.
constexpr std::size_t maxIdlePerOrigin = 64;
constexpr std::size_t maxIdleTotal = 256;
// Servers close idle connections on their own after a while; a handle idle
// longer than this is closed instead of being tried.
constexpr auto maxIdleTime = std::chrono::seconds(60);

struct IdleHandle {
    CURL* handle;
    Clock::time_point since;
};

// Made on first use and kept for the life of the process: abandoned requests
// may still be running on their own threads when everything else is gone.
class Transport {
public:
    Transport()
    {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return;
        share_ = curl_share_init();
        if (!share_)
            return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Transport::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        // Never CURL_LOCK_DATA_CONNECT: see transport.h.
        for (const curl_lock_data data :
             {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
            if (curl_share_setopt(share_, CURLSHOPT_SHARE, data) != CURLSHE_OK
                && data == CURL_LOCK_DATA_COOKIE)
                return;
        }
        ready_ = true;
    }

    bool ready() const { return ready_; }
    CURLSH* share() const { return share_; }

    CURL* take(const std::string& origin)
    {
        std::vector<CURL*> expired;
        CURL* handle = nullptr;
        {
            std::lock_guard guard(poolMutex_);
            collectExpired(expired);
            const auto found = idle_.find(origin);
            if (found != idle_.end() && !found->second.empty()) {
                handle = found->second.back().handle; // the warmest connection
                found->second.pop_back();
                --idleCount_;
            }
        }
        for (CURL* old : expired)
            curl_easy_cleanup(old);
        return handle;
    }

    // Takes the handle back; false when the pool is full and the caller
    // is to close it.
    bool give(const std::string& origin, CURL* handle)
    {
        std::vector<CURL*> expired;
        bool kept = false;
        try {
            std::lock_guard guard(poolMutex_);
            collectExpired(expired);
            std::vector<IdleHandle>& handles = idle_[origin];
            if (handles.size() < maxIdlePerOrigin && idleCount_ < maxIdleTotal) {
                handles.push_back({handle, Clock::now()});
                ++idleCount_;
                kept = true;
            }
        } catch (const std::bad_alloc&) {
            kept = false;
        }
        for (CURL* old : expired)
            curl_easy_cleanup(old);
        return kept;
    }

private:
    // Called with poolMutex_ held; the caller closes what it collected
    // after letting go of the lock.
    void collectExpired(std::vector<CURL*>& expired)
    {
        const auto oldest = Clock::now() - maxIdleTime;
        for (auto& [origin, handles] : idle_) {
            // Handles go back in order of use, so the expired ones lead.
            std::size_t count = 0;
            while (count < handles.size() && handles[count].since < oldest)
                ++count;
            if (count == 0)
                continue;
            try {
                expired.reserve(expired.size() + count);
            } catch (const std::bad_alloc&) {
                continue; // they stay idle until a later call
            }
            for (std::size_t i = 0; i < count; ++i)
                expired.push_back(handles[i].handle);
            handles.erase(handles.begin(), handles.begin() + static_cast<std::ptrdiff_t>(count));
            idleCount_ -= count;
        }
    }

    static std::mutex* mutexFor(void* self, curl_lock_data data)
    {
        auto* transport = static_cast<Transport*>(self);
        const auto index = static_cast<std::size_t>(data);
        return index < transport->locks_.size() ? &transport->locks_[index] : nullptr;
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        if (std::mutex* mutex = mutexFor(self, data))
            mutex->lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        if (std::mutex* mutex = mutexFor(self, data))
            mutex->unlock();
    }

    CURLSH* share_ = nullptr;
    bool ready_ = false;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;

    std::mutex poolMutex_;
    std::unordered_map<std::string, std::vector<IdleHandle>> idle_;
    std::size_t idleCount_ = 0;
};

Transport& transport()
{
    // Never destroyed; see Transport.
    static Transport* const instance = new Transport;
    return *instance;
}

} // namespace

bool transportReady()
{
    return transport().ready();
}

void writeToCookieStore(const std::vector<std::string>& lines)
{
    Transport& shared = transport();
    if (!shared.ready())
        return;
    CURL* writer = curl_easy_init();
    if (!writer)
        return;
    curl_easy_setopt(writer, CURLOPT_SHARE, shared.share());
    for (const std::string& line : lines)
        curl_easy_setopt(writer, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(writer);
}

PooledEasy::PooledEasy(std::string origin, CURL* handle)
    : origin_(std::move(origin))
    , handle_(handle)
{
}

PooledEasy::~PooledEasy()
{
    release();
}

PooledEasy::PooledEasy(PooledEasy&& other) noexcept
    : origin_(std::move(other.origin_))
    , handle_(std::exchange(other.handle_, nullptr))
    , keep_(std::exchange(other.keep_, false))
{
}

PooledEasy& PooledEasy::operator=(PooledEasy&& other) noexcept
{
    if (this != &other) {
        release();
        origin_ = std::move(other.origin_);
        handle_ = std::exchange(other.handle_, nullptr);
        keep_ = std::exchange(other.keep_, false);
    }
    return *this;
}

void PooledEasy::keepForReuse()
{
    keep_ = true;
}

void PooledEasy::release()
{
    CURL* const handle = std::exchange(handle_, nullptr);
    if (!handle)
        return;
    if (keep_) {
        // Back to defaults, so that the idle handle points at nothing of the
        // request that used it; its connections stay. curl_easy_reset drops
        // the list of cookie files without freeing it, so the option is
        // cleared first; that also lets go of the shared cookie store, which
        // borrowEasyHandle attaches again.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(handle);
        if (transport().give(origin_, handle))
            return;
    }
    curl_easy_cleanup(handle);
}

PooledEasy borrowEasyHandle(const std::string& origin)
{
    Transport& shared = transport();
    if (!shared.ready())
        return {};
    CURL* handle = shared.take(origin);
    if (handle && curl_easy_setopt(handle, CURLOPT_SHARE, shared.share()) != CURLE_OK) {
        curl_easy_cleanup(handle);
        handle = nullptr;
    }
    if (!handle) {
        handle = curl_easy_init();
        if (!handle)
            return {};
        if (curl_easy_setopt(handle, CURLOPT_SHARE, shared.share()) != CURLE_OK) {
            curl_easy_cleanup(handle);
            return {};
        }
    }
    try {
        return PooledEasy(origin, handle);
    } catch (const std::bad_alloc&) {
        curl_easy_cleanup(handle);
        return {};
    }
}

} // namespace dovrane
