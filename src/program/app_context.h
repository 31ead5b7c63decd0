#pragma once

#include "program/program_events.h"
#include "program/program_state.h"
#include "program/service_config.h"
#include "program/sign_outcome.h"
#include "text/clock.h"

#include <filesystem>
#include <memory>
#include <string>

namespace dovrane {

class KeyStore;

// The key file's place: $XDG_CONFIG_HOME/dovrane/secret.key, or
// ~/.config/dovrane/secret.key when XDG_CONFIG_HOME is not set.
std::filesystem::path defaultSecretKeyFile();

// What the core's operations work with: the one ProgramState, who hears its events,
// where the service is and where the files are. Threads that outlive the call
// that started them (sign workers, the account summary) keep the context alive
// through its shared pointer.
struct AppContext {
    ProgramState state;
    // Whoever presents the program (the window, the terminal) hears its
    // events here; never null.
    std::shared_ptr<ProgramEvents> events = std::make_shared<ProgramEvents>();
    ServiceEndpoints endpoints;
    // The program's working directory, where its four files live.
    std::filesystem::path dataDir = ".";
    // The per-user key that protects the account file's secrets.
    std::filesystem::path secretKeyFile = defaultSecretKeyFile();
    // Where that key is kept (store/key_store.h): the desktop keyring or the
    // file above, as the program chose. None: the file alone.
    std::shared_ptr<KeyStore> keyStore;
    // When set, hears the outcome of every sign request of a run.
    SignOutcomeSink signOutcomes;
    // What the program takes for now: the sign history's times and days.
    ProgramClock clock;
};

using AppContextPtr = std::shared_ptr<AppContext>;

// Where the local forum list named in the settings is: a relative name is
// taken in the data directory, and the GBK name becomes the file system's
// UTF-8. An empty name gives an empty path, which opens nothing.
std::filesystem::path localForumListPath(const std::filesystem::path& dataDir,
                                         const std::string& localForumFile);

} // namespace dovrane
