#pragma once

#include <string>
#include <string_view>

namespace dovrane {

// The sign value of a client API form body without its sign field: the body
// unescaped as UTF-8, its "&" removed, the salt appended, "+" read as a space,
// then the upper-case MD5 of the UTF-8 bytes. Fields are digested in the order
// given; callers list them sorted by name.
std::string computeSign(std::string_view paramText);

// MD5 of the text as 32 lower-case hex digits. With encoding "GBK" the text's
// own bytes are digested; with any other name its UTF-8 form.
std::string md5Hex(std::string_view text, std::string_view encoding = "GBK");

// "wappc_", 13 digits, "_" and 3 digits, drawn afresh on every call.
std::string generateClientId();

} // namespace dovrane
