#pragma once

#include "text/encoding.h"

#include <string>
#include <string_view>

namespace dovrane {

// A plain-HTTP address on one of the service's hosts.
inline std::string serviceUrl(std::string_view host, std::string_view pathAndQuery)
{
    std::string url = "http://";
    url.append(host);
    url.append(pathAndQuery);
    return url;
}

// A reply body read as text: it ends at its first zero byte. The body's own
// bytes are kept, not copied.
inline std::string replyText(std::string body)
{
    body.resize(untilZero(body).size());
    return body;
}

} // namespace dovrane
