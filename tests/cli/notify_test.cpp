// `dovrane sign --notify`: one desktop notification through a session bus
// the test starts, with a fake notification service on it.

#include "cli_fixture.h"

#include "support/mini_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;

// A child process whose first line of output the test waits for.
class Helper {
public:
    Helper(std::vector<std::string> argv, const std::vector<std::string>& extraEnv)
    {
        int out[2];
        int in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            for (const std::string& setting : extraEnv)
                ::putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> args;
            for (std::string& word : argv)
                args.push_back(word.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Helper()
    {
        if (stdin_ >= 0)
            ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0)
            ::close(stdout_);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The first line the child prints, within a few seconds.
    std::string firstLine()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(stdout_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

class SignNotify : public CliTest {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
            FAIL() << "dbus-daemon is missing: scripts/setup.sh installs it (package dbus)";
        bus_ = std::make_unique<Helper>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                     "--address=unix:path=" + (dir / "bus").string()},
            std::vector<std::string>{});
        address_ = bus_->firstLine();
        ASSERT_TRUE(address_.starts_with("unix:")) << address_;
        notifications_ = std::make_unique<Helper>(
            std::vector<std::string>{FAKE_NOTIFICATIONS, (dir / "notices.jsonl").string()},
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
        ASSERT_EQ(notifications_->firstLine(), "READY");
    }

    DovraneProcess::Result signWithNotify()
    {
        auto environment = env();
        environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
        return runDovrane({"sign", "--notify", "--data-dir", dataDir()}, environment);
    }

    std::vector<JsonValue> notices() const
    {
        std::vector<JsonValue> calls;
        const std::string log = readFileBytes((dir / "notices.jsonl").string());
        std::size_t start = 0;
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            if (auto call = parseJson(log.substr(start, end - start)))
                calls.push_back(*call);
        }
        return calls;
    }

    std::unique_ptr<Helper> bus_;
    std::unique_ptr<Helper> notifications_;
    std::string address_;
};

TEST_F(SignNotify, FailuresAndExpiredSessionsGiveOneNoticeNamingTheAccounts)
{
    startService(R"({
      "accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "merged"]}],
      "sign_errors": [{"forum": "merged", "code": "340006"}]
    })");
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenGone"}});
    writeSettings(true, 2);
    const auto result = signWithNotify();
    EXPECT_EQ(result.status, 1) << result.err;

    const auto calls = notices();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text("app"), "Dovrane");
    EXPECT_EQ(calls[0].text("summary"), "Dovrane 签到出现问题");
    EXPECT_EQ(calls[0].text("body"), "alice：1 个贴吧签到失败。\nbob：登录已失效，请重新登录。");
    EXPECT_EQ(calls[0].find("urgency")->number, 1);
}

TEST_F(SignNotify, ARunWithoutTroubleSendsNothing)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1", "A2"]}]})");
    storeAccounts({{"alice", "tokenAlice"}});
    const auto result = signWithNotify();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(notices().empty());

    // Without --notify nothing is sent either, whatever went wrong.
    storeAccounts({{"bob", "tokenGone"}});
    auto environment = env();
    environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
    EXPECT_EQ(runDovrane({"sign", "--data-dir", dataDir()}, environment).status, 1);
    EXPECT_TRUE(notices().empty());
}

class SignNotifyWithoutBus : public CliTest { };

TEST_F(SignNotifyWithoutBus, NoSessionBusMeansNoNoticeAndNoDelay)
{
    startService(R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})");
    storeAccounts({{"alice", "tokenAlice"}, {"bob", "tokenGone"}});
    // No address at all, and an address where no bus listens.
    auto deadBus = env();
    deadBus["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
    for (const auto& environment : {env(), deadBus}) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = runDovrane({"sign", "--notify", "--data-dir", dataDir()}, environment);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_THAT(result.err, HasSubstr("bobBDUSS失效！请重新登陆！"));
    }
}

} // namespace
} // namespace dovrane::test
