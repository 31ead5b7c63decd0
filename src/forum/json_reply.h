#pragma once

#include <string_view>

namespace dovrane {

// Whether the text is one JSON object that ends where the text ends (blanks
// aside): every brace and bracket closed in order, no string left open. A
// reply cut short anywhere fails this; the values themselves are not checked.
bool isWholeJsonObject(std::string_view text);

} // namespace dovrane
