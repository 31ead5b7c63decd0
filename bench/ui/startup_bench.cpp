// Start-up of the window program: the time from the process's start to the
// main window shown, and the resident memory once the start-up sequence has
// run and the program is idle. Each figure is taken in a fresh process.
//
//   startup_bench            five fresh processes, then the medians
//   startup_bench --once     one measurement, printed as "ms rss_kib"

#include "ui/main_window.h"
#include "ui/window_program.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Milliseconds since this process was started, from the kernel's own record.
double msSinceProcessStart()
{
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field; // field 22 is the start time in clock ticks after boot
    const double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startSeconds) * 1000.0;
}

long residentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

int measureOnce(int argc, char** argv)
{
    QApplication application(argc, argv);
    QTemporaryDir dataDir;
    dovrane::ui::ProgramOptions options;
    options.dataDir = dataDir.path();
    // Nothing listens on the discard port: the update check fails at once
    // instead of reaching out.
    options.endpoints = dovrane::endpointsAt("127.0.0.1:9");
    double shownMs = 0;
    return dovrane::ui::runWindowProgram(options, [&](dovrane::ui::MainWindow& window) {
        shownMs = msSinceProcessStart();
        // By then the start-up sequence has run and the program is idle.
        QTimer::singleShot(1500, &window, [&] {
            std::printf("%.1f %ld\n", shownMs, residentKib());
            std::fflush(stdout);
            window.close();
        });
    });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--once")
        return measureOnce(argc, argv);

    QCoreApplication application(argc, argv);
    std::vector<double> times;
    std::vector<double> memory;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed: %s\n", run, child.readAllStandardError().constData());
            return 1;
        }
        double ms = 0;
        long kib = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %ld", &ms, &kib) != 2)
            return 1;
        times.push_back(ms);
        memory.push_back(static_cast<double>(kib));
        std::printf("run %d: window shown %.1f ms after the process started, %.1f MiB resident when idle\n", run + 1,
                    ms, static_cast<double>(kib) / 1024.0);
    }
    std::printf("median: shown after %.1f ms (goal < 500), resident %.1f MiB (goal < 80) [platform %s]\n",
                median(times), median(memory) / 1024.0, qgetenv("QT_QPA_PLATFORM").constData());
    return 0;
}
