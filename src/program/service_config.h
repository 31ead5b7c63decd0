#pragma once

#include <string>

namespace dovrane {

// The salt of the forum service's client API digest; the service accepts a
// request only when its sign field was computed with exactly this text.
inline constexpr char clientSignSalt[] = "tiebaclient!!!";

// The sign reply codes with which the service asks a client that signs too
// fast to slow down: the forum was not signed, and signing that account again
// at once would be refused too.
inline constexpr const char* serviceSlowDownCodes[] = {"340011"};

// Where the forum service and the update page live. Hosts may carry a port
// ("127.0.0.1:8080"); requests go to "http://" + host + path. The defaults are
// the real service; tests point a copy at a local fake.
struct ServiceEndpoints {
    std::string forumWebHost = "tieba.baidu.com";
    std::string clientApiHost = "c.tieba.baidu.com";
    std::string passportHost = "passport.baidu.com";
    std::string knowHost = "wapiknow.baidu.com";
    // The page a phone opens from a login QR code; the channel's "sign"
    // and the code's fields follow it.
    std::string qrLoginPageUrl = "https://wappass.baidu.com/wp/?qrlogin";
    std::string updateCheckUrl = "http://dovrane.github.io/update.txt";
    std::string updatePageUrl = "https://dovrane.github.io/download/";
};

// Every host of the service and the update pages at one address ("host:port"),
// as a local stand-in serves them.
inline ServiceEndpoints endpointsAt(const std::string& host)
{
    ServiceEndpoints endpoints;
    endpoints.forumWebHost = host;
    endpoints.clientApiHost = host;
    endpoints.passportHost = host;
    endpoints.knowHost = host;
    endpoints.qrLoginPageUrl = "http://" + host + "/wp/?qrlogin";
    endpoints.updateCheckUrl = "http://" + host + "/update.txt";
    endpoints.updatePageUrl = "http://" + host + "/download";
    return endpoints;
}

} // namespace dovrane
