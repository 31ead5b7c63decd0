#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dovrane {

// Replaces the file at path with the contents: they go to a new temporary file
// beside it, are flushed to the disk, and the temporary file is renamed over
// the old one. On any failure the temporary file is removed, the old file is
// left as it was and the result is false. With a mode the new file gets
// exactly those permissions (owner-only for secrets); without one it is
// created like any new file (0666 less the umask). Temporary files of the
// same path that saves cut short left behind (older than an hour) are removed.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                       std::optional<std::filesystem::perms> mode = std::nullopt);

enum class CreateResult { created, alreadyExists, failed };

// Like writeFileAtomically, but never replaces a file that exists: when two
// writers race, the first one's file stays and the other learns it exists.
[[nodiscard]] CreateResult createFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                                std::optional<std::filesystem::perms> mode = std::nullopt);

enum class ReadStatus {
    ok,
    missing, // no such file
    tooLarge, // bigger than the limit
    failed, // exists but cannot be read (a directory, no permission, an I/O error)
};

struct FileContents {
    ReadStatus status = ReadStatus::failed;
    std::string bytes; // the whole file when status is ok, empty otherwise
};

// Reads a whole file of at most maxBytes bytes; the file is opened read-only.
FileContents readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

} // namespace dovrane
