#pragma once
// One run of the fault soak, drawn from its seed: which bootloader kind, how
// large an image, how many automatic repeats, and the faults the simulated
// logger, its module and the line inject, with a Cancel at a random moment.
// Each fault names the failure codes it can explain; a run without faults
// must succeed. The same seed gives the same run (with this standard
// library: the distributions are libstdc++'s).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/logger-sim/logger_sim.h"

namespace zel::soak {

struct Fault {
    std::string what; // "logger falls silent at answer 4"
    std::vector<int> explains; // the failure codes it can cause
};

struct SoakCase {
    std::uint32_t seed = 0;
    std::size_t imageBytes = 0; // kind 4: the image's segment data; kind 5: the firmware
    int maxRepeats = 0;
    std::optional<std::uint32_t> cancelAtMs; // Cancel this long (virtual) after the start
    sim::SimOptions sim; // its moduleKind is the run's bootloader kind
    std::vector<Fault> faults;

    int kind() const { return sim.moduleKind; }

    // A failure with this code is one the injected faults can cause.
    bool explains(int code) const;
    // "seed 17: kind 5, firmware 3012 bytes, 2 repeats at most; faults: ..."
    std::string describe() const;
};

SoakCase drawCase(std::uint32_t seed);

} // namespace zel::soak
