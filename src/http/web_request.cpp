#include "http/web_request.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dovrane {
namespace {

// ---- Text helpers --------------------------------------------------------

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lowerAscii(c);
    return result;
}

std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty())
        return from <= text.size() ? from : std::string_view::npos;
    if (needle.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

bool containsNoCase(std::string_view text, std::string_view needle)
{
    return findNoCase(text, needle) != std::string_view::npos;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && findNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::string_view trimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

void removeAll(std::string& text, std::string_view what)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// The lines of a header text, without their line ends, empty lines skipped.
std::vector<std::string> headerLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool hasHeaderLine(const std::vector<std::string>& lines, std::string_view name)
{
    for (const std::string& line : lines) {
        if (startsWithNoCase(line, name) && line.size() > name.size()
            && (line[name.size()] == ':' || line[name.size()] == ' '))
            return true;
    }
    return false;
}

// ---- The process-wide transport ------------------------------------------

// libcurl's global state and the cookie store every request shares. Made on
// first use and kept for the life of the process: abandoned requests may
// still be running on their own threads when everything else is gone.
class Transport {
public:
    Transport()
    {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return;
        share_ = curl_share_init();
        if (!share_)
            return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Transport::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        ready_ = true;
    }

    bool ready() const { return ready_; }
    CURLSH* share() const { return share_; }

private:
    static std::mutex* mutexFor(void* self, curl_lock_data data)
    {
        auto* transport = static_cast<Transport*>(self);
        const auto index = static_cast<std::size_t>(data);
        return index < transport->locks_.size() ? &transport->locks_[index] : nullptr;
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        if (std::mutex* mutex = mutexFor(self, data))
            mutex->lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        if (std::mutex* mutex = mutexFor(self, data))
            mutex->unlock();
    }

    CURLSH* share_ = nullptr;
    bool ready_ = false;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

Transport& transport()
{
    // Never destroyed; see Transport.
    static Transport* const instance = new Transport;
    return *instance;
}

struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCloser>;

struct HeaderListFreer {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFreer>;

bool appendHeader(HeaderList& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// ---- Transfer callbacks --------------------------------------------------

// What WinInet gives for HTTP_QUERY_RAW_HEADERS_CRLF into a 2048-byte buffer:
// the block and its terminating zero must fit.
constexpr std::size_t headerBlockLimit = 2047;

struct Transfer {
    std::string body;
    std::string headers;
    bool headersComplete = false;
    bool headersTooBig = false;
    const std::atomic<bool>* cancelled = nullptr;

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->isCancelled())
        return 0; // makes the transfer fail at once
    transfer->body.append(data, size * count);
    return size * count;
}

// Called for every header line of every response, redirects and interim
// responses included; a status line starts a new block, so the last block
// kept is the final response's.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        transfer->headersComplete = false;
        transfer->headersTooBig = false;
    }
    if (transfer->headersTooBig)
        return size * count;
    if (line.empty())
        transfer->headersComplete = true;
    if (transfer->headers.size() + line.size() + 2 > headerBlockLimit) {
        transfer->headersTooBig = true;
        transfer->headers.clear();
        return size * count;
    }
    transfer->headers.append(line);
    transfer->headers.append("\r\n");
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->isCancelled() ? 1 : 0;
}

// ---- Request pieces --------------------------------------------------------

std::string agentFor(std::string_view extraHeaders)
{
    const std::size_t at = findNoCase(extraHeaders, "User-Agent:");
    if (at == std::string_view::npos)
        return defaultUserAgent;
    const std::size_t from = at + std::string_view("User-Agent:").size();
    const std::size_t end = extraHeaders.find("\r\n", from);
    if (end == std::string_view::npos)
        return {};
    return std::string(trimSpaces(extraHeaders.substr(from, end - from)));
}

// The header text H: the caller's lines plus browser-like defaults.
std::string headerText(const WebRequest& request, bool isPost)
{
    std::string h = request.extraHeaders;
    if (!containsNoCase(h, "Accept"))
        h += "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
             "application/x-shockwave-flash, application/vnd.ms-excel, "
             "application/vnd.ms-powerpoint, application/msword, */*\r\n";
    if (containsNoCase(h, "RefererNo")) {
        const std::size_t at = h.find("RefererNo");
        if (at != std::string::npos)
            h.erase(at, std::string_view("RefererNo").size());
    } else if (!containsNoCase(h, "Referer")) {
        h += "Referer: " + request.url + "\r\n";
    }
    if (!containsNoCase(h, "Accept-Language"))
        h += "Accept-Language: zh-cn\r\n";
    if (isPost && !request.postData.empty()) {
        if (!containsNoCase(h, "Content-Type"))
            h += "Content-Type: application/x-www-form-urlencoded\r\n";
        if (!containsNoCase(h, "Content-Length"))
            h += "Content-Length: " + std::to_string(request.postData.size()) + "\r\n";
    }
    if (!request.cookies.empty())
        h += "Cookie: " + request.cookies + "\r\n\r\n";
    return h;
}

// A request line needs its target in printable ASCII; WinInet escapes the
// rest of an object name the same way.
std::string escapeTarget(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

// One Set-Cookie value (name=value; attributes) as a line of libcurl's
// Netscape cookie format, stored for the given host; nothing when the
// cookie cannot belong to the host.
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
        const std::string key = toLowerAscii(trimBlanks(attribute.substr(0, equals)));
        const std::string_view argument =
            equals == std::string_view::npos ? std::string_view{} : trimBlanks(attribute.substr(equals + 1));
        if (key == "path" && !argument.empty() && argument.front() == '/') {
            path = argument;
        } else if (key == "domain" && !argument.empty()) {
            std::string wanted = toLowerAscii(argument);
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

// Step 13: the response's cookies go into receivedCookies and into the
// store for "http://" + host, whatever the request's own cookie handling.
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
    if (storeLines.empty() || !transport().share())
        return;
    Easy writer(curl_easy_init());
    if (!writer)
        return;
    curl_easy_setopt(writer.get(), CURLOPT_SHARE, transport().share());
    for (const std::string& line : storeLines)
        curl_easy_setopt(writer.get(), CURLOPT_COOKIELIST, line.c_str());
}

} // namespace

std::string textBefore(std::string_view text, std::string_view delimiter)
{
    const std::size_t at = text.find(delimiter);
    return at == std::string_view::npos ? std::string{} : std::string(text.substr(0, at));
}

std::string urlHost(std::string_view url)
{
    std::string rest(url);
    removeAll(rest, "https://");
    removeAll(rest, "http://");
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest.resize(slash);
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos)
        rest.resize(colon);
    return toLowerAscii(rest);
}

std::string urlPath(std::string_view url)
{
    const std::string host = urlHost(url);
    const std::size_t hostAt = findNoCase(url, host);
    if (hostAt == std::string_view::npos)
        return "/";
    const std::size_t slash = url.find('/', hostAt);
    return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

int urlPort(std::string_view url)
{
    std::string_view hostAndPort;
    if (startsWithNoCase(url, "http://")) {
        const std::string_view rest = url.substr(7);
        hostAndPort = rest.substr(0, rest.find('/'));
    } else {
        hostAndPort = url.substr(0, url.find('/'));
    }
    const std::size_t colon = hostAndPort.find(':');
    if (colon == std::string_view::npos)
        return 80;
    // The decimal number at the start of what follows; none reads as 0.
    const std::string_view digits = hostAndPort.substr(colon + 1);
    long port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        port = port * 10 + (c - '0');
        if (port > 0xFFFFFF)
            break;
    }
    return static_cast<int>(port);
}

void performWebRequest(WebRequest& request)
{
    request.body.clear();
    request.responseHeaders.clear();
    request.receivedCookies.clear();

    Transport& shared = transport();
    if (!shared.ready())
        return;

    const bool secure = startsWithNoCase(request.url, "https://");
    const std::string host = urlHost(request.url);
    const std::string path = urlPath(request.url);
    int port = secure ? 443 : urlPort(request.url);
    if (port == 0)
        port = 80; // WinInet's "default port of the service"
    if (host.empty() || port < 0 || port > 65535)
        return;

    const bool isPost = request.method == "POST";
    const bool usesStore = trimSpaces(request.cookies).empty();
    const std::string agent = agentFor(request.extraHeaders);
    const std::string h = headerText(request, isPost);

    // H goes out line by line. Where H names no such line, switch off the
    // headers libcurl would add on its own (its Accept default, Expect on a
    // POST, the form Content-Type on an empty POST body).
    const std::vector<std::string> lines = headerLines(h);
    HeaderList list;
    for (const std::string& line : lines) {
        if (!appendHeader(list, line))
            return;
    }
    std::vector<std::string> removals;
    if (!hasHeaderLine(lines, "Accept"))
        removals.emplace_back("Accept:");
    if (isPost && !hasHeaderLine(lines, "Expect"))
        removals.emplace_back("Expect:");
    if (isPost && !hasHeaderLine(lines, "Content-Type"))
        removals.emplace_back("Content-Type:");
    for (const std::string& removal : removals) {
        if (!appendHeader(list, removal))
            return;
    }

    Easy easy(curl_easy_init());
    if (!easy)
        return;
    CURL* const e = easy.get();
    Transfer transfer;
    transfer.cancelled = request.cancelled;

    const std::string target =
        std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + escapeTarget(path);
    curl_easy_setopt(e, CURLOPT_URL, target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

    // Plain-HTTP requests go through the proxy; secure ones, and every
    // request without one, go direct whatever the environment says.
    const std::string proxy = (!secure && !request.proxy.empty()) ? "http://" + request.proxy : std::string();
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());

    if (request.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 30L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }

    if (usesStore) {
        curl_easy_setopt(e, CURLOPT_SHARE, shared.share());
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }

    if (isPost) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postData.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.postData.data());
    } else if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);

    // The result is not examined: a failure shows as what was read.
    (void)curl_easy_perform(e);
    easy.reset();
    list.reset();

    if (transfer.isCancelled())
        return;
    request.body = std::move(transfer.body);
    if (transfer.headersComplete && !transfer.headersTooBig)
        request.responseHeaders = std::move(transfer.headers);
    collectCookies(request, host);
}

} // namespace dovrane
