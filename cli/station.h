#pragma once
// Station mode: every logger on the bench. A run starts for each logger port
// present at the start and for each one plugged in later, until Ctrl+C. A
// port never has two runs at once; a logger unplugged during its run ends
// that run with its failure, and the same port plugged in again starts a new
// run. Ctrl+C cancels every run and waits for each to end.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/update_runs.h"
#include "link/port_events.h"
#include "module/update_request.h"

namespace zel::cli {

struct StationSetup {
    UpdateRequest request; // each run's request, with its port filled in
    RunOutput output;
    const std::atomic<bool>* interrupted; // Ctrl+C, SIGTERM
    int maxRepeats; // automatic repeats at the most; negative: no limit
    // The logger ports present now (the window's port list).
    std::function<std::vector<std::string>()> listPorts;
    // Announces ports plugged in and removed; nullptr: only the ports present
    // at the start (no device manager).
    std::unique_ptr<PortEventSource> portEvents;
    RunRecords records = {}; // where each run leaves its update record
};

// Returns 0 when every run succeeded, otherwise the exit status of the run
// that failed first.
int runStation(StationSetup setup);

} // namespace zel::cli
