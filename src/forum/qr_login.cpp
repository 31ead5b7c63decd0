/*
 * Logs an account in through a QR code: a channel is opened at the passport, polled until the
 * phone's user decides, and its one-time token is traded for the session. The caller opens the
 * channel first and passes it on, because its random id must go with every later request; the
 * waiting loop then does the polling and the trade itself. Every request goes through one GET
 * helper, which separates "no reply" from a reply that each step must still judge. All of it
 * blocks the calling thread, which can be stopped by its cancel flag.
 */
#include "forum/qr_login.h"

#include "forum/login.h"
#include "forum/reply_limits.h"
#include "forum/service_url.h"
#include "forum/session_check.h"
#include "http/cancellation.h"
#include "http/cookie_rules.h"
#include "http/fetch_page.h"
#include "http/transport.h"
#include "http/web_request.h"
#include "text/clock.h"
#include "text/encoding.h"

#include <random>
#include <string_view>
#include <thread>

namespace dovrane {
namespace {

// The passport tells its callers apart by this: the forum's own pages use "tb".
constexpr char productId[] = "tb";

// The number after "name": in a JSON text, or nothing.
std::optional<long> numberField(const std::string& text, std::string_view name)
{
    // Only the first occurrence of the name is looked at, and the colon must follow its closing
    // quote directly; blanks are allowed only after the colon.
    const std::string field = "\"" + std::string(name) + "\":";
    std::size_t at = text.find(field);
    if (at == std::string::npos)
        return std::nullopt;
    at += field.size();
    while (at < text.size() && text[at] == ' ')
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    long value = 0;
    std::size_t digits = 0;
    // Nine digits at most keep the value within 999999999, which fits a 32-bit long. A longer
    // number is cut, not refused: 12345678901 reads as 123456789.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9; ++at, ++digits)
        value = value * 10 + (text[at] - '0');
    // A quoted number such as "0" ends up here too, since the quote is no digit; such fields need
    // replyStringField.
    if (digits == 0)
        return std::nullopt;
    return negative ? -value : value;
}

// A channel id goes into addresses and queries as it stands: letters and
// digits only.
bool plausibleChannelId(const std::string& id)
{
    if (id.empty() || id.size() > 128)
        return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// The page scripts' random id: hex digits in the shape of a version-4 UUID.
std::string randomGid()
{
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<int> digit(0, 15);
    std::string gid = "xxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char& c : gid) {
        if (c == 'x' || c == 'y') {
            // The "y" place takes only 8, 9, A or B, the variant digit of a UUID: a draw of 6
            // gives 8 + 6 % 4 = 10, written as "A". The fixed "4" and the dashes are left alone.
            const int value = c == 'x' ? digit(random) : 8 + digit(random) % 4;
            c = "0123456789ABCDEF"[value];
        }
    }
    return gid;
}

// The request fields every call of the passport carries.
std::string commonFields(const std::string& gid)
{
    // The text starts with "&", so it can only follow a query that already has a field.
    const std::string now = currentTimeMillis();
    return "&tpl=" + std::string(productId) + "&gid=" + gid + "&apiver=v3&tt=" + now;
}

// One GET of the passport, its reply read as text; `failed` tells why
// there is none (unreachable, or cancelled).
struct PassportReply {
    std::string text; // a done request's body, whatever its status
    std::string headers;
    std::string cookies;
    bool ok = false; // done, and the status was 200
    QrLoginState failed = QrLoginState::waiting; // unreachable or cancelled when no reply came
};

PassportReply passportGet(const ServiceEndpoints& endpoints, const std::string& pathAndQuery,
                          int timeLimitSeconds = 60)
{
    std::string url = serviceUrl(endpoints.passportHost, pathAndQuery);
    FetchOptions options;
    options.timeoutSeconds = timeLimitSeconds;
    options.maxBodyBytes = qrLoginReplyCap;
    FetchResult result = fetchPage(url, options);
    PassportReply reply;
    // The flag is asked again after the fetch: a reply that arrived although the caller has
    // cancelled is dropped and reported as cancelled.
    if (result.status == FetchStatus::cancelled || cancelRequested()) {
        reply.failed = QrLoginState::cancelled;
        return reply;
    }
    if (!result.done()) {
        reply.failed = QrLoginState::unreachable;
        return reply;
    }
    // A reply with another status still counts as a reply: failed stays waiting, and callers must
    // test both failed and ok.
    reply.ok = result.ok();
    reply.text = replyText(std::move(result.body));
    reply.headers = std::move(result.headers);
    reply.cookies = std::move(result.receivedCookies);
    return reply;
}

// The session's cookies went into the process-wide cookie store with the
// reply, and the passport scopes them to all of its domain: every later
// request that leaves its cookies to the store (a sign request of any
// account) would carry this account's BDUSS. They are replaced there by
// expired ones, which the store drops.
void forgetSessionCookies(const ServiceEndpoints& endpoints, std::string_view responseHeaders)
{
    const std::string host = urlHost(serviceUrl(endpoints.passportHost, "/"));
    std::vector<std::string> lines;
    // Takes the header block apart line by line; the last line may come without a line break.
    while (!responseHeaders.empty()) {
        const std::size_t end = responseHeaders.find("\r\n");
        std::string_view line = responseHeaders.substr(0, end);
        responseHeaders = end == std::string_view::npos ? std::string_view{} : responseHeaders.substr(end + 2);
        constexpr std::string_view field = "set-cookie:";
        if (line.size() <= field.size())
            continue;
        // Header names are case-insensitive, so the start of the line is lowered before it is
        // compared.
        std::string start(line.substr(0, field.size()));
        for (char& c : start)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (start != field)
            continue;
        line.remove_prefix(field.size());
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        const std::size_t semicolon = line.find(';', equals);
        // The attributes are kept from the first semicolon on, because a cookie is replaced only
        // by one with the same name, domain and path. For "BDUSS=abc; path=/" the new value is
        // "deleted; path=/; max-age=0". The max-age goes last since the last of several counts,
        // and it outranks any expires among the attributes.
        const std::string attributes(semicolon == std::string_view::npos ? std::string_view{} : line.substr(semicolon));
        if (auto expired = cookieStoreLine(host, name, "deleted" + attributes + "; max-age=0"))
            lines.push_back(std::move(*expired));
    }
    if (!lines.empty())
        writeToCookieStore(lines);
}

// The value of one cookie in "name=value;" pairs, as the web request records them.
std::string cookieValue(const std::string& pairs, std::string_view name)
{
    std::size_t at = 0;
    while (at < pairs.size()) {
        std::size_t end = pairs.find(';', at);
        if (end == std::string::npos)
            end = pairs.size();
        std::string_view pair(pairs.data() + at, end - at);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The "=" must follow the name at once, so that a longer name with the same beginning does
        // not match: in "BDUSS_X=1; BDUSS=abc;" the name BDUSS gives "abc".
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return {};
}

// Waits until `until`, or less when the cancel flag is set meanwhile.
void pauseUntil(std::chrono::steady_clock::time_point until)
{
    // Sleeps in slices of at most 10 ms, so that a cancel is noticed soon; the last slice is
    // shortened to the time left. A time already past returns at once.
    while (!cancelRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
}

} // namespace

const char* qrLoginStateName(QrLoginState state)
{
    // Without a default label the compiler can warn when a new state has no name here; the return
    // below the switch serves values outside the enum.
    switch (state) {
    case QrLoginState::waiting:
        return "waiting";
    case QrLoginState::scanned:
        return "scanned";
    case QrLoginState::confirmed:
        return "confirmed";
    case QrLoginState::expired:
        return "expired";
    case QrLoginState::refused:
        return "refused";
    case QrLoginState::serviceError:
        return "service error";
    case QrLoginState::unreachable:
        return "unreachable";
    case QrLoginState::cancelled:
        return "cancelled";
    }
    return "unknown";
}

QrChannelResult openQrChannel(const ServiceEndpoints& endpoints)
{
    QrChannelResult result;
    // Drawn before the first request and kept in the channel, so that the polls and the trade for
    // the session send the same id as the opening.
    result.channel.gid = randomGid();
    const PassportReply got =
        passportGet(endpoints, "/v2/api/getqrcode?lp=pc&qrloginfrom=pc" + commonFields(result.channel.gid));
    if (got.failed != QrLoginState::waiting) {
        result.state = got.failed;
        return result;
    }
    const std::string& reply = got.text;
    const std::string id = replyStringField(reply, "sign");
    // A missing errno is an empty optional, which also differs from 0, so a reply without the
    // field fails here as well.
    if (!got.ok || numberField(reply, "errno") != 0 || !plausibleChannelId(id)) {
        result.state = QrLoginState::serviceError;
        return result;
    }
    result.state = QrLoginState::waiting;
    result.channel.id = id;
    // The id goes in unencoded, which the check for letters and digits above allows. The
    // configured page address must already carry a query, as the text added starts with "&".
    result.channel.address = endpoints.qrLoginPageUrl + "&sign=" + id + "&cmd=login&lp=pc&tpl=" + productId
        + "&qrloginfrom=pc";
    return result;
}

QrPollReply pollQrChannel(const ServiceEndpoints& endpoints, const QrChannel& channel, int timeLimitSeconds)
{
    QrPollReply result;
    // A poll that runs over timeLimitSeconds comes back as unreachable, which ends waitForQrLogin;
    // the limit therefore has to be longer than the passport's own wait.
    const PassportReply got = passportGet(
        endpoints, "/channel/unicast?channel_id=" + channel.id + commonFields(channel.gid) + "&_=" + currentTimeMillis(),
        timeLimitSeconds);
    if (got.failed != QrLoginState::waiting) {
        result.state = got.failed;
        return result;
    }
    const std::string& reply = got.text;
    const std::optional<long> error = numberField(reply, "errno");
    // Without a readable errno the reply is a service error and is not taken for an expired
    // channel.
    if (!got.ok || !error) {
        result.state = QrLoginState::serviceError;
        return result;
    }
    if (*error == 1) { // nothing happened while the passport held the poll
        result.state = QrLoginState::waiting;
        return result;
    }
    if (*error != 0) { // the passport no longer knows the channel
        result.state = QrLoginState::expired;
        return result;
    }
    // The news is a JSON text inside a string field.
    const std::string news = replyStringField(reply, "channel_v");
    // A missing or unreadable status becomes -1 and falls to the default branch.
    switch (numberField(news, "status").value_or(-1)) {
    case 0:
        result.loginToken = replyStringField(news, "v");
        // The token is checked before it goes on to obtainQrSession; callers may use loginToken
        // only when the state is confirmed.
        result.state = isPlausibleToken(result.loginToken) ? QrLoginState::confirmed : QrLoginState::serviceError;
        break;
    case 1:
        result.state = QrLoginState::scanned;
        break;
    case 2:
        result.state = QrLoginState::refused;
        break;
    default:
        result.state = QrLoginState::serviceError;
    }
    return result;
}

QrSessionReply obtainQrSession(const ServiceEndpoints& endpoints, const QrChannel& channel,
                               const std::string& loginToken)
{
    QrSessionReply result;
    const std::string now = currentTimeMillis();
    // The time field wants seconds, so the last three digits of the milliseconds are cut off:
    // 1234567890123 becomes 1234567890. Both come from one clock reading and so agree.
    const PassportReply got = passportGet(endpoints,
                                          "/v3/login/main/qrbdusslogin?v=" + now + "&bduss=" + urlEncodeUtf8(loginToken)
                                              + "&u=&loginVersion=v4&qrcode=1" + commonFields(channel.gid)
                                              + "&alg=v3&time=" + now.substr(0, now.size() - 3));
    // Stands before every check, so that the cookies of a reply rejected further down are dropped
    // from the store as well.
    forgetSessionCookies(endpoints, got.headers);
    if (got.failed != QrLoginState::waiting) {
        result.state = got.failed;
        return result;
    }
    const std::string& reply = got.text;
    const std::string token = cookieValue(got.cookies, "BDUSS");
    const std::string stoken = cookieValue(got.cookies, "STOKEN");
    const std::string userName = replyStringField(reply, "username");
    // This reply's "no" is read as a string, so a bare 0 would not pass. The STOKEN may be
    // missing, but one that is present has to be plausible, or the whole session is refused.
    if (!got.ok || replyStringField(reply, "no") != "0" || !isPlausibleToken(token) || userName.empty()
        || (!stoken.empty() && !isPlausibleToken(stoken))) {
        result.state = QrLoginState::serviceError;
        return result;
    }
    result.state = QrLoginState::confirmed;
    // The order follows QrSession's members; all three are strings, so a swap would still compile.
    result.session = {userName, "BDUSS=" + token, stoken};
    return result;
}

QrLoginOutcome waitForQrLogin(const ServiceEndpoints& endpoints, const QrChannel& channel, const QrPollPace& pace,
                              const std::function<void()>& onScanned)
{
    using Clock = std::chrono::steady_clock;
    // The lifetime counts from this call, not from the opening of the channel. The steady clock
    // keeps it unaffected by changes to the system time.
    const Clock::time_point deadline = Clock::now() + pace.lifetime;
    bool scanned = false;
    while (true) {
        if (cancelRequested())
            return {QrLoginState::cancelled, {}};
        const Clock::time_point started = Clock::now();
        // Looked at only between polls: with a lifetime of 180 s and a poll limit of 40 s, a poll
        // begun at 179 s may last until about 219 s, and a confirmation it brings still counts.
        if (started >= deadline)
            return {QrLoginState::expired, {}};
        const QrPollReply reply = pollQrChannel(endpoints, channel, pace.pollLimitSeconds);
        switch (reply.state) {
        case QrLoginState::waiting:
            break;
        case QrLoginState::scanned:
            // Later polls may report scanned again, and the flag keeps the callback to one run.
            // Polling goes on, since the phone's user has yet to confirm.
            if (!scanned && onScanned)
                onScanned();
            scanned = true;
            break;
        case QrLoginState::confirmed: {
            const QrSessionReply session = obtainQrSession(endpoints, channel, reply.loginToken);
            // Passes on whatever state the trade ended in, so a confirmed poll can still end as a
            // service error, unreachable or cancelled. The token is good for one use, so nothing
            // is retried.
            return {session.state, session.session};
        }
        // Any other state ends the wait at once, a single unreachable poll included.
        default:
            return {reply.state, {}};
        }
        // Counted from the start of the poll: with a minimum of 1000 ms, a poll answered after 200
        // ms is followed by an 800 ms pause, and one held for 30 s by none.
        pauseUntil(std::min(deadline, started + pace.minimumInterval));
    }
}

} // namespace dovrane
