/*
 * Exercises atomic writing, create-only writing and bounded reading of files against a real
 * directory. The tests work in a TempDir of their own, call the function under test, then compare
 * the contents, the permissions and the full directory listing, so a leftover temporary file fails
 * a test even when the target is right. Process-wide state, the umask and the file size limit, is
 * changed through scope objects declared after the directory, so they are destroyed before it.
 */
#include "store/atomic_file.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace dovrane::test {
namespace {

namespace fs = std::filesystem;

constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;

// Follows symbolic links. The mask keeps the set-id and sticky bits, so an equality check against
// ownerOnly also fails if one of those is set.
fs::perms permissionsOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::mask;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask() can't be read without being set, so the one call both installs the new mask and
    // yields the old one for the destructor.
    explicit ScopedUmask(mode_t mask)
        : saved_(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(saved_); }
    // A copy would put the old mask back a second time, possibly while the original is still in
    // scope.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// Makes a file look as if it was last written the given time ago.
void age(const fs::path& path, std::chrono::seconds ago)
{
    const timespec when{std::time(nullptr) - static_cast<std::time_t>(ago.count()), 0};
    const timespec times[2] = {when, when};
    // Without AT_SYMLINK_NOFOLLOW the call would follow a link to its target and fail when that
    // target doesn't exist yet. A failed assertion here leaves only this helper; the calling test
    // carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AtomicFile, StaleTemporaryFilesOfTheFileAreRemovedWhenItIsWritten)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    TempDir dir;
    // What 300 saves cut short between making and renaming leave behind.
    for (int i = 0; i < 300; ++i) {
        // Eight digits and the terminator: 299 becomes "00000299", a suffix of the same length as
        // the writer's own.
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08d", i);
        age(dir.write(std::string(".Sign.dat.tmp-") + suffix, "half a save"), hours(2));
    }
    // Kept: a live save's file, and everything not of the writer's own naming.
    const std::vector<std::string> kept{".Sign.dat.tmp-live0000",  ".Sign_NO.dat.tmp-abcdefgh",
                                        ".Sign.dat.tmp-abcdefg",   ".Sign.dat.tmp-ABCDEFGH",
                                        ".Sign.dat.tmp-abcdefghi", "Sign.dat.tmp-abcdefgh",
                                        ".Sign.dat.tmp-dir00000",  ".Sign.dat.tmp-link0000"};
    // The name fits the pattern, so its age alone protects it: five minutes against the two hours
    // of the stale ones.
    age(dir.write(kept[0], "a live save"), minutes(5));
    // Entries 1 to 5 are regular files, old enough to go, that differ in name: another target,
    // seven characters, upper case, nine characters, no leading dot. Entries 6 and 7 have fitting
    // names but are a directory and a link.
    for (std::size_t i = 1; i < 6; ++i)
        age(dir.write(kept[i], "not ours"), hours(2));
    fs::create_directory(dir / kept[6]);
    age(dir / kept[6], hours(2));
    // The link dangles until the write below creates Sign.dat.
    fs::create_symlink(dir / "Sign.dat", dir / kept[7]);
    age(dir / kept[7], hours(2));

    ASSERT_TRUE(writeFileAtomically(dir / "Sign.dat", "new"));
    std::vector<std::string> expected = kept;
    expected.push_back("Sign.dat");
    // Vector equality depends on order, so the target's name has to be sorted in among the kept
    // ones.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directoryEntries(dir.path()), expected);

    // Creating a file cleans up after it the same way.
    age(dir.write(".Sign_Tieba.txt.tmp-abcdefgh", ""), hours(2));
    ASSERT_EQ(createFileAtomically(dir / "Sign_Tieba.txt", {}), CreateResult::created);
    EXPECT_FALSE(fs::exists(dir / ".Sign_Tieba.txt.tmp-abcdefgh"));
}

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne)
{
    TempDir dir;
    const fs::path file = dir / "Sign.dat";
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    EXPECT_EQ(readBytes(file), "first");
    // The explicit length of 7 carries the zero byte and what follows; built from the bare
    // literal, the string would end after "se".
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
    // With a mask of 0 the system strips no permission bits, so an overly wide mode requested by
    // the writer would show up here.
    ScopedUmask umask(0);
    ASSERT_TRUE(writeFileAtomically(dir / "secret", "x", ownerOnly));
    EXPECT_EQ(permissionsOf(dir / "secret"), ownerOnly);

    // Replacing a file that others could read makes it owner-only as well.
    writeBytes(dir / "old", "old");
    fs::permissions(dir / "old", fs::perms::all);
    ASSERT_TRUE(writeFileAtomically(dir / "old", "new", ownerOnly));
    EXPECT_EQ(permissionsOf(dir / "old"), ownerOnly);

    // Every file the program keeps is the user's alone, whatever the umask.
    ASSERT_TRUE(writeFileAtomically(dir / "plain", "x"));
    EXPECT_EQ(permissionsOf(dir / "plain"), ownerOnly) << "a file without a mode is 0600 too";
    ASSERT_EQ(createFileAtomically(dir / "made", ""), CreateResult::created);
    EXPECT_EQ(permissionsOf(dir / "made"), ownerOnly);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    const fs::path file = dir / "Sign_User.dat";
    const std::string old(3000, 'o');
    writeBytes(file, old);

    // The limit comes after the old file is written. Its 3000 bytes fit under 4096, while the
    // 100000 new ones don't.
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
    // A regular file used as a parent directory makes the path impossible to open or create,
    // whatever the user's rights.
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
    // The limit is inclusive: ten bytes pass with 10 and fail with 9, and then no partial contents
    // are returned.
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
