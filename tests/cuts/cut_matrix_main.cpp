// zel-cut-matrix: the cut matrix. Updates the module behind simulated loggers
// whose line is cut at every point of a kind-4 and of a kind-5 update (see
// cut_case.h), each case with its recovery on the flash the module was left
// with, several cases at once, and checks every case's properties (see
// cut_run.h) and, after each batch, that nothing was left behind:
// descriptors, threads, child processes, temporary folders.
//
// Usage: zel-cut-matrix [--parallel N] [--case TEXT]
// N cases at once (as many as the cores it may run on). A case that breaks a
// property is printed with what each of its runs ended with; `--case TEXT`
// runs that one case again. The last line gives the figure: how many cases
// recovered, how many cut runs reported a false success.
// Exit status 0 when every property held, 1 otherwise, 2 for bad arguments.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cuts/cut_case.h"
#include "tests/cuts/cut_run.h"
#include "tests/support/leak_census.h"

namespace {

namespace fs = std::filesystem;
using namespace zel::cuts;
using zel::test::Census;
using zel::test::censusChange;
using zel::test::settledCensus;
using zel::test::takeCensus;

// Cases per batch and runner: the census after each batch finds a leak near
// the cases that made it.
constexpr std::size_t kBatchPerRunner = 8;

struct Settings {
    std::size_t parallel = 0;
    std::string oneCase;
};

std::size_t coresToRunOn()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

bool parse(int argc, char** argv, Settings& settings)
{
    settings.parallel = coresToRunOn();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--parallel") {
            char* end = nullptr;
            settings.parallel = std::strtoul(argv[i + 1], &end, 10);
            if (*end != '\0' || settings.parallel == 0)
                return false;
        } else if (arg == "--case") {
            settings.oneCase = argv[i + 1];
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

struct KindTally {
    std::size_t cases = 0;
    std::size_t recovered = 0;
};

struct Tally {
    KindTally four;
    KindTally five;
    std::size_t cutTwice = 0;
    int falseSuccesses = 0;
    int mostResent = 0;
    std::size_t broken = 0;
    std::size_t leaks = 0;

    bool clean() const { return broken + leaks == 0 && falseSuccesses == 0; }

    // A case replayed alone shows its runs, whether it held or not.
    void add(const CutCase& c, const CaseVerdict& v, bool alone)
    {
        KindTally& kind = c.kind == 4 ? four : five;
        ++kind.cases;
        kind.recovered += v.recovered;
        cutTwice += c.second.has_value();
        falseSuccesses += v.falseSuccesses;
        mostResent = std::max(mostResent, v.resentVerified);
        if (v.problems.empty() && !alone)
            return;
        broken += !v.problems.empty();
        std::printf("%s %s\n", v.problems.empty() ? "HELD" : "FAILED", c.text().c_str());
        for (const auto& run : v.seen)
            std::printf("  %s\n", run.c_str());
        for (const auto& problem : v.problems)
            std::printf("  broken: %s\n", problem.c_str());
        std::printf("  replay: zel-cut-matrix --case '%s'\n", c.text().c_str());
        std::fflush(stdout);
    }
};

void printFigure(const Tally& t, double seconds)
{
    const std::size_t cases = t.four.cases + t.five.cases;
    std::printf("cut matrix: %zu of %zu recovered, %d false successes (kind 4: %zu of %zu, kind 5: %zu of %zu; %zu "
                "cut again during the recovery; a kind-5 recovery sent at most %d verified data object(s) again; "
                "%zu broken, %zu leaks) in %.0f s\n",
        t.four.recovered + t.five.recovered, cases, t.falseSuccesses, t.four.recovered, t.four.cases, t.five.recovered,
        t.five.cases, t.cutTwice, t.mostResent, t.broken, t.leaks, seconds);
}

// Runs one batch of cases, `parallel` at once.
std::vector<CaseVerdict> runBatch(
    const std::vector<CutCase>& cases, std::size_t first, std::size_t count, std::size_t parallel, const fs::path& temp)
{
    std::vector<CaseVerdict> verdicts(count);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> runners;
    for (std::size_t r = 0; r < std::min(parallel, count); ++r)
        runners.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;)
                verdicts[i] = runCase(cases[first + i], temp, static_cast<int>(first + i));
        });
    for (auto& runner : runners)
        runner.join();
    return verdicts;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr, "usage: zel-cut-matrix [--parallel N] [--case TEXT]\n");
        return 2;
    }
    std::vector<CutCase> cases;
    if (settings.oneCase.empty()) {
        cases = matrixCases();
    } else if (const auto one = parseCase(settings.oneCase)) {
        cases.push_back(*one);
    } else {
        std::fprintf(stderr,
            "zel-cut-matrix: no case \"%s\" (say \"4 power data:17\" or "
            "\"5 cable after-write-data:3 then power begin\")\n",
            settings.oneCase.c_str());
        return 2;
    }
    // Each case's simulators link their port here and its DFU tool runs make
    // their private folders here: it must be empty after every batch.
    const fs::path temp = fs::temp_directory_path() / ("zel-cut-matrix-" + std::to_string(getpid()));
    fs::create_directories(temp);

    const auto start = std::chrono::steady_clock::now();
    Tally tally;
    Census baseline = takeCensus(temp);
    const std::size_t batch = settings.parallel * kBatchPerRunner;
    for (std::size_t first = 0; first < cases.size(); first += batch) {
        const std::size_t count = std::min(batch, cases.size() - first);
        const auto verdicts = runBatch(cases, first, count, settings.parallel, temp);
        for (std::size_t i = 0; i < count; ++i)
            tally.add(cases[first + i], verdicts[i], cases.size() == 1);
        const Census after = settledCensus(temp, baseline);
        if (after != baseline) {
            ++tally.leaks;
            std::printf("LEAK after cases %zu..%zu (%s .. %s): %s\n", first, first + count - 1,
                cases[first].text().c_str(), cases[first + count - 1].text().c_str(),
                censusChange(baseline, after).c_str());
            baseline = after;
        }
    }
    fs::remove_all(temp);
    printFigure(tally, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return tally.clean() ? 0 : 1;
}
