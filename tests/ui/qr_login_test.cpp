// "扫码登录" on the login panel, against the fake forum service, whose
// control request plays the phone. zbarimg reads the code off the
// dialog's picture.

#include "main_window_fixture.h"
#include "support/qr_image.h"
#include "support/wait_until.h"
#include "ui/canvas.h"
#include "ui/qr_code_view.h"
#include "ui/qr_login_dialog.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <thread>

namespace dovrane::test {
namespace {

using namespace std::chrono_literals;

class QrLoginPanel : public MainWindowFixture {
protected:
    void openWithService(const std::string& scenarioUtf8)
    {
        startService(scenarioUtf8);
        dir.write("Sign_User.dat", "");
        open();
    }

    ui::QrLoginDialog* openDialog()
    {
        QTest::mouseClick(control<QPushButton>("扫码登录"), Qt::LeftButton);
        auto* dialog = window->findChild<ui::QrLoginDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(serveUntil([&] { return dialog->isVisible(); }));
        }
        return dialog;
    }

    bool showsState(ui::QrLoginDialog* dialog, const QString& text)
    {
        return serveUntil([&] { return dialog->stateText() == text; });
    }

    // The channel the service opened last, once the dialog polls it.
    std::string polledChannel()
    {
        EXPECT_TRUE(serveUntil([&] { return !service->requestsTo("/channel/unicast").empty(); }));
        const auto channels = service->qrChannels();
        return channels.empty() ? std::string() : channels.back().first;
    }

    std::string addressOf(const std::string& channel) const
    {
        return "http://" + service->host() + "/wp/?qrlogin&sign=" + channel + "&cmd=login&lp=pc&tpl=tb&qrloginfrom=pc";
    }

    // Every pixel of the code's picture is black or white: no module edge
    // falls between two device pixels.
    static bool sharp(ui::QrCodeView& view)
    {
        const QImage picture = view.grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y) & 0xffffff;
                if (pixel != 0 && pixel != 0xffffff)
                    return false;
            }
        return !picture.isNull();
    }

    // The login's requests (the window's own start-up may still be asking
    // for the update page).
    std::size_t passportRequests() const
    {
        std::size_t count = 0;
        for (const char* path : {"/v2/api/getqrcode", "/channel/unicast", "/v3/login/main/qrbdusslogin"})
            count += service->requestsTo(path).size();
        return count;
    }

    QStringList listedAccounts() const
    {
        QStringList names;
        for (int i = 0; i < window->controls().accountList->count(); ++i)
            names << window->controls().accountList->item(i)->text();
        return names;
    }
};

const char* const twoAccounts = R"({"qr_hold_ms": 200, "accounts": [
    {"user": "张三", "bduss": "tokenZhang"}, {"user": "alice", "bduss": "tokenAlice"}]})";

TEST_F(QrLoginPanel, ShowsACodeAPhoneReadsAndStoresTheConfirmedAccount)
{
    openWithService(twoAccounts);
    window->slideCanvas(SlideDirection::showLoginPanel);
    ASSERT_TRUE(serveUntil([&] { return window->controls().canvas->x() == -418; }));
    saveScreenshot(*window, QStringLiteral("qr_login_panel"));
    ui::QrLoginDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(showsState(dialog, QStringLiteral("请用贴吧或百度App扫码")));
    const std::string channel = polledChannel();
    ASSERT_FALSE(channel.empty());
    EXPECT_EQ(dialog->channelAddress().toStdString(), addressOf(channel));

    // A real decoder reads the dialog's picture, at this scale as at 200 %.
    saveScreenshot(*dialog, QStringLiteral("qr_login"));
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    const std::string suffix = scale.isEmpty() || scale == QStringLiteral("1") ? "" : "@" + scale.toStdString() + "x";
    EXPECT_EQ(zbarDecode(DOVRANE_SCREENSHOT_DIR "/qr_login" + suffix + ".png"), addressOf(channel));
    EXPECT_TRUE(sharp(*dialog->codeView()));

    ASSERT_EQ(service->phone(channel, "scan"), 200);
    ASSERT_TRUE(showsState(dialog, QStringLiteral("已扫码，请在手机上确认")));
    saveScreenshot(*dialog, QStringLiteral("qr_login_scanned"));
    QPointer<ui::QrLoginDialog> watched(dialog);
    ASSERT_EQ(service->phone(channel, "confirm", utf8ToGbk("张三")), 200);
    ASSERT_TRUE(serveUntil([&] { return !watched || !watched->isVisible(); }));

    // Stored as a login with "记住密码" stores it, without a password, and listed.
    ASSERT_TRUE(serveUntil([&] { return listedAccounts() == QStringList{QStringLiteral("张三")}; }));
    const auto accounts = readAccountFile(*context).accounts;
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].userName, utf8ToGbk("张三"));
    EXPECT_EQ(accounts[0].bduss, "BDUSS=tokenZhang");
    EXPECT_EQ(accounts[0].password, "");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(QrLoginPanel, AnExpiredCodeOffersARefreshThatWorks)
{
    openWithService(R"({"qr_hold_ms": 200, "qr_lifetime_ms": 1000, "accounts": [{"user": "alice", "bduss": "tokenAlice"}]})");
    ui::QrLoginDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(showsState(dialog, QStringLiteral("二维码已过期")));
    EXPECT_TRUE(dialog->refreshButton()->isVisible());
    EXPECT_FALSE(dialog->codeView()->hasCode()); // nobody scans a dead code
    saveScreenshot(*dialog, QStringLiteral("qr_login_expired"));
    const QString first = dialog->channelAddress();

    ASSERT_TRUE(service->setScenario(R"({"qr_hold_ms": 200, "accounts": [{"user": "alice", "bduss": "tokenAlice"}]})"));
    service->clearRequests();
    QTest::mouseClick(dialog->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(showsState(dialog, QStringLiteral("请用贴吧或百度App扫码")));
    EXPECT_FALSE(dialog->refreshButton()->isVisible());
    const std::string channel = polledChannel();
    EXPECT_NE(dialog->channelAddress(), first);
    EXPECT_EQ(dialog->channelAddress().toStdString(), addressOf(channel));
    ASSERT_EQ(service->phone(channel, "confirm", "alice"), 200);
    ASSERT_TRUE(serveUntil([&] { return listedAccounts() == QStringList{QStringLiteral("alice")}; }));
}

TEST_F(QrLoginPanel, RefusedOnThePhoneStoresNothing)
{
    openWithService(twoAccounts);
    ui::QrLoginDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string channel = polledChannel();
    ASSERT_EQ(service->phone(channel, "refuse"), 200);
    ASSERT_TRUE(showsState(dialog, QStringLiteral("已在手机上取消登录")));
    EXPECT_TRUE(dialog->refreshButton()->isVisible());
    EXPECT_TRUE(readAccountFile(*context).accounts.empty());
    EXPECT_TRUE(service->requestsTo("/v3/login/main/qrbdusslogin").empty());
}

TEST_F(QrLoginPanel, EscapeStopsThePollingAtOnce)
{
    openWithService(R"({"qr_hold_ms": 20000, "accounts": [{"user": "alice", "bduss": "tokenAlice"}]})");
    ui::QrLoginDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string channel = polledChannel(); // held by the service now
    const std::size_t sent = passportRequests();
    QPointer<ui::QrLoginDialog> watched(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // reject() has cut the held poll off and joined the poller before returning.
    EXPECT_TRUE(!watched || !watched->isVisible());
    ASSERT_EQ(service->phone(channel, "confirm", "alice"), 200);
    std::this_thread::sleep_for(300ms);
    serveUntil([] { return false; }, 200);
    EXPECT_EQ(passportRequests(), sent);
    EXPECT_TRUE(readAccountFile(*context).accounts.empty());
}

} // namespace
} // namespace dovrane::test
