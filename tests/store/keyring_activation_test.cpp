// A keyring that goes away between the program's check that it runs and the
// calls that follow is not started again by those calls: the bus of the test
// can start a Secret Service on demand, as a desktop's can, and its log shows
// whether anything asked for one. A test program of its own: libsecret keeps
// the first session bus it finds for the whole process.

#include "store/keyring.h"
#include "store/private_keyring.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace dovrane::test {
namespace {

class KeyringActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(keyring.problem(), "");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str(), 1);
        limits.afterServiceFound = [this] { keyring.stopDaemon(); };
        // The keyring's own start, waited for by name, may have asked for one.
        started = keyring.activationLog();
    }

    // What the bus started since the set-up, after giving a start it was
    // asked for time to show.
    std::string activations() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return keyring.activationLog().substr(started.size());
    }

    TempDir home;
    PrivateKeyring keyring{home / "keyring", PrivateKeyring::Service::gnomeKeyring, true};
    std::string started;
    keyring::Limits limits = [] {
        keyring::Limits shortLimits;
        shortLimits.answer = std::chrono::milliseconds(3000);
        shortLimits.unlockPrompt = std::chrono::milliseconds(3000);
        return shortLimits;
    }();
};

TEST_F(KeyringActivation, TheBusStartsAServiceForWhoeverAsksByName)
{
    // The check of the test itself: an ordinary client of the well-known
    // name, with the daemon gone, has the bus start one.
    keyring.stopDaemon();
    (void)runTool({"secret-tool", "lookup", "application", "dovrane"}, keyring.clientEnv(), {},
                  std::chrono::seconds(10));
    EXPECT_NE(activations(), "");
}

TEST_F(KeyringActivation, ALookupStartsNoServiceWhenTheKeyringGoesAway)
{
    const keyring::Lookup lookup = keyring::findKeyItems(limits);
    EXPECT_NE(lookup.answer, keyring::Answer::done);
    EXPECT_TRUE(lookup.items.empty());
    EXPECT_EQ(activations(), "");
}

TEST_F(KeyringActivation, AStoreStartsNoServiceWhenTheKeyringGoesAway)
{
    const keyring::Result stored = keyring::storeKeyItem("secret", "0123456789abcdef", 1, limits);
    EXPECT_NE(stored.answer, keyring::Answer::done);
    EXPECT_EQ(activations(), "");
}

} // namespace
} // namespace dovrane::test
