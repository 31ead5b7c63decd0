#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace dovrane {

// Milliseconds since 1970-01-01 00:00:00 UTC as decimal digits.
std::string currentTimeMillis();

// The program's clock: the system clock, or, for tests, the system clock set
// to read a chosen moment, from which it runs on. Times that the core took
// from the system clock (when a sign attempt ended) go through at(), so that
// every time the program keeps agrees with now().
class ProgramClock final {
public:
    using time_point = std::chrono::system_clock::time_point;

    ProgramClock() = default;
    // A clock that reads `moment` now.
    static ProgramClock readingAt(time_point moment)
    {
        ProgramClock clock;
        clock.shift_ = moment - std::chrono::system_clock::now();
        return clock;
    }

    time_point now() const { return at(std::chrono::system_clock::now()); }
    time_point at(time_point systemTime) const { return systemTime + shift_; }

private:
    std::chrono::system_clock::duration shift_{};
};

std::int64_t toUnixMillis(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point fromUnixMillis(std::int64_t millis);

// The forum service's day, which begins at midnight China time (UTC+8)
// whatever the machine's time zone: days since 1970-01-01 counted in that zone.
std::int64_t serviceDayOf(std::chrono::system_clock::time_point time);
std::int64_t serviceDayOfMillis(std::int64_t unixMillis);
// The day as 2016-03-07.
std::string formatServiceDay(std::int64_t day);
// The moment (UTC) the day begins.
std::chrono::system_clock::time_point serviceDayStart(std::int64_t day);

// Milliseconds since 1970 written as decimal digits (what DOVRANE_TEST_NOW
// holds); nothing for any other text.
std::optional<std::int64_t> parseUnixMillis(const std::string& text);

} // namespace dovrane
