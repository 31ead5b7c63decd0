#include "store/settings_file.h"

#include "text/encoding.h"
#include "store/atomic_file.h"
#include "store/packed_data.h"
#include "text/split_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace dovrane {

namespace {

std::string flagText(bool on)
{
    return on ? "0" : "1";
}

// GBK's full-width forms: A3A1 to A3FE are "！" to "～" (0x21 to 0x7E), A1A1 is
// the ideographic space.
std::string toHalfWidth(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80 || i + 1 >= text.size()) {
            out += text[i];
            ++i;
            continue;
        }
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            out += static_cast<char>(trail - 0xA1 + 0x21);
        else if (lead == 0xA1 && trail == 0xA1)
            out += ' ';
        else
            out.append(text.substr(i, 2));
        i += 2;
    }
    return out;
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int parseSettingInteger(std::string_view text)
{
    const std::string ascii = toHalfWidth(text);
    std::size_t i = 0;
    while (i < ascii.size() && isCSpace(ascii[i]))
        ++i;
    bool negative = false;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) {
        negative = ascii[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
        value = value * 10 + (ascii[i] - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

bool saveSettings(const std::filesystem::path& dataDir, bool autoStart, bool retryFailed, bool autoSign,
                  int threadCount, const std::string& localForumFile, int runTimeLimitMinutes)
{
    std::string text = flagText(autoStart) + "|" + flagText(retryFailed) + "|" + flagText(autoSign) + "|"
        + std::to_string(threadCount) + "|" + localForumFile;
    // The five fields stay as they always were; a time limit of the user's
    // own comes after them.
    if (runTimeLimitMinutes != defaultRunTimeLimitMinutes)
        text += "|" + std::to_string(runTimeLimitMinutes);
    const auto packed = packData(text);
    return packed && writeFileAtomically(dataDir / settingsFileName, *packed);
}

bool loadSettings(AppContext& context)
{
    const FileContents file = readWholeFile(context.dataDir / settingsFileName, maxPackedContainerSize);
    SignSettings settings = copySettings(context.state);
    const bool empty =
        file.status == ReadStatus::missing || (file.status == ReadStatus::ok && file.bytes.empty());
    if (empty) {
        settings = {false, false, false, defaultThreadCount, defaultLocalForumListName};
        (void)saveSettings(context.dataDir, settings.autoStart, settings.retryFailed, settings.autoSign,
                           settings.threadCount, settings.localForumFile);
        replaceSettings(context.state, std::move(settings));
        return true;
    }
    // A file that cannot be read counts as damaged: keep the settings, keep the file.
    if (file.status != ReadStatus::ok)
        return false;

    const std::string data = unpackData(file.bytes);
    const std::vector<std::string> pieces = splitText(untilZero(data), "|");
    if (pieces.size() <= 3)
        return true;
    settings.autoStart = pieces[0] == "0";
    settings.retryFailed = pieces[1] == "0";
    settings.autoSign = pieces[2] == "0";
    settings.threadCount = parseSettingInteger(pieces[3]);
    // With four pieces an empty file name was saved: the split drops it.
    settings.localForumFile = pieces.size() > 4 ? pieces[4] : std::string();
    settings.runTimeLimitMinutes =
        pieces.size() > 5 ? std::max(0, parseSettingInteger(pieces[5])) : defaultRunTimeLimitMinutes;
    replaceSettings(context.state, std::move(settings));
    return true;
}

} // namespace dovrane
