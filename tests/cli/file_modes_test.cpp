// What the program makes on disk, whatever the umask: every directory it
// makes is the user's alone (0700) and every file it keeps 0600; and none of
// its files is read or written through a symbolic link.

#include "cli_fixture.h"

#include "store/do_not_sign_list.h"
#include "store/sign_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const char* const oneAccount = R"({"accounts": [{"user": "alice", "bduss": "tokenAlice", "forums": ["A1"]}]})";

mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class StoredFiles : public CliTest {
protected:
    DovraneProcess::Result runIn(const fs::path& data, std::vector<std::string> args,
                                 const std::string& input = {}) const
    {
        args.push_back("--data-dir");
        args.push_back(data.string());
        return runDovrane(args, env(), input);
    }
};

struct UmaskCase {
    const char* name;
    mode_t umask;
};

void PrintTo(const UmaskCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Modes : public StoredFiles, public ::testing::WithParamInterface<UmaskCase> { };

TEST_P(Modes, EveryDirectoryMadeIs0700AndEveryFileKept0600)
{
    startService(oneAccount);
    const fs::path data = dir / "made" / "on" / "the" / "way";
    const mode_t before = ::umask(GetParam().umask);
    const auto added = runIn(data, {"accounts", "add", "alice"}, "tokenAlice\n");
    const auto signed_ = runIn(data, {"sign"});
    ::umask(before);
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_EQ(signed_.status, 0) << signed_.err;

    for (const fs::path& made : {dir / "made", dir / "made" / "on", data, fs::path(keyFile()).parent_path()})
        EXPECT_EQ(modeOf(made), 0700u) << made;
    for (const char* name : {"Sign_User.dat", "Sign.dat", "Sign_Tieba.txt", historyFileName})
        EXPECT_EQ(modeOf(data / name), 0600u) << name;
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(modeOf(entry.path()) & 077, 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Umasks, Modes,
                         ::testing::Values(UmaskCase{"umask_000", 0}, UmaskCase{"umask_022", 022}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct LinkCase {
    const char* name;
    bool keyFile; // the key file, not a file of the data directory
    const char* file;
    const char* said;
};

void PrintTo(const LinkCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Links : public StoredFiles, public ::testing::WithParamInterface<LinkCase> { };

TEST_P(Links, NoStoredFileIsReadOrWrittenThroughALink)
{
    startService(oneAccount);
    const fs::path data = dataDir();
    ASSERT_EQ(runIn(data, {"accounts", "add", "alice"}, "tokenAlice\n").status, 0);
    ASSERT_EQ(runIn(data, {"sign"}).status, 0);
    ASSERT_TRUE(service->reset());

    const bool doNotSignList = std::string_view(GetParam().file) == doNotSignFileName;
    if (doNotSignList)
        ASSERT_TRUE(writeDoNotSignList(data, {"A9"}));

    // The file moves elsewhere and a link takes its place.
    const fs::path stored = GetParam().keyFile ? fs::path(keyFile()) : data / GetParam().file;
    const fs::path elsewhere = dir / "elsewhere" / stored.filename();
    fs::create_directories(elsewhere.parent_path());
    fs::rename(stored, elsewhere);
    fs::create_symlink(elsewhere, stored);
    const std::string target = readFileBytes(elsewhere.string());

    const auto signRun = runIn(data, {"sign"});
    const auto added = runIn(data, {"accounts", "add", "alice"}, "tokenAlice\n");
    EXPECT_THAT(signRun.err + added.err, HasSubstr(GetParam().said)) << signRun.err << added.err;
    EXPECT_EQ(readFileBytes(elsewhere.string()), target) << "nothing written through the link";
    EXPECT_EQ(fs::read_symlink(stored), elsewhere) << "the link is left as it is";
    if (doNotSignList)
        EXPECT_TRUE(service->signedForums().empty()) << "nothing signed without the list";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Links,
    ::testing::Values(LinkCase{"account_file", false, "Sign_User.dat", "它是一个符号链接"},
                      LinkCase{"settings_file", false, "Sign.dat", "它是一个符号链接"},
                      LinkCase{"history", false, historyFileName, "签到记录文件是一个符号链接"},
                      // Signing without it could sign the forums the user forbade: no run.
                      LinkCase{"do_not_sign_list", false, "Sign_NO.dat", "为免签到屏蔽的贴吧，本次没有签到"},
                      LinkCase{"key_file", true, "", "它是一个符号链接，密钥不会通过链接读取"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
} // namespace dovrane::test
