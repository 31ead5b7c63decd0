/*
 * Logs an account in by name and password through the service's client API, fetches captcha
 * pictures, and reads string fields out of the JSON replies. Both login calls build one form text,
 * hand it to the same signing and posting helper, and search the reply for a token. No state is
 * kept between calls: the caller takes the captcha identifier from one reply to the picture
 * request and on to the next login. The QR login uses the same field reader for its own replies.
 */
#include "forum/login.h"

#include "text/base64.h"
#include "forum/client_signing.h"
#include "forum/reply_limits.h"
#include "forum/service_url.h"
#include "text/encoding.h"
#include "http/fetch_page.h"
#include "text/text_between.h"

#include <string_view>

namespace dovrane {
namespace {

// Both field texts end in "passwd=", so the output of credentials() has to follow directly, with
// nothing in between.
constexpr char withoutCaptchaFields[] = "_client_id=wappc_1406016634164_489&_client_type=4"
                                        "&_client_version=3.2.1&from=tieba&net_type=1&passwd=";
constexpr char withCaptchaFields[] = "_client_id=wappc_1406117502283_501&_client_type=2"
                                     "&_client_version=3.2.1&from=tieba&net_type=1&passwd=";

std::string postLogin(const ServiceEndpoints& endpoints, const std::string& paramText)
{
    FetchOptions options;
    options.method = HttpMethod::post;
    // The sign covers paramText exactly as it is sent, so a new field has to be added before this
    // call; a field appended afterwards would be left out of the sign.
    options.postData = paramText + "&sign=" + computeSign(paramText);
    options.maxBodyBytes = loginReplyCap;
    // The endpoint is given without a scheme; fetchPage puts "http://" in front.
    std::string url = endpoints.clientApiHost + "/c/s/login";
    return replyText(fetchPage(url, options).body);
}

std::string credentials(const std::string& userName, const std::string& password)
{
    // Base64 text can hold "+", "/" and "=", which have their own meaning in a form body, hence
    // the URL encoding on top. The password comes first and without a field name because the
    // caller's text already ends in one.
    return urlEncodeUtf8(base64Encode(password)) + "&un=" + urlEncodeUtf8(userName);
}

std::string bdussFromReply(const std::string& reply)
{
    if (reply.find("BDUSS") == std::string::npos)
        return {};
    // The token ends at the first "|": a reply with "BDUSS":"abc|def" gives "abc", and the caller
    // gets "BDUSS=abc".
    const std::string token = textBetween(reply, "BDUSS\":\"", "|");
    // A reply that names BDUSS without a token in it is no login.
    if (token.empty())
        return {};
    return "BDUSS=" + token;
}

// Writes one code point as one to four bytes. 0x4f60 takes the three-byte branch and gives e4 bd
// a0. The four-byte branch is reached only by a joined surrogate pair, which is at most 0x10ffff.
void appendUtf8(std::string& out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// Four hex digits at `at`, or -1.
long hexUnit(const std::string& text, std::size_t at)
{
    // Checked before any digit is read, so an escape cut off by the end of the text gives -1 and
    // not a read past it.
    if (at + 4 > text.size())
        return -1;
    long value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return -1;
        // For "4f60" the value grows 4, 79, 1270, 20320.
        value = value * 16 + digit;
    }
    return value;
}

void noteFailure(const std::string& reply, const std::string& result, std::string* failureReason)
{
    // On success the caller's string keeps what it held. On failure it is overwritten, with empty
    // text if the reply has no error_msg.
    if (failureReason && result.empty())
        *failureReason = replyErrorMessage(reply);
}

} // namespace

std::string replyErrorMessage(const std::string& reply)
{
    return replyStringField(reply, "error_msg");
}

std::string replyStringField(const std::string& reply, std::string_view name)
{
    // "name", then the colon and the opening quote, blanks allowed between.
    const std::string key = "\"" + std::string(name) + "\"";
    std::size_t start = std::string::npos;
    // The quoted name may also turn up as a value, so a hit counts only with a colon and an
    // opening quote after it. In {"a":"sign","sign":"x"} the first hit is followed by "}" or a
    // comma and is passed over. Nesting is not looked at: a match at any depth is taken.
    for (std::size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
        std::size_t next = reply.find_first_not_of(" \t\r\n", at + key.size());
        if (next == std::string::npos || reply[next] != ':')
            continue;
        next = reply.find_first_not_of(" \t\r\n", next + 1);
        if (next != std::string::npos && reply[next] == '"') {
            start = next + 1;
            break;
        }
    }
    if (start == std::string::npos)
        return {};
    // The service's replies are UTF-8 JSON; its Chinese comes as escaped UTF-16 units.
    std::string utf8;
    for (std::size_t i = start; i < reply.size(); ++i) {
        const char c = reply[i];
        if (c == '"')
            return utf8ToGbk(utf8);
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (++i >= reply.size())
            break;
        switch (reply[i]) {
        case 'n':
            utf8 += '\n';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'r':
        case 'b':
        case 'f':
            break;
        case 'u': {
            long unit = hexUnit(reply, i + 1);
            if (unit < 0)
                return {};
            // i stood on the "u" and now stands on the last hex digit; the loop's own ++i steps
            // past it.
            i += 4;
            // A pair of surrogates is one character.
            if (unit >= 0xd800 && unit < 0xdc00 && reply.compare(i + 1, 2, "\\u") == 0) {
                const long low = hexUnit(reply, i + 3);
                if (low >= 0xdc00 && low < 0xe000) {
                    // d83d followed by de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. A low half
                    // that is malformed reads as -1 and fails the range test above.
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    i += 6;
                }
            }
            appendUtf8(utf8, static_cast<unsigned>(unit));
            break;
        }
        default: // \" \\ \/
            utf8 += reply[i];
        }
    }
    return {}; // the text never ends: no message
}

std::string loginWithoutCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                                const std::string& password, std::string* failureReason)
{
    const std::string reply = postLogin(endpoints, withoutCaptchaFields + credentials(userName, password));
    // Tested before the token, so a captcha request wins over anything else in the reply, and
    // failureReason is not written on this path.
    if (reply.find("captchaservice") != std::string::npos)
        return "captchaservice" + textBetween(reply, "captchaservice", "\"");
    std::string result = bdussFromReply(reply);
    noteFailure(reply, result, failureReason);
    return result;
}

std::string loginWithCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                             const std::string& password, const std::string& answer,
                             const std::string& captchaId, std::string* failureReason,
                             std::string* nextCaptchaId)
{
    // The answer and the captcha's identifier join the text before postLogin, so the sign covers
    // them too.
    const std::string paramText =
        withCaptchaFields + credentials(userName, password) + "&vcode=" + answer + "&vcode_md5=" + captchaId;
    const std::string reply = postLogin(endpoints, paramText);
    std::string result = bdussFromReply(reply);
    noteFailure(reply, result, failureReason);
    // Runs after noteFailure, so one refused answer can fill both failureReason and nextCaptchaId.
    if (nextCaptchaId && result.empty() && reply.find("captchaservice") != std::string::npos)
        *nextCaptchaId = "captchaservice" + textBetween(reply, "captchaservice", "\"");
    return result;
}

std::string fetchCaptchaImage(const ServiceEndpoints& endpoints, const std::string& captchaId)
{
    std::string url = serviceUrl(endpoints.passportHost, "/cgi-bin/genimage?" + captchaId);
    FetchOptions options;
    options.maxBodyBytes = captchaImageCap;
    FetchResult reply = fetchPage(url, options);
    // An error page is no picture: leave the picture box empty instead.
    if (!reply.ok())
        return {};
    // A member of a local is not moved by a plain return; without std::move the picture's bytes
    // would be copied.
    return std::move(reply.body);
}

} // namespace dovrane
