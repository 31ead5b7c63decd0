#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovrane {

// Splits a GBK text on a separator. A byte of 0x80 or above starts a two-byte
// character, and the separator is never matched at its second byte. Every
// separator ends a piece (so empty pieces stay); the text after the last
// separator is a piece only when it is not empty; an empty text gives none.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

} // namespace dovrane
