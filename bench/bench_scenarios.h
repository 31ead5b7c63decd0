#pragma once

#include <string>

namespace dovrane::bench {

// A fake-service scenario of two accounts, user0 and user1, each following
// forumsPerAccount forums of its own, with the given delay before every reply
// and the cost of each new connection.
inline std::string twoAccountScenario(int forumsPerAccount, int latencyMs, int connectionCostMs = 0)
{
    std::string json = "{\"latency_ms\": " + std::to_string(latencyMs)
        + ", \"connection_cost_ms\": " + std::to_string(connectionCostMs) + ", \"accounts\": [";
    for (int a = 0; a < 2; ++a) {
        json += std::string(a ? "," : "") + "{\"user\": \"user" + std::to_string(a) + "\", \"bduss\": \"token"
            + std::to_string(a) + "\", \"forums\": [";
        for (int f = 0; f < forumsPerAccount; ++f)
            json += std::string(f ? "," : "") + "\"forum" + std::to_string(a) + "_" + std::to_string(f) + "\"";
        json += "]}";
    }
    return json + "]}";
}

} // namespace dovrane::bench
