// How fast the window program starts and how much memory it takes: the time
// from the process start to the first paint of the main window, and the
// process's peak resident memory. The child is zel-startup-probe, which starts
// the windows exactly as zel-update does and ends once the main window is
// painted; it runs on Qt's offscreen platform, so no display is needed.
//
//   start-up: from the spawn of the process to its "shown" line.
//             Target: median under 300 ms.
//   memory:   the child's peak resident set (getrusage's ru_maxrss).
//             Target: under 80 MB.
//
// The first run also pays for a cold file cache; the median does not.
//
// Usage: startup_bench [runs] [probe]   (default 10 runs of the probe built
// with this benchmark)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kStartTargetMs = 300;
constexpr double kMemoryTargetMb = 80;

struct Run {
    double startMs = 0;
    double peakMb = 0;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "startup_bench: %s\n", why.c_str());
    std::exit(1);
}

// Reads the child's output until its "shown" line; false if it ended first.
bool waitForShown(int output)
{
    std::string text;
    char buffer[256];
    while (text.find("shown\n") == std::string::npos) {
        const ssize_t count = ::read(output, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

Run runOnce(const char* probe)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    char* const argv[] = {const_cast<char*>(probe), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, probe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0)
        fail(std::string("cannot start ") + probe);
    const bool shown = waitForShown(pipeFds[0]);
    const auto end = std::chrono::steady_clock::now();
    ::close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !shown)
        fail("the probe ended without showing its window");
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss / 1024.0};
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const char* probe = argc > 2 ? argv[2] : ZEL_STARTUP_PROBE;
    if (runs < 1)
        fail("runs must be at least 1");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> starts;
    double peakMb = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = runOnce(probe);
        starts.push_back(run.startMs);
        peakMb = std::max(peakMb, run.peakMb);
    }
    const double first = starts.front();
    std::sort(starts.begin(), starts.end());
    const double median = starts[starts.size() / 2];
    std::printf("start-up to the main window shown, %d runs: median %.1f ms, first %.1f ms, slowest %.1f ms "
                "(target: median < %.0f ms) %s\n",
        runs, median, first, starts.back(), kStartTargetMs, median < kStartTargetMs ? "met" : "MISSED");
    std::printf("peak memory: %.1f MB (target < %.0f MB) %s\n", peakMb, kMemoryTargetMb,
        peakMb < kMemoryTargetMb ? "met" : "MISSED");
    return 0;
}
