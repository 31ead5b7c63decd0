#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

struct WebRequest;

// One Set-Cookie value (name=value; attributes) as a line of libcurl's
// Netscape cookie format, stored for the given host; nothing when the cookie
// cannot belong to the host or cannot be written safely.
std::optional<std::string> cookieStoreLine(std::string_view host, std::string_view name,
                                           std::string_view valueAndAttributes);

// After a request: every Set-Cookie line of request.responseHeaders adds its
// pair and ";" to request.receivedCookies and goes into the process-wide
// cookie store for "http://" + host, whatever the request's own cookie
// handling was.
void collectCookies(WebRequest& request, std::string_view host);

} // namespace dovrane
