#include "store/do_not_sign_list.h"

#include "store/atomic_file.h"
#include "store/packed_data.h"
#include "text/split_text.h"

namespace dovrane {

namespace {

std::string joinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += name;
        text += '|';
    }
    return text;
}

FileContents readListFile(const std::filesystem::path& dataDir)
{
    return readWholeFile(dataDir / doNotSignFileName, maxPackedContainerSize);
}

bool writePacked(const std::filesystem::path& dataDir, std::string_view text)
{
    const auto packed = packData(text);
    return packed && writeFileAtomically(dataDir / doNotSignFileName, *packed);
}

std::vector<std::string> parseNames(const FileContents& file)
{
    if (file.status != ReadStatus::ok || file.bytes.empty())
        return {};
    return splitText(unpackData(file.bytes), "|");
}

} // namespace

std::vector<std::string> readDoNotSignList(const std::filesystem::path& dataDir)
{
    return parseNames(readListFile(dataDir));
}

void loadSkipList(AppContext& context)
{
    const FileContents file = readListFile(context.dataDir);
    std::vector<std::string>& skipForums = context.state.skipForums;
    if (file.status != ReadStatus::ok || file.bytes.empty()) {
        skipForums.clear();
        return;
    }
    for (std::string& name : parseNames(file))
        skipForums.push_back(std::move(name));
}

bool writeDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names)
{
    return writePacked(dataDir, joinNames(names));
}

bool appendDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names)
{
    const FileContents file = readListFile(dataDir);
    if (file.status != ReadStatus::ok && file.status != ReadStatus::missing)
        return false;
    return writePacked(dataDir, unpackData(file.bytes) + joinNames(names));
}

} // namespace dovrane
