/*
 * Judges whether an account's stored session still works by fetching a page with its cookie and
 * looking for the user name in it, and checks the characters of tokens before other code puts them
 * into requests. Nothing is kept between calls.
 */
#include "forum/session_check.h"

#include "forum/reply_limits.h"
#include "forum/service_url.h"
#include "http/fetch_page.h"

namespace dovrane {

const char* sessionStatusName(SessionStatus status)
{
    switch (status) {
    case SessionStatus::valid:
        return "valid";
    case SessionStatus::expired:
        return "expired";
    case SessionStatus::locked:
        return "locked";
    case SessionStatus::unreachable:
        break;
    }
    return "unreachable";
}

SessionStatus checkSession(const ServiceEndpoints& endpoints, const AccountEntry& account)
{
    // An empty cookie would only be taken for an expired session.
    if (account.locked)
        return SessionStatus::locked;
    std::string url =
        serviceUrl(endpoints.knowHost, "/?frompc=1&&device=mobile&bd_page_type=0&pu=&init=middle");
    FetchOptions options;
    options.cookies = account.bduss;
    options.bodyEncoding = BodyEncoding::utf8;
    options.maxBodyBytes = sessionPageCap;
    const FetchResult reply = fetchPage(url, options);
    // No reply or an empty page says nothing about the session, so it must not read as expired.
    if (!reply.done() || reply.body.empty())
        return SessionStatus::unreachable;
    const std::string& page = reply.body;
    return page.find(account.userName) != std::string::npos ? SessionStatus::valid : SessionStatus::expired;
}

bool isPlausibleToken(const std::string& token)
{
    if (token.empty() || token.size() > 1024)
        return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses control characters, the blank, DEL and all bytes above ASCII: "ab;c" fails at
        // the semicolon, which would end the cookie's value early.
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\')
            return false;
    }
    return true;
}

} // namespace dovrane
