#include "http/fetch_page.h"

#include "http/cancellation.h"
#include "http/transport.h"
#include "text/encoding.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace dovrane {

const char* const fetchTimeoutMessage =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

namespace {

bool blank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

FetchResult ended(FetchStatus status)
{
    FetchResult result;
    result.status = status;
    return result;
}

// Converts in place where nothing needs converting; otherwise the converted
// text replaces the body, whose bytes are freed at once.
void convertBody(std::string& body, BodyEncoding encoding)
{
    switch (encoding) {
    case BodyEncoding::utf8:
        body = utf8ToGbk(body);
        break;
    case BodyEncoding::big5:
        body = big5ToSimplifiedGbk(body);
        break;
    case BodyEncoding::asReceived:
        break;
    }
}

} // namespace

FetchResult fetchPage(std::string& url, const FetchOptions& options)
{
    if (blank(url))
        return ended(FetchStatus::failed);
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        url = "http://" + url;
    if (!transportReady())
        return ended(FetchStatus::failed);
    // A limit of 0 (or less) has run out before anything could come back.
    if (options.timeoutSeconds <= 0)
        return ended(FetchStatus::timedOut);
    // Work that has been told to stop sends nothing more.
    if (cancelRequested())
        return ended(FetchStatus::cancelled);

    WebRequest request;
    request.url = url;
    request.method = options.method == HttpMethod::post ? "POST" : "GET";
    request.proxy = options.proxy;
    request.extraHeaders = options.extraHeaders;
    request.postData = options.postData;
    request.cookies = options.cookies;
    request.followRedirects = options.followRedirects;
    request.maxBodyBytes = options.maxBodyBytes;
    request.timeLimit = std::chrono::milliseconds(static_cast<std::int64_t>(options.timeoutSeconds) * 1000);
    request.cancelled = currentCancelFlag();
    performWebRequest(request);

    // Stopped midway: what came is no reply.
    if (request.end != FetchStatus::timedOut && cancelRequested())
        return ended(FetchStatus::cancelled);
    if (request.end != FetchStatus::done)
        return ended(request.end);
    FetchResult result;
    result.status = FetchStatus::done;
    result.httpStatus = request.httpStatus;
    result.body = std::move(request.body);
    result.headers = std::move(request.responseHeaders);
    result.receivedCookies = std::move(request.receivedCookies);
    convertBody(result.body, options.bodyEncoding);
    return result;
}

} // namespace dovrane
