#include "notify/channel_request.h"

#include "notify/json_text.h"
#include "text/base64.h"

#include <chrono>
#include <ctime>

namespace dovrane {
namespace {

std::string formEncoded(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// A path segment for a URL (the user's tokens and topics as they were written).
std::string pathEncoded(std::string_view text)
{
    std::string out = formEncoded(text);
    for (std::size_t at = out.find('+'); at != std::string::npos; at = out.find('+', at))
        out.replace(at, 1, "%20");
    return out;
}

std::string origin(const ChannelUrl& url)
{
    std::string out = std::string(url.secure ? "https" : "http") + "://" + url.host;
    if (url.port != 0)
        out += ":" + std::to_string(url.port);
    return out;
}

std::string joined(const std::vector<std::string>& segments, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && i < segments.size(); ++i)
        out += "/" + pathEncoded(segments[i]);
    return out;
}

std::string queryValue(const ChannelUrl& url, const std::string& name)
{
    const auto found = url.query.find(name);
    return found == url.query.end() ? std::string() : found->second;
}

constexpr std::pair<const char*, const char*> jsonContent{"Content-Type", "application/json"};

std::vector<HttpNoticeRequest> ntfyRequests(const ChannelUrl& url, const std::string& title, const std::string& body,
                                            const NotifyEndpoints& endpoints)
{
    // ntfy publishes a JSON object posted to the server's root; without a
    // path the "host" is the topic on the public server.
    std::vector<std::string> topics = url.path;
    std::string base = origin(url);
    if (topics.empty()) {
        topics.push_back(url.host);
        base = endpoints.ntfyCloud;
    }
    std::vector<HttpNoticeRequest> requests;
    for (const std::string& topic : topics) {
        HttpNoticeRequest request;
        request.url = base + "/";
        request.headers.emplace_back(jsonContent);
        if (const std::string token = queryValue(url, "token"); !token.empty())
            request.headers.emplace_back("Authorization", "Bearer " + token);
        else if (!url.user.empty()) {
            request.basicUser = url.user;
            request.basicPassword = url.password;
        }
        request.body = "{\"topic\":" + jsonQuoted(topic) + ",\"title\":" + jsonQuoted(title)
            + ",\"message\":" + jsonQuoted(body) + "}";
        requests.push_back(std::move(request));
    }
    return requests;
}

HttpNoticeRequest gotifyRequest(const ChannelUrl& url, const std::string& title, const std::string& body)
{
    // gotify://HOST/[PATH/]TOKEN: the application token goes in X-Gotify-Key.
    HttpNoticeRequest request;
    request.url = origin(url) + joined(url.path, url.path.size() - 1) + "/message";
    request.headers.emplace_back(jsonContent);
    request.headers.emplace_back("X-Gotify-Key", url.path.back());
    std::string priority = queryValue(url, "priority");
    if (priority.empty() || priority.find_first_not_of("0123456789") != std::string::npos || priority.size() > 2)
        priority = "5";
    request.body = "{\"title\":" + jsonQuoted(title) + ",\"message\":" + jsonQuoted(body)
        + ",\"priority\":" + priority + "}";
    return request;
}

std::vector<HttpNoticeRequest> telegramRequests(const ChannelUrl& url, const std::string& title,
                                                const std::string& body, const NotifyEndpoints& endpoints)
{
    std::vector<HttpNoticeRequest> requests;
    for (const std::string& chat : url.path) {
        HttpNoticeRequest request;
        request.url = endpoints.telegramApi + "/bot" + url.authority + "/sendMessage";
        request.headers.emplace_back(jsonContent);
        request.body = "{\"chat_id\":" + jsonQuoted(chat) + ",\"text\":" + jsonQuoted(title + "\n" + body) + "}";
        request.replyMustHold = "\"ok\":true";
        requests.push_back(std::move(request));
    }
    return requests;
}

HttpNoticeRequest barkRequest(const ChannelUrl& url, const std::string& title, const std::string& body)
{
    HttpNoticeRequest request;
    request.url = origin(url) + joined(url.path, url.path.size() - 1) + "/push";
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = "{\"title\":" + jsonQuoted(title) + ",\"body\":" + jsonQuoted(body)
        + ",\"device_key\":" + jsonQuoted(url.path.back()) + "}";
    return request;
}

HttpNoticeRequest pushPlusRequest(const ChannelUrl& url, const std::string& title, const std::string& body,
                                  const NotifyEndpoints& endpoints)
{
    HttpNoticeRequest request;
    request.url = endpoints.pushPlusSend;
    request.headers.emplace_back(jsonContent);
    request.body = "{\"token\":" + jsonQuoted(url.host) + ",\"title\":" + jsonQuoted(title)
        + ",\"content\":" + jsonQuoted(body) + ",\"template\":\"txt\"}";
    request.replyMustHold = "\"code\":200";
    return request;
}

HttpNoticeRequest serverChanRequest(const ChannelUrl& url, const std::string& title, const std::string& body,
                                    const NotifyEndpoints& endpoints)
{
    HttpNoticeRequest request;
    request.url = endpoints.serverChanApi + "/" + pathEncoded(url.host) + ".send";
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = "title=" + formEncoded(title) + "&desp=" + formEncoded(body);
    request.replyMustHold = "\"code\":0";
    return request;
}

HttpNoticeRequest jsonRequest(const ChannelUrl& url, const std::string& title, const std::string& body)
{
    HttpNoticeRequest request;
    std::string method = queryValue(url, "method");
    for (char& c : method)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (method == "PUT" || method == "PATCH")
        request.method = method;
    request.url = origin(url) + joined(url.path, url.path.size());
    if (url.path.empty())
        request.url += "/";
    request.headers.emplace_back(jsonContent);
    for (const auto& [name, value] : url.query) {
        if (name.size() > 1 && name.starts_with('+'))
            request.headers.emplace_back(name.substr(1), value);
    }
    if (!url.user.empty()) {
        request.basicUser = url.user;
        request.basicPassword = url.password;
    }
    request.body = "{\"version\":\"1.0\",\"title\":" + jsonQuoted(title) + ",\"message\":" + jsonQuoted(body)
        + ",\"type\":\"info\",\"attachments\":[]}";
    return request;
}

// RFC 2047 encoded words, each at most 75 characters, split between UTF-8 characters.
std::string encodedHeaderText(const std::string& utf8)
{
    bool ascii = true;
    for (const unsigned char c : utf8)
        ascii = ascii && c >= 0x20 && c < 0x7f;
    if (ascii && utf8.size() < 70)
        return utf8;
    std::string out;
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = std::min(start + 45, utf8.size());
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64Encode(std::string_view(utf8).substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string wrappedBase64(const std::string& bytes)
{
    const std::string encoded = base64Encode(bytes);
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        out += encoded.substr(i, 76) + "\r\n";
    return out;
}

std::string plainText(const std::string& utf8)
{
    std::string out;
    for (const char c : utf8) {
        if (c == '\n' && (out.empty() || out.back() != '\r'))
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

std::vector<HttpNoticeRequest> httpNoticeRequests(const ChannelUrl& url, const std::string& title,
                                                  const std::string& body, const NotifyEndpoints& endpoints)
{
    switch (url.kind) {
    case ChannelKind::ntfy:
        return ntfyRequests(url, title, body, endpoints);
    case ChannelKind::gotify:
        return {gotifyRequest(url, title, body)};
    case ChannelKind::telegram:
        return telegramRequests(url, title, body, endpoints);
    case ChannelKind::bark:
        return {barkRequest(url, title, body)};
    case ChannelKind::pushPlus:
        return {pushPlusRequest(url, title, body, endpoints)};
    case ChannelKind::serverChan:
        return {serverChanRequest(url, title, body, endpoints)};
    case ChannelKind::json:
        return {jsonRequest(url, title, body)};
    case ChannelKind::mail:
        break;
    }
    return {};
}

MailNoticeRequest mailNoticeRequest(const ChannelUrl& url, const std::string& title, const std::string& body,
                                    const std::string& dateText, const std::string& messageId)
{
    MailNoticeRequest mail;
    const std::string smtpHost = queryValue(url, "smtp").empty() ? url.host : queryValue(url, "smtp");
    const std::string mode = queryValue(url, "mode");
    const bool implicitTls = url.secure && mode == "ssl";
    int port = url.port;
    if (port == 0)
        port = !url.secure ? 25 : implicitTls ? 465 : 587;
    mail.serverUrl = std::string(implicitTls ? "smtps://" : "smtp://") + smtpHost + ":" + std::to_string(port);
    mail.startTls = url.secure && !implicitTls;
    mail.user = queryValue(url, "user").empty() ? url.user : queryValue(url, "user");
    mail.password = url.password;
    // The sender: from=, else the user when it is an address, else USER@HOST.
    mail.from = queryValue(url, "from");
    if (mail.from.find('@') == std::string::npos)
        mail.from = url.user.find('@') != std::string::npos ? url.user : url.user + "@" + url.host;
    for (const std::string& segment : url.path) {
        if (segment.find('@') != std::string::npos)
            mail.to.push_back(segment);
    }
    for (std::string rest = queryValue(url, "to"); !rest.empty();) {
        const std::size_t comma = rest.find_first_of(", ");
        const std::string address = rest.substr(0, comma);
        if (address.find('@') != std::string::npos)
            mail.to.push_back(address);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    if (mail.to.empty())
        mail.to.push_back(mail.from);

    std::string toHeader;
    for (const std::string& address : mail.to)
        toHeader += (toHeader.empty() ? "" : ", ") + ("<" + address + ">");
    const std::string name = queryValue(url, "name").empty() ? "Dovrane" : queryValue(url, "name");
    mail.message = "Date: " + dateText + "\r\n" + "From: " + encodedHeaderText(name) + " <" + mail.from + ">\r\n"
        + "To: " + toHeader + "\r\n" + "Message-ID: <" + messageId + ">\r\n" + "Subject: "
        + encodedHeaderText(title) + "\r\n" + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/plain; charset=UTF-8\r\n" + "Content-Transfer-Encoding: base64\r\n" + "\r\n"
        + wrappedBase64(plainText(body));
    return mail;
}

std::string mailDateNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

} // namespace dovrane
