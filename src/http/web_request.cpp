#include "http/web_request.h"

#include "http/ascii_text.h"
#include "http/cookie_rules.h"
#include "http/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace dovrane {
namespace {

using ascii::containsNoCase;
using ascii::findNoCase;
using ascii::startsWithNoCase;
using ascii::trimSpaces;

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
    CURL* easy = nullptr;
    std::size_t maxBodyBytes = maxReplyBodyBytes;
    bool lengthChecked = false;
    std::string body;
    std::string headers;
    std::size_t headerBytes = 0; // of every block, redirects and interim replies included
    bool headersComplete = false;
    bool headersTooBig = false;
    bool overflowed = false; // past a cap or out of memory: the request fails
    const std::atomic<bool>* cancelled = nullptr;

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

// Callbacks return a count other than the one given to fail the transfer;
// nothing may throw through libcurl, so a failed allocation fails the
// request instead.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->isCancelled())
        return 0;
    if (!transfer->lengthChecked) {
        // The final response's announced length: one over the cap fails
        // before a byte of it is kept, one within it is kept without the
        // string growing by doubling.
        transfer->lengthChecked = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
            && length > 0) {
            if (static_cast<std::uint64_t>(length) > transfer->maxBodyBytes) {
                transfer->overflowed = true;
                return 0;
            }
            try {
                transfer->body.reserve(static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                transfer->overflowed = true;
                return 0;
            }
        }
    }
    if (bytes > transfer->maxBodyBytes - std::min(transfer->body.size(), transfer->maxBodyBytes)) {
        transfer->overflowed = true;
        return 0;
    }
    try {
        transfer->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        transfer->overflowed = true;
        return 0;
    }
    return bytes;
}

// Called for every header line of every response, redirects and interim
// responses included; a status line starts a new block, so the last block
// kept is the final response's.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer->headerBytes += bytes;
    if (transfer->headerBytes > maxReplyHeaderBytes) {
        transfer->overflowed = true;
        return 0;
    }
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        transfer->headersComplete = false;
        transfer->headersTooBig = false;
    }
    if (transfer->headersTooBig)
        return bytes;
    if (line.empty())
        transfer->headersComplete = true;
    if (transfer->headers.size() + line.size() + 2 > headerBlockLimit) {
        transfer->headersTooBig = true;
        transfer->headers.clear();
        return bytes;
    }
    // Within headerBlockLimit, which the string reserved at the start.
    transfer->headers.append(line);
    transfer->headers.append("\r\n");
    return bytes;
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

} // namespace

std::string textBefore(std::string_view text, std::string_view delimiter)
{
    const std::size_t at = text.find(delimiter);
    return at == std::string_view::npos ? std::string{} : std::string(text.substr(0, at));
}

std::string urlHost(std::string_view url)
{
    std::string rest(url);
    ascii::removeAll(rest, "https://");
    ascii::removeAll(rest, "http://");
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest.resize(slash);
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos)
        rest.resize(colon);
    return ascii::toLower(rest);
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

namespace {

// Everything a kept-alive connection is bound to. A handle that once used
// the cookie store keeps it on, so requests with and without cookie text
// never share handles.
std::string originKey(bool secure, const std::string& host, int port, const std::string& proxy,
                      bool usesStore)
{
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + " via " + proxy
        + (usesStore ? " with store" : " without store");
}

// The proxy environment libcurl reads; a connection made under other
// settings is never used again.
std::string environmentProxies()
{
    std::string settings;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
        const char* value = std::getenv(name);
        settings += std::string(name) + "=" + (value ? value : "") + ";";
    }
    return settings;
}

enum class TransferEnd { done, failed, timedOut, cancelled };

// How often a waiting transfer looks at its cancel flag.
constexpr auto cancelCheckInterval = std::chrono::milliseconds(50);

// Runs the transfer on the calling thread through the handle's own multi
// handle: the wait comes back at least every cancelCheckInterval, so a
// cancelled or overdue transfer stops within that time whatever the server
// does. A time limit of zero or less means none.
TransferEnd runTransfer(const PooledEasy& easy, const Transfer& transfer, std::chrono::milliseconds timeLimit)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool limited = timeLimit.count() > 0;
    CURLM* const multi = easy.multi();
    CURL* const e = easy.get();
    if (curl_multi_add_handle(multi, e) != CURLM_OK)
        return TransferEnd::failed;
    TransferEnd end = TransferEnd::failed;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                    end = message->data.result == CURLE_OK ? TransferEnd::done : TransferEnd::failed;
            }
            break;
        }
        if (transfer.isCancelled()) {
            end = TransferEnd::cancelled;
            break;
        }
        auto wait = cancelCheckInterval;
        if (limited) {
            const auto left = timeLimit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            if (left.count() <= 0) {
                end = TransferEnd::timedOut;
                break;
            }
            wait = std::min(wait, left);
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(multi, e);
    return end;
}

void runRequest(WebRequest& request)
{
    if (!transportReady())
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

    // A proxy the caller names carries plain-HTTP requests, and secure ones
    // then go direct. Without one, every request follows the desktop's proxy
    // environment (http_proxy, https_proxy, all_proxy, no_proxy) as libcurl
    // reads it.
    const bool proxyNamed = !request.proxy.empty();
    const std::string proxy = (proxyNamed && !secure) ? "http://" + request.proxy : std::string();
    const std::string route = proxyNamed ? proxy : "environment " + environmentProxies();

    PooledEasy easy = borrowEasyHandle(originKey(secure, host, port, route, usesStore));
    if (!easy)
        return;
    CURL* const e = easy.get();
    Transfer transfer;
    transfer.easy = e;
    transfer.maxBodyBytes = std::min(request.maxBodyBytes, maxReplyBodyBytes);
    transfer.cancelled = request.cancelled;
    transfer.headers.reserve(headerBlockLimit + 1);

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
    if (proxyNamed)
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());

    if (request.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 30L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }

    // Every handle uses the shared store; only these read and write it.
    if (usesStore)
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");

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

    const TransferEnd end = runTransfer(easy, transfer, request.timeLimit);
    long status = 0;
    if (curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    // Only a connection whose response was read to its end is clean enough
    // for the next request; one that failed or was abandoned midway closes.
    if (end == TransferEnd::done && !transfer.overflowed && !transfer.isCancelled())
        easy.keepForReuse();
    easy = PooledEasy();
    list.reset();

    if (end == TransferEnd::timedOut) {
        request.end = FetchStatus::timedOut;
        return;
    }
    if (end == TransferEnd::cancelled || transfer.isCancelled()) {
        request.end = FetchStatus::cancelled;
        return;
    }
    // A transfer that did not complete (a body cut short before its length,
    // a broken chunk, a dropped connection, a reply over a cap) brought no
    // reply, whatever part of one came.
    if (end != TransferEnd::done || transfer.overflowed)
        return;
    request.end = FetchStatus::done;
    request.httpStatus = static_cast<int>(status);
    request.body = std::move(transfer.body);
    if (transfer.headersComplete && !transfer.headersTooBig)
        request.responseHeaders = std::move(transfer.headers);
    collectCookies(request, host);
}

} // namespace

void performWebRequest(WebRequest& request)
{
    request.body.clear();
    request.responseHeaders.clear();
    request.receivedCookies.clear();
    request.end = FetchStatus::failed;
    request.httpStatus = 0;
    try {
        runRequest(request);
    } catch (const std::bad_alloc&) {
        // Out of memory fails the request like any other failure.
        request.end = FetchStatus::failed;
        request.httpStatus = 0;
        std::string().swap(request.body);
        request.responseHeaders.clear();
        request.receivedCookies.clear();
    }
}

} // namespace dovrane
