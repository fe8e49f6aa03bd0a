// zel-soak: the seeded fault soak. Runs complete module updates, of kind 4
// and kind 5 with small images, against simulated loggers whose faults are
// drawn from each run's seed (see soak_case.h), several at once, and checks
// every run's properties (see soak_run.h) and, after each batch, that nothing
// was left behind: descriptors, threads, child processes, temporary folders.
//
// Usage: zel-soak [RUNS [SEED]] [--parallel N] [--transcript FILE]
// Runs seeds SEED, SEED+1, ... (RUNS 100, SEED 1, N 4). A run that breaks a
// property is printed with its seed and faults; `zel-soak 1 SEED` replays it,
// with --transcript writing every frame that crossed the line to FILE.
// Exit status 0 when every property held, 1 otherwise, 2 for bad arguments.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/leak_census.h"
#include "tests/soak/soak_case.h"
#include "tests/soak/soak_run.h"

namespace {

namespace fs = std::filesystem;
using namespace zel::soak;
using zel::test::Census;
using zel::test::censusChange;
using zel::test::settledCensus;
using zel::test::takeCensus;

struct Settings {
    std::uint32_t runs = 100;
    std::uint32_t firstSeed = 1;
    std::uint32_t parallel = 4;
    std::string transcript;
};

bool parse(int argc, char** argv, Settings& settings)
{
    std::vector<std::uint32_t> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--parallel" && i + 1 < argc) {
            settings.parallel = static_cast<std::uint32_t>(std::strtoul(argv[++i], &end, 10));
            if (*end != '\0' || settings.parallel == 0)
                return false;
            continue;
        }
        if (arg == "--transcript" && i + 1 < argc) {
            settings.transcript = argv[++i];
            continue;
        }
        numbers.push_back(static_cast<std::uint32_t>(std::strtoul(arg.c_str(), &end, 10)));
        if (arg.empty() || *end != '\0' || numbers.size() > 2)
            return false;
    }
    if (!numbers.empty())
        settings.runs = numbers[0];
    if (numbers.size() > 1)
        settings.firstSeed = numbers[1];
    return true;
}

struct Tally {
    std::uint32_t runs = 0;
    std::uint32_t succeeded = 0;
    std::map<int, std::uint32_t> failures; // by failure code
    std::uint32_t hangs = 0;
    std::uint32_t falseSuccesses = 0;
    std::uint32_t unexplained = 0;
    std::uint32_t otherProblems = 0;
    std::uint32_t leaks = 0;
    double longestShare = 0; // of a run's allowed time, the most a run took

    bool clean() const { return hangs + falseSuccesses + unexplained + otherProblems + leaks == 0; }

    void add(const SoakCase& c, const Verdict& v)
    {
        ++runs;
        if (v.succeeded)
            ++succeeded;
        else
            ++failures[v.failureCode];
        longestShare = std::max(longestShare, static_cast<double>(v.virtualMs) / static_cast<double>(v.limitMs));
        hangs += v.hung;
        falseSuccesses += v.falseSuccess;
        unexplained += v.unexplained;
        otherProblems += !v.problems.empty() && !v.hung && !v.falseSuccess && !v.unexplained;
        if (v.problems.empty())
            return;
        std::printf("FAILED %s\n", c.describe().c_str());
        for (const auto& problem : v.problems)
            std::printf("  %s\n", problem.c_str());
        std::printf("  replay: ./run soak 1 %u\n", c.seed);
        std::fflush(stdout);
    }
};

void printTally(const Tally& t, const Settings& s, double seconds)
{
    std::printf("soak: %u runs from seed %u, %u at once, in %.0f s\n", t.runs, s.firstSeed, s.parallel, seconds);
    std::printf("  %-32s %6u\n", "verified successes", t.succeeded);
    for (const auto& [code, count] : t.failures)
        std::printf("  %-32s %6u\n", ("failure " + std::to_string(code) + " " + failureName(code)).c_str(), count);
    std::printf("  the longest run took %.0f %% of the time its waits allow\n", t.longestShare * 100);
    std::printf("  hangs %u, false successes %u, unexplained failures %u, other broken properties %u, leaks %u\n",
        t.hangs, t.falseSuccesses, t.unexplained, t.otherProblems, t.leaks);
}

// Runs one batch of cases at once, each on a thread of its own.
std::vector<Verdict> runBatch(const std::vector<SoakCase>& cases, const fs::path& temp)
{
    std::vector<Verdict> verdicts(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i)
        threads.emplace_back([&, i] { verdicts[i] = runCase(cases[i], temp); });
    for (auto& t : threads)
        t.join();
    return verdicts;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr, "usage: zel-soak [RUNS [SEED]] [--parallel N] [--transcript FILE]\n");
        return 2;
    }
    // Every run's request has the worker write the DFU tool and the package
    // under a folder of the soak's own, which must be empty after every batch.
    const fs::path temp = fs::temp_directory_path() / ("zel-soak-" + std::to_string(getpid()));
    fs::create_directories(temp);

    const auto start = std::chrono::steady_clock::now();
    Tally tally;
    Census baseline = takeCensus(temp);
    for (std::uint32_t done = 0; done < settings.runs;) {
        std::vector<SoakCase> cases;
        for (; cases.size() < settings.parallel && done < settings.runs; ++done)
            cases.push_back(drawCase(settings.firstSeed + done));
        if (settings.runs == 1)
            cases.front().sim.transcriptPath = settings.transcript;
        const auto verdicts = runBatch(cases, temp);
        for (std::size_t i = 0; i < cases.size(); ++i)
            tally.add(cases[i], verdicts[i]);
        if (settings.runs >= 1000 && done % 1000 < cases.size())
            std::fprintf(stderr, "soak: %u of %u runs\n", done, settings.runs);
        const Census after = settledCensus(temp, baseline);
        if (after != baseline) {
            ++tally.leaks;
            std::printf("LEAK after seeds %u..%u: %s\n", cases.front().seed, cases.back().seed,
                censusChange(baseline, after).c_str());
            baseline = after;
        }
    }
    fs::remove_all(temp);
    printTally(tally, settings, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return tally.clean() ? 0 : 1;
}
