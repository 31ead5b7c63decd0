// The window program as a logout, the service manager or a closed terminal
// stops it: it closes as the user would close it, instead of dying.

#include "cli_fixture.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace dovrane::test {
namespace {

class WindowSignals : public CliTest { };

TEST_F(WindowSignals, AStopSignalClosesTheWindowAndEndsTheProgramCleanly)
{
    startService("{}");
    auto variables = env();
    variables["QT_QPA_PLATFORM"] = "offscreen";
    const std::filesystem::path lockFile = std::filesystem::path(dataDir()) / "dovrane-window.lock";
    const std::filesystem::path placeFile = dir / "config" / "dovrane" / "window.conf";
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove(lockFile);
        std::filesystem::remove(placeFile);
        DovraneProcess process({"--data-dir", dataDir()}, variables);
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(lockFile); }, std::chrono::seconds(30)))
            << process.errorSoFar();
        // Let the window come up and its start-up work begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        process.sendSignal(signalNumber);
        const auto result = process.wait(std::chrono::seconds(20));
        EXPECT_EQ(result.status, 0) << result.err;
        // The window closed the way a click on its close button closes it: it kept its place.
        EXPECT_TRUE(std::filesystem::exists(placeFile));
    }
}

} // namespace
} // namespace dovrane::test
