#pragma once

#include "notify/notice.h"
#include "notify/notify_endpoints.h"

#include <chrono>
#include <string>
#include <vector>

namespace dovrane {

// Why a channel did not take a notice.
enum class SendFailure {
    none,
    badUrl, // the stored URL does not parse
    timedOut, // the channel's time ran out
    unreachable, // no connection (refused, no route, name not found)
    tls, // the TLS connection or its certificate failed
    loginDenied, // the server refused the user name or password
    rejected, // the server answered with an error (an HTTP status, a refused recipient)
    failed, // anything else on the way
};

struct ChannelResult {
    SendFailure failure = SendFailure::none;
    int httpStatus = 0; // the last HTTP status, when one came
    // The transfer library's words for the last failure (ASCII), with every
    // secret of the channel taken out.
    std::string detail;
    int attempts = 0;
    std::chrono::milliseconds elapsed{0};
    bool ok() const { return failure == SendFailure::none; }
};

struct SendOptions {
    NotifyEndpoints endpoints;
    // All the channel's notices and attempts together end within this time.
    std::chrono::milliseconds bound{10000};
    int maxAttempts = 3;
    // The wait before the second attempt; it doubles before each further one.
    std::chrono::milliseconds firstBackOff{500};
    // An extra certificate authority to trust (tests); empty: the system's.
    std::string caFile;
};

// Sends the notices, one after the other, to one channel; gives up on the
// channel at its first notice that fails for good. A failure that may pass
// (no connection, a 5xx or 429 answer, a dropped transfer) is tried again
// after a growing wait, within the bound.
ChannelResult sendToChannel(const std::string& channelUrl, const std::vector<Notice>& notices,
                            const SendOptions& options);

// One batch of notices per channel, every channel at once on threads of its
// own (joined before this returns), so the whole takes about one bound.
std::vector<ChannelResult> sendToChannels(const std::vector<std::string>& channelUrls,
                                          const std::vector<std::vector<Notice>>& notices,
                                          const SendOptions& options);

} // namespace dovrane
