#include "cli/session_checks.h"

#include "commands/account_load.h"
#include "cli/terminal_text.h"
#include "http/cancellation.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace dovrane::cli {
namespace {

constexpr std::size_t maximumParallelChecks = 8;

} // namespace

std::vector<SessionStatus> checkSessions(const ServiceEndpoints& endpoints,
                                         const std::vector<AccountEntry>& accounts)
{
    std::vector<SessionStatus> statuses(accounts.size(), SessionStatus::unreachable);
    std::atomic<std::size_t> next{0};
    // The helpers stop with the thread that asked.
    const std::atomic<bool>* cancel = currentCancelFlag();
    const std::atomic<bool> never{false};
    const auto checkRemaining = [&] {
        const ScopedCancelFlag installed(cancel ? *cancel : never);
        for (std::size_t i = next++; i < accounts.size(); i = next++)
            statuses[i] = checkSession(endpoints, accounts[i]);
    };
    std::vector<std::thread> threads;
    const std::size_t count = std::min(accounts.size(), maximumParallelChecks);
    for (std::size_t k = 0; k < count; ++k)
        threads.emplace_back(checkRemaining);
    for (std::thread& thread : threads)
        thread.join();
    return statuses;
}

std::string sessionStatusText(SessionStatus status)
{
    switch (status) {
    case SessionStatus::valid:
        return "有效";
    case SessionStatus::expired:
        return "已失效";
    case SessionStatus::locked:
        return "已锁定";
    case SessionStatus::unreachable:
        break;
    }
    return "无法连接";
}

std::string loginProblemText(const std::string& userName, SessionStatus status)
{
    switch (status) {
    case SessionStatus::expired:
        return toTerminal(userName + expiredSessionText);
    case SessionStatus::locked:
        return toTerminal(userName + lockedAccountText);
    case SessionStatus::valid:
    case SessionStatus::unreachable:
        break;
    }
    return {};
}

} // namespace dovrane::cli
