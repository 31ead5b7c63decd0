/*
 * Gives tests a D-Bus session bus of their own and, if asked, a gnome-keyring daemon on it, with
 * all their files under one home directory. The constructor checks that the programs are
 * installed, starts the bus, reads its address and then starts the daemon; a step that fails
 * leaves its reason in problem_. The other methods look at or change the keyring by running
 * dbus-send and secret-tool through runTool. locked_ and paused_ record what a test did to the
 * daemon, so that reset can undo it and the destructor can end it.
 */
#include "store/private_keyring.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dovrane::test {

namespace {

constexpr char searchPath[] = "/usr/bin:/bin";
// Each start of the daemon must use the same password, or a restart could not open the collection
// made before.
constexpr char testPassword[] = "dovrane-test-password";
constexpr char loginCollection[] = "/org/freedesktop/secrets/collection/login";

// Returns the full path, or an empty string if the program is in neither directory. It looks in
// the same places as searchPath, not in the PATH of the test program.
std::string findProgram(const std::string& name)
{
    for (const char* directory : {"/usr/bin", "/bin"}) {
        const std::filesystem::path path = std::filesystem::path(directory) / name;
        if (::access(path.c_str(), X_OK) == 0)
            return path.string();
    }
    return {};
}

// Builds the whole environment of a child: nothing is inherited from the test program, so the
// user's own bus address or home cannot slip in. An entry in env replaces the default of the same
// name.
std::vector<std::string> environmentWords(const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::string> all{{"PATH", searchPath}, {"LANG", "C.UTF-8"}};
    for (const auto& [name, value] : env)
        all[name] = value;
    std::vector<std::string> words;
    for (const auto& [name, value] : all)
        words.push_back(name + "=" + value);
    return words;
}

// Starts a program; its standard input, output and error are the given
// descriptors (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int in,
            int out, int err)
{
    // Everything the child needs is made before the fork: a test may have
    // threads, and only async-signal-safe calls are safe after it.
    std::vector<std::string> envWords = environmentWords(env);
    std::vector<std::string> words = argv;
    // execve does not search PATH, so the first word becomes a full path.
    words[0] = findProgram(argv[0]);
    // These pointers lead into the strings of words, which must not change or go away before
    // execve.
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& word : envWords)
        envp.push_back(word.data());
    envp.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    // The parent's way out, also when fork fails: the caller then gets -1. Only the child goes on
    // below, and it exits with 127 if the program cannot be run.
    if (pid != 0) {
        ::close(null);
        return pid;
    }
    ::dup2(in >= 0 ? in : null, 0);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    // Only the three standard descriptors go to the program.
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

// Ends a child and reaps it. The pid is set to -1 afterwards, so a second call does nothing.
void stop(pid_t& pid)
{
    // kill treats zero and negative pids as groups of processes, so they must not get that far.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // WNOHANG gives 0 while the child still runs. 200 rounds of 10 ms leave it about two seconds
    // to end by itself.
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A child already reaped in the loop gives -1 here, not 0, so SIGKILL goes only to one that is
    // still running.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}

// Counts the paths in a reply as dbus-send prints it, where each one is introduced by these words.
int countPaths(const std::string& text)
{
    int count = 0;
    for (std::size_t at = text.find("object path"); at != std::string::npos;
         at = text.find("object path", at + 1))
        ++count;
    return count;
}

} // namespace

// Runs a program to its end and collects both outputs. It counts as finished when both pipes are
// closed, and gets status -1 if it runs past the limit or dies by a signal. argv must not be
// empty.
ToolRun runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& stdinText, std::chrono::milliseconds limit)
{
    ToolRun result;
    if (findProgram(argv.at(0)).empty()) {
        result.err = argv[0] + " is not installed";
        return result;
    }
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        return result;
    // The child closes its copies of the pipe ends and the parent closes the ends it handed over.
    // Otherwise neither side would see the end of input while a spare write end stayed open.
    const pid_t pid = spawn(argv, env, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Short texts: they fit the pipe, so writing them first cannot block.
    if (!stdinText.empty() && ::write(in[1], stdinText.data(), stdinText.size()) < 0)
        result.err = "could not write standard input";
    ::close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms at a time, so the deadline is noticed even if the program prints
        // nothing.
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with nothing left to read may report only POLLHUP; the read below then
            // returns 0 and closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, and the cleanup after the loop does too.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    int status = 0;
    // A pipe still open means the loop gave up, so the program is killed first; otherwise waitpid
    // could block for as long as it runs.
    if (open > 0)
        ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    result.status = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

PrivateKeyring::PrivateKeyring(const std::filesystem::path& home, Service service, bool activatable)
    : home_(home)
{
    // Collects every missing program before giving up, so one message names all the packages to
    // install.
    std::vector<std::string> missing;
    const auto need = [&](const char* program, const char* package) {
        if (findProgram(program).empty())
            missing.push_back(std::string(program) + " (package " + package + ")");
    };
    need("dbus-daemon", "dbus-daemon");
    need("dbus-send", "dbus-bin");
    if (service == Service::gnomeKeyring) {
        need("gnome-keyring-daemon", "gnome-keyring");
        need("secret-tool", "libsecret-tools");
    }
    if (!missing.empty()) {
        problem_ = "the keyring tests need";
        for (const std::string& each : missing)
            problem_ += " " + each;
        problem_ += "; scripts/setup.sh installs them";
        return;
    }

    std::filesystem::create_directories(home_ / "run");
    // This becomes XDG_RUNTIME_DIR, which must be accessible to its owner alone.
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    // A session bus of its own with no service files: nothing is started on
    // demand, not even the keyring's password prompt.
    const std::filesystem::path config = home_ / "bus.conf";
    std::string serviceDir;
    // Offers the secrets name for activation, but the script behind it only adds a line to a log
    // and never takes the name. activationLog shows whether a client's call made the bus start it.
    if (activatable) {
        const std::filesystem::path services = home_ / "services";
        std::filesystem::create_directories(services);
        const std::filesystem::path script = home_ / "activated.sh";
        std::ofstream(script) << "#!/bin/sh\necho started >> '" << (home_ / "activation.log").string() << "'\n";
        std::ofstream(services / "org.freedesktop.secrets.service")
            << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh " << script.string() << "\n";
        serviceDir = "  <servicedir>" + services.string() + "</servicedir>\n";
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // dbus-daemon reads it.
    std::ofstream(config) << "<busconfig>\n  <type>session</type>\n" << serviceDir
                          << "  <listen>unix:path=" << (home_ / "bus").string() << "</listen>\n"
                          << "  <auth>EXTERNAL</auth>\n"
                          << "  <policy context=\"default\">\n"
                          << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          << "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                          << "  </policy>\n</busconfig>\n";
    int addressPipe[2];
    if (::pipe(addressPipe) != 0) {
        problem_ = "pipe failed";
        return;
    }
    // --nofork keeps the daemon in the process whose pid is stored, which is the one stop must
    // reach.
    bus_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {}, -1,
                 addressPipe[1], -1);
    ::close(addressPipe[1]);
    char c = 0;
    // Reads up to the newline only, because the running daemon keeps the pipe open and its end
    // would not come. Waiting for the address also waits until the bus is up.
    while (::read(addressPipe[0], &c, 1) == 1 && c != '\n')
        address_ += c;
    ::close(addressPipe[0]);
    if (address_.empty()) {
        problem_ = "dbus-daemon did not start";
        return;
    }
    if (service == Service::none)
        return;

    startDaemon();
}

// Used by the constructor and again by reset. It returns once the login collection is the default
// one, or sets problem_.
void PrivateKeyring::startDaemon()
{
    // --unlock reads the login password from standard input and makes the
    // login collection with it, or opens the one made before.
    int passwordPipe[2];
    if (::pipe(passwordPipe) != 0) {
        problem_ = "pipe failed";
        return;
    }
    // Appending keeps the output of earlier starts when reset restarts the daemon.
    const int log = ::open((home_ / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    daemon_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, daemonEnv(),
                    passwordPipe[0], log, log);
    ::close(passwordPipe[0]);
    ::close(log);
    // Sent without a newline or terminating zero; closing the pipe marks the end of the password.
    const ssize_t written = ::write(passwordPipe[1], testPassword, std::strlen(testPassword));
    ::close(passwordPipe[1]);
    if (written < 0) {
        problem_ = "could not give gnome-keyring-daemon its password";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Until the daemon has its name on the bus the call fails and prints no such path, so the
        // loop simply tries again, for up to 15 seconds.
        const ToolRun alias = dbusSend({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                                        "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
        if (alias.out.find(loginCollection) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    problem_ = "gnome-keyring-daemon did not make its login collection (see "
        + (home_ / "keyring.log").string() + ")";
}

// Brings the keyring back to unlocked and without account keys, for the next test. Returns false
// if there is no daemon to reset or an item is left.
bool PrivateKeyring::reset()
{
    if (daemon_ <= 0)
        return false;
    // Nothing on this bus can prompt for a password, so a locked collection is opened by
    // restarting the daemon with it.
    if (locked_ || paused_) {
        // A stopped process does not act on SIGTERM, so without this stop would wait its two
        // seconds and then kill it.
        if (paused_)
            resume();
        stop(daemon_);
        locked_ = false;
        startDaemon();
        if (!problem_.empty())
            return false;
    }
    const ToolRun clear =
        runTool({"secret-tool", "clear", "application", "dovrane", "kind", "account-key"}, clientEnv());
    const Items left = accountKeyItems();
    // The exit code of clear only has to show that it ran; the search decides whether the keyring
    // is empty. Counts of -1, from a failed search, also fail here.
    return clear.status >= 0 && left.unlocked == 0 && left.locked == 0;
}

PrivateKeyring::~PrivateKeyring()
{
    if (paused_)
        resume();
    // The daemon ends first, while its bus is still there.
    stop(daemon_);
    stop(bus_);
}

// Places data, configuration and runtime files under home_, away from the user's real keyrings.
// address_ must have been read before this is called.
std::map<std::string, std::string> PrivateKeyring::daemonEnv() const
{
    return {{"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", address_}};
}

ToolRun PrivateKeyring::dbusSend(const std::vector<std::string>& words) const
{
    std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--reply-timeout=5000"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runTool(argv, clientEnv());
}

// Empty if there is no such item, and also if secret-tool fails.
std::string PrivateKeyring::accountKeyText() const
{
    return runTool({"secret-tool", "lookup", "application", "dovrane", "kind", "account-key"}, clientEnv())
        .out;
}

std::string PrivateKeyring::describeAccountKey() const
{
    const ToolRun search = runTool(
        {"secret-tool", "search", "--all", "application", "dovrane", "kind", "account-key"}, clientEnv());
    return search.out + search.err;
}

bool PrivateKeyring::storeAccountKey(const std::string& secret) const
{
    // With the schema's name among the attributes, as the program stores it:
    // the item is replaced, not joined by a second one.
    return runTool({"secret-tool", "store", "--label=Dovrane 账号密钥", "xdg:schema",
                    "io.github.dovrane.Dovrane.AccountKey", "application", "dovrane", "kind", "account-key"},
                   clientEnv(), secret)
               .status
        == 0;
}

std::vector<std::string> PrivateKeyring::accountKeyTexts() const
{
    const ToolRun search = runTool(
        {"secret-tool", "search", "--all", "--unlock", "application", "dovrane", "kind", "account-key"},
        clientEnv());
    std::vector<std::string> secrets;
    // secret-tool may split its report between the two streams, so both are searched.
    for (const std::string* text : {&search.out, &search.err}) {
        std::size_t at = 0;
        while ((at = text->find("secret = ", at)) != std::string::npos) {
            const std::size_t end = text->find('\n', at);
            // "secret = " is nine characters long. For a last line without a newline, end is npos:
            // substr then takes the rest and the next find stops the loop.
            secrets.push_back(text->substr(at + 9, end - at - 9));
            at = end;
        }
    }
    return secrets;
}

// One line for each activation, or empty if the script has not run.
std::string PrivateKeyring::activationLog() const
{
    std::ifstream log(home_ / "activation.log");
    return std::string(std::istreambuf_iterator<char>(log), {});
}

// The bus stays up, so clients then find no secrets service on it. reset returns false from here
// on, as daemon_ is -1.
void PrivateKeyring::stopDaemon()
{
    if (paused_)
        resume();
    stop(daemon_);
}

PrivateKeyring::Items PrivateKeyring::accountKeyItems() const
{
    const ToolRun reply = dbusSend({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                                    "org.freedesktop.Secret.Service.SearchItems",
                                    "dict:string:string:application,dovrane,kind,account-key"});
    // Two arrays of paths: the unlocked items, then the locked ones.
    const std::size_t second = reply.out.find("array [", reply.out.find("array [") + 1);
    if (second == std::string::npos)
        return {-1, -1};
    return {countPaths(reply.out.substr(0, second)), countPaths(reply.out.substr(second))};
}

bool PrivateKeyring::lock()
{
    // Set before the call and kept even if it fails, so that reset restarts the daemon in either
    // case.
    locked_ = true;
    return dbusSend({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                     "org.freedesktop.Secret.Service.Lock", std::string("array:objpath:") + loginCollection})
               .status
        == 0;
}

// SIGSTOP leaves the daemon on the bus with its name but unable to answer, so calls to it wait
// until they time out.
void PrivateKeyring::pause()
{
    if (daemon_ > 0 && ::kill(daemon_, SIGSTOP) == 0)
        paused_ = true;
}

void PrivateKeyring::resume()
{
    if (daemon_ > 0 && ::kill(daemon_, SIGCONT) == 0)
        paused_ = false;
}

} // namespace dovrane::test
