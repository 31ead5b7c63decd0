/*
 * Reads a JSON text into a tree of values by recursive descent. One position moves forward through
 * the text: parseValue looks at the next character and hands over to the function for that kind of
 * value, and arrays and objects call parseValue again for their contents. Any failure returns
 * false all the way up, so the caller gets a complete tree or nullopt. Lookups on the finished
 * tree go through find, and text builds on it.
 */
#include "support/mini_json.h"

#include <cstdlib>

namespace dovrane::test {
namespace {

// Holds only a view, so the text must outlive the parser. The position never passes the end of the
// text, and after a failure it is not moved back, because the whole parse is given up.
class Parser {
public:
    explicit Parser(std::string_view text)
        : text_(text)
    {
    }

    std::optional<JsonValue> document()
    {
        JsonValue value;
        if (!parseValue(value, 0))
            return std::nullopt;
        skipSpace();
        // Exactly one value may stand in the text: "1 " is accepted, "1 2" is not.
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (at_ < text_.size()
               && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }

    bool take(std::string_view word)
    {
        // substr shortens the piece near the end of the text, so a word that no longer fits simply
        // differs. Nothing is consumed on a mismatch, which lets callers try one word after
        // another.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // Expects a freshly constructed value: "false" sets only the type, and "null" leaves the value
    // as it was made.
    bool parseValue(JsonValue& value, int depth)
    {
        // Each array or object adds one level of recursion. The limit turns very deep nesting into
        // a parse failure before it can exhaust the stack.
        if (depth > 100)
            return false;
        skipSpace();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{')
            return parseObject(value, depth);
        if (c == '[')
            return parseArray(value, depth);
        if (c == '"') {
            value.type = JsonValue::Type::string;
            return parseString(value.string);
        }
        if (take("true")) {
            value.type = JsonValue::Type::boolean;
            value.boolean = true;
            return true;
        }
        if (take("false")) {
            value.type = JsonValue::Type::boolean;
            return true;
        }
        if (take("null"))
            return true;
        return parseNumber(value);
    }

    bool parseNumber(JsonValue& value)
    {
        const std::size_t start = at_;
        while (at_ < text_.size()
               && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (at_ == start)
            return false;
        // strtod needs a terminating zero, which a view does not guarantee, so the characters are
        // copied.
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        value.number = std::strtod(number.c_str(), &end);
        value.type = JsonValue::Type::number;
        // The run was gathered by character alone, so "1-2" gets this far. strtod stops after the
        // "1", and the unread rest makes it a failure.
        return end == number.c_str() + number.size();
    }

    // The first byte tells the length and each further byte carries six bits: 0x4E2D becomes E4 B8
    // AD.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(unsigned& code)
    {
        if (at_ + 4 > text_.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            // Each digit moves the earlier ones up by four bits, so "00e4" ends as 0xE4.
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Appends to out, which callers pass in empty. Unescaped bytes are copied as they are, with no
    // check of their encoding.
    bool parseString(std::string& out)
    {
        ++at_; // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code < 0x100) {
                    out += static_cast<char>(code);
                } else if (code >= 0xD800 && code < 0xDC00) {
                    unsigned low = 0;
                    // A high surrogate is only half a character, so the other half must follow at
                    // once as a second escape.
                    if (!take("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    appendUtf8(out, code);
                }
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool parseArray(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::array;
        ++at_;
        skipSpace();
        // The empty array is settled before the loop. Inside it a value must follow each comma, so
        // "[1,]" fails.
        if (take("]"))
            return true;
        for (;;) {
            JsonValue item;
            if (!parseValue(item, depth + 1))
                return false;
            value.array.push_back(std::move(item));
            skipSpace();
            if (take("]"))
                return true;
            if (!take(","))
                return false;
        }
    }

    bool parseObject(JsonValue& value, int depth)
    {
        value.type = JsonValue::Type::object;
        ++at_;
        skipSpace();
        if (take("}"))
            return true;
        for (;;) {
            skipSpace();
            // This check also rejects a comma before the closing brace, and it ensures the opening
            // quote that parseString skips without looking.
            if (at_ >= text_.size() || text_[at_] != '"')
                return false;
            std::string key;
            if (!parseString(key))
                return false;
            skipSpace();
            if (!take(":"))
                return false;
            JsonValue member;
            if (!parseValue(member, depth + 1))
                return false;
            // Repeated keys are all kept, in the order of the text; find then returns the first.
            value.object.emplace_back(std::move(key), std::move(member));
            skipSpace();
            if (take("}"))
                return true;
            if (!take(","))
                return false;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

// The pointer leads into this value and is good only while the value lives unchanged. A parsed
// value that is not an object has no members, so the result is null.
const JsonValue* JsonValue::find(std::string_view key) const
{
    for (const auto& [name, member] : object) {
        if (name == key)
            return &member;
    }
    return nullptr;
}

std::string JsonValue::text(std::string_view key) const
{
    const JsonValue* member = find(key);
    // A missing member and one that is not a string both give an empty string; use find to tell
    // them apart.
    return member && member->type == Type::string ? member->string : std::string{};
}

std::optional<JsonValue> parseJson(std::string_view text)
{
    return Parser(text).document();
}

} // namespace dovrane::test
