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
    TransferHandles handle;
    Clock::time_point since;
};

void closeHandles(TransferHandles handles)
{
    // The easy handle is never left in its multi between requests.
    if (handles.multi)
        curl_multi_cleanup(handles.multi);
    if (handles.easy)
        curl_easy_cleanup(handles.easy);
}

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

    TransferHandles take(const std::string& origin)
    {
        std::vector<TransferHandles> expired;
        TransferHandles handle;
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
        for (TransferHandles old : expired)
            closeHandles(old);
        return handle;
    }

    // Takes the handle back; false when the pool is full and the caller
    // is to close it.
    bool give(const std::string& origin, TransferHandles handle)
    {
        std::vector<TransferHandles> expired;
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
        for (TransferHandles old : expired)
            closeHandles(old);
        return kept;
    }

private:
    // Called with poolMutex_ held; the caller closes what it collected
    // after letting go of the lock.
    void collectExpired(std::vector<TransferHandles>& expired)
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

PooledEasy::PooledEasy(std::string origin, TransferHandles handles)
    : origin_(std::move(origin))
    , handles_(handles)
{
}

PooledEasy::~PooledEasy()
{
    release();
}

PooledEasy::PooledEasy(PooledEasy&& other) noexcept
    : origin_(std::move(other.origin_))
    , handles_(std::exchange(other.handles_, {}))
    , keep_(std::exchange(other.keep_, false))
{
}

PooledEasy& PooledEasy::operator=(PooledEasy&& other) noexcept
{
    if (this != &other) {
        release();
        origin_ = std::move(other.origin_);
        handles_ = std::exchange(other.handles_, {});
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
    const TransferHandles handles = std::exchange(handles_, {});
    if (!handles.easy) {
        closeHandles(handles);
        return;
    }
    CURL* const handle = handles.easy;
    if (keep_) {
        // Back to defaults, so that the idle handle points at nothing of the
        // request that used it; its connections stay. curl_easy_reset drops
        // the list of cookie files without freeing it, so the option is
        // cleared first; that also lets go of the shared cookie store, which
        // borrowEasyHandle attaches again.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(handle);
        if (transport().give(origin_, handles))
            return;
    }
    closeHandles(handles);
}

PooledEasy borrowEasyHandle(const std::string& origin)
{
    Transport& shared = transport();
    if (!shared.ready())
        return {};
    TransferHandles handles = shared.take(origin);
    if (handles.easy && curl_easy_setopt(handles.easy, CURLOPT_SHARE, shared.share()) != CURLE_OK)
        closeHandles(std::exchange(handles, {}));
    if (!handles.easy) {
        handles.easy = curl_easy_init();
        handles.multi = curl_multi_init();
        if (!handles.easy || !handles.multi
            || curl_easy_setopt(handles.easy, CURLOPT_SHARE, shared.share()) != CURLE_OK) {
            closeHandles(handles);
            return {};
        }
    }
    try {
        return PooledEasy(origin, handles);
    } catch (const std::bad_alloc&) {
        closeHandles(handles);
        return {};
    }
}

} // namespace dovrane
