#pragma once
// What zel-update-cli shows of a station's runs: every event as it comes,
// as the report lines of the window (prefixed with the port when there are
// several runs), as JSON objects (--json), or as a live table on a terminal.
// A single run's transfer and its module's restart show on a status line
// below its report lines. Everything shown is read from the run's state in
// the core; nothing is worked out here.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

    // While a module restarts, its seconds count down: true when something
    // is to be drawn anew every second.
    bool counting() const { return !restarting_.empty(); }
    // A second has passed: the countdowns are drawn anew.
    void tick();
    // The terminal was resized: the table is drawn anew to fit it.
    void resized();
    // "2 of 3 updates succeeded; /dev/ttyUSB1 failed: <reason>": how the
    // runs ended, for the end of a bench run.
    std::string summary() const;

private:
    void reportLines(const StationRun& run, const WorkerEvent& event);
    void progress(const StationRun& run, const WorkerEvent& event);
    void followRestart(const StationRun& run, const WorkerEvent& event);
    void count(const StationRun& run);
    void line(const std::string& port, const std::string& text);
    void write(const std::string& line);

    RunOutput output_;
    std::unique_ptr<StationTable> table_;
    bool lost_ = false; // the output can no longer be written
    std::map<std::uint64_t, const StationRun*> restarting_; // by serial, until their next event
    int succeeded_ = 0;
    std::vector<std::pair<std::string, std::string>> failures_; // port and why
};

} // namespace zel::cli
