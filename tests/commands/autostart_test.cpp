// The start-with-the-session entry: its text, its escapes, and its removal.

#include "commands/autostart.h"

#include "store/store_test_support.h"
#include "support/desktop_exec.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

struct PathCase {
    const char* name;
    std::string directory; // made below a temporary directory
};

class AutostartEntry : public ::testing::TestWithParam<PathCase> { };

TEST_P(AutostartEntry, ExecStartsTheProgramOnTheSameDataDirectory)
{
    TempDir dir;
    const fs::path base = dir / GetParam().directory;
    fs::create_directories(base / "data");
    const fs::path executable = base / "dovrane";
    dir.write(fs::relative(executable, dir.path()).string(), "");
    const fs::path autostart = dir / "autostart";
    ASSERT_TRUE(registerAutostart(executable, base / "data", autostart));

    const std::string entry = readBytes(autostart / "Dovrane_162.desktop");
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=Dovrane\n"));
    EXPECT_EQ(parseExec(execValue(entry)),
              (std::vector<std::string>{executable.string(), "--data-dir", (base / "data").string()}));

    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        const std::string command = "desktop-file-validate '" + (autostart / "Dovrane_162.desktop").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry;
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (package desktop-file-utils)";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AutostartEntry,
                         ::testing::Values(PathCase{"plain", "plain"}, PathCase{"spaces", "my programs/dir two"},
                                           PathCase{"chinese", "\xe7\xa8\x8b\xe5\xba\x8f \xe7\x9b\xae\xe5\xbd\x95"}, // UTF-8, as file names are
                                           PathCase{"shell_characters", "a\"b`c$d\\e%f'g"}),
                         CaseName());

TEST(AutostartEntryRefused, PathsAnEntryCannotHold)
{
    EXPECT_FALSE(autostartEntryText("/opt/new\nline/dovrane", "/data").has_value());
    EXPECT_FALSE(autostartEntryText("/opt/dovrane", std::string("/data/\xff\xfe")).has_value());
    TempDir dir;
    EXPECT_FALSE(registerAutostart(dir / "missing-program", dir.path(), dir / "autostart"));
    EXPECT_FALSE(fs::exists(dir / "autostart" / "Dovrane_162.desktop"));
}

TEST(AutostartRemoval, TrueOnlyWhenAnEntryWasThere)
{
    TempDir dir;
    EXPECT_FALSE(removeAutostart(dir / "autostart"));
    dir.write("dovrane", "");
    ASSERT_TRUE(registerAutostart(dir / "dovrane", dir.path(), dir / "autostart"));
    EXPECT_TRUE(removeAutostart(dir / "autostart"));
    EXPECT_FALSE(fs::exists(dir / "autostart" / "Dovrane_162.desktop"));
}

TEST(AutostartDirectory, FollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test-config", 1);
    EXPECT_EQ(autostartDirectory(), fs::path("/tmp/xdg-test-config/autostart"));
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(autostartDirectory(), fs::path(std::getenv("HOME")) / ".config/autostart");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace dovrane::test
