#include "store/local_forum_list.h"

#include "store/atomic_file.h"

#include <string_view>

namespace dovrane {

namespace {

constexpr std::size_t maxLocalForumListSize = 64u * 1024u * 1024u;

} // namespace

std::filesystem::path localForumListPath(const std::filesystem::path& dataDir, const std::string& localForumFile)
{
    if (localForumFile.empty())
        return {};
    return dataDir / localForumFile;
}

std::vector<std::string> readLocalForumList(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    const FileContents file = readWholeFile(path, maxLocalForumListSize);
    if (file.status != ReadStatus::ok)
        return {};

    std::vector<std::string> lines;
    std::string_view rest = file.bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(end + 1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
        }
        lines.emplace_back(line);
    }
    return lines;
}

bool ensureDefaultLocalForumList(const std::filesystem::path& dataDir)
{
    return createFileAtomically(dataDir / defaultLocalForumListName, {}) != CreateResult::failed;
}

} // namespace dovrane
