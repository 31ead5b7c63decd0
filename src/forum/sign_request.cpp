#include "forum/sign_request.h"

#include "forum/client_signing.h"
#include "forum/json_reply.h"
#include "forum/reply_limits.h"
#include "forum/service_url.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/clock.h"
#include "text/text_between.h"

#include <algorithm>

namespace dovrane {
namespace {

// The text of a reply that the service gave whole: status 200 and one JSON
// object that is not cut short. Anything else (an error page, a proxy's
// reply, a body that stops midway) says nothing of what the service did,
// whatever codes it holds, and reads as empty text.
std::string serviceJson(FetchResult reply)
{
    if (!reply.ok())
        return {};
    std::string text = replyText(std::move(reply.body));
    if (!isWholeJsonObject(text))
        return {};
    return text;
}

} // namespace

std::string fetchTbs(const ServiceEndpoints& endpoints, const std::string& bduss)
{
    std::string url = serviceUrl(endpoints.forumWebHost, "/dc/common/tbs");
    FetchOptions options;
    options.cookies = bduss;
    options.maxBodyBytes = tbsReplyCap;
    const std::string reply = serviceJson(fetchPage(url, options));
    return textBetween(reply, "{\"tbs\":\"", "\",\"i");
}

bool countsAsSigned(const std::string& code)
{
    return code == "0" || code == "160002";
}

bool asksToSlowDown(const std::string& code)
{
    return std::find(std::begin(serviceSlowDownCodes), std::end(serviceSlowDownCodes), code)
        != std::end(serviceSlowDownCodes);
}

namespace {

// The sign request's body after the tbs is known; the timestamp and client
// identifier were taken before it was asked for.
std::string postSign(const ServiceEndpoints& endpoints, const std::string& bduss, const std::string& forumName,
                     const std::string& timestamp, const std::string& clientId, const std::string& tbs)
{
    std::string bdussField = bduss;
    bdussField.erase(std::remove(bdussField.begin(), bdussField.end(), ';'), bdussField.end());
    const std::string kw = urlEncodeUtf8(forumName);
    const std::string paramText = bdussField + "&_client_id=" + clientId
        + "&_client_type=2&_client_version=6.2.2&fid=&kw=" + kw + "&tbs=" + tbs + "&timestamp=" + timestamp;
    FetchOptions options;
    options.method = HttpMethod::post;
    options.postData = paramText + "&sign=" + computeSign(paramText);
    options.maxBodyBytes = signReplyCap;
    std::string url = serviceUrl(endpoints.clientApiHost, "/c/c/forum/sign");
    const std::string reply = serviceJson(fetchPage(url, options));
    return textBetween(reply, "\"error_code\":\"", "\"");
}

} // namespace

std::string signForum(const ServiceEndpoints& endpoints, const std::string& bduss,
                      const std::string& forumName)
{
    const std::string timestamp = currentTimeMillis();
    const std::string clientId = generateClientId();
    const std::string tbs = fetchTbs(endpoints, bduss);
    return postSign(endpoints, bduss, forumName, timestamp, clientId, tbs);
}

std::string signForumWithTbs(const ServiceEndpoints& endpoints, const std::string& bduss,
                             const std::string& forumName, const std::string& tbs)
{
    const std::string timestamp = currentTimeMillis();
    const std::string clientId = generateClientId();
    return postSign(endpoints, bduss, forumName, timestamp, clientId, tbs);
}

} // namespace dovrane
