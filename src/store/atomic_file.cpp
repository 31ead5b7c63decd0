#include "store/atomic_file.h"

#include <cerrno>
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

std::string randomSuffix()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(8, ' ');
    for (char& c : suffix)
        c = alphabet[pick(generator)];
    return suffix;
}

// Makes the temporary file beside path, fills it and flushes it to the disk.
// Returns its path, or nothing (with nothing left behind) on failure.
std::optional<std::filesystem::path> writeTemporaryBeside(const std::filesystem::path& path,
                                                          std::string_view contents,
                                                          std::optional<std::filesystem::perms> mode)
{
    const std::filesystem::path directory = path.parent_path();
    const std::string baseName = "." + path.filename().string() + ".tmp-";
    const mode_t createMode = mode ? static_cast<mode_t>(*mode) & 07777 : 0666;

    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = directory / (baseName + randomSuffix());
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (fd.get() < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return std::nullopt;
        }
        // The umask may only have taken bits away; a secret file must end up
        // exactly owner-only, whatever the umask.
        bool ok = !mode || ::fchmod(fd.get(), createMode) == 0;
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
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return {errno == ENOENT ? ReadStatus::missing : ReadStatus::failed, {}};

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

} // namespace dovrane
