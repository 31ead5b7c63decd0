#include "text/clock.h"

#include <chrono>

namespace dovrane {

std::string currentTimeMillis()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace dovrane
