#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace dovrane {

// How a request ended. Only a done request has a reply; a transfer that did
// not complete (cut short before its Content-Length, a broken chunked body,
// a body over its cap) failed.
enum class FetchStatus {
    done,
    timedOut,
    failed,
    cancelled,
};

// The most a reply may bring: past either cap the request fails like any
// failed request. The largest page of the service is well under 1 MiB.
inline constexpr std::size_t maxReplyBodyBytes = 64u << 20;
// Every header line of the reply, redirects and interim replies included.
inline constexpr std::size_t maxReplyHeaderBytes = 256u << 10;

// One HTTP/1.1 request and its results. Every text is GBK bytes and goes to
// the transport unchanged.
struct WebRequest {
    std::string url; // begins with "http://" or "https://"
    std::string method = "GET"; // "GET" or "POST"
    std::string proxy; // "host:port" for plain-HTTP requests; empty: the environment's proxies
    std::string extraHeaders; // header lines, each ending in CR LF
    std::string postData; // the body of a POST
    std::string cookies; // a Cookie header value; empty: use the cookie store
    bool followRedirects = true;
    // The most the final response's body may hold, at most maxReplyBodyBytes.
    std::size_t maxBodyBytes = maxReplyBodyBytes;

    FetchStatus end = FetchStatus::failed;
    int httpStatus = 0; // of the final response; 0 when none came
    std::string body; // the response body as received
    std::string responseHeaders; // the final response's raw header block, CR LF lines
    std::string receivedCookies; // "name=value;" for every Set-Cookie line, in order

    // The most the whole request may take; zero: no limit of its own.
    std::chrono::milliseconds timeLimit{0};
    // When set and it turns true, the transfer stops within a few tens of
    // milliseconds and the call returns with nothing.
    const std::atomic<bool>* cancelled = nullptr;
};

// Runs the request on the calling thread, within its time limit, and fills
// end, httpStatus, body, responseHeaders and receivedCookies. Never throws
// and never prints; a request that is not done leaves every result empty.
// The connection stays open for the next request to the same origin, from
// any thread, unless this request failed or was cancelled.
void performWebRequest(WebRequest& request);

// The host of a URL in lower case, without scheme, path or port.
std::string urlHost(std::string_view url);
// Everything from the first "/" after the host on, query included; "/" when none.
std::string urlPath(std::string_view url);
// The port named after the host; 80 when none is named.
int urlPort(std::string_view url);
// The text before the first occurrence of delimiter (exact case); empty when
// the delimiter does not occur.
std::string textBefore(std::string_view text, std::string_view delimiter);

// The agent sent when the caller's header lines name none.
inline constexpr char defaultUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

} // namespace dovrane
