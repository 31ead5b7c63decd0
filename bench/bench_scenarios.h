#pragma once

#include <string>

namespace dovrane::bench {

// A fake-service scenario of `accounts` accounts, user0, user1, ..., each
// following forumsPerAccount forums of its own (token0, token1, ...), with the
// given delay before every reply, the cost of each new connection and any
// further scenario members (JSON, each followed by a comma).
inline std::string accountsScenario(int accounts, int forumsPerAccount, int latencyMs, int connectionCostMs = 0,
                                    const std::string& extraMembers = {})
{
    std::string json = "{" + extraMembers + "\"latency_ms\": " + std::to_string(latencyMs)
        + ", \"connection_cost_ms\": " + std::to_string(connectionCostMs) + ", \"accounts\": [";
    for (int a = 0; a < accounts; ++a) {
        json += std::string(a ? "," : "") + "{\"user\": \"user" + std::to_string(a) + "\", \"bduss\": \"token"
            + std::to_string(a) + "\", \"forums\": [";
        for (int f = 0; f < forumsPerAccount; ++f)
            json += std::string(f ? "," : "") + "\"forum" + std::to_string(a) + "_" + std::to_string(f) + "\"";
        json += "]}";
    }
    return json + "]}";
}

// Two accounts, user0 and user1.
inline std::string twoAccountScenario(int forumsPerAccount, int latencyMs, int connectionCostMs = 0)
{
    return accountsScenario(2, forumsPerAccount, latencyMs, connectionCostMs);
}

} // namespace dovrane::bench
