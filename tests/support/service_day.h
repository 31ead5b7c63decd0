#pragma once

#include "support/fake_forum_service.h"

#include <string>

namespace dovrane::test {

// Starts the fake service's next day: nothing signed yet, every account's
// bucket of signs full again, the refusal counts back to 0.
inline bool startNewServiceDay(const FakeForumService& service)
{
    const std::string host = service.endpoints().forumWebHost; // 127.0.0.1:PORT
    const int port = std::stoi(host.substr(host.rfind(':') + 1));
    const std::string reply = rawExchange(port, "POST /control/new-day HTTP/1.1\r\nHost: " + host
                                                    + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return reply.starts_with("HTTP/1.1 200");
}

} // namespace dovrane::test
