/*
 * Builds the text of the run log: the date, the time, the sentence that sums up a run, and the
 * framed entry that joins them. The sentence is made first from the run's outcome and then handed
 * to signLogEntry(), which puts it after the date and time of one and the same time point. Times
 * are shown in the machine's local zone, and no state is kept between calls.
 */
#include "sign/sign_run.h"

#include <ctime>

namespace dovrane {
namespace {

std::tm localTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // localtime_r fills the caller's own struct, so several threads can format times at once.
    localtime_r(&seconds, &parts);
    return parts;
}

} // namespace

std::string formatLogDate(std::chrono::system_clock::time_point time)
{
    const std::tm parts = localTime(time);
    // tm_mon counts from 0 and tm_year from 1900: tm_year 124, tm_mon 2 and tm_mday 5 give
    // 2024-03-05.
    const int month = parts.tm_mon + 1;
    const int day = parts.tm_mday;
    return std::to_string(parts.tm_year + 1900) + (month < 10 ? "-0" : "-") + std::to_string(month)
        + (day < 10 ? "-0" : "-") + std::to_string(day);
}

std::string formatLogTime(std::chrono::system_clock::time_point time)
{
    const std::tm parts = localTime(time);
    // Unlike the date, these parts are not padded: 09:05:07 becomes 9时5分7秒.
    return std::to_string(parts.tm_hour) + "时" + std::to_string(parts.tm_min) + "分"
        + std::to_string(parts.tm_sec) + "秒";
}

std::string formatLogTime()
{
    return formatLogTime(std::chrono::system_clock::now());
}

std::vector<std::string> signLogEntry(std::chrono::system_clock::time_point time, const std::string& outcome)
{
    return {"\r\n", "======!!=====\r\n", formatLogDate(time) + " " + formatLogTime(time) + outcome + "\r\n",
            "======!!=====\r\n"};
}

const char completeRunLogOutcome[] = "成功完成签到一次";

std::string formatLogOutcome(const RunOutcome& outcome)
{
    if (outcome.complete())
        return completeRunLogOutcome;
    const bool reached = outcome.reachedService();
    int notListed = 0;
    int expired = 0;
    int locked = 0;
    int unreachable = 0;
    for (const AccountOutcome* account : outcome.shortAccounts()) {
        switch (account->shortfall()) {
        case AccountShortfall::notListed:
            ++notListed;
            break;
        case AccountShortfall::expired:
            ++expired;
            break;
        case AccountShortfall::locked:
            ++locked;
            break;
        case AccountShortfall::unreachable:
            ++unreachable;
            break;
        case AccountShortfall::none:
            break;
        }
    }
    std::string text = "签到未全部完成：";
    bool first = true;
    // This phrase already covers the accounts that could not connect, so their count is left out
    // at the end.
    if (!reached) {
        text += "无法连接贴吧服务";
        first = false;
    }
    if (outcome.timedOut) {
        text += std::string(first ? "" : "，") + "超过时限";
        first = false;
    }
    // Zero counts add nothing, and the comma goes before each part but the first: a timeout with 2
    // failures reads 超过时限，2个贴吧签到失败.
    const auto add = [&](int count, const char* what) {
        if (count <= 0)
            return;
        text += std::string(first ? "" : "，") + std::to_string(count) + what;
        first = false;
    };
    add(outcome.stillFailed(), "个贴吧签到失败");
    add(notListed, "个账号未能获取贴吧");
    add(expired, "个账号登录已失效");
    add(locked, "个账号已锁定");
    if (reached)
        add(unreachable, "个账号无法连接贴吧服务");
    return text;
}

} // namespace dovrane
