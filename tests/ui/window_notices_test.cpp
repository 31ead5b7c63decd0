// A run started in the window tells the notification channels as the
// command line's does, off the window's thread; a channel that fails is
// told in the status bar.
#include "main_window_fixture.h"

#include "notify/channel_list.h"
#include "notify/receivers.h"
#include "store/settings_file.h"

#include <QTest>

namespace dovrane::test {
namespace {

class WindowNotices : public MainWindowFixture {
protected:
    void addChannel(const std::string& url, NotifyWhen when)
    {
        const ChannelFile file{context->dataDir, context->secretKeyFile, context->keyStore};
        ASSERT_EQ(saveChannels(file, {{url, when}}, LockedRecords::none), ChannelFileStatus::ok);
    }

    void signOnce()
    {
        open();
        QTest::mousePress(control("一键签到"), Qt::LeftButton);
        ASSERT_TRUE(serveUntil([&] { return boxes.captioned(QStringLiteral("任务完成")) == 1; }));
    }
};

TEST_F(WindowNotices, ARunThatFailedSomewhereIsToldToTheChannels)
{
    Receivers receivers;
    ASSERT_TRUE(receivers.started());
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1", "A2"]}],
                    "sign_errors": [{"forum": "A2", "code": "340006"}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    ASSERT_TRUE(saveSettings(dir.path(), false, false, false, 2, "Sign_Tieba.txt"));
    addChannel("json://127.0.0.1:" + std::to_string(receivers.httpPort()) + "/hook", NotifyWhen::failures);
    signOnce();

    const std::vector<JsonValue> got = receivers.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text("service"), "json");
    EXPECT_TRUE(got[0].find("ok")->boolean) << got[0].text("problems");
    EXPECT_NE(got[0].text("message").find("A2"), std::string::npos) << got[0].text("message");
}

TEST_F(WindowNotices, AChannelThatFailsIsToldInTheStatusBar)
{
    startService(R"({"accounts": [{"user": "alice", "password": "pa", "bduss": "tokA", "forums": ["A1"]}]})");
    storeAccounts({{"alice", "pa", "tokA"}});
    ASSERT_TRUE(saveSettings(dir.path(), false, false, false, 2, "Sign_Tieba.txt"));
    // Port 9 (discard): nothing listens there on a test machine.
    addChannel("json://127.0.0.1:9/hook", NotifyWhen::always);
    signOnce();

    // A text too long for its part is shortened there and whole in its tool tip.
    const auto activity = [&] {
        const QLabel* part = window->controls().statusParts[0];
        return part->toolTip().isEmpty() ? part->text() : part->toolTip();
    };
    ASSERT_TRUE(serveUntil([&] { return activity().startsWith(QStringLiteral("通知通道")); }, 30000))
        << activity().toStdString();
    EXPECT_TRUE(activity().startsWith(QStringLiteral("通知通道 json://127.0.0.1:9/hook 发送失败：")))
        << activity().toStdString();
}

} // namespace
} // namespace dovrane::test
