#pragma once

#include <string>

namespace dovrane {

// Where the notification services with fixed addresses live (the others are
// named by the user's channel URLs). Tests point them at a local receiver.
struct NotifyEndpoints {
    std::string ntfyCloud = "https://ntfy.sh";
    std::string telegramApi = "https://api.telegram.org";
    std::string pushPlusSend = "https://www.pushplus.plus/send";
    std::string serverChanApi = "https://sctapi.ftqq.com";
};

// Every fixed notification address under one base ("http://127.0.0.1:PORT").
inline NotifyEndpoints notifyEndpointsAt(const std::string& base)
{
    return {base + "/ntfy", base + "/telegram", base + "/pushplus/send", base + "/serverchan"};
}

} // namespace dovrane
