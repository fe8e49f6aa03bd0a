#pragma once
// How a bench run of the command line ended, for the lines after it: the
// tally, then one line per way of failing with the ports it struck, each
// reason once. A station that runs all day keeps no more than a few of them
// and counts the rest.

#include <cstddef>
#include <string>
#include <vector>

#include "station/run_tally.h"
#include "station/run_view.h"

namespace zel::cli {

class RunSummary {
public:
    // How many ways of failing are named, and how many ports on each; the
    // others are counted.
    static constexpr std::size_t kNamedOutcomes = 10;
    static constexpr std::size_t kNamedPorts = 4;

    // Takes a run that has ended; one that succeeded only counts.
    void add(const RunView& run);

    // "0 updated, 3 failed", then a line for each way of failing:
    // "  /dev/ttyUSB1, /dev/ttyUSB2 failed: <reason> — <result>", with
    // "failed 3 times" where a port failed more than once, and
    // "  and 12 more" for the runs not named.
    std::string text(const RunTally& tally) const;

private:
    struct Outcome {
        std::string word; // "failed", "cancelled"
        std::string why; // the plain reason, then the result's text
        std::vector<std::string> ports; // by name
        int runs = 0;
    };
    static std::string line(const Outcome& outcome);

    std::vector<Outcome> outcomes_;
};

} // namespace zel::cli
