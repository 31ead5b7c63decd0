#include "store/local_forum_list.h"

#include "store/atomic_file.h"

namespace dovrane {

bool ensureDefaultLocalForumList(const std::filesystem::path& dataDir)
{
    return createFileAtomically(dataDir / defaultLocalForumListName, {}) != CreateResult::failed;
}

} // namespace dovrane
