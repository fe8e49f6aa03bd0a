#pragma once
// Running one case of the cut matrix: the real job (startUpdate) against the
// simulated logger on a pseudo-terminal, opened by the link that goes with
// its line, on a clock that skips the job's waits. The runs of a case:
//   - the cut run, on a module with its old firmware;
//   - after a pulled cable that left the logger passing through, a run that
//     must fail (the logger answers nothing), then the logger unplugged;
//   - the recovery on the flash the module was left with; a case with a
//     second cut has it cut too, and then a third run;
// and the properties they must have:
//   - every run ends within its bound with exactly one end event, its last;
//   - the first cut strikes, and no cut run reports success unless it read
//     the module's new firmware back;
//   - a run that failed never says the module is better off than its flash:
//     its old firmware only when the flash is untouched, the whole image
//     only when the flash holds it;
//   - the last run verifies the new image (the version after the restart is
//     the image's, success), and the module's flash holds the whole image;
//   - a kind-5 recovery sends again at most one of the data objects that the
//     module's flash held verified.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cuts/cut_case.h"

namespace zel::cuts {

struct CaseVerdict {
    bool recovered = false; // the last run verified the new image and the flash holds it
    int falseSuccesses = 0; // cut runs that reported success without the new firmware read back
    int resentVerified = 0; // kind 5: the most verified data objects a recovery sent again
    std::vector<std::string> seen; // each run: what it was and how it ended
    std::vector<std::string> problems; // empty: every property held
};

// `folder` holds the simulator's link and the DFU tool's private folders;
// the case leaves nothing in it.
CaseVerdict runCase(const CutCase& c, const std::filesystem::path& folder, int number);

} // namespace zel::cuts
