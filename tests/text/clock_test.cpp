#include "text/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace dovrane {
namespace {

long long nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(CurrentTimeMillis, IsTheWallClockInMillisecondsAsDigits)
{
    const long long before = nowMillis();
    const std::string text = currentTimeMillis();
    const long long after = nowMillis();
    ASSERT_EQ(text.size(), 13u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
    const long long value = std::stoll(text);
    EXPECT_LE(before, value);
    EXPECT_LE(value, after);
}

TEST(CurrentTimeMillis, MovesWithTime)
{
    const long long first = std::stoll(currentTimeMillis());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(std::stoll(currentTimeMillis()) - first, 20);
}

// A moment in UTC.
std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
                                          int millis = 0)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours(hour)
        + minutes(minute) + seconds(second) + milliseconds(millis);
}

TEST(ServiceDay, BeginsAtMidnightChinaTimeWhateverTheMachinesZone)
{
    struct Case {
        std::chrono::system_clock::time_point at;
        const char* day;
    };
    const Case cases[] = {
        {utc(2024, 5, 1, 15, 59, 0), "2024-05-01"}, // 23:59 in China
        {utc(2024, 5, 1, 15, 59, 59, 999), "2024-05-01"},
        {utc(2024, 5, 1, 16, 0, 0), "2024-05-02"}, // midnight in China
        {utc(2024, 5, 1, 16, 1, 0), "2024-05-02"}, // 00:01 in China
        {utc(2024, 12, 31, 16, 0, 0), "2025-01-01"},
        {utc(2024, 2, 28, 16, 0, 0), "2024-02-29"},
        {utc(1970, 1, 1, 0, 0, 0), "1970-01-01"},
        {utc(1969, 12, 31, 15, 59, 59), "1969-12-31"},
    };
    const char* const saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    for (const char* zone : {"UTC", "America/New_York", "Asia/Shanghai", "Pacific/Kiritimati"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.day);
            EXPECT_EQ(formatServiceDay(serviceDayOf(c.at)), c.day);
            EXPECT_EQ(serviceDayOfMillis(toUnixMillis(c.at)), serviceDayOf(c.at));
            // The day begins at its own midnight in China and the moment lies in it.
            const auto start = serviceDayStart(serviceDayOf(c.at));
            EXPECT_LE(start, c.at);
            EXPECT_LT(c.at - start, std::chrono::hours(24));
        }
    }
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(serviceDayStart(serviceDayOf(utc(2024, 5, 1, 12, 0, 0))), utc(2024, 4, 30, 16, 0, 0));
}

TEST(ProgramClock, ReadsTheChosenMomentAndRunsOnFromThere)
{
    const ProgramClock system;
    const auto before = std::chrono::system_clock::now();
    EXPECT_GE(system.now(), before);
    EXPECT_EQ(system.at(before), before);

    const auto moment = utc(2024, 5, 1, 15, 59, 0);
    const ProgramClock clock = ProgramClock::readingAt(moment);
    const auto read = clock.now();
    EXPECT_GE(read, moment);
    EXPECT_LT(read - moment, std::chrono::minutes(1));
    // A time the system clock took later is moved by as much.
    const auto later = std::chrono::system_clock::now() + std::chrono::minutes(2);
    EXPECT_GE(clock.at(later) - moment, std::chrono::minutes(2));
    EXPECT_EQ(formatServiceDay(serviceDayOf(clock.at(later))), "2024-05-02");
}

TEST(ParseUnixMillis, TakesDigitsOnly)
{
    EXPECT_EQ(parseUnixMillis("1714579140000"), 1714579140000LL);
    for (const char* text : {"", "-1", "12a", " 1", "1 ", "1234567890123456"})
        EXPECT_FALSE(parseUnixMillis(text).has_value()) << text;
}

} // namespace
} // namespace dovrane
