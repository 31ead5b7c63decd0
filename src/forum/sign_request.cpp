#include "forum/sign_request.h"

#include "forum/client_signing.h"
#include "forum/service_url.h"
#include "forum/sign_codes.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/clock.h"
#include "text/text_between.h"

#include <algorithm>

namespace dovrane {

std::string fetchTbs(const ServiceEndpoints& endpoints, const std::string& bduss)
{
    std::string url = serviceUrl(endpoints.forumWebHost, "/dc/common/tbs");
    FetchOptions options;
    options.cookies = bduss;
    return textBetween(replyText(fetchPage(url, options)), "{\"tbs\":\"", "\",\"i");
}

bool countsAsSigned(const std::string& code)
{
    return classifySignCode(code) == SignAnswer::signedIn;
}

bool asksToSlowDown(const std::string& code)
{
    return classifySignCode(code) == SignAnswer::slowDown;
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
    options.method = 1;
    options.postData = paramText + "&sign=" + computeSign(paramText);
    std::string url = serviceUrl(endpoints.clientApiHost, "/c/c/forum/sign");
    return textBetween(replyText(fetchPage(url, options)), "\"error_code\":\"", "\"");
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
