#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dovrane::test {

struct ToolRun {
    int status = -1; // the exit status; -1 when it did not end in time or did not start
    std::string out;
    std::string err;
};

// Runs a program with exactly the given environment (plus PATH), standard
// input from the text, and gives what it wrote.
ToolRun runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& stdinText = {},
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// A desktop keyring of the test's own: a private session bus (dbus-daemon
// with no service files, so nothing is started on demand, not even a password
// prompt) and GNOME Keyring's secrets component on it, whose login collection
// is made and unlocked with a test password, in a home of its own under the
// given directory. secret-tool, an independent client, reads and writes it
// for the checks; dbus-send locks it.
class PrivateKeyring {
public:
    enum class Service {
        gnomeKeyring,
        none, // the bus alone: no Secret Service on it
    };

    // With activatable, the bus can start a Secret Service on demand, as a
    // desktop's does: its program only writes a line to the activation log
    // (and owns no name), so that a test sees whether anything asked for it.
    explicit PrivateKeyring(const std::filesystem::path& home, Service service = Service::gnomeKeyring,
                            bool activatable = false);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when it runs; otherwise what is missing (naming the tool and its
    // package) or what went wrong.
    const std::string& problem() const { return problem_; }

    const std::string& busAddress() const { return address_; }
    // What a client of this keyring needs in its environment.
    std::map<std::string, std::string> clientEnv() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

    // The secret of the account key item as secret-tool reads it; empty when
    // there is none (or it is locked).
    std::string accountKeyText() const;
    // secret-tool search --all for the item: its label, secret and attributes
    // (secret-tool writes them on standard error, the item's path on standard output).
    std::string describeAccountKey() const;
    // Stores a secret in the account key item, as another program could.
    bool storeAccountKey(const std::string& secret) const;
    // The secrets of every account key item, as secret-tool lists them.
    std::vector<std::string> accountKeyTexts() const;
    // What the bus started on demand (activatable only): one line each time.
    std::string activationLog() const;
    // Ends the keyring daemon: its name leaves the bus.
    void stopDaemon();

    // The account key items the service lists, unlocked and locked.
    struct Items {
        int unlocked = 0;
        int locked = 0;
    };
    Items accountKeyItems() const;

    // Locks the login collection; nothing on this bus can unlock it (only
    // reset, which starts the daemon again).
    bool lock();
    // Stops the keyring daemon (it keeps its name on the bus and answers
    // nothing) and lets it go on again.
    void pause();
    void resume();

    // Back to a keyring that runs unlocked and holds no account key: the
    // daemon is started again when it was locked or stopped.
    bool reset();

private:
    void startDaemon();
    std::map<std::string, std::string> daemonEnv() const;
    ToolRun dbusSend(const std::vector<std::string>& words) const;

    std::filesystem::path home_;
    std::string problem_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t daemon_ = -1;
    bool paused_ = false;
    bool locked_ = false;
};

} // namespace dovrane::test
