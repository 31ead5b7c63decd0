#pragma once

#include "dovrane_process.h"
#include "support/fake_forum_service.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dovrane::test {

// A data directory, a key directory and a fake forum service for runs of the
// real program. Scenarios and texts are UTF-8 here; the service and the
// files get GBK.
class CliTest : public ::testing::Test {
protected:
    void startService(const std::string& scenarioUtf8);

    // The child's environment: the test's own home, key and data places and
    // the fake service; no session bus unless a test adds one.
    std::map<std::string, std::string> env() const;
    std::string dataDir() const { return (dir / "data").string(); }
    std::string keyFile() const { return (dir / "config" / "dovrane" / "secret.key").string(); }

    // Runs `dovrane ARGS --data-dir DATA`.
    DovraneProcess::Result run(std::vector<std::string> args, const std::string& stdinText = {}) const;
    std::unique_ptr<DovraneProcess> start(std::vector<std::string> args) const;

    // Sign_User.dat in the clear form: (user, token) pairs, user names UTF-8.
    void storeAccounts(const std::vector<std::pair<std::string, std::string>>& accounts) const;
    // Adds a record whose secrets were sealed under a key this profile does
    // not have: the program loads it as a locked account.
    void appendLockedAccount(const std::string& userUtf8) const;
    void writeSettings(bool retryFailed, int threadCount) const;
    void writeSkipList(const std::vector<std::string>& names) const;
    void writeLocalList(const std::string& text) const;
    // Every file of the data directory but the run lock and the sign
    // history (which every run adds to), with its bytes.
    std::map<std::string, std::string> dataFiles() const;

    TempDir dir;
    std::unique_ptr<FakeForumService> service;
    std::string endpointsOverride; // when set, used instead of the service's host
    std::string testNow; // when set, DOVRANE_TEST_NOW: the program's clock (ms since 1970)
    bool obeyFileModes = false; // the program runs without root's power over file permissions
    std::map<std::string, std::string> extraEnv; // added to the child's environment
};

// A loopback port nothing listens on.
int closedPort();

} // namespace dovrane::test
