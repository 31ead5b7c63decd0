#include "store/do_not_sign_list.h"

#include "text/encoding.h"
#include "store/atomic_file.h"
#include "store/packed_data.h"
#include "text/split_text.h"

#include <optional>

namespace dovrane {

namespace {

// Whether a name reads back as itself. One that holds "|" splits; one that
// ends in half a character swallows the "|" after it and merges with the next
// name; a zero byte ends the whole list's text.
bool readsBackWhole(const std::string& name)
{
    return name.find('\0') == std::string::npos && findSeparator(name, "|") == std::string::npos
        && !endsInsideCharacter(name);
}

// The list's text, or nothing when a name would not read back as itself.
std::optional<std::string> joinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!readsBackWhole(name))
            return std::nullopt;
        text += name;
        text += '|';
    }
    return text;
}

// The list's text as every reader sees it: like every text of the program,
// it ends at its first zero byte.
std::string storedText(const FileContents& file)
{
    return std::string(untilZero(unpackData(file.bytes)));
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
    return splitText(storedText(file), "|");
}

} // namespace

std::vector<std::string> readDoNotSignList(const std::filesystem::path& dataDir)
{
    return parseNames(readListFile(dataDir));
}

std::vector<std::string> loadSkipList(const std::filesystem::path& dataDir)
{
    const FileContents file = readListFile(dataDir);
    if (file.status != ReadStatus::ok || file.bytes.empty())
        return {};
    return parseNames(file);
}

SkipList readSkipList(const std::filesystem::path& dataDir)
{
    const FileContents file = readListFile(dataDir);
    SkipList list;
    list.status = file.status;
    if (file.status == ReadStatus::ok && !file.bytes.empty())
        list.names = parseNames(file);
    return list;
}

bool writeDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names)
{
    const auto text = joinNames(names);
    return text && writePacked(dataDir, *text);
}

bool appendDoNotSignList(const std::filesystem::path& dataDir, const std::vector<std::string>& names)
{
    const auto text = joinNames(names);
    if (!text)
        return false;
    const FileContents file = readListFile(dataDir);
    if (file.status != ReadStatus::ok && file.status != ReadStatus::missing)
        return false;
    // The new names go where a reader will see them: before a zero byte.
    // A last name without its "|" (a text cut at a zero byte, a file of
    // another writer) gets one, or the first new name would merge into it.
    return writePacked(dataDir, withFinalSeparator(storedText(file), "|") + *text);
}

} // namespace dovrane
