#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dovrane::test {

// The built `dovrane` program run as a child process, with a clean
// environment (only what the test gives, plus PATH and a UTF-8 locale),
// standard input from a text and its output captured.
class DovraneProcess {
public:
    struct Result {
        int status = -1; // the exit status; 1000 + the signal when killed; -1 when it did not end in time
        std::string out;
        std::string err;
    };

    // With obeyFileModes a program started by root loses root's power over
    // file permissions (CAP_DAC_OVERRIDE), so that a file without write
    // permission cannot be written, as for anyone else.
    DovraneProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& stdinText = {}, bool obeyFileModes = false);
    ~DovraneProcess();
    DovraneProcess(const DovraneProcess&) = delete;
    DovraneProcess& operator=(const DovraneProcess&) = delete;

    pid_t pid() const { return pid_; }
    void sendSignal(int signalNumber) const;
    // Waits for the end (killing the child after the limit) and gives what it did.
    Result wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // What it wrote to standard error so far.
    std::string errorSoFar() const;

private:
    pid_t pid_ = -1;
    std::string outFile_;
    std::string errFile_;
    std::string inFile_;
    bool finished_ = false;
};

// Runs the program to its end.
DovraneProcess::Result runDovrane(const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env,
                                  const std::string& stdinText = {},
                                  std::chrono::milliseconds limit = std::chrono::seconds(60),
                                  bool obeyFileModes = false);

std::string readFileBytes(const std::string& path);

} // namespace dovrane::test
