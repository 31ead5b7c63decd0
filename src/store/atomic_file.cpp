#include "store/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrane {

namespace {

// Closes a descriptor on every path out of a function.
class FileDescriptor final {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded: on some file
    // systems a failed write shows only here.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

constexpr std::string_view suffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 8;
// No save takes this long between making its temporary file and renaming it,
// so a temporary file older than this was left by a save that was cut short.
constexpr auto staleTemporaryAge = std::chrono::hours(1);

std::string randomSuffix()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, suffixAlphabet.size() - 1);
    std::string suffix(suffixLength, ' ');
    for (char& c : suffix)
        c = suffixAlphabet[pick(generator)];
    return suffix;
}

// The temporary files of path are named "." + its name + ".tmp-" + suffix.
std::string temporaryPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".tmp-";
}

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + suffixLength || !name.starts_with(prefix))
        return false;
    const std::string_view suffix = name.substr(prefix.size());
    return suffix.find_first_not_of(suffixAlphabet) == std::string_view::npos;
}

// Removes the temporary files that saves of path left behind when they were
// cut short (killed, the machine lost power); they would otherwise pile up.
// Only plain files of exactly the writer's own naming that are older than any
// live save count. Best effort: what cannot be removed stays.
void removeStaleTemporaries(const std::filesystem::path& path)
{
    const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
    const std::string prefix = temporaryPrefix(path);
    const auto now = std::chrono::system_clock::now();
    std::error_code error;
    for (std::filesystem::directory_iterator entries(directory, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::path candidate = entries->path();
        if (!isTemporaryName(candidate.filename().string(), prefix))
            continue;
        struct stat info { };
        if (::lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > staleTemporaryAge)
            ::unlink(candidate.c_str());
    }
}

// Makes the temporary file beside path, fills it and flushes it to the disk.
// Returns its path, or nothing (with nothing left behind) on failure.
std::optional<std::filesystem::path> writeTemporaryBeside(const std::filesystem::path& path,
                                                          std::string_view contents,
                                                          std::optional<std::filesystem::perms> mode)
{
    const std::filesystem::path directory = path.parent_path();
    const std::string baseName = temporaryPrefix(path);
    const mode_t createMode = mode ? static_cast<mode_t>(*mode) & 07777 : 0600;

    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = directory / (baseName + randomSuffix());
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (fd.get() < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return std::nullopt;
        }
        // The umask may only have taken bits away; the file must end up
        // exactly with its mode, whatever the umask.
        bool ok = ::fchmod(fd.get(), createMode) == 0;
        ok = ok && writeAll(fd.get(), contents);
        ok = ok && ::fsync(fd.get()) == 0;
        ok = fd.close() && ok;
        if (!ok) {
            ::unlink(temporary.c_str());
            return std::nullopt;
        }
        return temporary;
    }
    return std::nullopt;
}

// Makes the rename itself survive a crash of the machine. A directory that
// cannot be synced does not undo the write, so its failure is not reported.
void syncDirectoryOf(const std::filesystem::path& path)
{
    std::filesystem::path directory = path.parent_path();
    if (directory.empty())
        directory = ".";
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> mode)
{
    if (path.filename().empty())
        return false;
    removeStaleTemporaries(path);
    const auto temporary = writeTemporaryBeside(path, contents, mode);
    if (!temporary)
        return false;
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        ::unlink(temporary->c_str());
        return false;
    }
    syncDirectoryOf(path);
    return true;
}

CreateResult createFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                  std::optional<std::filesystem::perms> mode)
{
    if (path.filename().empty())
        return CreateResult::failed;
    removeStaleTemporaries(path);
    const auto temporary = writeTemporaryBeside(path, contents, mode);
    if (!temporary)
        return CreateResult::failed;
    // link() fails when the name is taken, where rename() would replace it.
    const int linked = ::link(temporary->c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(temporary->c_str());
    if (linked != 0)
        return linkError == EEXIST ? CreateResult::alreadyExists : CreateResult::failed;
    syncDirectoryOf(path);
    return CreateResult::created;
}

FileContents readWholeFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ELOOP && isSymbolicLink(path))
            return {ReadStatus::link, {}};
        return {errno == ENOENT ? ReadStatus::missing : ReadStatus::failed, {}};
    }

    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {ReadStatus::failed, {}};
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return {ReadStatus::tooLarge, {}};

    // Read to the end rather than trusting st_size: the file may change
    // while it is read, and it must still never exceed the limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {ReadStatus::failed, {}};
        }
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            return {ReadStatus::tooLarge, {}};
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return {ReadStatus::ok, std::move(bytes)};
}

bool isSymbolicLink(const std::filesystem::path& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool makePrivateDirectories(const std::filesystem::path& directory)
{
    if (directory.empty())
        return true;
    struct stat info { };
    if (::stat(directory.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (const std::filesystem::path parent = directory.parent_path(); parent != directory && !parent.empty()) {
        if (!makePrivateDirectories(parent))
            return false;
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // The umask may have taken bits away, never added any; made here, it is exactly 0700.
    ::chmod(directory.c_str(), 0700);
    return true;
}

} // namespace dovrane
