#pragma once

#include "support/mini_json.h"
#include "support/temp_dir.h"

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dovrane::test {

// The notification services' stand-ins (receivers.py) in a child process on
// loopback ports, for the life of the object: one HTTP server for every HTTP
// scheme and two SMTP servers that require STARTTLS and a login (one offers
// AUTH LOGIN only, the other AUTH PLAIN only), certified by a CA of their own.
class Receivers {
public:
    Receivers();
    ~Receivers();
    Receivers(const Receivers&) = delete;
    Receivers& operator=(const Receivers&) = delete;

    bool started() const { return httpPort_ > 0; }
    int httpPort() const { return httpPort_; }
    int smtpLoginPort() const { return smtpLoginPort_; }
    int smtpPlainPort() const { return smtpPlainPort_; }
    // "http://127.0.0.1:PORT"
    std::string httpBase() const;
    const std::string& caFile() const { return caFile_; }
    const std::string& smtpUser() const { return smtpUser_; }
    const std::string& smtpPassword() const { return smtpPassword_; }

    // Every notice received so far, in order (see receivers.py).
    std::vector<JsonValue> received() const;
    // Waits until at least count have come, or the time is up.
    std::vector<JsonValue> waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clear() const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int httpPort_ = 0;
    int smtpLoginPort_ = 0;
    int smtpPlainPort_ = 0;
    std::string caFile_;
    std::string smtpUser_;
    std::string smtpPassword_;
};

} // namespace dovrane::test
