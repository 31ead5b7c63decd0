#pragma once

#include "store/secret_box.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dovrane {

class KeyStore;

// The notification channels of a data directory, in Sign_Notify.dat: one
// sealed field (secret_box.h) under the accounts' key holding the whole list,
// so neither a URL nor how many there are shows in the file. Owner-only.
inline constexpr char channelFileName[] = "Sign_Notify.dat";

// When a channel hears about runs. Every channel hears of a session that died
// or came back, whatever it is set to.
enum class NotifyWhen {
    failures, // after a run that left something unsigned (the default)
    always, // after every run
    daily, // one digest per service day, sent by the first run after it
};

const char* notifyWhenName(NotifyWhen when); // "failures", "always", "daily"
bool parseNotifyWhen(const std::string& name, NotifyWhen& when);

struct StoredChannel {
    std::string url; // the URL as the user gave it: it holds secrets
    NotifyWhen when = NotifyWhen::failures;
};

enum class ChannelFileStatus {
    ok, // read (an absent file is an empty list)
    locked, // sealed under a key that is not at hand
    damaged, // not a list this program wrote
    unreadable, // the file cannot be read
    notSaved, // (save) the key could not be had, or the file could not be written
};

struct ChannelList {
    ChannelFileStatus status = ChannelFileStatus::ok;
    std::vector<StoredChannel> channels;
    std::string keyProblem; // GBK, from the key store when the key was the trouble
};

struct ChannelFile {
    std::filesystem::path dataDir;
    std::filesystem::path secretKeyFile;
    std::shared_ptr<KeyStore> keyStore;
};

ChannelList readChannels(const ChannelFile& file);

// Replaces the list. locked says whether the account file keeps records
// under a key not at hand (then no new key is made, see secret_box.h).
ChannelFileStatus saveChannels(const ChannelFile& file, const std::vector<StoredChannel>& channels,
                               LockedRecords locked, std::string* keyProblem = nullptr);

} // namespace dovrane
