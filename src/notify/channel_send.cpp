#include "notify/channel_send.h"

#include "notify/channel_request.h"
#include "notify/channel_url.h"
#include "program/version.h"
#include "text/encoding.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace dovrane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t replyCap = 64 * 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Attempt {
    SendFailure failure = SendFailure::none;
    bool mayPass = false; // worth another attempt
    int httpStatus = 0;
    std::string detail;
};

size_t collectReply(char* data, size_t size, size_t count, void* user)
{
    auto* reply = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (reply->size() < replyCap)
        reply->append(data, std::min(bytes, replyCap - reply->size()));
    return bytes;
}

struct Upload {
    const std::string* bytes;
    std::size_t offset = 0;
};

size_t feedUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = upload->bytes->size() - upload->offset;
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->bytes->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

Attempt attemptOf(CURLcode code, const char* errorText)
{
    Attempt attempt;
    attempt.detail = *errorText ? errorText : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OK:
        attempt.detail.clear();
        return attempt;
    case CURLE_OPERATION_TIMEDOUT:
        attempt.failure = SendFailure::timedOut;
        attempt.mayPass = true;
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        attempt.failure = SendFailure::unreachable;
        attempt.mayPass = true;
        break;
    case CURLE_LOGIN_DENIED:
        attempt.failure = SendFailure::loginDenied;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        attempt.failure = SendFailure::tls;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        attempt.failure = SendFailure::failed;
        attempt.mayPass = true;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
        attempt.failure = SendFailure::rejected;
        break;
    default:
        attempt.failure = SendFailure::failed;
        break;
    }
    return attempt;
}

void commonOptions(CURL* easy, std::chrono::milliseconds left, const SendOptions& options, char* errorText)
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    if (!options.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
}

Attempt sendHttp(const HttpNoticeRequest& request, std::chrono::milliseconds left, const SendOptions& options)
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return {SendFailure::failed, false, 0, "no transfer handle"};
    char errorText[CURL_ERROR_SIZE] = {};
    commonOptions(easy, left, options, errorText);
    std::string reply;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("Dovrane/") + programVersion).c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
    if (request.method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" pause before the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!request.basicUser.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.basicUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.basicPassword.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);

    Attempt attempt = attemptOf(code, errorText);
    attempt.httpStatus = static_cast<int>(status);
    if (code != CURLE_OK)
        return attempt;
    if (status < 200 || status > 299) {
        attempt.failure = SendFailure::rejected;
        attempt.mayPass = status >= 500 || status == 429;
        attempt.detail = "HTTP " + std::to_string(status);
        return attempt;
    }
    if (!request.replyMustHold.empty()) {
        std::string compact;
        for (const char c : reply) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                compact += c;
        }
        if (compact.find(request.replyMustHold) == std::string::npos) {
            attempt.failure = SendFailure::rejected;
            attempt.detail = "reply without " + request.replyMustHold;
        }
    }
    return attempt;
}

Attempt sendMail(const MailNoticeRequest& mail, std::chrono::milliseconds left, const SendOptions& options)
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return {SendFailure::failed, false, 0, "no transfer handle"};
    char errorText[CURL_ERROR_SIZE] = {};
    commonOptions(easy, left, options, errorText);
    curl_easy_setopt(easy, CURLOPT_URL, mail.serverUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (mail.startTls || mail.serverUrl.starts_with("smtps://"))
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!mail.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, mail.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, mail.password.c_str());
    }
    const std::string from = "<" + mail.from + ">";
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* recipients = nullptr;
    for (const std::string& to : mail.to)
        recipients = curl_slist_append(recipients, ("<" + to + ">").c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients);
    Upload upload{&mail.message};
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &feedUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    const CURLcode code = curl_easy_perform(easy);
    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(easy);
    Attempt attempt = attemptOf(code, errorText);
    // 535: authentication failed, whatever the transfer library calls it.
    if (reply == 535 || reply == 534 || reply == 530)
        attempt.failure = SendFailure::loginDenied, attempt.mayPass = false;
    else if (code != CURLE_OK && reply >= 500)
        attempt.failure = SendFailure::rejected, attempt.mayPass = false;
    if (code != CURLE_OK && reply != 0)
        attempt.detail += " (SMTP " + std::to_string(reply) + ")";
    return attempt;
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets)
{
    for (const std::string& secret : secrets) {
        for (std::size_t at = text.find(secret); !secret.empty() && at != std::string::npos;
             at = text.find(secret, at))
            text.replace(at, secret.size(), "****");
    }
    return text;
}

std::string randomMessageId()
{
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    char id[40];
    std::snprintf(id, sizeof id, "%016llx.%llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(
                      std::chrono::system_clock::now().time_since_epoch().count()));
    return std::string(id) + "@dovrane";
}

} // namespace

ChannelResult sendToChannel(const std::string& channelUrl, const std::vector<Notice>& notices,
                            const SendOptions& options)
{
    initCurlOnce();
    const auto started = Clock::now();
    const auto deadline = started + options.bound;
    ChannelResult result;
    const ParsedChannel parsed = parseChannelUrl(channelUrl);
    if (!parsed.url) {
        result.failure = SendFailure::badUrl;
        return result;
    }
    const ChannelUrl& url = *parsed.url;
    const std::vector<std::string> secrets = channelSecrets(url);

    // One unit of sending: an HTTP request or a mail.
    const auto sendOnce = [&](const auto& unit) -> Attempt {
        Attempt attempt;
        auto backOff = options.firstBackOff;
        for (int tries = 0; tries < std::max(options.maxAttempts, 1); ++tries) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                if (tries == 0)
                    attempt = {SendFailure::timedOut, false, 0, "no time left"};
                break;
            }
            ++result.attempts;
            if constexpr (std::is_same_v<std::decay_t<decltype(unit)>, MailNoticeRequest>)
                attempt = sendMail(unit, left, options);
            else
                attempt = sendHttp(unit, left, options);
            if (attempt.failure == SendFailure::none || !attempt.mayPass)
                break;
            if (Clock::now() + backOff >= deadline)
                break;
            std::this_thread::sleep_for(backOff);
            backOff *= 2;
        }
        return attempt;
    };

    for (const Notice& notice : notices) {
        const std::string title = gbkToUtf8(notice.title);
        const std::string body = gbkToUtf8(notice.body);
        std::vector<Attempt> attempts;
        if (url.kind == ChannelKind::mail) {
            attempts.push_back(sendOnce(mailNoticeRequest(url, title, body, mailDateNow(), randomMessageId())));
        } else {
            for (const HttpNoticeRequest& request : httpNoticeRequests(url, title, body, options.endpoints)) {
                attempts.push_back(sendOnce(request));
                if (attempts.back().failure != SendFailure::none)
                    break;
            }
        }
        for (const Attempt& attempt : attempts) {
            if (attempt.failure != SendFailure::none) {
                result.failure = attempt.failure;
                result.httpStatus = attempt.httpStatus;
                result.detail = withoutSecrets(attempt.detail, secrets);
                break;
            }
            result.httpStatus = attempt.httpStatus;
        }
        if (!result.ok())
            break;
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return result;
}

std::vector<ChannelResult> sendToChannels(const std::vector<std::string>& channelUrls,
                                          const std::vector<std::vector<Notice>>& notices,
                                          const SendOptions& options)
{
    initCurlOnce();
    std::vector<ChannelResult> results(channelUrls.size());
    std::vector<std::thread> threads;
    threads.reserve(channelUrls.size());
    for (std::size_t i = 0; i < channelUrls.size(); ++i) {
        if (i >= notices.size() || notices[i].empty())
            continue;
        threads.emplace_back([&, i] { results[i] = sendToChannel(channelUrls[i], notices[i], options); });
    }
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace dovrane
