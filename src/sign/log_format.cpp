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

std::vector<std::string> signLogEntry(std::chrono::system_clock::time_point time)
{
    return {"\r\n", "======!!=====\r\n", formatLogDate(time) + " " + formatLogTime(time) + "成功完成签到一次\r\n",
            "======!!=====\r\n"};
}

std::string formatRunSummary(const std::string& failures, const std::string& resigns,
                             const std::string& skips)
{
    return "签到完毕！\r\n" + failures + "\r\n\r\n" + resigns + "\r\n\r\n" + skips;
}

} // namespace dovrane
