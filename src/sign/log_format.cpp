#include "sign/sign_run.h"

#include <ctime>

namespace dovrane {
namespace {

std::tm localTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

} // namespace

std::string formatLogDate(std::chrono::system_clock::time_point time)
{
    const std::tm parts = localTime(time);
    const int month = parts.tm_mon + 1;
    const int day = parts.tm_mday;
    return std::to_string(parts.tm_year + 1900) + (month < 10 ? "-0" : "-") + std::to_string(month)
        + (day < 10 ? "-0" : "-") + std::to_string(day);
}

std::string formatLogTime(std::chrono::system_clock::time_point time)
{
    const std::tm parts = localTime(time);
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

std::string formatRunSummary(const std::string& failures, const std::string& resigns,
                             const std::string& skips)
{
    return "签到完毕！\r\n" + failures + "\r\n\r\n" + resigns + "\r\n\r\n" + skips;
}

std::string formatUnlistedAccounts(const std::vector<std::string>& userNames)
{
    if (userNames.empty())
        return {};
    std::string text = "\r\n\r\n未能获取关注的贴吧、本次没有签到这些贴吧的账号：\r\n";
    for (const std::string& name : userNames)
        text += "[" + name + "],";
    return text;
}

std::string formatLogOutcome(int stillFailed, int unlistedAccounts)
{
    if (stillFailed <= 0 && unlistedAccounts <= 0)
        return "成功完成签到一次";
    std::string text = "签到未全部完成：";
    if (stillFailed > 0)
        text += std::to_string(stillFailed) + "个贴吧签到失败";
    if (unlistedAccounts > 0)
        text += std::string(stillFailed > 0 ? "，" : "") + std::to_string(unlistedAccounts) + "个账号未能获取贴吧";
    return text;
}

} // namespace dovrane
