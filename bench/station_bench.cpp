// Station mode under load: eight, then 64 simulated loggers, paced at the
// line's real rate, all updated at once by one zel-update-cli (--port once
// for each, --yes, --json, its update records into a history file of its own
// in a temporary folder). The loggers live in this process, each on its own pseudo-terminal
// and thread; the client is a child process, so its CPU time and memory are
// its own (wait4's rusage).
//
//   per run: the line-rate bound / the measured transfer time. The bound is
//            computed as transfer_bench computes it (bench/line_bound.h).
//            Measured is the run's update record's transfer seconds: from
//            the choice of the image, right before the worker sends logger
//            command 2, to the last progress event, which follows the answer
//            to the last data command. That is transfer_bench's span
//            (pass-through to the end command's answer) without the end
//            command, so the bound here stops before the end command too.
//            The JSON events carry the same two instants, as wall-clock
//            text; the record measures them on the client's monotonic clock.
//            Target: at least 0.99 for every run, so no run slows another.
//   CPU:     the client's user + system time, divided by the updates.
//            Target: under 0.05 s per update for eight loggers, under 0.03 s
//            for 64 (with more loggers the processors are rarely idle, and a
//            wake-up costs less).
//   memory:  the client's peak resident set (bench/bench_child.h).
//            Target: under 12 MB.
//
// Exits with 1 when a run did not succeed (or the client did not say so), or
// a target was missed. Each bench takes about two minutes: some 86 s of
// transfer plus the module's restart waits.
//
// Usage: station_bench [--client ZEL-UPDATE-CLI] [LOGGERS...]
//        (default: the client built with this benchmark; 8 64)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_child.h"
#include "bench/line_bound.h"
#include "history/update_history.h"
#include "tools/logger-sim/logger_sim.h"

namespace {

using namespace zel;

struct Targets {
    int loggers; // from this many loggers on
    double cpuSeconds; // per update
    double memoryMb;
};

// By the number of loggers; fewer than the first count take the first's.
constexpr Targets kTargets[] = {{8, 0.05, 12}, {64, 0.03, 12}};

const Targets& targetsFor(int loggers)
{
    const Targets* found = &kTargets[0];
    for (const auto& targets : kTargets) {
        if (loggers >= targets.loggers)
            found = &targets;
    }
    return *found;
}

struct Client {
    bench::ChildEnd end;
    std::map<std::string, nlohmann::json> results; // the closing object of each port's run
};

// Runs the client to its end, keeping the closing object of each run.
Client runClient(const char* program, const std::vector<std::string>& args)
{
    Client client;
    client.end = bench::runChild(program, args, [&client](const std::string& line) {
        const auto object = nlohmann::json::parse(line, nullptr, false);
        if (object.is_object() && object.value("event", "") == "result")
            client.results[object.value("port", "")] = object;
    });
    return client;
}

// The update record of the run on `port` when the run succeeded; else null,
// with a line that says why.
const RunRecord* succeededRun(const Client& client, const std::vector<RunRecord>& records, const std::string& port)
{
    const auto result = client.results.find(port);
    if (result == client.results.end()) {
        std::printf("%s: no result\n", port.c_str());
        return nullptr;
    }
    if (result->second.value("code", -1) != 0) {
        std::printf("%s: failed: %s\n", port.c_str(), result->second.value("text", "").c_str());
        return nullptr;
    }
    const auto id = result->second.value("record", std::int64_t{-1});
    const auto record = std::find_if(records.begin(), records.end(), [id](const RunRecord& r) { return r.id == id; });
    if (record == records.end() || !record->transferSeconds || *record->transferSeconds <= 0) {
        std::printf("%s: no update record with its transfer time\n", port.c_str());
        return nullptr;
    }
    return &*record;
}

// Runs the client on `count` loggers; false when a run did not succeed or a
// target was missed.
bool measure(const char* program, int count)
{
    const bench::TempFolder folder("station_bench");
    const std::filesystem::path history = folder.path() / "history.db";
    sim::SimOptions options;
    options.paced = true;
    std::vector<std::unique_ptr<sim::LoggerSim>> loggers;
    std::vector<std::string> args{"--yes", "--json", "--history-db", history.string()};
    for (int i = 0; i < count; ++i) {
        loggers.push_back(std::make_unique<sim::LoggerSim>(options));
        args.insert(args.end(), {"--port", loggers.back()->portPath()});
    }

    const Client client = runClient(program, args);
    const auto records = UpdateHistory(history).list();
    if (!records)
        bench::fail(records.error().warning);

    bool allSucceeded = client.end.status == 0;
    double lowestRatio = 1e9;
    for (const auto& logger : loggers) {
        const std::string& port = logger->portPath();
        const RunRecord* record = succeededRun(client, *records, port);
        if (record == nullptr) {
            allSucceeded = false;
            continue;
        }
        const double bound = bench::lineBoundSeconds(logger->transcript(), true);
        lowestRatio
            = std::min(lowestRatio, bench::reportRatio(port, *record->transferSeconds, bound, bench::kRatioTarget));
    }
    if (!allSucceeded) {
        std::printf("zel-update-cli ended with status %d; not every run succeeded\n", client.end.status);
        return false;
    }
    const Targets& targets = targetsFor(count);
    const double cpuPerUpdate = client.end.cpuSeconds / count;
    std::printf("%d runs at once, lowest ratio %.3f (target >= %.2f for every run) %s\n", count, lowestRatio,
        bench::kRatioTarget, bench::verdict(lowestRatio >= bench::kRatioTarget));
    std::printf("client CPU time: %.2f s in all, %.3f s per update (target < %.2f s) %s\n", client.end.cpuSeconds,
        cpuPerUpdate, targets.cpuSeconds, bench::verdict(cpuPerUpdate < targets.cpuSeconds));
    std::printf("client peak memory: %.1f MB (target < %.0f MB) %s\n", client.end.peakMb, targets.memoryMb,
        bench::verdict(client.end.peakMb < targets.memoryMb));
    return lowestRatio >= bench::kRatioTarget && cpuPerUpdate < targets.cpuSeconds
        && client.end.peakMb < targets.memoryMb;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const char* client = ZEL_UPDATE_CLI;
        std::vector<int> counts;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--client" && i + 1 < argc)
                client = argv[++i];
            else
                counts.push_back(std::stoi(argv[i]));
        }
        if (counts.empty())
            counts = {8, 64};
        bool met = true;
        for (const int count : counts) {
            std::printf("== %d loggers\n", count);
            met = measure(client, count) && met;
        }
        return met ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "station_bench: %s\n", error.what());
        return 1;
    }
}
