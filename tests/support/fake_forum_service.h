#pragma once

#include "program/service_config.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace dovrane::test {

// One request as the fake service received it. Every text holds the bytes
// exactly as they came over the wire.
struct LoggedRequest {
    int seq = 0;
    int connection = 0; // the service numbers the connections it accepts from 1
    std::string method;
    std::string target; // path and query as in the request line
    std::string path; // before the first "?"
    std::string query; // after the first "?"
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;

    // The value of the first header of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const;
    // How many header lines of that name were sent.
    int headerCount(std::string_view name) const;
    // The raw (still escaped) value of a form field of the body.
    std::optional<std::string> formField(std::string_view name) const;
};

// The fake forum service (tests/fake_service/fake_forum.py) in a child
// process on a free loopback port, for the life of the object. The Python
// interpreter is $DOVRANE_PYTHON, else "python3" from the PATH.
class FakeForumService {
public:
    // Starts the service with a scenario (JSON text, GBK like every literal
    // of a test source; see tests/fake_service/README.md) and waits until it
    // listens. started() tells whether that worked.
    explicit FakeForumService(const std::string& scenarioJson = "{}");
    ~FakeForumService();
    FakeForumService(const FakeForumService&) = delete;
    FakeForumService& operator=(const FakeForumService&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // "127.0.0.1:" and the port.
    std::string host() const;
    // "http://127.0.0.1:PORT" followed by target (which starts with "/").
    std::string url(std::string_view target) const;
    // Every host and address of the program pointed at this service.
    ServiceEndpoints endpoints() const;

    // The requests received since the start or the last clearRequests(), in
    // order of arrival. A request is logged before it is answered, so a
    // request that was answered is always in the list.
    std::vector<LoggedRequest> requests() const;
    // Only those whose path is exactly `path`.
    std::vector<LoggedRequest> requestsTo(std::string_view path) const;
    void clearRequests();

    // Replaces the scenario while the service runs (sign records are kept).
    bool setScenario(const std::string& scenarioJson);
    // Forgets which forums were signed, which captchas were issued and the QR login channels.
    bool reset();
    // (user name, forum name) of every first successful sign, in order, GBK.
    std::vector<std::pair<std::string, std::string>> signedForums() const;
    // The captcha identifiers issued and not yet answered.
    std::vector<std::string> pendingCaptchas() const;
    // Per account (user name as in the scenario): signs refused as too fast
    // (sign_rate), and how often its tbs changed (tbs_lifetime).
    // The QR login channels the service opened, oldest first: id and state
    // ("waiting", "scanned", "confirmed", "refused", "expired").
    std::vector<std::pair<std::string, std::string>> qrChannels() const;
    // Plays the phone on a channel: "scan", "confirm" (as the account
    // `userGbk`) or "refuse". The HTTP status of the control request: 200
    // when done, 404 for an unknown or expired channel, 409 when the
    // channel is past that step.
    int phone(std::string_view channelId, std::string_view action, std::string_view userGbk = {}) const;

    struct Pace {
        int refused = 0;
        int tbsChanges = 0;
    };
    std::map<std::string, Pace> pace() const;

private:
    // The status and body of a control request; status 0 when it failed.
    std::pair<int, std::string> control(std::string_view method, std::string_view target,
                                        std::string_view body = {}) const;

    pid_t child_ = -1;
    int stdinPipe_ = -1;
    int stdoutPipe_ = -1;
    int port_ = 0;
    std::string scenarioFile_;
    std::string logFile_;
    std::size_t logOffset_ = 0;
};

// A raw HTTP exchange with 127.0.0.1:port: sends the bytes, returns all that
// comes back until the server closes the connection (empty on failure). The
// service keeps connections alive, so a request without "Connection: close"
// waits for its idle time.
std::string rawExchange(int port, std::string_view requestBytes, int timeoutMs = 10000);

} // namespace dovrane::test
