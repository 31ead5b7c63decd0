#include "http/fetch_page.h"

#include "http/encoding.h"
#include "http/request_worker.h"
#include "http/transport.h"

#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>

namespace dovrane {

const char* const fetchTimeoutMessage =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

namespace {

std::atomic<int> workerCount{0};

bool blank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace

int runningRequestWorkers()
{
    return workerCount.load();
}

void requestWorker(std::shared_ptr<PendingRequest> pending)
{
    performWebRequest(pending->request);
    pending->finished.set();
    // An abandoned request's memory goes with the worker's reference.
    pending.reset();
    workerCount.fetch_sub(1);
}

std::string fetchPage(std::string& url, const FetchOptions& options)
{
    if (blank(url))
        return {};
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        url = "http://" + url;

    // libcurl's global set-up runs here rather than on a worker that the
    // process may leave running when it exits.
    if (!transportReady())
        return {};

    auto pending = std::make_shared<PendingRequest>();
    WebRequest& request = pending->request;
    request.url = url;
    request.method = options.method == 1 ? "POST" : "GET";
    request.proxy = options.proxy;
    request.extraHeaders = options.extraHeaders;
    request.postData = options.postData;
    request.cookies = options.cookies;
    request.followRedirects = options.followRedirects;
    request.cancelled = &pending->abandoned;

    workerCount.fetch_add(1);
    try {
        std::thread(requestWorker, pending).detach();
    } catch (const std::system_error&) {
        workerCount.fetch_sub(1);
        return {};
    }

    // The wait counts down to one deadline, so the call ends at its limit
    // however often events wake it; a limit of 0 times out at the first pass.
    const auto start = WaitClock::now();
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(options.timeoutSeconds) * 1000);
    const auto deadline = start + limit;
    WaitHook& hook = currentWaitHook();
    bool timedOut = false;
    for (;;) {
        hook.wait(pending->finished, deadline);
        // Past the limit is a time-out even when the worker has just finished.
        if (WaitClock::now() - start >= limit) {
            timedOut = true;
            break;
        }
        if (pending->finished.isSet())
            break;
    }

    if (timedOut) {
        pending->abandoned.store(true);
        return fetchTimeoutMessage;
    }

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
