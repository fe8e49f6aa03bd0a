// The bench in the window under load: simulated loggers, all updated at once
// by the window's bench as `zel-update --station --port ... --yes` opens it
// (zel-bench-probe, the same start with a measuring thread; on Qt's offscreen
// platform, so no display is needed; its update records into a history file
// of its own in a temporary folder). The loggers live in this process, each on
// its own pseudo-terminal and thread; the window is a child process, so its
// CPU time and memory are its own (bench/bench_child.h).
//
//   per run:  the line-rate bound / the measured transfer time, as
//             station_bench measures it (the update record's transfer
//             seconds; the bound up to the end command). Paced loggers only.
//             Target: at least 0.99 for every run, so that neither the window
//             nor another run slows a run.
//   CPU:      the window's user + system time, divided by the updates, from
//             a run without the latency probe. Every update's worker runs in
//             the window, as in the command line's figure.
//   memory:   the window's peak resident set.
//             Target: under 80 MB, the window's start-up target.
//   latency:  how late a call posted to the GUI thread every 10 ms is
//             answered, the longest and the 99th percentile. The calls wake
//             the window a hundred times a second, so this is a run of its
//             own.
//             Target: the longest under 50 ms.
//
// Four benches: eight loggers paced at 57600 baud (about two minutes each:
// the transfer and the module's restart), once for the ratios, the CPU time
// and the memory, once more for the latency (and the ratios again: measuring
// must not slow a run either); then sixteen unpaced ones for the latency,
// which report as fast as the line lets them (half a minute); then 64 paced
// ones, as many as a large bench holds, for the ratios and the latency
// together (about two minutes).
// Exits with 1 when a run did not succeed or a target was missed.
//
// Usage: window_bench [--probe ZEL-BENCH-PROBE] [LOGGERS]
// With LOGGERS, only the bench of that many paced loggers for the ratios and
// the latency.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/line_bound.h"
#include "history/update_history.h"
#include "tools/logger-sim/logger_sim.h"

namespace {

using namespace zel;

constexpr double kMemoryTargetMb = 80;
constexpr double kLatencyTargetMs = 50;

struct Window {
    bench::ChildEnd end;
    std::map<std::string, int> results; // each port's result, as the window showed it
    double longestMs = -1;
    double p99Ms = -1;
    std::size_t calls = 0;
    double probeCpuSeconds = 0;
};

Window runWindow(const std::string& probe, const std::vector<std::string>& args)
{
    Window window;
    window.end = bench::runChild(probe, args, [&window](const std::string& line) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "ended") {
            std::string port;
            int result = -1;
            words >> port >> result;
            window.results[port] = result;
        } else if (what == "latency") {
            words >> window.longestMs >> window.p99Ms >> window.calls;
        } else if (what == "probe_cpu") {
            words >> window.probeCpuSeconds;
        }
    });
    return window;
}

// The update record of the run on `port`, with its transfer time; else null.
const RunRecord* transferRecord(const std::vector<RunRecord>& records, const std::string& port)
{
    const auto record = std::find_if(records.begin(), records.end(),
        [&port](const RunRecord& r) { return r.port == port && r.transferSeconds && *r.transferSeconds > 0; });
    return record == records.end() ? nullptr : &*record;
}

// Prints every paced run's ratio; false when one misses the target or has no record.
bool ratiosMet(const std::vector<std::unique_ptr<sim::LoggerSim>>& loggers, const std::filesystem::path& history)
{
    const auto records = UpdateHistory(history).list();
    if (!records)
        bench::fail(records.error().warning);
    double lowest = 1e9;
    for (const auto& logger : loggers) {
        const RunRecord* record = transferRecord(*records, logger->portPath());
        if (record == nullptr) {
            std::printf("%s: no update record with its transfer time\n", logger->portPath().c_str());
            return false;
        }
        const double bound = bench::lineBoundSeconds(logger->transcript(), true);
        lowest = std::min(
            lowest, bench::reportRatio(logger->portPath(), *record->transferSeconds, bound, bench::kRatioTarget));
    }
    std::printf("%zu runs at once, lowest ratio %.3f (target >= %.2f for every run) %s\n", loggers.size(), lowest,
        bench::kRatioTarget, bench::verdict(lowest >= bench::kRatioTarget));
    return lowest >= bench::kRatioTarget;
}

bool everyRunSucceeded(const Window& window, const std::vector<std::unique_ptr<sim::LoggerSim>>& loggers)
{
    bool succeeded = window.end.status == 0;
    for (const auto& logger : loggers) {
        const auto result = window.results.find(logger->portPath());
        if (result == window.results.end() || result->second != 0) {
            std::printf("%s: %s\n", logger->portPath().c_str(),
                result == window.results.end() ? "no end" : ("failed: " + std::to_string(result->second)).c_str());
            succeeded = false;
        }
    }
    if (!succeeded)
        std::printf("the window ended with status %d; not every run succeeded\n", window.end.status);
    return succeeded;
}

enum class Measure { CpuAndMemory, Latency };

bool cpuAndMemoryMet(const Window& window, int count)
{
    const double cpuPerUpdate = window.end.cpuSeconds / count;
    std::printf("window CPU time: %.2f s in all, %.3f s per update\n", window.end.cpuSeconds, cpuPerUpdate);
    std::printf("window peak memory: %.1f MB (target < %.0f MB) %s\n", window.end.peakMb, kMemoryTargetMb,
        bench::verdict(window.end.peakMb < kMemoryTargetMb));
    return window.end.peakMb < kMemoryTargetMb;
}

bool latencyMet(const Window& window)
{
    const bool met = window.calls > 0 && window.longestMs < kLatencyTargetMs;
    std::printf("event loop: answered within %.1f ms at the longest, 99%% within %.1f ms, of %zu calls "
                "(target < %.0f ms) %s\n",
        window.longestMs, window.p99Ms, window.calls, kLatencyTargetMs, bench::verdict(met));
    std::printf("(the probe's own CPU time: %.2f s)\n", window.probeCpuSeconds);
    return met;
}

// Updates `count` loggers in the window; false when a run did not succeed or
// a target was missed.
bool measure(const std::string& probe, int count, bool paced, Measure what)
{
    std::printf("== %d loggers%s, %s\n", count, paced ? ", paced" : ", unpaced",
        what == Measure::Latency ? "event-loop latency" : "CPU time and memory");
    const bench::TempFolder folder("window_bench");
    const std::filesystem::path history = folder.path() / "history.db";
    sim::SimOptions options;
    options.paced = paced;
    std::vector<std::unique_ptr<sim::LoggerSim>> loggers;
    std::vector<std::string> args{"--station", "--yes", "--history-db", history.string(), "-platform", "offscreen"};
    if (what == Measure::Latency)
        args.insert(args.begin(), "--latency");
    for (int i = 0; i < count; ++i) {
        loggers.push_back(std::make_unique<sim::LoggerSim>(options));
        args.insert(args.end(), {"--port", loggers.back()->portPath()});
    }

    const Window window = runWindow(probe, args);
    if (!everyRunSucceeded(window, loggers))
        return false;
    const bool ratios = !paced || ratiosMet(loggers, history);
    const bool measured = what == Measure::Latency ? latencyMet(window) : cpuAndMemoryMet(window, count);
    return ratios && measured;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::string probe = ZEL_BENCH_PROBE;
        int argument = 1;
        if (argc > 2 && std::string(argv[1]) == "--probe") {
            probe = argv[2];
            argument = 3;
        }
        if (argument < argc) {
            const int loggers = std::atoi(argv[argument]);
            if (loggers <= 0 || argument + 1 != argc)
                bench::fail("usage: window_bench [--probe ZEL-BENCH-PROBE] [LOGGERS]");
            return measure(probe, loggers, true, Measure::Latency) ? 0 : 1;
        }
        bool met = measure(probe, 8, true, Measure::CpuAndMemory);
        met = measure(probe, 8, true, Measure::Latency) && met;
        met = measure(probe, 16, false, Measure::Latency) && met;
        met = measure(probe, 64, true, Measure::Latency) && met;
        return met ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_bench: %s\n", error.what());
        return 1;
    }
}
