#include "http/cookie_rules.h"

#include "http/ascii_text.h"
#include "http/transport.h"
#include "http/web_request.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <vector>

namespace dovrane {

using ascii::containsNoCase;
using ascii::trimBlanks;

std::optional<std::string> cookieStoreLine(std::string_view host, std::string_view name,
                                           std::string_view valueAndAttributes)
{
    const std::size_t semicolon = valueAndAttributes.find(';');
    const std::string_view value = trimBlanks(valueAndAttributes.substr(0, semicolon));
    std::string domain(host);
    bool includeSubdomains = false;
    std::string path = "/";
    bool secure = false;
    std::int64_t expires = 0; // a session cookie
    std::optional<std::int64_t> maxAge;

    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view{} : valueAndAttributes.substr(semicolon + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view attribute = trimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t equals = attribute.find('=');
        const std::string key = ascii::toLower(trimBlanks(attribute.substr(0, equals)));
        const std::string_view argument =
            equals == std::string_view::npos ? std::string_view{} : trimBlanks(attribute.substr(equals + 1));
        if (key == "path" && !argument.empty() && argument.front() == '/') {
            path = argument;
        } else if (key == "domain" && !argument.empty()) {
            std::string wanted = ascii::toLower(argument);
            if (wanted.front() == '.')
                wanted.erase(0, 1);
            const bool matches = wanted == host
                || (host.size() > wanted.size() && host.ends_with(wanted)
                    && host[host.size() - wanted.size() - 1] == '.');
            if (!matches)
                return std::nullopt;
            domain = wanted;
            includeSubdomains = true;
        } else if (key == "secure") {
            secure = true;
        } else if (key == "expires") {
            const std::string date(argument);
            const time_t when = curl_getdate(date.c_str(), nullptr);
            if (when != -1)
                expires = when <= 0 ? 1 : static_cast<std::int64_t>(when);
        } else if (key == "max-age") {
            std::int64_t seconds = 0;
            const auto [end2, error] =
                std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
            if (error == std::errc{} && end2 == argument.data() + argument.size())
                maxAge = seconds;
        }
    }
    if (maxAge)
        expires = *maxAge <= 0 ? 1 : static_cast<std::int64_t>(std::time(nullptr)) + *maxAge;

    const auto unsafe = [](std::string_view text) {
        return text.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string_view::npos;
    };
    if (domain.empty() || unsafe(domain) || unsafe(name) || unsafe(value) || unsafe(path))
        return std::nullopt;
    std::string line = domain;
    line += includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += path;
    line += secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(expires);
    line += '\t';
    line.append(name);
    line += '\t';
    line.append(value);
    return line;
}

void collectCookies(WebRequest& request, std::string_view host)
{
    if (!containsNoCase(request.responseHeaders, "Set-Cookie: "))
        return;
    std::vector<std::string> storeLines;
    std::string_view block = request.responseHeaders;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
        if (!containsNoCase(line, "Set-Cookie: ") || line.size() < 12)
            continue;
        const std::string_view cookie = line.substr(12);
        const std::size_t semicolon = cookie.find(';');
        request.receivedCookies.append(cookie.substr(0, semicolon));
        request.receivedCookies += ';';
        const std::size_t equals = cookie.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        if (auto storeLine = cookieStoreLine(host, cookie.substr(0, equals), cookie.substr(equals + 1)))
            storeLines.push_back(std::move(*storeLine));
    }
    if (!storeLines.empty())
        writeToCookieStore(storeLines);
}

} // namespace dovrane
