#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrane::test {

// A parsed JSON value, for tests that read the fake service's replies and log.
// Strings keep their bytes: raw bytes pass through unchanged, and a \u escape
// below 0x100 becomes that one byte (the fake's log writes every byte so);
// other \u escapes become UTF-8.
struct JsonValue {
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::vector<std::pair<std::string, JsonValue>> object;

    // The member of that name, or nullptr (also when this is no object).
    const JsonValue* find(std::string_view key) const;
    // The member's string, or empty text when it is missing or not a string.
    std::string text(std::string_view key) const;
};

// Nothing when the text is not one complete JSON value.
std::optional<JsonValue> parseJson(std::string_view text);

} // namespace dovrane::test
