#include "dovrane_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dovrane::test {
namespace {

std::string tempFile(const char* hint)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dovrane-cli-").string() + hint + "-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        ::close(fd);
    return pattern;
}

} // namespace

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

DovraneProcess::DovraneProcess(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& stdinText,
                               bool obeyFileModes)
    : outFile_(tempFile("out"))
    , errFile_(tempFile("err"))
    , inFile_(tempFile("in"))
{
    {
        std::ofstream in(inFile_, std::ios::binary);
        in << stdinText;
    }
    std::vector<std::string> words{DOVRANE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    for (const auto& [name, value] : env)
        environment[name] = value;
    std::vector<std::string> envWords;
    for (const auto& [name, value] : environment)
        envWords.push_back(name + "=" + value);

    pid_ = ::fork();
    if (pid_ != 0)
        return;
    const int in = ::open(inFile_.c_str(), O_RDONLY);
    const int out = ::open(outFile_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(errFile_.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0)
        ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The test runner may have changed how the signals are handled; the program starts afresh.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // Out of the bounding set, the power is not given back by the exec.
    if (obeyFileModes && ::geteuid() == 0 && ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0) {
        const char why[] = "cannot drop CAP_DAC_OVERRIDE for the test (no CAP_SETPCAP?)\n";
        (void)!::write(2, why, sizeof why - 1);
        ::_exit(125);
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& word : envWords)
        envp.push_back(word.data());
    envp.push_back(nullptr);
    ::execve(DOVRANE_PROGRAM, argv.data(), envp.data());
    ::_exit(127);
}

DovraneProcess::~DovraneProcess()
{
    if (pid_ > 0 && !finished_)
        wait(std::chrono::milliseconds(0));
    std::filesystem::remove(outFile_);
    std::filesystem::remove(errFile_);
    std::filesystem::remove(inFile_);
}

void DovraneProcess::sendSignal(int signalNumber) const
{
    if (pid_ > 0 && !finished_)
        ::kill(pid_, signalNumber);
}

DovraneProcess::Result DovraneProcess::wait(std::chrono::milliseconds limit)
{
    Result result;
    if (pid_ <= 0 || finished_)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        result.status = -1;
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = 1000 + WTERMSIG(status);
    }
    finished_ = true;
    result.out = readFileBytes(outFile_);
    result.err = readFileBytes(errFile_);
    return result;
}

std::string DovraneProcess::errorSoFar() const
{
    return readFileBytes(errFile_);
}

DovraneProcess::Result runDovrane(const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env, const std::string& stdinText,
                                  std::chrono::milliseconds limit, bool obeyFileModes)
{
    DovraneProcess process(args, env, stdinText, obeyFileModes);
    return process.wait(limit);
}

} // namespace dovrane::test
