#pragma once

#include "notify/channel_url.h"
#include "notify/notify_endpoints.h"

#include <string>
#include <utility>
#include <vector>

namespace dovrane {

// One HTTP request that delivers a notice, as the service documents it.
struct HttpNoticeRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string basicUser; // with basicPassword: HTTP Basic authentication
    std::string basicPassword;
    // What the service's reply must hold besides a 2xx status ("" for nothing):
    // some services say in the body whether they took the message.
    std::string replyMustHold;
};

// One mail that delivers a notice.
struct MailNoticeRequest {
    std::string serverUrl; // smtp://HOST:PORT, or smtps:// for TLS from the start
    bool startTls = false; // upgrade a smtp:// connection with STARTTLS, or fail
    std::string user;
    std::string password;
    std::string from;
    std::vector<std::string> to;
    std::string message; // the whole RFC 5322 message, CRLF lines
};

// The requests for an HTTP channel (several for several topics or chats);
// title and body in UTF-8.
std::vector<HttpNoticeRequest> httpNoticeRequests(const ChannelUrl& url, const std::string& title,
                                                  const std::string& body, const NotifyEndpoints& endpoints);

// The mail for a mailto:// or mailtos:// channel; dateText is the Date header's value
// and messageId the Message-ID's (both given so that tests get fixed bytes).
MailNoticeRequest mailNoticeRequest(const ChannelUrl& url, const std::string& title, const std::string& body,
                                    const std::string& dateText, const std::string& messageId);

// The current time as an RFC 5322 date ("Thu, 17 Dec 2026 01:02:03 +0000").
std::string mailDateNow();

} // namespace dovrane
