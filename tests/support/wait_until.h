#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace dovrane::test {

// Polls done() every few milliseconds until it holds (true) or the limit
// passes (false).
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace dovrane::test
