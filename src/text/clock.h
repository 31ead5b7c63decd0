#pragma once

#include <string>

namespace dovrane {

// Milliseconds since 1970-01-01 00:00:00 UTC as decimal digits.
std::string currentTimeMillis();

} // namespace dovrane
