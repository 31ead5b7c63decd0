#pragma once

#include <string>

namespace dovrane {

// One message to the channels: a short title and plain text (GBK; the
// sender turns them into UTF-8 for the wire).
struct Notice {
    std::string title;
    std::string body;
};

} // namespace dovrane
