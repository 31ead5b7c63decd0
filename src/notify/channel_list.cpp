#include "notify/channel_list.h"

#include "store/atomic_file.h"

namespace dovrane {
namespace {

constexpr std::size_t maxChannelFileSize = 256 * 1024;
// The first line of the sealed text: what it is and its version.
constexpr std::string_view listHeader = "dovrane-notify 1\n";

std::filesystem::path pathOf(const ChannelFile& file)
{
    return file.dataDir / channelFileName;
}

} // namespace

const char* notifyWhenName(NotifyWhen when)
{
    switch (when) {
    case NotifyWhen::always:
        return "always";
    case NotifyWhen::daily:
        return "daily";
    case NotifyWhen::failures:
        break;
    }
    return "failures";
}

bool parseNotifyWhen(const std::string& name, NotifyWhen& when)
{
    for (const NotifyWhen candidate : {NotifyWhen::failures, NotifyWhen::always, NotifyWhen::daily}) {
        if (name == notifyWhenName(candidate)) {
            when = candidate;
            return true;
        }
    }
    return false;
}

ChannelList readChannels(const ChannelFile& file)
{
    ChannelList list;
    const FileContents contents = readWholeFile(pathOf(file), maxChannelFileSize);
    if (contents.status == ReadStatus::missing)
        return list;
    if (contents.status != ReadStatus::ok) {
        list.status = ChannelFileStatus::unreadable;
        return list;
    }
    std::string field = contents.bytes;
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r'))
        field.pop_back();
    if (field.empty())
        return list;
    if (!field.starts_with(protectedFieldMarker)) {
        // Never taken as clear text: this file is only ever written sealed.
        list.status = ChannelFileStatus::damaged;
        return list;
    }
    SecretFieldCodec codec(file.secretKeyFile, file.keyStore);
    const std::optional<std::string> text = codec.reveal(field);
    if (!text || *text == field) {
        list.status = codec.sealedFieldsSeen() > codec.sealedFieldsOpened() || !text ? ChannelFileStatus::locked
                                                                                      : ChannelFileStatus::damaged;
        return list;
    }
    if (!text->starts_with(listHeader)) {
        list.status = ChannelFileStatus::damaged;
        return list;
    }
    std::size_t start = listHeader.size();
    while (start < text->size()) {
        const std::size_t end = std::min(text->find('\n', start), text->size());
        const std::string line = text->substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        StoredChannel channel;
        if (tab == std::string::npos || !parseNotifyWhen(line.substr(0, tab), channel.when)) {
            list.status = ChannelFileStatus::damaged;
            list.channels.clear();
            return list;
        }
        channel.url = line.substr(tab + 1);
        list.channels.push_back(std::move(channel));
    }
    return list;
}

ChannelFileStatus saveChannels(const ChannelFile& file, const std::vector<StoredChannel>& channels,
                               LockedRecords locked, std::string* keyProblem)
{
    if (channels.empty()) {
        std::error_code error;
        std::filesystem::remove(pathOf(file), error);
        return error ? ChannelFileStatus::notSaved : ChannelFileStatus::ok;
    }
    std::string text(listHeader);
    for (const StoredChannel& channel : channels) {
        if (channel.url.find_first_of("\t\n") != std::string::npos)
            return ChannelFileStatus::notSaved;
        text += std::string(notifyWhenName(channel.when)) + "\t" + channel.url + "\n";
    }
    SecretFieldCodec codec(file.secretKeyFile, file.keyStore);
    const std::optional<std::string> sealed = codec.protect(text, locked);
    // Wipe the clear list before it goes.
    std::fill(text.begin(), text.end(), '\0');
    if (!sealed) {
        if (keyProblem)
            *keyProblem = codec.keyProblem();
        return ChannelFileStatus::notSaved;
    }
    return writeFileAtomically(pathOf(file), *sealed + "\n", std::filesystem::perms::owner_read
                                   | std::filesystem::perms::owner_write)
        ? ChannelFileStatus::ok
        : ChannelFileStatus::notSaved;
}

} // namespace dovrane
