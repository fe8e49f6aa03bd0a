#pragma once
// What zel-update-cli shows of a station's runs: every event as it comes,
// as the report lines of the window (prefixed with the port when there are
// several runs), as JSON objects (--json), or as a live table on a terminal.
// A single run's transfer moves the progress bar. Everything shown is read
// from the run's state in the core; nothing is worked out here.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/progress_bar.h"
#include "cli/station_table.h"
#include "station/station.h"

namespace zel::cli {

struct RunOutput {
    std::FILE* report; // report lines or JSON objects
    ProgressBar* progress; // drawn when the lines are not prefixed
    bool json = false; // one JSON object per event instead of the report lines
    bool prefixed = false; // every report line starts with its port
    bool table = false; // a live table of the runs instead of the report lines (a terminal)
};

class RunPrinter final : public StationObserver {
public:
    explicit RunPrinter(RunOutput output);

    void runStarted(const StationRun& run) override;
    void runEvent(const StationRun& run, const WorkerEvent& event) override;

private:
    void reportLines(const StationRun& run, const WorkerEvent& event);
    void progress(const StationRun& run, const WorkerEvent& event);
    void line(const std::string& port, const std::string& text);
    void write(const std::string& line);

    RunOutput output_;
    std::unique_ptr<StationTable> table_;
    bool lost_ = false; // the output can no longer be written
};

} // namespace zel::cli
