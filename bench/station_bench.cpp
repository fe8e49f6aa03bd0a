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
//            Target: under 0.05 s per update.
//   memory:  the client's peak resident set: its VmHWM, read from /proc
//            every time it writes, up to its last line. (Not wait4's
//            ru_maxrss: posix_spawn starts the child in this process's
//            memory, and the kernel counts that memory's high-water mark,
//            the simulated loggers and their transcripts, into the child's
//            at its exec.)
//            Target: under 20 MB, also for 64 loggers.
//
// Exits with 1 when a run did not succeed (or the client did not say so), or
// a target was missed. Each bench takes about two minutes: some 86 s of
// transfer plus the module's restart waits.
//
// Usage: station_bench [--client ZEL-UPDATE-CLI] [LOGGERS...]
//        (default: the client built with this benchmark; 8 64)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/line_bound.h"
#include "history/update_history.h"
#include "tools/logger-sim/logger_sim.h"

extern char** environ;

namespace {

using namespace zel;

constexpr double kRatioTarget = 0.99;
constexpr double kCpuTargetSeconds = 0.05;
constexpr double kMemoryTargetMb = 20;

[[noreturn]] void fail(const std::string& why)
{
    throw std::runtime_error(why);
}

// A folder of its own for the client's update history, removed with all it holds.
class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/station_bench.XXXXXX";
        if (::mkdtemp(name) == nullptr)
            fail("no temporary folder");
        path_ = name;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

struct Client {
    int status = -1;
    double cpuSeconds = 0;
    double peakMb = 0;
    std::map<std::string, nlohmann::json> results; // the closing object of each port's run
};

// The high-water mark of a running process's resident set; 0 once it is gone.
double peakResidentMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Runs the client to its end; its standard output is read line by line as it comes.
Client runClient(const char* program, const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0)
        fail(std::string("cannot start ") + program);

    Client client;
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        client.peakMb = std::max(client.peakMb, peakResidentMb(pid));
        text.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            const auto object = nlohmann::json::parse(text.substr(0, end), nullptr, false);
            if (object.is_object() && object.value("event", "") == "result")
                client.results[object.value("port", "")] = object;
        }
    }
    ::close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        fail("lost the client");
    client.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    client.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
    const TempFolder folder;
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
        fail(records.error().warning);

    bool allSucceeded = client.status == 0;
    double lowestRatio = 1e9;
    for (const auto& logger : loggers) {
        const std::string& port = logger->portPath();
        const RunRecord* record = succeededRun(client, *records, port);
        if (record == nullptr) {
            allSucceeded = false;
            continue;
        }
        const double bound = bench::lineBoundSeconds(logger->transcript(), true);
        const double ratio = bound / *record->transferSeconds;
        lowestRatio = std::min(lowestRatio, ratio);
        std::printf("%s: measured %.2f s, line-rate bound %.2f s, ratio %.3f (target >= %.2f) %s\n", port.c_str(),
            *record->transferSeconds, bound, ratio, kRatioTarget, verdict(ratio >= kRatioTarget));
    }
    if (!allSucceeded) {
        std::printf("zel-update-cli ended with status %d; not every run succeeded\n", client.status);
        return false;
    }
    const double cpuPerUpdate = client.cpuSeconds / count;
    std::printf("%d runs at once, lowest ratio %.3f (target >= %.2f for every run) %s\n", count, lowestRatio,
        kRatioTarget, verdict(lowestRatio >= kRatioTarget));
    std::printf("client CPU time: %.2f s in all, %.3f s per update (target < %.2f s) %s\n", client.cpuSeconds,
        cpuPerUpdate, kCpuTargetSeconds, verdict(cpuPerUpdate < kCpuTargetSeconds));
    std::printf("client peak memory: %.1f MB (target < %.0f MB) %s\n", client.peakMb, kMemoryTargetMb,
        verdict(client.peakMb < kMemoryTargetMb));
    return lowestRatio >= kRatioTarget && cpuPerUpdate < kCpuTargetSeconds && client.peakMb < kMemoryTargetMb;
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
