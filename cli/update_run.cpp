#include "cli/update_run.h"

#include <chrono>

namespace zel::cli {
namespace {

// How often the wait for the next event looks at the interrupt flag.
constexpr std::chrono::milliseconds kSignalPoll{100};

} // namespace

int runUpdates(const RunSetup& setup)
{
    UpdateRuns runs(setup.output, setup.maxRepeats, setup.records);
    for (const auto& request : setup.requests)
        runs.start(request);
    while (runs.active() > 0) {
        runs.reportNext(kSignalPoll);
        if (*setup.interrupted)
            runs.cancelAll();
    }
    return runs.status();
}

} // namespace zel::cli
