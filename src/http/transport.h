#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace dovrane {

// The process-wide transport: libcurl's global state, one share handle that
// holds the cookie store, the name-resolution cache and the TLS sessions of
// every request, and a pool of idle easy handles whose open connections the
// next request to the same origin reuses, on whatever thread it runs.
//
// The connection cache is deliberately not in the share: libcurl does not
// support sharing it between transfers that run at the same time. Each
// pooled handle drives its transfers through a multi handle of its own,
// which keeps its connections (and lets the caller look at its cancel flag
// while it waits), and a handle is lent to one request at a time.

// An easy handle and the multi handle that runs its transfers; between
// requests the easy handle is not added to the multi.
struct TransferHandles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

// False when libcurl could not be set up; every request then fails.
bool transportReady();

// Writes lines of libcurl's Netscape cookie format into the shared store.
void writeToCookieStore(const std::vector<std::string>& lines);

// An easy handle lent by the pool for one request. Unless keepForReuse() is
// called, the handle and its connections are closed when the lease ends, so
// a connection whose request failed or was abandoned is never used again.
class PooledEasy final {
public:
    PooledEasy() = default;
    PooledEasy(std::string origin, TransferHandles handles);
    ~PooledEasy();
    PooledEasy(PooledEasy&& other) noexcept;
    PooledEasy& operator=(PooledEasy&& other) noexcept;
    PooledEasy(const PooledEasy&) = delete;
    PooledEasy& operator=(const PooledEasy&) = delete;

    CURL* get() const { return handles_.easy; }
    CURLM* multi() const { return handles_.multi; }
    explicit operator bool() const { return handles_.easy != nullptr; }

    // Hands the handle and its open connection back to the pool for the next
    // request to the same origin, once the transfer is over and its
    // response was read in full.
    void keepForReuse();

private:
    void release();

    std::string origin_;
    TransferHandles handles_;
    bool keep_ = false;
};

// A handle for a request to origin, a key that names everything a
// connection is bound to (scheme, host, port, proxy, cookie handling): the
// most recently used idle handle of that origin when there is one, else a
// new one. Its options are at their defaults, except that it uses the
// transport's share. Empty when libcurl is not ready or out of memory.
// A handle whose requests once used the cookie store keeps it on for life,
// so whether a request uses the store belongs in the origin key.
PooledEasy borrowEasyHandle(const std::string& origin);

} // namespace dovrane
