#include "forum/login.h"

#include "text/base64.h"
#include "forum/client_signing.h"
#include "forum/service_url.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/text_between.h"

namespace dovrane {
namespace {

constexpr char withoutCaptchaFields[] = "_client_id=wappc_1406016634164_489&_client_type=4"
                                        "&_client_version=3.2.1&from=tieba&net_type=1&passwd=";
constexpr char withCaptchaFields[] = "_client_id=wappc_1406117502283_501&_client_type=2"
                                     "&_client_version=3.2.1&from=tieba&net_type=1&passwd=";

std::string postLogin(const ServiceEndpoints& endpoints, const std::string& paramText)
{
    FetchOptions options;
    options.method = 1;
    options.postData = paramText + "&sign=" + computeSign(paramText);
    // The endpoint is given without a scheme; fetchPage puts "http://" in front.
    std::string url = endpoints.clientApiHost + "/c/s/login";
    return replyText(fetchPage(url, options));
}

std::string credentials(const std::string& userName, const std::string& password)
{
    return urlEncodeUtf8(base64Encode(password)) + "&un=" + urlEncodeUtf8(userName);
}

std::string bdussFromReply(const std::string& reply)
{
    if (reply.find("BDUSS") == std::string::npos)
        return {};
    const std::string token = textBetween(reply, "BDUSS\":\"", "|");
    // A reply that names BDUSS without a token in it is no login.
    if (token.empty())
        return {};
    return "BDUSS=" + token;
}

} // namespace

std::string loginWithoutCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                                const std::string& password)
{
    const std::string reply = postLogin(endpoints, withoutCaptchaFields + credentials(userName, password));
    if (reply.find("captchaservice") != std::string::npos)
        return "captchaservice" + textBetween(reply, "captchaservice", "\"");
    return bdussFromReply(reply);
}

std::string loginWithCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                             const std::string& password, const std::string& answer,
                             const std::string& captchaId)
{
    const std::string paramText =
        withCaptchaFields + credentials(userName, password) + "&vcode=" + answer + "&vcode_md5=" + captchaId;
    return bdussFromReply(postLogin(endpoints, paramText));
}

std::string fetchCaptchaImage(const ServiceEndpoints& endpoints, const std::string& captchaId)
{
    std::string url = serviceUrl(endpoints.passportHost, "/cgi-bin/genimage?" + captchaId);
    std::string picture = fetchPage(url);
    // The timeout text is no picture: leave the picture box empty instead.
    if (picture == fetchTimeoutMessage)
        return {};
    return picture;
}

} // namespace dovrane
