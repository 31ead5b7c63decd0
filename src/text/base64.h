#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// The bytes of a Base64 text; nothing when it is not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace dovrane
