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

// "descriptors 9 -> 10, children 0 -> 1": what differs.
std::string censusChange(const Census& before, const Census& after);

} // namespace zel::test
