#pragma once

#include <string>
#include <string_view>

namespace dovrane {

// A UTF-8 text as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view utf8);

} // namespace dovrane
