#pragma once

#include "support/fake_forum_service.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dovrane::test {

// Names a parameterised test after its case's name field.
struct ForumCaseName {
    template <typename Info> std::string operator()(const Info& testInfo) const
    {
        return std::string(testInfo.param.name);
    }
};

// A JSON string literal of a GBK text: quotes and backslashes escaped, control
// bytes as \u escapes, everything else as it stands (scenarios are GBK).
inline std::string jsonText(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A fault whose reply is exactly `body`, sent in GBK, for targets starting with `path`.
inline std::string bodyFault(std::string_view path, std::string_view body, std::string_view encoding = "gbk")
{
    return R"({"path": )" + jsonText(path) + R"(, "action": "body", "body": )" + jsonText(body)
        + R"(, "encoding": )" + jsonText(encoding) + "}";
}

inline std::string actionFault(std::string_view path, std::string_view action)
{
    return R"({"path": )" + jsonText(path) + R"(, "action": )" + jsonText(action) + "}";
}

// The names of a form body's fields, in order.
inline std::vector<std::string> formFieldNames(std::string_view body)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view piece = body.substr(start, end - start);
        names.emplace_back(piece.substr(0, piece.find('=')));
        start = end + 1;
    }
    return names;
}

// One fake forum service for the whole test program, given a fresh scenario,
// fresh sign records and an empty request log for each test; null when it
// could not be started or did not take the scenario.
inline FakeForumService* forumService(const std::string& scenarioJson)
{
    static FakeForumService service;
    if (!service.started() || !service.setScenario(scenarioJson) || !service.reset())
        return nullptr;
    service.clearRequests();
    return &service;
}

// Polls until `done` holds or a generous deadline passes (no timing is
// asserted: a test that gets there late still passes).
} // namespace dovrane::test
