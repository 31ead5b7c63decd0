// The program started from its autostart entry's Exec line, as a desktop
// session starts it, works on the same data directory as the one that
// wrote the entry.

#include "commands/autostart.h"
#include "support/desktop_exec.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

TEST(AutostartLaunch, TheExecLineStartsTheProgramOnTheSameFiles)
{
    TempDir dir;
    // A data directory whose name needs every kind of quoting.
    const fs::path dataDir = dir / "my data \"dir\" $HOME `x` 100%";
    fs::create_directories(dataDir);
    ASSERT_TRUE(registerAutostart(DOVRANE_BINARY, dataDir, dir / "autostart"));
    std::ifstream entryFile(dir / "autostart" / "Dovrane_162.desktop");
    const std::string entry((std::istreambuf_iterator<char>(entryFile)), std::istreambuf_iterator<char>());
    const std::vector<std::string> arguments = parseExec(execValue(entry));
    ASSERT_EQ(arguments.size(), 3u) << entry;

    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The start-up sequence makes its files in the data directory it was given.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fs::exists(dataDir / "Sign_User.dat") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(fs::exists(dataDir / "Sign_User.dat"));
    EXPECT_TRUE(fs::exists(dataDir / "Sign_Tieba.txt"));
    EXPECT_TRUE(fs::exists(dataDir / "Sign.dat"));
}

} // namespace
} // namespace dovrane::test
