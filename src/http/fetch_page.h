#pragma once

#include "http/web_request.h"

#include <cstddef>
#include <string>

namespace dovrane {

enum class HttpMethod {
    get,
    post,
};

enum class BodyEncoding {
    asReceived,
    utf8, // the body is UTF-8 and is returned as GBK
    big5, // the body is Big5 and is returned as simplified GBK
};

// The optional arguments of fetchPage, with their defaults.
struct FetchOptions {
    HttpMethod method = HttpMethod::get;
    std::string proxy;
    std::string extraHeaders; // lines each ending in CR LF
    std::string postData;
    std::string cookies;
    int timeoutSeconds = 60;
    BodyEncoding bodyEncoding = BodyEncoding::asReceived;
    bool followRedirects = true;
    // The most the reply's body may hold. A longer one fails the request as
    // soon as its length is known, before any of it is kept or converted.
    std::size_t maxBodyBytes = maxReplyBodyBytes;
};

// What came of one request. Only a request that is done carries a reply:
// otherwise httpStatus is 0 and every text is empty.
struct FetchResult {
    FetchStatus status = FetchStatus::failed;
    int httpStatus = 0; // of the final response
    std::string body; // converted as bodyEncoding asked
    std::string headers; // the final response's raw header block, CR LF lines
    std::string receivedCookies; // "name=value;" for every Set-Cookie line, in order

    bool done() const { return status == FetchStatus::done; }
    // Done, and the service said 200: the only reply whose body tells what it did.
    bool ok() const { return done() && httpStatus == 200; }
};

// The GBK text a presenter may show for a request whose time ran out.
extern const char* const fetchTimeoutMessage;

// The program's one web request. A url without "http://" or "https://" (exact
// case) gets "http://" in front, written back into the caller's variable.
// A blank url makes no request and fails.
FetchResult fetchPage(std::string& url, const FetchOptions& options = {});

} // namespace dovrane
