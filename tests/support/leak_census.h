#pragma once
// What a test process holds: open descriptors, threads, child processes
// (reaped or not) and the entries of its temporary folder. Taken before some
// work and after it, the two must agree.

#include <filesystem>
#include <string>

namespace zel::test {

struct Census {
    int descriptors = 0;
    int threads = 0;
    int children = 0;
    int tempEntries = 0;

    bool operator==(const Census&) const = default;
};

Census takeCensus(const std::filesystem::path& tempFolder);

// The census once the last threads and processes of some work are gone: a
// thread that was joined may still show under /proc for a moment, as it
// finishes exiting, the longer the busier the machine. What still differs
// from `baseline` after two seconds is left behind.
Census settledCensus(const std::filesystem::path& tempFolder, const Census& baseline);

// "descriptors 9 -> 10, children 0 -> 1": what differs.
std::string censusChange(const Census& before, const Census& after);

} // namespace zel::test
