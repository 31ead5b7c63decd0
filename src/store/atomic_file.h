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
// left as it was and the result is false. The new file gets exactly the
// given permissions whatever the umask; without a mode it is owner-only
// (0600), as every file the program keeps. A symbolic link at path is
// replaced, never written through. Temporary files of the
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
    link, // a symbolic link: the program's files are never read through one
};

struct FileContents {
    ReadStatus status = ReadStatus::failed;
    std::string bytes; // the whole file when status is ok, empty otherwise
};

// Reads a whole file of at most maxBytes bytes; the file is opened read-only
// and never through a symbolic link.
FileContents readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

// Makes the directory and every missing one above it owner-only (0700),
// whatever the umask; directories that are there are left as they are. True
// when the directory is there afterwards.
bool makePrivateDirectories(const std::filesystem::path& directory);

// Whether path itself is a symbolic link.
bool isSymbolicLink(const std::filesystem::path& path);

} // namespace dovrane
