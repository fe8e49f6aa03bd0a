#pragma once
// One update run from the command line: starts the worker, prints its report
// lines as the report window shows them, repeats the job after the logger did
// not answer, and turns the end of the run into the exit status.

#include <cstdio>
#include <string>

#include "cli/progress_bar.h"
#include "link/clock.h"

namespace zel::cli {

struct RunSetup {
    std::string port;
    Clock* clock;
    std::FILE* report; // report lines
    ProgressBar* progress;
};

// Runs the job until it succeeds, fails or is cancelled (cancelRequested).
// Returns 0 on success, the failure code otherwise (1 for failure code 0).
int runUpdate(const RunSetup& setup);

} // namespace zel::cli
