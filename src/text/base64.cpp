#include "text/base64.h"

#include <array>

namespace dovrane {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decodeTable()
{
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16
            | static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(alphabet[group >> 18 & 0x3F]);
        text.push_back(alphabet[group >> 12 & 0x3F]);
        text.push_back(alphabet[group >> 6 & 0x3F]);
        text.push_back(alphabet[group & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text.push_back(alphabet[group >> 18 & 0x3F]);
        text.push_back(alphabet[group >> 12 & 0x3F]);
        text.push_back(rest == 2 ? alphabet[group >> 6 & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    static constexpr auto table = decodeTable();
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const size_t digits = last ? 4 - padding : 4;
        unsigned group = 0;
        for (size_t k = 0; k < 4; ++k) {
            int value = 0;
            if (k < digits) {
                value = table[static_cast<unsigned char>(text[i + k])];
                if (value < 0)
                    return std::nullopt;
            }
            group = group << 6 | static_cast<unsigned>(value);
        }
        bytes.push_back(static_cast<char>(group >> 16 & 0xFF));
        if (digits > 2)
            bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (digits > 3)
            bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

} // namespace dovrane
