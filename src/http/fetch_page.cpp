#include "http/fetch_page.h"

#include "text/encoding.h"
#include "http/cancellation.h"
#include "http/transport.h"
#include "http/web_request.h"

#include <cstdint>
#include <string_view>
#include <chrono>

namespace dovrane {

const char* const fetchTimeoutMessage =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

namespace {

bool blank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

std::string fetchPage(std::string& url, const FetchOptions& options)
{
    if (blank(url))
        return {};
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        url = "http://" + url;
    if (!transportReady())
        return {};
    // A limit of 0 (or less) has run out before anything could come back.
    if (options.timeoutSeconds <= 0)
        return fetchTimeoutMessage;
    // Work that has been told to stop sends nothing more.
    if (cancelRequested())
        return {};

    WebRequest request;
    request.url = url;
    request.method = options.method == 1 ? "POST" : "GET";
    request.proxy = options.proxy;
    request.extraHeaders = options.extraHeaders;
    request.postData = options.postData;
    request.cookies = options.cookies;
    request.followRedirects = options.followRedirects;
    request.timeLimit = std::chrono::milliseconds(static_cast<std::int64_t>(options.timeoutSeconds) * 1000);
    request.cancelled = currentCancelFlag();
    performWebRequest(request);

    if (request.timedOut)
        return fetchTimeoutMessage;
    // Stopped midway: what came is no reply, and the caller's variables stay.
    if (cancelRequested())
        return {};
    if (options.responseHeaders)
        *options.responseHeaders = request.responseHeaders;
    if (options.receivedCookies)
        *options.receivedCookies = request.receivedCookies;
    switch (options.bodyEncoding) {
    case utf8:
        return utf8ToGbk(request.body);
    case big5:
        return big5ToSimplifiedGbk(request.body);
    default:
        return std::move(request.body);
    }
}

} // namespace dovrane
