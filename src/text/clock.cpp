#include "text/clock.h"

namespace dovrane {

namespace {

constexpr std::int64_t millisPerDay = 24LL * 60 * 60 * 1000;
// China time has no daylight saving: it is UTC+8 all year.
constexpr std::int64_t chinaOffsetMillis = 8LL * 60 * 60 * 1000;

// Whole days, rounded down also before 1970.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

std::string currentTimeMillis()
{
    return std::to_string(toUnixMillis(std::chrono::system_clock::now()));
}

std::int64_t toUnixMillis(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point fromUnixMillis(std::int64_t millis)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(millis)));
}

std::int64_t serviceDayOfMillis(std::int64_t unixMillis)
{
    return floorDiv(unixMillis + chinaOffsetMillis, millisPerDay);
}

std::int64_t serviceDayOf(std::chrono::system_clock::time_point time)
{
    return serviceDayOfMillis(toUnixMillis(time));
}

std::string formatServiceDay(std::int64_t day)
{
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned dayOfMonth = static_cast<unsigned>(date.day());
    return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + (dayOfMonth < 10 ? "-0" : "-")
        + std::to_string(dayOfMonth);
}

std::chrono::system_clock::time_point serviceDayStart(std::int64_t day)
{
    return fromUnixMillis(day * millisPerDay - chinaOffsetMillis);
}

std::optional<std::int64_t> parseUnixMillis(const std::string& text)
{
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

} // namespace dovrane
