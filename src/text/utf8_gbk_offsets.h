#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dovrane {

// For a GBK text and its UTF-8 form made by gbkToUtf8, the GBK byte offset of
// every UTF-8 byte offset (size utf8.size() + 1; a byte inside a character maps
// to the start of that character). Built in one pass: each GBK unit, a lead
// byte 0x81..0xFE with a valid trail byte or any other single byte, decodes to
// exactly one character.
std::vector<std::uint32_t> mapUtf8ToGbkOffsets(std::string_view gbk, std::string_view utf8);

} // namespace dovrane
