#pragma once
// One soak run: the update of a small image against a simulated logger with
// the case's faults, on a clock whose waits pass quickly, and the properties
// every run must have whatever the faults:
//   - exactly one end event, and it is the last;
//   - success only when the module holds exactly the image and reports the
//     new firmware;
//   - a failure code that the injected faults can explain;
//   - cEV_PROGRAMMING once per job at the most, before its settle, in every
//     success, and in every run that left its module holding part of an
//     image, which must have failed while programming;
//   - the run ends within the time its waits allow (virtual time); a run
//     past it counts as hung and is cancelled.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/soak/soak_case.h"

namespace zel::soak {

struct Verdict {
    bool succeeded = false;
    int failureCode = 0; // when it failed
    bool hung = false;
    bool falseSuccess = false;
    bool unexplained = false;
    std::uint32_t virtualMs = 0; // how long the run took on the virtual clock
    std::uint64_t limitMs = 0; // how long its waits allow
    std::vector<std::string> problems; // empty: every property holds
};

// `tempFolder` is where the run's DFU tool files go.
Verdict runCase(const SoakCase& c, const std::filesystem::path& tempFolder);

// The name of a failure code ("cEX_KE_TIMEOUT"), "?" for a code without one.
std::string failureName(int code);

} // namespace zel::soak
