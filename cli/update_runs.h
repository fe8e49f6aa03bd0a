#pragma once
// The update runs of one command line, each on a port of its own, all at
// once: runs are started as ports come (one run per port at a time), every
// event of every run is reported as it arrives (report lines, prefixed with
// the port when there are several runs, or JSON objects), a single run's
// transfer moves the progress bar, and the first failure becomes the exit
// status.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/progress_bar.h"
#include "history/update_history.h"
#include "module/update_request.h"

namespace zel::cli {

struct RunOutput {
    std::FILE* report; // report lines or JSON objects
    ProgressBar* progress; // drawn when the lines are not prefixed
    bool json = false; // one JSON object per event instead of the report lines
    bool prefixed = false; // every report line starts with its port
    bool table = false; // a live table of the runs instead of the report lines (a terminal)
};

// Where each run leaves its update record; no history: no records.
struct RunRecords {
    const UpdateHistory* history = nullptr;
    std::FILE* warnings = stderr; // a history that cannot be written says so here, once
};

class UpdateRuns {
public:
    UpdateRuns(RunOutput output, int maxRepeats, RunRecords records = {});
    ~UpdateRuns(); // cancels what still runs and waits for it
    UpdateRuns(const UpdateRuns&) = delete;
    UpdateRuns& operator=(const UpdateRuns&) = delete;

    // Starts a run for the request's port; false when that port has one.
    bool start(const UpdateRequest& request);
    bool running(const std::string& port) const;
    std::size_t active() const;
    void cancelAll();
    // Reports the next event of any run, waiting up to `timeout` for one.
    void reportNext(std::chrono::milliseconds timeout);
    // 0 while every run that ended succeeded, else the exit status of the
    // run that failed first (1 for a failure without a code of its own).
    int status() const;

    class Events; // the runs' common event queue

private:
    class Reporter;
    void warn(const std::string& warning);
    struct Run;

    std::shared_ptr<Events> events_;
    std::unique_ptr<Reporter> reporter_;
    std::vector<std::unique_ptr<Run>> runs_;
    const int maxRepeats_;
    RunRecords records_;
    std::vector<std::string> warned_; // warnings given, each once
    int firstFailure_ = 0;
};

} // namespace zel::cli
