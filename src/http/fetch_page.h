#pragma once

#include <string>

namespace dovrane {

enum BodyEncoding : int {
    asReceived = 0,
    utf8 = 1, // the body is UTF-8 and is returned as GBK
    big5 = 2, // the body is Big5 and is returned as simplified GBK
};

// The optional arguments of fetchPage, with their defaults. An out-pointer
// left null is never written; a given one is written only when the request
// finished within its limit.
struct FetchOptions {
    int method = 0; // 1 sends a POST, anything else a GET
    std::string proxy;
    std::string extraHeaders; // lines each ending in CR LF
    std::string postData;
    std::string cookies;
    int timeoutSeconds = 60;
    std::string* responseHeaders = nullptr;
    int bodyEncoding = asReceived;
    std::string* receivedCookies = nullptr;
    bool followRedirects = true;
};

// The GBK text fetchPage returns in place of a body when the limit runs out.
extern const char* const fetchTimeoutMessage;

// The program's one web request. A url without "http://" or "https://" (exact
// case) gets "http://" in front, written back into the caller's variable.
// Returns the body (converted as bodyEncoding asks), empty bytes on failure,
// or fetchTimeoutMessage when the time limit ran out.
std::string fetchPage(std::string& url, const FetchOptions& options = {});

} // namespace dovrane
