#pragma once

#include <string>
#include <string_view>

namespace dovrane {

// Code pages as the program names them. The system code page (0) is GBK.
enum : unsigned {
    codePageSystem = 0,
    codePageGbk = 936,
    codePageBig5 = 950,
    codePageUtf8 = 65001,
};

// A "text" ends at its first zero byte: every operation below that takes a
// text ignores what follows one, and every text result stops before one.
inline std::string_view untilZero(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// Bytes that are not valid in the source code page, and characters that have
// no form in the target code page, become "?".

// Text in the given code page to UTF-16LE (returned as bytes, no terminator).
std::string multiByteToWide(std::string_view text, unsigned codePage = codePageUtf8);
// UTF-16LE bytes (up to the first zero unit) to text in the given code page.
std::string wideToMultiByte(std::string_view wide, unsigned codePage = codePageSystem);

std::string utf8ToGbk(std::string_view text);
std::string gbkToUtf8(std::string_view text);
// Big5 to GBK; the result ends before the first character that has no GBK form.
std::string big5ToGbk(std::string_view text);
// Traditional characters to their simplified forms; the byte length is kept,
// so a character whose simplified form has another GBK length stays as it is.
std::string toSimplifiedChinese(std::string_view text);
std::string big5ToSimplifiedGbk(std::string_view text);
// Exactly the given UTF-8 bytes (zeros included) to GBK text, composing a base
// character and a following combining mark where a precomposed form exists.
std::string utf8BytesToGbk(std::string_view bytes);

// Every byte of the text's UTF-8 form as "%" and two upper-case hex digits.
// With keepSafe, the bytes "," to "9" and the ASCII letters stay as they are.
std::string urlEncodeUtf8(std::string_view text, bool keepSafe = false);
// "%" and two hex digits become that byte (a zero byte adds nothing); a "%"
// without two hex digits behind it is copied as it stands.
std::string urlDecodeGbk(std::string_view text);
// As urlDecodeGbk, then the bytes are read as UTF-8 (utf8BytesToGbk).
std::string urlDecodeUtf8(std::string_view text);

} // namespace dovrane
