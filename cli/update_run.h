#pragma once
// The update runs of a command line with ports given: one run per port, all
// at once, until each has succeeded, failed or been cancelled.

#include <atomic>
#include <vector>

#include "cli/update_runs.h"
#include "module/update_request.h"

namespace zel::cli {

struct RunSetup {
    std::vector<UpdateRequest> requests; // one per port
    RunOutput output;
    // Set from a signal handler: cancel every run (Ctrl+C, SIGTERM).
    const std::atomic<bool>* interrupted;
    int maxRepeats; // automatic repeats at the most; negative: no limit
    RunRecords records; // where each run leaves its update record
};

// Returns 0 when every run succeeded, otherwise the exit status of the run
// that failed first. Output that can no longer be written (a closed pipe, a
// terminal gone) is given up; the runs go on to their ends all the same.
int runUpdates(const RunSetup& setup);

} // namespace zel::cli
