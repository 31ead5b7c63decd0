#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrane {

// The services a notification channel can name, each by its URL scheme in
// the form self-hosting users know from Apprise:
//   mailto://USER:PASSWORD@HOST[:PORT][/TO...]?smtp=&from=&to=&mode=&user=  (mailtos://: TLS)
//   ntfy://TOPIC, ntfy://[USER:PASSWORD@]HOST[:PORT]/TOPIC[?token=]         (ntfys://: HTTPS)
//   gotify://HOST[:PORT][/PATH]/TOKEN                                       (gotifys://)
//   tgram://BOT_TOKEN/CHAT_ID
//   bark://HOST[:PORT]/DEVICE_KEY                                           (barks://)
//   pushplus://TOKEN
//   schan://SENDKEY
//   json://[USER:PASSWORD@]HOST[:PORT][/PATH][?+Header=Value]               (jsons://)
enum class ChannelKind { mail, ntfy, gotify, telegram, bark, pushPlus, serverChan, json };

struct ChannelUrl {
    ChannelKind kind = ChannelKind::json;
    std::string scheme; // as written, in lower case
    bool secure = false; // the "s" form: TLS
    std::string user; // percent-decoded
    std::string password; // percent-decoded
    std::string host;
    int port = 0; // 0: the service's default
    std::vector<std::string> path; // the segments, percent-decoded, empty ones left out
    // The query's parameters, percent-decoded; names in lower case except
    // the "+Header" ones of json://, which keep theirs.
    std::map<std::string, std::string> query;
    // The whole authority as written (tgram's bot token holds a ':').
    std::string authority;
};

enum class ChannelUrlError {
    none,
    noScheme, // not SCHEME://...
    unknownScheme,
    badPort,
    missingPart, // a host, token, topic or chat the scheme needs is missing
    badCharacter, // white space or control characters
};

struct ParsedChannel {
    std::optional<ChannelUrl> url;
    ChannelUrlError error = ChannelUrlError::none;
};

// Reads a channel URL (ASCII; non-ASCII only percent-encoded).
ParsedChannel parseChannelUrl(std::string_view text);

// The URL as it may be shown: every password, token, key and header value
// replaced by its first and last character around "..." (or "****" when it
// is short). Nothing secret survives; a URL that does not parse shows as its
// scheme alone.
std::string maskedChannelUrl(std::string_view text);

// The secrets a URL holds (passwords, tokens, keys, header values), so that
// tests and the sender can make sure none of them reaches a message.
std::vector<std::string> channelSecrets(const ChannelUrl& url);

// The scheme names accepted, for help texts.
inline constexpr const char* channelSchemes[] = {"mailto", "mailtos", "ntfy",  "ntfys",    "gotify", "gotifys",
                                                 "tgram",  "bark",    "barks", "pushplus", "schan",  "json",
                                                 "jsons"};

} // namespace dovrane
