#pragma once

#include "program/service_config.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace dovrane {

// The passport's QR login: the program opens a channel, shows its address as
// a QR code, and polls the channel while the user scans the code with the
// forum's or Baidu's phone app and confirms there. A confirmed channel gives
// a one-time token that the passport trades for the account's session.

enum class QrLoginState {
    waiting, // the code is shown; nobody has scanned it yet
    scanned, // scanned; the phone asks its user to confirm
    confirmed, // confirmed, and the session obtained
    expired, // the channel's time ran out before a confirmation
    refused, // the phone's user declined the login
    serviceError, // a reply this flow cannot read: nothing is stored
    unreachable, // no reply (no connection, or it ran over its time limit)
    cancelled, // the calling thread's cancel flag was set
};

// "waiting", "scanned", ... for logs and tests.
const char* qrLoginStateName(QrLoginState state);

struct QrChannel {
    std::string id; // the passport's "sign" of the channel
    std::string gid; // the client's random id, sent with every request of the channel
    std::string address; // what the QR code holds: the page a phone opens
};

// The session a confirmed channel gave. Secrets: never logged or shown.
struct QrSession {
    std::string userName; // as the service reports it, GBK
    std::string bduss; // "BDUSS=" and the token, as every account holds it
    std::string stoken; // the passport's STOKEN, when the service gave one
};

struct QrChannelResult {
    QrLoginState state = QrLoginState::serviceError; // waiting when the channel is open
    QrChannel channel;
};

// Asks the passport for a new channel.
QrChannelResult openQrChannel(const ServiceEndpoints& endpoints);

struct QrPollReply {
    QrLoginState state = QrLoginState::serviceError;
    std::string loginToken; // confirmed: the one-time token for the session
};

// One poll of the channel. The passport holds the request until something
// happens or its own wait (about 30 seconds) ends, which reads as waiting.
QrPollReply pollQrChannel(const ServiceEndpoints& endpoints, const QrChannel& channel, int timeLimitSeconds);

struct QrSessionReply {
    QrLoginState state = QrLoginState::serviceError; // confirmed when `session` holds one
    QrSession session;
};

// Trades a confirmed channel's one-time token for the session.
QrSessionReply obtainQrSession(const ServiceEndpoints& endpoints, const QrChannel& channel,
                               const std::string& loginToken);

// How the polling goes.
struct QrPollPace {
    // The limit of one poll: longer than the passport holds it.
    int pollLimitSeconds = 40;
    // Polls start at least this far apart, so that a passport answering at
    // once is not asked again at once.
    std::chrono::milliseconds minimumInterval{1000};
    // A code not confirmed within this time has expired, whatever the passport says.
    std::chrono::milliseconds lifetime{std::chrono::minutes(3)};
};

struct QrLoginOutcome {
    QrLoginState state = QrLoginState::serviceError; // never waiting or scanned
    QrSession session; // confirmed only
};

// Polls the channel until it ends: confirmed (the session obtained), expired,
// refused, a fault, or the calling thread's cancel flag. `onScanned` (if any)
// runs once, on the calling thread, when the code has been scanned. Once the
// flag is set no request goes out.
QrLoginOutcome waitForQrLogin(const ServiceEndpoints& endpoints, const QrChannel& channel, const QrPollPace& pace,
                              const std::function<void()>& onScanned = {});

} // namespace dovrane
