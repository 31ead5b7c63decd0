#include "store/do_not_sign_list.h"
#include "store/local_forum_list.h"
#include "store/packed_data.h"
#include "store/settings_file.h"
#include "store/store_test_support.h"
#include "text/text_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> hexArguments(std::vector<std::string> arguments,
                                      const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        arguments.push_back(toHex(text));
    return arguments;
}

std::vector<std::string> fromHexLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& line : lines)
        texts.push_back(fromHex(line));
    return texts;
}

// Python's reading of a packed list or settings file.
std::vector<std::string> pythonReads(const char* command, const fs::path& file)
{
    const OracleResult result = runOracle({command, file.string()});
    EXPECT_EQ(result.exitCode, 0) << command << " " << file;
    return fromHexLines(result.lines);
}

// ---- Sign.dat

TEST(Settings, MissingFileGivesDefaultsAndWritesThem)
{
    TempDir dir;
    AppContext context;
    context.dataDir = dir.path();
    EXPECT_TRUE(loadSettings(context));
    const SignSettings& s = context.state.settings;
    EXPECT_FALSE(s.autoStart);
    EXPECT_FALSE(s.retryFailed);
    EXPECT_FALSE(s.autoSign);
    EXPECT_EQ(s.threadCount, 5);
    EXPECT_EQ(s.localForumFile, "Sign_Tieba.txt");

    EXPECT_EQ(unpackData(readBytes(dir / "Sign.dat")), "1|1|1|5|Sign_Tieba.txt");
    EXPECT_EQ(pythonReads("read-settings", dir / "Sign.dat"),
              (std::vector<std::string>{"1", "1", "1", "5", "Sign_Tieba.txt"}));
}

TEST(Settings, EmptyFileGivesDefaultsAndWritesThem)
{
    TempDir dir;
    writeBytes(dir / "Sign.dat", "");
    AppContext context;
    context.dataDir = dir.path();
    loadSettings(context);
    EXPECT_EQ(context.state.settings.threadCount, 5);
    EXPECT_EQ(unpackData(readBytes(dir / "Sign.dat")).size(), 22u);
}

struct SettingsCase {
    const char* name;
    std::vector<std::string> fields;
    bool autoStart, retryFailed, autoSign;
    int threadCount;
    std::string localForumFile;
};

void PrintTo(const SettingsCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SettingsFromPython : public ::testing::TestWithParam<SettingsCase> { };

TEST_P(SettingsFromPython, LoadsAsWritten)
{
    TempDir dir;
    const SettingsCase& c = GetParam();
    ASSERT_EQ(runOracle(hexArguments({"write-settings", (dir / "Sign.dat").string()}, c.fields)).exitCode, 0);
    const std::string before = readBytes(dir / "Sign.dat");
    AppContext context;
    context.dataDir = dir.path();
    loadSettings(context);
    const SignSettings& s = context.state.settings;
    EXPECT_EQ(s.autoStart, c.autoStart);
    EXPECT_EQ(s.retryFailed, c.retryFailed);
    EXPECT_EQ(s.autoSign, c.autoSign);
    EXPECT_EQ(s.threadCount, c.threadCount);
    EXPECT_EQ(s.localForumFile, c.localForumFile);
    EXPECT_EQ(readBytes(dir / "Sign.dat"), before) << "loading never rewrites a file it could read";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFromPython,
    ::testing::Values(
        SettingsCase{"mixed", {"0", "1", "0", "3", "list.txt"}, true, false, true, 3, "list.txt"},
        SettingsCase{"empty_file_name", {"0", "0", "0", "8", ""}, true, true, true, 8, ""},
        SettingsCase{"only_zero_is_on", {"1", "true", "", "5", "a"}, false, false, false, 5, "a"},
        SettingsCase{"zero_with_space_is_off", {" 0", "00", "0 ", "5", "a"}, false, false, false, 5, "a"},
        SettingsCase{
            "extra_fields_ignored", {"0", "0", "0", "2", "a.txt", "more"}, true, true, true, 2, "a.txt"},
        SettingsCase{
            "gbk_file_name", {"1", "1", "1", "5", "我的贴吧.txt"}, false, false, false, 5, "我的贴吧.txt"},
        SettingsCase{"full_width_digits", {"1", "1", "1", "１２", "a"}, false, false, false, 12, "a"},
        SettingsCase{
            "full_width_sign_and_space", {"1", "1", "1", "　－４", "a"}, false, false, false, -4, "a"},
        SettingsCase{"leading_white_space", {"1", "1", "1", " \t+7", "a"}, false, false, false, 7, "a"},
        SettingsCase{"digits_then_text", {"1", "1", "1", "3x9", "a"}, false, false, false, 3, "a"},
        SettingsCase{"no_digits", {"1", "1", "1", "abc", "a"}, false, false, false, 0, "a"},
        SettingsCase{"empty_count", {"1", "1", "1", "", "a"}, false, false, false, 0, "a"},
        SettingsCase{"too_big", {"1", "1", "1", "99999999999", "a"}, false, false, false, INT_MAX, "a"},
        SettingsCase{"too_small", {"1", "1", "1", "-99999999999", "a"}, false, false, false, INT_MIN, "a"},
        SettingsCase{"zero_byte_ends_the_text",
                     {"0", "0", "0", "4", std::string("a.txt\0junk", 10)},
                     true,
                     true,
                     true,
                     4,
                     "a.txt"}),
    CaseName());

class SettingsKeptAndFileUntouched : public ::testing::TestWithParam<BytesCase> { };

TEST_P(SettingsKeptAndFileUntouched, WhenTheFileIsNotUsable)
{
    TempDir dir;
    writeBytes(dir / "Sign.dat", GetParam().bytes);
    AppContext context;
    context.dataDir = dir.path();
    context.state.settings = {true, false, true, 9, "kept.txt"};
    EXPECT_TRUE(loadSettings(context)) << "a damaged file is no read failure";
    const SignSettings& s = context.state.settings;
    EXPECT_TRUE(s.autoStart);
    EXPECT_FALSE(s.retryFailed);
    EXPECT_TRUE(s.autoSign);
    EXPECT_EQ(s.threadCount, 9);
    EXPECT_EQ(s.localForumFile, "kept.txt");
    EXPECT_EQ(readBytes(dir / "Sign.dat"), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsKeptAndFileUntouched,
                         ::testing::Values(BytesCase{"three_fields", *packData("0|0|0")},
                                           BytesCase{"three_fields_and_separator", *packData("0|0|0|")},
                                           BytesCase{"not_a_container", "hello world"},
                                           BytesCase{"empty_container", *packData("")}),
                         CaseName());

TEST(Settings, UnreadableFileIsNeitherUsedNorReplaced)
{
    TempDir dir;
    fs::create_directory(dir / "Sign.dat");
    AppContext context;
    context.dataDir = dir.path();
    EXPECT_FALSE(loadSettings(context));
    EXPECT_EQ(context.state.settings.threadCount, 0);
    EXPECT_TRUE(fs::is_directory(dir / "Sign.dat"));
}

TEST(Settings, SavedFileReadsRightInPythonAndBack)
{
    TempDir dir;
    ASSERT_TRUE(saveSettings(dir.path(), true, false, true, 12, "贴吧列表.txt"));
    EXPECT_EQ(pythonReads("read-settings", dir / "Sign.dat"),
              (std::vector<std::string>{"0", "1", "0", "12", "贴吧列表.txt"}));

    AppContext context;
    context.dataDir = dir.path();
    loadSettings(context);
    EXPECT_TRUE(context.state.settings.autoStart);
    EXPECT_FALSE(context.state.settings.retryFailed);
    EXPECT_TRUE(context.state.settings.autoSign);
    EXPECT_EQ(context.state.settings.threadCount, 12);
    EXPECT_EQ(context.state.settings.localForumFile, "贴吧列表.txt");

    ASSERT_TRUE(saveSettings(dir.path(), false, true, false, -3, ""));
    EXPECT_EQ(unpackData(readBytes(dir / "Sign.dat")), "1|0|1|-3|");
}

// A run's time limit of the user's own follows the five fields; the default
// leaves the file as it always was.
TEST(Settings, ATimeLimitOfTheUsersOwnIsASixthField)
{
    TempDir dir;
    AppContext context;
    context.dataDir = dir.path();
    ASSERT_TRUE(saveSettings(dir.path(), true, false, true, 12, "a.txt", defaultRunTimeLimitMinutes));
    EXPECT_EQ(unpackData(readBytes(dir / "Sign.dat")), "0|1|0|12|a.txt");
    loadSettings(context);
    EXPECT_EQ(context.state.settings.runTimeLimitMinutes, defaultRunTimeLimitMinutes);

    for (const int minutes : {0, 5, 600}) {
        ASSERT_TRUE(saveSettings(dir.path(), true, false, true, 12, "a.txt", minutes));
        EXPECT_EQ(unpackData(readBytes(dir / "Sign.dat")), "0|1|0|12|a.txt|" + std::to_string(minutes));
        loadSettings(context);
        EXPECT_EQ(context.state.settings.runTimeLimitMinutes, minutes);
        EXPECT_EQ(context.state.settings.localForumFile, "a.txt");
    }
    // A negative limit counts as none.
    writeBytes(dir / "Sign.dat", *packData("0|1|0|12|a.txt|-7"));
    loadSettings(context);
    EXPECT_EQ(context.state.settings.runTimeLimitMinutes, 0);
}

TEST(Settings, FailedSaveReportsFalseAndKeepsTheOldFile)
{
    TempDir dir;
    ASSERT_TRUE(saveSettings(dir.path(), true, true, true, 5, "Sign_Tieba.txt"));
    const std::string old = readBytes(dir / "Sign.dat");
    {
        FileSizeLimit limit(old.size() + 100);
        ASSERT_TRUE(limit.active());
        // A long random name does not compress below the limit.
        std::mt19937 generator(5);
        std::string name;
        for (int i = 0; i < 4000; ++i)
            name += static_cast<char>('a' + generator() % 26);
        EXPECT_FALSE(saveSettings(dir.path(), false, false, false, 5, name));
    }
    EXPECT_EQ(readBytes(dir / "Sign.dat"), old);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Sign.dat"});
}

TEST(Settings, SaveIntoADirectoryThatIsNotThereFails)
{
    TempDir dir;
    EXPECT_FALSE(saveSettings(dir / "missing", true, true, true, 5, "x"));
}

// ---- Sign_NO.dat

TEST(DoNotSignList, ReadsNamesWrittenByPython)
{
    TempDir dir;
    ASSERT_EQ(
        runOracle(hexArguments({"write-skip", (dir / "Sign_NO.dat").string()}, {"a", "", "b"})).exitCode, 0);
    EXPECT_EQ(unpackData(readBytes(dir / "Sign_NO.dat")), "a||b|");
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "", "b"}));
}

TEST(DoNotSignList, GbkNamesWithTrailByte7CStayWhole)
{
    TempDir dir;
    // "剕" is 84 7C and "亅" is 81 7C in GBK: the second byte is "|".
    const std::vector<std::string> names{"剕", "亅吧", "普通"};
    ASSERT_EQ(runOracle(hexArguments({"write-skip", (dir / "Sign_NO.dat").string()}, names)).exitCode, 0);
    EXPECT_EQ(readDoNotSignList(dir.path()), names);
}

class DoNotSignListUnusable : public ::testing::TestWithParam<BytesCase> { };

TEST_P(DoNotSignListUnusable, ReadsAsEmpty)
{
    TempDir dir;
    writeBytes(dir / "Sign_NO.dat", GetParam().bytes);
    EXPECT_TRUE(readDoNotSignList(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DoNotSignListUnusable,
                         ::testing::Values(BytesCase{"empty_file", ""}, BytesCase{"damaged", "not packed"},
                                           BytesCase{"empty_container", *packData("")}),
                         CaseName());

TEST(DoNotSignList, MissingFileReadsAsEmpty)
{
    TempDir dir;
    EXPECT_TRUE(readDoNotSignList(dir.path()).empty());
}

TEST(DoNotSignList, WrittenListReadsRightInPython)
{
    TempDir dir;
    const std::vector<std::string> names{"李毅", "", "a b", "亅吧", "a"};
    ASSERT_TRUE(writeDoNotSignList(dir.path(), names));
    EXPECT_EQ(pythonReads("read-skip", dir / "Sign_NO.dat"), names);
    EXPECT_EQ(readDoNotSignList(dir.path()), names);
}

TEST(DoNotSignList, EmptyListIsTheEmptyContainer)
{
    TempDir dir;
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"x"}));
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {}));
    EXPECT_EQ(readBytes(dir / "Sign_NO.dat"), std::string("\x0D\x0F\x3E\x03\0\0\0\0", 8));
    EXPECT_TRUE(readDoNotSignList(dir.path()).empty());
}

TEST(DoNotSignList, AppendKeepsOldNamesAndDuplicates)
{
    TempDir dir;
    ASSERT_EQ(runOracle(hexArguments({"write-skip", (dir / "Sign_NO.dat").string()}, {"a", "b"})).exitCode,
              0);
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {"c"}));
    EXPECT_EQ(unpackData(readBytes(dir / "Sign_NO.dat")), "a|b|c|");
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {"c"}));
    EXPECT_EQ(pythonReads("read-skip", dir / "Sign_NO.dat"), (std::vector<std::string>{"a", "b", "c", "c"}));
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {}));
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "b", "c", "c"}));
}

TEST(DoNotSignList, AppendToMissingOrDamagedFileStoresTheNewNamesAlone)
{
    TempDir dir;
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {"x"}));
    EXPECT_EQ(readDoNotSignList(dir.path()), std::vector<std::string>{"x"});
    writeBytes(dir / "Sign_NO.dat", "damaged");
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {"y", "z"}));
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"y", "z"}));
}

TEST(DoNotSignList, AppendToAnUnreadableFileWritesNothing)
{
    TempDir dir;
    fs::create_directory(dir / "Sign_NO.dat");
    EXPECT_FALSE(appendDoNotSignList(dir.path(), {"x"}));
    EXPECT_TRUE(fs::is_directory(dir / "Sign_NO.dat"));
}

TEST(DoNotSignList, FailedWriteKeepsTheOldList)
{
    TempDir dir;
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a", "b"}));
    const std::string old = readBytes(dir / "Sign_NO.dat");
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back("forum" + std::to_string(i * 7919 % 100003));
    {
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(writeDoNotSignList(dir.path(), many));
        EXPECT_FALSE(appendDoNotSignList(dir.path(), many));
    }
    EXPECT_EQ(readBytes(dir / "Sign_NO.dat"), old);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Sign_NO.dat"});
}

TEST(DoNotSignList, ListTooLargeToPackWritesNothing)
{
    TempDir dir;
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a"}));
    const std::string old = readBytes(dir / "Sign_NO.dat");
    const std::vector<std::string> huge{std::string(maxPackedDataLength, 'x')};
    EXPECT_FALSE(writeDoNotSignList(dir.path(), huge)); // the "|" makes it one byte too many
    EXPECT_FALSE(appendDoNotSignList(dir.path(), huge));
    EXPECT_EQ(readBytes(dir / "Sign_NO.dat"), old);
}

// Names that would not read back as themselves: the write and the append fail
// and the stored list stays as it was.
class DoNotSignListRefuses : public ::testing::TestWithParam<BytesCase> { };

TEST_P(DoNotSignListRefuses, NameThatWouldNotReadBack)
{
    TempDir dir;
    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a", "b"}));
    const std::string old = readBytes(dir / "Sign_NO.dat");
    const std::vector<std::string> names{GetParam().bytes, "cd"};
    EXPECT_FALSE(writeDoNotSignList(dir.path(), names));
    EXPECT_FALSE(appendDoNotSignList(dir.path(), names));
    EXPECT_EQ(readBytes(dir / "Sign_NO.dat"), old);
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "b"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DoNotSignListRefuses,
    ::testing::Values(BytesCase{"half_character_at_end", "ab\xB1"}, BytesCase{"lead_byte_alone", "\x81"},
                      BytesCase{"separator_inside", "a|b"}, BytesCase{"separator_at_end", "a|"},
                      BytesCase{"separator_alone", "|"}, BytesCase{"zero_byte", std::string("a\0b", 3)}),
    CaseName());

TEST(DoNotSignList, TextEndsAtItsFirstZeroByte)
{
    TempDir dir;
    writeBytes(dir / "Sign_NO.dat", *packData(std::string("a|b\0|c|", 7)));
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(loadSkipList(dir.path()), (std::vector<std::string>{"a", "b"}));

    // Appended names go where a reader sees them, apart from the last name.
    ASSERT_TRUE(appendDoNotSignList(dir.path(), {"d"}));
    EXPECT_EQ(readDoNotSignList(dir.path()), (std::vector<std::string>{"a", "b", "d"}));
}

TEST(DoNotSignList, AppendKeepsANewNameApartFromAnUnendedLastName)
{
    TempDir dir;
    for (const std::string& stored : {std::string("a|b"), std::string("a|\xB1")}) {
        writeBytes(dir / "Sign_NO.dat", *packData(stored));
        ASSERT_TRUE(appendDoNotSignList(dir.path(), {"d", "e"}));
        const auto names = readDoNotSignList(dir.path());
        ASSERT_EQ(names.size(), 4u) << stored;
        EXPECT_EQ(names[0], "a");
        EXPECT_EQ(names[2], "d");
        EXPECT_EQ(names[3], "e");
    }
}

TEST(DoNotSignList, SkipListIsTheFileOrNothing)
{
    TempDir dir;
    EXPECT_TRUE(loadSkipList(dir.path()).empty()) << "a missing file";

    ASSERT_TRUE(writeDoNotSignList(dir.path(), {"a", "b"}));
    EXPECT_EQ(loadSkipList(dir.path()), (std::vector<std::string>{"a", "b"}));

    writeBytes(dir / "Sign_NO.dat", "");
    EXPECT_TRUE(loadSkipList(dir.path()).empty()) << "an empty file";
}

// ---- the local forum list

struct LinesCase {
    const char* name;
    std::string contents;
    std::vector<std::string> lines;
};

void PrintTo(const LinesCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LocalForumLines : public ::testing::TestWithParam<LinesCase> { };

TEST_P(LocalForumLines, SplitAsWritten)
{
    TempDir dir;
    writeBytes(dir / "list.txt", GetParam().contents);
    EXPECT_EQ(readTextLines(dir / "list.txt"), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalForumLines,
                         ::testing::Values(LinesCase{"crlf", "x\r\ny\r\n", {"x", "y"}},
                                           LinesCase{"lf", "x\ny\n", {"x", "y"}},
                                           LinesCase{"last_line_unended", "x\r\ny", {"x", "y"}},
                                           LinesCase{"blank_line_kept", "x\r\n\r\ny\r\n", {"x", "", "y"}},
                                           LinesCase{"only_a_line_feed", "\n", {""}},
                                           LinesCase{"empty_file", "", {}},
                                           LinesCase{"no_trimming", " x \t\ny ", {" x \t", "y "}},
                                           LinesCase{"lone_cr_kept", "a\rb\nc\r", {"a\rb", "c\r"}},
                                           LinesCase{"only_one_cr_dropped", "a\r\r\n", {"a\r"}},
                                           LinesCase{"gbk", "李毅\r\n魔兽世界\n", {"李毅", "魔兽世界"}}),
                         CaseName());

TEST(LocalForumList, UnopenableListGivesNoLines)
{
    TempDir dir;
    fs::create_directory(dir / "directory");
    EXPECT_TRUE(readTextLines(dir / "missing.txt").empty());
    EXPECT_TRUE(readTextLines(dir / "directory").empty());
    EXPECT_TRUE(readTextLines(localForumListPath(dir.path(), "")).empty());
}

TEST(LocalForumList, ReadOnlyFileStillGivesItsLines)
{
    // Root may open any file for writing, so the check runs as nobody in a
    // child process, where a read-only file really is read-only.
    TempDir dir;
    writeBytes(dir / "list.txt", "x\ny\n");
    fs::permissions(dir / "list.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const bool right = readTextLines(dir / "list.txt") == std::vector<std::string>{"x", "y"};
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalForumList, RelativeNamesAreInTheDataDirectory)
{
    EXPECT_EQ(localForumListPath("/data", "list.txt"), fs::path("/data/list.txt"));
    EXPECT_EQ(localForumListPath("/data", "sub/list.txt"), fs::path("/data/sub/list.txt"));
    EXPECT_EQ(localForumListPath("/data", "/elsewhere/list.txt"), fs::path("/elsewhere/list.txt"));
    EXPECT_EQ(localForumListPath("/data", ""), fs::path());
}

TEST(LocalForumList, GbkNameOpensTheFileOfThatNameInUtf8)
{
    TempDir dir;
    // The user made "自选.txt" (a UTF-8 name on disk); the settings hold its GBK name.
    writeBytes(dir / (fromHex("e887aae98089") + ".txt"), "x\ny\n");
    EXPECT_EQ(readTextLines(localForumListPath(dir.path(), "自选.txt")),
              (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(fromHex("d7d4d1a1"), "自选") << "the literal above is GBK";
    writeBytes(dir / "Sign_Tieba.txt", "a\n");
    EXPECT_EQ(readTextLines(localForumListPath(dir.path(), "Sign_Tieba.txt")), std::vector<std::string>{"a"});
}

TEST(LocalForumList, DefaultListIsCreatedEmptyAndNeverOverwritten)
{
    TempDir dir;
    ASSERT_TRUE(ensureDefaultLocalForumList(dir.path()));
    EXPECT_TRUE(fs::is_regular_file(dir / "Sign_Tieba.txt"));
    EXPECT_EQ(readBytes(dir / "Sign_Tieba.txt"), "");

    writeBytes(dir / "Sign_Tieba.txt", "kept\n");
    ASSERT_TRUE(ensureDefaultLocalForumList(dir.path()));
    EXPECT_EQ(readBytes(dir / "Sign_Tieba.txt"), "kept\n");
    EXPECT_FALSE(ensureDefaultLocalForumList(dir / "missing"));
}

} // namespace
} // namespace dovrane::test
