#include "store/local_forum_list.h"

#include "store/atomic_file.h"
#include "text/text_lines.h"

namespace dovrane {

namespace {

constexpr std::size_t maxLocalForumListSize = 64u * 1024u * 1024u;

} // namespace

std::filesystem::path localForumListPath(const std::filesystem::path& dataDir,
                                         const std::string& localForumFile)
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

    return splitLines(file.bytes);
}

bool ensureDefaultLocalForumList(const std::filesystem::path& dataDir)
{
    return createFileAtomically(dataDir / defaultLocalForumListName, {}) != CreateResult::failed;
}

} // namespace dovrane
