#include "store/atomic_file.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::perms permissionsOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::mask;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : saved_(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne)
{
    TempDir dir;
    const fs::path file = dir / "Sign.dat";
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    EXPECT_EQ(readBytes(file), "first");
    ASSERT_TRUE(writeFileAtomically(file, std::string("se\0cond", 7)));
    EXPECT_EQ(readBytes(file), std::string("se\0cond", 7));
    ASSERT_TRUE(writeFileAtomically(file, ""));
    EXPECT_EQ(readBytes(file), "");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Sign.dat"})
        << "no temporary file is left";
}

TEST(AtomicFile, ModeIsExactWhateverTheUmask)
{
    TempDir dir;
    ScopedUmask umask(0);
    ASSERT_TRUE(writeFileAtomically(dir / "secret", "x", ownerOnly));
    EXPECT_EQ(permissionsOf(dir / "secret"), ownerOnly);

    // Replacing a file that others could read makes it owner-only as well.
    writeBytes(dir / "old", "old");
    fs::permissions(dir / "old", fs::perms::all);
    ASSERT_TRUE(writeFileAtomically(dir / "old", "new", ownerOnly));
    EXPECT_EQ(permissionsOf(dir / "old"), ownerOnly);

    ASSERT_TRUE(writeFileAtomically(dir / "plain", "x"));
    const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
        | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    EXPECT_EQ(permissionsOf(dir / "plain"), rw) << "an ordinary file is 0666 less the umask";
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    const fs::path file = dir / "Sign_User.dat";
    const std::string old(3000, 'o');
    writeBytes(file, old);

    FileSizeLimit limit(4096); // the disk fills up in the middle of the new contents
    ASSERT_TRUE(limit.active());
    EXPECT_FALSE(writeFileAtomically(file, std::string(100000, 'n'), ownerOnly));
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Sign_User.dat"});
}

TEST(AtomicFile, TargetThatIsADirectoryIsNotReplaced)
{
    TempDir dir;
    fs::create_directory(dir / "Sign.dat");
    writeBytes(dir / "Sign.dat" / "inside", "kept");
    EXPECT_FALSE(writeFileAtomically(dir / "Sign.dat", "new"));
    EXPECT_EQ(readBytes(dir / "Sign.dat" / "inside"), "kept");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"Sign.dat"});
}

TEST(AtomicFile, DirectoryThatCannotExistFails)
{
    TempDir dir;
    writeBytes(dir / "notADirectory", "x");
    EXPECT_FALSE(writeFileAtomically(dir / "notADirectory" / "Sign.dat", "new"));
    EXPECT_EQ(createFileAtomically(dir / "notADirectory" / "Sign.dat", "new"), CreateResult::failed);
    EXPECT_EQ(readBytes(dir / "notADirectory"), "x");
}

TEST(AtomicFile, CreateNeverReplaces)
{
    TempDir dir;
    EXPECT_EQ(createFileAtomically(dir / "key", "one", ownerOnly), CreateResult::created);
    EXPECT_EQ(createFileAtomically(dir / "key", "two", ownerOnly), CreateResult::alreadyExists);
    EXPECT_EQ(readBytes(dir / "key"), "one");
    EXPECT_EQ(permissionsOf(dir / "key"), ownerOnly);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"key"});
}

TEST(AtomicFile, ReadWholeFileReportsWhatHappened)
{
    TempDir dir;
    writeBytes(dir / "ten", "0123456789");
    writeBytes(dir / "empty", "");
    fs::create_directory(dir / "directory");

    FileContents read = readWholeFile(dir / "ten", 10);
    EXPECT_EQ(read.status, ReadStatus::ok);
    EXPECT_EQ(read.bytes, "0123456789");
    read = readWholeFile(dir / "ten", 9);
    EXPECT_EQ(read.status, ReadStatus::tooLarge);
    EXPECT_EQ(read.bytes, "");
    read = readWholeFile(dir / "empty", 0);
    EXPECT_EQ(read.status, ReadStatus::ok);
    EXPECT_EQ(readWholeFile(dir / "missing", 10).status, ReadStatus::missing);
    EXPECT_EQ(readWholeFile(dir / "directory", 10).status, ReadStatus::failed);
}

} // namespace
} // namespace dovrane::test
