#include "notify/channel_url.h"

#include <algorithm>
#include <cctype>

namespace dovrane {
namespace {

struct SchemeInfo {
    const char* name;
    ChannelKind kind;
    bool secure;
};

constexpr SchemeInfo schemes[] = {
    {"mailto", ChannelKind::mail, false},     {"mailtos", ChannelKind::mail, true},
    {"ntfy", ChannelKind::ntfy, false},       {"ntfys", ChannelKind::ntfy, true},
    {"gotify", ChannelKind::gotify, false},   {"gotifys", ChannelKind::gotify, true},
    {"tgram", ChannelKind::telegram, true},   {"bark", ChannelKind::bark, false},
    {"barks", ChannelKind::bark, true},       {"pushplus", ChannelKind::pushPlus, true},
    {"schan", ChannelKind::serverChan, true}, {"json", ChannelKind::json, false},
    {"jsons", ChannelKind::json, true},
};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text, bool plusIsSpace = false)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            segments.push_back(percentDecode(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

void readQuery(std::string_view query, ChannelUrl& url)
{
    std::size_t start = 0;
    while (start < query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        std::string_view rawName = pair.substr(0, equals);
        const std::string value = equals == std::string_view::npos ? std::string()
                                                                  : percentDecode(pair.substr(equals + 1), true);
        // "+Header" keeps its letters; a '+' written as %2B is the same.
        std::string name = percentDecode(rawName);
        if (!name.starts_with('+'))
            name = lower(name);
        url.query[name] = value;
    }
}

bool needsParts(const ChannelUrl& url)
{
    switch (url.kind) {
    case ChannelKind::mail:
        return !url.host.empty() && !url.user.empty();
    case ChannelKind::ntfy:
        return !url.host.empty();
    case ChannelKind::gotify:
    case ChannelKind::bark:
        return !url.host.empty() && !url.path.empty();
    case ChannelKind::telegram:
        return !url.authority.empty() && !url.path.empty();
    case ChannelKind::pushPlus:
    case ChannelKind::serverChan:
    case ChannelKind::json:
        return !url.host.empty();
    }
    return false;
}

std::string masked(const std::string& secret)
{
    if (secret.size() < 8)
        return "****";
    return secret.substr(0, 1) + "..." + secret.substr(secret.size() - 1);
}

bool secretQueryName(const std::string& name)
{
    return name.starts_with('+') || name == "token" || name == "pass" || name == "password" || name == "key";
}

std::string percentEncode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '@' || c == ',')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace

ParsedChannel parseChannelUrl(std::string_view text)
{
    ParsedChannel parsed;
    for (const unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) {
            parsed.error = ChannelUrlError::badCharacter;
            return parsed;
        }
    }
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        parsed.error = ChannelUrlError::noScheme;
        return parsed;
    }
    ChannelUrl url;
    url.scheme = lower(text.substr(0, schemeEnd));
    const auto scheme = std::find_if(std::begin(schemes), std::end(schemes),
                                     [&](const SchemeInfo& info) { return url.scheme == info.name; });
    if (scheme == std::end(schemes)) {
        parsed.error = ChannelUrlError::unknownScheme;
        return parsed;
    }
    url.kind = scheme->kind;
    url.secure = scheme->secure;

    std::string_view rest = text.substr(schemeEnd + 3);
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        readQuery(rest.substr(question + 1), url);
        rest = rest.substr(0, question);
    }
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    url.authority = percentDecode(authority);
    if (slash != std::string_view::npos)
        url.path = splitPath(rest.substr(slash + 1));

    // A password may hold '@' only percent-encoded; the last '@' ends the user part.
    std::string_view hostPort = authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        url.user = percentDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            url.password = percentDecode(userInfo.substr(colon + 1));
    }
    if (url.kind != ChannelKind::telegram) {
        std::string_view host = hostPort;
        std::string_view port;
        if (hostPort.starts_with('[')) { // [IPv6]:port
            const std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos) {
                parsed.error = ChannelUrlError::badPort;
                return parsed;
            }
            host = hostPort.substr(0, close + 1);
            if (close + 1 < hostPort.size()) {
                if (hostPort[close + 1] != ':') {
                    parsed.error = ChannelUrlError::badPort;
                    return parsed;
                }
                port = hostPort.substr(close + 2);
            }
        } else if (const std::size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
            host = hostPort.substr(0, colon);
            port = hostPort.substr(colon + 1);
        }
        if (!port.empty() || hostPort.ends_with(':')) {
            if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos
                || std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535) {
                parsed.error = ChannelUrlError::badPort;
                return parsed;
            }
            url.port = std::stoi(std::string(port));
        }
        url.host = percentDecode(host);
    }
    if (!needsParts(url)) {
        parsed.error = ChannelUrlError::missingPart;
        return parsed;
    }
    parsed.url = std::move(url);
    return parsed;
}

std::vector<std::string> channelSecrets(const ChannelUrl& url)
{
    std::vector<std::string> secrets;
    const auto add = [&](const std::string& secret) {
        if (!secret.empty())
            secrets.push_back(secret);
    };
    add(url.password);
    for (const auto& [name, value] : url.query) {
        if (secretQueryName(name))
            add(value);
    }
    switch (url.kind) {
    case ChannelKind::gotify:
    case ChannelKind::bark:
        add(url.path.back());
        break;
    case ChannelKind::telegram:
        add(url.authority);
        break;
    case ChannelKind::pushPlus:
    case ChannelKind::serverChan:
        add(url.host);
        break;
    default:
        break;
    }
    return secrets;
}

std::string maskedChannelUrl(std::string_view text)
{
    const ParsedChannel parsed = parseChannelUrl(text);
    if (!parsed.url) {
        const std::size_t schemeEnd = text.find("://");
        return schemeEnd == std::string_view::npos ? std::string("****") : std::string(text.substr(0, schemeEnd)) + "://****";
    }
    const ChannelUrl& url = *parsed.url;
    std::string out = url.scheme + "://";
    std::vector<std::string> path;
    for (const std::string& segment : url.path)
        path.push_back(percentEncode(segment));
    switch (url.kind) {
    case ChannelKind::telegram: {
        // The bot's number before the ':' is no secret; the key after it is.
        const std::size_t colon = url.authority.find(':');
        out += colon == std::string::npos ? masked(url.authority)
                                          : percentEncode(url.authority.substr(0, colon)) + ":"
                + masked(url.authority.substr(colon + 1));
        break;
    }
    case ChannelKind::pushPlus:
    case ChannelKind::serverChan:
        out += masked(url.host);
        break;
    default:
        if (!url.user.empty()) {
            out += percentEncode(url.user);
            if (!url.password.empty())
                out += ":" + masked(url.password);
            out += "@";
        }
        out += url.host;
        if (url.port != 0)
            out += ":" + std::to_string(url.port);
        if ((url.kind == ChannelKind::gotify || url.kind == ChannelKind::bark) && !path.empty())
            path.back() = masked(url.path.back());
        break;
    }
    for (const std::string& segment : path)
        out += "/" + segment;
    char separator = '?';
    for (const auto& [name, value] : url.query) {
        out += separator;
        separator = '&';
        out += percentEncode(name) + "=" + (secretQueryName(name) ? masked(value) : percentEncode(value));
    }
    return out;
}

} // namespace dovrane
