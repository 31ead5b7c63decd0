// `dovrane accounts add --qr`, run as the real program against the fake
// forum service, whose control request plays the phone. The code it draws
// is read back by zbarimg, a decoder of its own.

#include "cli_fixture.h"
#include "support/qr_image.h"

#include "program/app_context.h"
#include "store/account_store.h"
#include "support/wait_until.h"
#include "text/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace dovrane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

const char* const qrAccounts = R"({"qr_hold_ms": 200, "accounts": [
    {"user": "张三", "bduss": "tokenZhang"},
    {"user": "alice", "bduss": "tokenAlice"}]})";

class AccountsQr : public CliTest {
protected:
    void SetUp() override { startService(qrAccounts); }

    std::vector<AccountEntry> stored() const
    {
        AppContext context;
        context.dataDir = dataDir();
        context.secretKeyFile = keyFile();
        return readAccountFile(context).accounts;
    }

    // Starts the command and waits until it polls its channel; gives the channel's id.
    std::string startAndWaitForPoll(std::unique_ptr<DovraneProcess>& process)
    {
        process = start({"accounts", "add", "--qr"});
        EXPECT_TRUE(waitUntil([&] { return !service->requestsTo("/channel/unicast").empty(); }))
            << process->errorSoFar();
        const auto channels = service->qrChannels();
        return channels.empty() ? std::string() : channels.back().first;
    }

    std::string addressOf(const std::string& channelId) const
    {
        return "http://" + service->host() + "/wp/?qrlogin&sign=" + channelId + "&cmd=login&lp=pc&tpl=tb&qrloginfrom=pc";
    }
};

TEST_F(AccountsQr, ScannedAndConfirmedStoresTheAccountUnderTheServicesName)
{
    std::unique_ptr<DovraneProcess> process;
    const std::string channel = startAndWaitForPoll(process);
    ASSERT_FALSE(channel.empty());
    ASSERT_EQ(service->phone(channel, "scan"), 200);
    ASSERT_EQ(service->phone(channel, "confirm", utf8ToGbk("张三")), 200);
    const auto result = process->wait();

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("请用贴吧或百度App扫码\n已扫码，请在手机上确认\n已登录并保存账号 张三。\n"));
    for (const std::string& text : {result.out, result.err})
        EXPECT_THAT(text, Not(HasSubstr("tokenZhang")));
    const auto accounts = stored();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].userName, utf8ToGbk("张三"));
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenZhang");
    EXPECT_EQ(accounts[0].password, "");
    // Checked like any other session before it was stored.
    const auto checks = service->requestsTo("/");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("Cookie").value_or(""), "BDUSS=tokenZhang");

    // The terminal's half blocks, made into an image, read as the channel's address.
    const std::optional<QrModules> modules = modulesFromHalfBlocks(result.out);
    ASSERT_TRUE(modules.has_value()) << result.out;
    EXPECT_GE(modules->quietZone, 4);
    EXPECT_EQ(decodeWithZbar(*modules, dir / "terminal.pgm"), addressOf(channel));
}

struct EndCase {
    const char* name;
    const char* scenario;
    const char* phone; // what the phone does; empty: nothing
    int status;
    const char* said; // on standard output
};

class AccountsQrEnd : public AccountsQr, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AccountsQrEnd, EndsWithItsStatusAndStoresNothing)
{
    const EndCase& c = GetParam();
    ASSERT_TRUE(service->setScenario(utf8ToGbk(c.scenario)));
    std::unique_ptr<DovraneProcess> process;
    const std::string channel = startAndWaitForPoll(process);
    if (*c.phone) {
        ASSERT_EQ(service->phone(channel, c.phone), 200);
    }
    const auto result = process->wait();
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.said));
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(service->requestsTo("/v3/login/main/qrbdusslogin").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Phone, AccountsQrEnd,
    ::testing::Values(EndCase{"Refused", R"({"qr_hold_ms": 200, "accounts": [{"user": "alice", "bduss": "t"}]})",
                              "refuse", 1, "已在手机上取消登录\n"},
                      EndCase{"Expired",
                              R"({"qr_hold_ms": 200, "qr_lifetime_ms": 1500, "accounts": [{"user": "alice", "bduss": "t"}]})",
                              "", 1, "二维码已过期\n"}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(AccountsQr, CtrlCStopsPollingAtOnceAndStoresNothing)
{
    ASSERT_TRUE(service->setScenario(utf8ToGbk(R"({"qr_hold_ms": 20000, "accounts": [{"user": "alice", "bduss": "t"}]})")));
    std::unique_ptr<DovraneProcess> process;
    const std::string channel = startAndWaitForPoll(process);
    const std::size_t sent = service->requests().size();
    process->sendSignal(SIGINT);
    const auto result = process->wait(10s);
    EXPECT_EQ(result.status, 130) << result.err;
    // The phone confirming afterwards reaches nobody.
    ASSERT_EQ(service->phone(channel, "confirm", "alice"), 200);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service->requests().size(), sent);
    EXPECT_TRUE(stored().empty());
}

TEST_F(AccountsQr, AnUnreadableReplyIsAClearErrorAndStoresNothing)
{
    ASSERT_TRUE(service->setScenario(R"({"faults": [{"path": "/v2/api/getqrcode", "action": "body", "body": "<html>busy</html>"}]})"));
    const auto result = run({"accounts", "add", "--qr"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "贴吧服务的回复无法识别，扫码登录没有完成，账号未保存。\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(stored().empty());
}

TEST_F(AccountsQr, QrTakesNoNameAndBelongsToAddOnly)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"accounts", "add", "--qr", "alice"}, {"accounts", "--qr"}, {"sign", "--qr"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_THAT(result.err, HasSubstr("--qr")) << args.back();
    }
    EXPECT_TRUE(service->qrChannels().empty());
}

} // namespace
} // namespace dovrane::test
