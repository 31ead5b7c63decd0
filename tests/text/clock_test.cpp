#include "text/clock.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
} // namespace dovrane
