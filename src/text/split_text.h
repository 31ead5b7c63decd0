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

// The first separator at or after `from` (a character start) as splitText
// finds it, or npos.
std::size_t findSeparator(std::string_view text, std::string_view separator, std::size_t from = 0);

// Whether the text ends in the lead byte of a two-byte character.
bool endsInsideCharacter(std::string_view text);

// The text ready for more pieces to follow it, as splitText will read it
// back: unchanged when it is empty or its last separator ends it; otherwise
// with the separator added, after dropping a dangling lead byte that would
// swallow it.
std::string withFinalSeparator(std::string text, std::string_view separator);

} // namespace dovrane
