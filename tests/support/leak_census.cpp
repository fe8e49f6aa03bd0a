/*
 * Counts what this process holds, from the entries of folders under /proc and of its temporary
 * folder. `takeCensus` counts at one moment, `settledCensus` repeats that until the result equals
 * the baseline or time runs out, and `censusChange` puts the remaining difference into words.
 */
#include "tests/support/leak_census.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// A folder that cannot be opened counts as 0, so a missing one equals an empty one. In
// /proc/self/fd the iterator's own descriptor is counted too, but in every census alike, so
// comparisons hold.
int entries(const fs::path& folder)
{
    std::error_code error;
    const fs::directory_iterator it(folder, error);
    return error ? 0 : static_cast<int>(std::distance(it, fs::directory_iterator{}));
}

// The parent's pid of a process, from /proc/PID/stat: the fourth field, after
// the command name in parentheses (which may hold blanks and parentheses).
pid_t parentOf(const fs::path& process)
{
    std::ifstream stat(process / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = line.rfind(')');
    // For "12 (a) b) S 77 1" the last parenthesis is the one before " S "; four characters on
    // stands "77", where `atoi` stops at the blank. A process that has gone meanwhile gives 0,
    // which is nobody's pid here.
    if (close == std::string::npos || close + 4 >= line.size())
        return 0;
    return static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
}

int childProcesses()
{
    const pid_t self = getpid();
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes. A child that exited but was not reaped
        // still has its entry and is counted.
        if (name.find_first_not_of("0123456789") == std::string::npos && parentOf(entry.path()) == self)
            ++count;
    }
    return count;
}

} // namespace

Census takeCensus(const fs::path& tempFolder)
{
    return {entries("/proc/self/fd"), entries("/proc/self/task"), childProcesses(), entries(tempFolder)};
}

Census settledCensus(const fs::path& tempFolder, const Census& baseline)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Census census = takeCensus(tempFolder);
    // Returns at the first match, so work that leaves nothing behind costs hardly any wait.
    while (census != baseline && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        census = takeCensus(tempFolder);
    }
    return census;
}

std::string censusChange(const Census& before, const Census& after)
{
    std::string text;
    const auto compare = [&](const char* what, int a, int b) {
        // Equal counts add nothing; an empty text therefore means no change.
        if (a != b)
            text += (text.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(a) + " -> "
                + std::to_string(b);
    };
    compare("descriptors", before.descriptors, after.descriptors);
    compare("threads", before.threads, after.threads);
    compare("child processes", before.children, after.children);
    compare("temporary entries", before.tempEntries, after.tempEntries);
    return text;
}

} // namespace zel::test
