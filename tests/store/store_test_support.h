/*
 * Helpers for the store tests: they move raw bytes between files, strings and hex text, run an
 * outside script as a second reader of the same data, and make writes fail on demand. The
 * functions keep no state between calls. The write limit is an object instead, because it changes
 * settings of the whole process and has to put them back when it goes.
 */
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>
#include <csignal>

namespace dovrane::test {

// Names a parameterised test after its case's name field.
struct CaseName {
    // GoogleTest appends the result to the test's name, so case names must be unique and hold only
    // ASCII letters, digits and underscores.
    template <typename Info> std::string operator()(const Info& testInfo) const
    {
        return std::string(testInfo.param.name);
    }
};

// A case of bytes that all get the same treatment.
struct BytesCase {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this overload through the namespace of its argument and then shows the short
// name in messages instead of the bytes.
inline void PrintTo(const BytesCase& bytesCase, std::ostream* out)
{
    *out << bytesCase.name;
}

inline std::string readBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string fromHex(std::string_view hex)
{
    std::string bytes;
    // Two digits make one byte, so "1f0" gives the single byte 0x1f and the odd last digit is
    // dropped. A pair without a number in it, such as "zz", makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The files the directory holds, by name.
inline std::vector<std::string> directoryEntries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // The iterator promises no order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

struct OracleResult {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// Runs tests/store/store_oracle.py, Python's own reading of the formats.
inline OracleResult runOracle(const std::vector<std::string>& arguments)
{
    const char* python = std::getenv("DOVRANE_PYTHON");
    std::string command = std::string(python && *python ? python : "python3")
        + " '" DOVRANE_TESTS_DIR "/store/store_oracle.py'";
    // Single quotes keep the shell from splitting or expanding an argument.
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    OracleResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    // A script ended by a signal has no exit code and reports -1, as does a failed popen.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        result.lines.push_back(line);
    return result;
}

// While it lives, no file of this process may grow beyond the limit: a write
// past it fails as on a full disk. It works for root too, unlike permissions.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. When it is ignored, the write returns the error
        // EFBIG to the code under test.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit moves: an unprivileged process could not raise a lowered hard limit
        // again in the destructor.
        limit.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

} // namespace dovrane::test
