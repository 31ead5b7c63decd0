#include "receivers.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dovrane::test {
namespace {

// Debian's interpreter: the one with aiosmtpd and cryptography from apt,
// whatever python3 comes first on the PATH.
constexpr const char* systemPython = "/usr/bin/python3";

std::string readLine(int fd, std::chrono::milliseconds limit)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0)
            continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

} // namespace

Receivers::Receivers()
{
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return;
    const std::string script = std::string(DOVRANE_TESTS_DIR) + "/notify/receivers.py";
    const std::string dir = dir_.path().string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(systemPython, systemPython, script.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    const std::string line = readLine(out[0], std::chrono::seconds(60));
    ::close(out[0]);
    const auto ports = parseJson(line);
    if (!ports) {
        ADD_FAILURE() << "receivers did not start: " << line;
        return;
    }
    httpPort_ = static_cast<int>(ports->find("http")->number);
    smtpLoginPort_ = static_cast<int>(ports->find("smtp_login")->number);
    smtpPlainPort_ = static_cast<int>(ports->find("smtp_plain")->number);
    caFile_ = ports->text("ca");
    smtpUser_ = ports->text("smtp_user");
    smtpPassword_ = ports->text("smtp_password");
}

Receivers::~Receivers()
{
    if (toChild_ >= 0)
        ::close(toChild_);
    if (pid_ <= 0)
        return;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string Receivers::httpBase() const
{
    return "http://127.0.0.1:" + std::to_string(httpPort_);
}

std::vector<JsonValue> Receivers::received() const
{
    std::vector<JsonValue> entries;
    std::ifstream in(dir_.path() / "received.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (auto entry = parseJson(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<JsonValue> Receivers::waitFor(std::size_t count, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<JsonValue> entries = received();
    while (entries.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        entries = received();
    }
    return entries;
}

void Receivers::clear() const
{
    std::error_code ignored;
    std::filesystem::remove(dir_.path() / "received.jsonl", ignored);
}

} // namespace dovrane::test
