/*
 * Runs a fake web service as a child process and lets tests steer it and read back what it
 * received. The constructor writes the scenario to a temporary file, spawns the script and learns
 * the port from the first line the script prints. After that there are two channels: control
 * requests go over loopback HTTP, while received requests are read from a log file that holds one
 * JSON record per line. The destructor ends the child first and removes the files afterwards.
 */
#include "support/fake_forum_service.h"

#include "support/mini_json.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Handing it to the spawn call gives the child the
// environment as it is by then, without the proxy variables.
extern char** environ;

namespace dovrane::test {
namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names compare without regard to ASCII case. Other bytes must match exactly, whatever the
// locale.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// Creates the file as well as the name, so no other process can be given the same one. Returns an
// empty string on failure; otherwise the caller has to remove the file.
std::string makeTempFile(const char* suffixHint)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dovrane-fake-").string();
    pattern += suffixHint;
    pattern += "-XXXXXX";
    // mkstemp writes the chosen name over the six X characters, so it needs a writable buffer with
    // a terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        return {};
    close(fd);
    return buffer.data();
}

bool writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Reads one line from fd, waiting at most timeoutMs in all.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // The time left is worked out anew on each pass, so neither slow single bytes nor
        // interrupted polls can stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char c = 0;
        // Reading one byte at a time leaves whatever follows the newline in the pipe. If the pipe
        // ends or fails before a newline, the part read so far is dropped and the result is empty.
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string_view bodyOf(std::string_view response)
{
    // The result is a view into the response, so it must be copied before the response goes away.
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view{} : response.substr(end + 4);
}

int statusOf(std::string_view response)
{
    // "HTTP/1.1 200 OK"
    if (response.size() < 12 || !response.starts_with("HTTP/"))
        return 0;
    // In "HTTP/1.1 200 OK" the version takes eight characters and a space follows, so the code is
    // the three characters from position 9. The length check above covers exactly these twelve.
    return std::atoi(std::string(response.substr(9, 3)).c_str());
}

std::optional<LoggedRequest> parseRecord(std::string_view line)
{
    const std::optional<JsonValue> json = parseJson(line);
    if (!json || json->type != JsonValue::Type::object)
        return std::nullopt;
    // Fields the record lacks keep their defaults: zero for the numbers, an empty string for the
    // texts.
    LoggedRequest request;
    if (const JsonValue* seq = json->find("seq"))
        request.seq = static_cast<int>(seq->number);
    if (const JsonValue* connection = json->find("conn"))
        request.connection = static_cast<int>(connection->number);
    request.method = json->text("method");
    request.target = json->text("target");
    request.path = json->text("path");
    request.query = json->text("query");
    request.body = json->text("body");
    if (const JsonValue* headers = json->find("headers")) {
        for (const JsonValue& pair : headers->array) {
            // Headers come as two-element arrays, not as an object, which keeps their order and
            // any repeated names. An entry of another length is skipped.
            if (pair.array.size() == 2)
                request.headers.emplace_back(pair.array[0].string, pair.array[1].string);
        }
    }
    return request;
}

} // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalNoCase(key, name))
            return value;
    }
    return std::nullopt;
}

int LoggedRequest::headerCount(std::string_view name) const
{
    int count = 0;
    for (const auto& [key, value] : headers)
        count += equalNoCase(key, name) ? 1 : 0;
    return count;
}

std::optional<std::string> LoggedRequest::formField(std::string_view name) const
{
    // Walks the pieces between the "&" signs. For "a=1&b=2" and the name "b", the first piece
    // "a=1" does not match, the rest becomes "b=2", and the result is "2". Names are compared in
    // their escaped form, and the first match wins.
    std::string_view rest = body;
    while (true) {
        const std::size_t end = rest.find('&');
        const std::string_view piece = rest.substr(0, end);
        const std::size_t equals = piece.find('=');
        // Without an "=" the whole piece is the name, and the field counts as present with an
        // empty value. This keeps it apart from a missing field, which gives nullopt.
        if (piece.substr(0, equals) == name)
            return std::string(equals == std::string_view::npos ? std::string_view{}
                                                                : piece.substr(equals + 1));
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::string rawExchange(int port, std::string_view requestBytes, int timeoutMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < requestBytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the peer into an error return; otherwise SIGPIPE could end the
            // test process.
            const ssize_t n = send(fd, requestBytes.data() + sent, requestBytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        char buffer[4096];
        while (true) {
            pollfd p{fd, POLLIN, 0};
            // The timeout applies to each wait for more data, not to the whole exchange. When it
            // runs out, what has arrived so far is still returned.
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return response;
}

FakeForumService::FakeForumService(const std::string& scenarioJson)
{
    // The tests talk to this service on loopback, never through a proxy the
    // machine's environment names (the proxy test names its own).
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "HTTP_PROXY"})
        ::unsetenv(name);
    // From here on an early return leaves port_ at 0, so started() is false, and the destructor
    // cleans up just the parts that were set.
    scenarioFile_ = makeTempFile("scenario");
    logFile_ = makeTempFile("log");
    if (scenarioFile_.empty() || logFile_.empty() || !writeFile(scenarioFile_, scenarioJson))
        return;

    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
    // of its own stdin, it would never see the end of that input. The dup2 actions below produce
    // copies without the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    const char* python = std::getenv("DOVRANE_PYTHON");
    const std::string interpreter = (python && *python) ? python : "python3";
    std::vector<std::string> args = {
        interpreter,          DOVRANE_FAKE_FORUM_SCRIPT, "--port",  "0",     "--scenario",
        scenarioFile_,        "--scenario-encoding",     "gb18030", "--log", logFile_,
        "--exit-on-stdin-eof"};
    // These pointers lead into the strings of args, so args must stay alive and unchanged until
    // the spawn call has returned.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, interpreter.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now. Were out[1] left open here, a child that died early would
    // not end the pipe, and readLine would wait out its full time.
    close(in[0]);
    close(out[1]);
    stdinPipe_ = in[1];
    stdoutPipe_ = out[0];
    if (spawned != 0)
        return;
    child_ = pid;

    // "LISTENING 127.0.0.1 <port>"
    const std::string line = readLine(stdoutPipe_, 30000);
    // An empty line from a timeout or a dead child fails this test, and port_ stays 0. Otherwise
    // the digits after the prefix are the port.
    const std::string prefix = "LISTENING 127.0.0.1 ";
    if (line.starts_with(prefix))
        port_ = std::atoi(line.c_str() + prefix.size());
}

FakeForumService::~FakeForumService()
{
    if (stdinPipe_ >= 0)
        close(stdinPipe_);
    // The check matters: kill with -1 would signal every process this user may signal. Waiting
    // afterwards reaps the child, so that no zombie remains and nothing writes to the log once it
    // is removed.
    if (child_ > 0) {
        kill(child_, SIGTERM);
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) { }
    }
    // Closed only after the child has ended, so its last output does not meet a broken pipe.
    if (stdoutPipe_ >= 0)
        close(stdoutPipe_);
    // The overload with an error code does not throw when a file cannot be removed, which matters
    // in a destructor.
    std::error_code ignored;
    if (!scenarioFile_.empty())
        std::filesystem::remove(scenarioFile_, ignored);
    if (!logFile_.empty())
        std::filesystem::remove(logFile_, ignored);
}

std::string FakeForumService::host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string FakeForumService::url(std::string_view target) const
{
    return "http://" + host() + std::string(target);
}

ServiceEndpoints FakeForumService::endpoints() const
{
    return endpointsAt(host());
}

std::vector<LoggedRequest> FakeForumService::requests() const
{
    std::vector<LoggedRequest> result;
    std::ifstream in(logFile_, std::ios::binary);
    if (!in)
        return result;
    // Skips the records that clearRequests() has put behind us; the offset counts bytes from the
    // start of the file.
    in.seekg(static_cast<std::streamoff>(logOffset_));
    std::string line;
    while (std::getline(in, line)) {
        // The service may be writing while this reads. A last line that is only half there does
        // not parse and is left out.
        if (auto record = parseRecord(line))
            result.push_back(std::move(*record));
    }
    return result;
}

std::vector<LoggedRequest> FakeForumService::requestsTo(std::string_view path) const
{
    std::vector<LoggedRequest> result;
    for (LoggedRequest& request : requests()) {
        if (request.path == path)
            result.push_back(std::move(request));
    }
    return result;
}

void FakeForumService::clearRequests()
{
    // The log is not truncated, because the child goes on writing to it; only the starting point
    // for reading moves to the present end. If the size cannot be read, the old starting point
    // stays.
    std::error_code error;
    const auto size = std::filesystem::file_size(logFile_, error);
    if (!error)
        logOffset_ = static_cast<std::size_t>(size);
}

std::pair<int, std::string> FakeForumService::control(std::string_view method, std::string_view target,
                                                      std::string_view body) const
{
    if (!started())
        return {0, {}};
    std::string request(method);
    request += ' ';
    request.append(target);
    // rawExchange reads until the server closes, so without "Connection: close" each control call
    // would last until an idle timeout.
    request += " HTTP/1.1\r\nHost: " + host()
        + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request.append(body);
    const std::string response = rawExchange(port_, request);
    return {statusOf(response), std::string(bodyOf(response))};
}

bool FakeForumService::setScenario(const std::string& scenarioJson)
{
    return control("POST", "/control/scenario?encoding=gb18030", scenarioJson).first == 200;
}

bool FakeForumService::reset()
{
    return control("POST", "/control/reset").first == 200;
}

std::vector<std::pair<std::string, std::string>> FakeForumService::signedForums() const
{
    std::vector<std::pair<std::string, std::string>> result;
    const auto [status, body] = control("GET", "/control/signed?encoding=gbk");
    // A failed request has an empty body, which does not parse, so both checks below lead to the
    // same empty result.
    const std::optional<JsonValue> json = parseJson(body);
    if (status != 200 || !json)
        return result;
    for (const JsonValue& pair : json->array) {
        if (pair.array.size() == 2)
            result.emplace_back(pair.array[0].string, pair.array[1].string);
    }
    return result;
}

std::vector<std::string> FakeForumService::pendingCaptchas() const
{
    std::vector<std::string> result;
    const auto [status, body] = control("GET", "/control/captchas");
    const std::optional<JsonValue> json = parseJson(body);
    if (status != 200 || !json)
        return result;
    for (const JsonValue& id : json->array)
        result.push_back(id.string);
    return result;
}

std::vector<std::pair<std::string, std::string>> FakeForumService::qrChannels() const
{
    std::vector<std::pair<std::string, std::string>> result;
    const auto [status, body] = control("GET", "/control/qr");
    const std::optional<JsonValue> json = parseJson(body);
    if (status != 200 || !json)
        return result;
    for (const JsonValue& channel : json->array)
        if (channel.array.size() == 2)
            result.emplace_back(channel.array[0].string, channel.array[1].string);
    return result;
}

int FakeForumService::phone(std::string_view channelId, std::string_view action, std::string_view userGbk) const
{
    std::string target = "/control/qr?channel=" + std::string(channelId) + "&action=" + std::string(action);
    if (!userGbk.empty()) {
        target += "&encoding=gb18030&user=";
        // Every byte is escaped, even plain letters, so no byte of the name can be taken for "&"
        // or "=" in the query. The byte 0xC4 becomes "%C4" and "a" becomes "%61".
        for (const char c : userGbk) {
            static const char hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            target += '%';
            target += hex[byte >> 4];
            target += hex[byte & 15];
        }
    }
    return control("POST", target).first;
}

std::map<std::string, FakeForumService::Pace> FakeForumService::pace() const
{
    std::map<std::string, Pace> result;
    const auto [status, body] = control("GET", "/control/pace");
    if (status != 200)
        return result;
    std::istringstream lines(body);
    std::string user;
    Pace pace;
    // The answer is plain text with three fields per account: "ann 3 1" stores refused 3 and
    // tbsChanges 1 under "ann". Reading stops at the first incomplete or non-numeric group, and a
    // name must not contain white space. A repeated name keeps its last values.
    while (lines >> user >> pace.refused >> pace.tbsChanges)
        result[user] = pace;
    return result;
}

} // namespace dovrane::test
