#pragma once
// What zel-update-cli shows of a station's runs: every event as it comes,
// as the report lines of the window (prefixed with the port when there are
// several runs), as JSON objects (--json), or as a live table on a terminal.
// A single run's transfer and its module's restart show on a status line
// below its report lines. Everything shown is the value the station hands
// over for the run (station/run_view.h) and the texts the core makes of it;
// nothing is worked out here. The program's warnings and notes go above the
// status line or the table, which goes on whole below them
// (cli/program_lines.h).

#include <cstdio>
#include <memory>
#include <string>

#include "cli/progress_bar.h"
#include "cli/run_summary.h"
#include "cli/station_table.h"
#include "cli/program_lines.h"
#include "station/station.h"

namespace zel::cli {

struct RunOutput {
    std::FILE* report; // report lines or JSON objects
    ProgressBar* progress; // drawn when the lines are not prefixed
    bool json = false; // one JSON object per event instead of the report lines
    bool prefixed = false; // every report line starts with its port
    bool table = false; // a live table of the runs instead of the report lines (a terminal)
    // The "Progress N%" report lines; left out where the bar shows the same
    // on the same screen.
    bool progressLines = true;
    // The program's own lines, which go above what is drawn; none: no such
    // line comes while it is drawn.
    ProgramLines* lines = nullptr;
};

class RunPrinter final : public StationObserver, private ProgramLines::Drawing {
public:
    explicit RunPrinter(RunOutput output);
    ~RunPrinter();
    RunPrinter(const RunPrinter&) = delete;
    RunPrinter& operator=(const RunPrinter&) = delete;

    void runStarted(const RunView& run) override;
    void runEvent(const RunView& run, const WorkerEvent& event, const EventReport& report) override;

    // A second has passed while the station was counting (Station::counting):
    // the runs whose value moves by themselves are drawn anew, as `station`
    // holds them now.
    void tick(const Station& station);
    // The terminal was resized: the table is drawn anew to fit it.
    void resized();
    // How the runs ended, for the end of a bench run (cli/run_summary.h).
    std::string summary(const RunTally& tally) const { return summary_.text(tally); }
    // The runs have ended: what is drawn stays as it is, and later lines
    // (the summary, a warning) go below it.
    void settle();

private:
    // While a line goes above the drawing.
    void clear() override;
    void redraw() override;
    std::unique_lock<std::recursive_mutex> drawing();
    void show(const RunView& run, const WorkerEvent& event, const EventReport& report);
    void draw(const RunView& run);
    void reportLines(const RunView& run, const WorkerEvent& event, const EventReport& report);
    void line(const std::string& port, const std::string& text);
    void write(const std::string& line);

    RunOutput output_;
    std::unique_ptr<StationTable> table_;
    bool lost_ = false; // the output can no longer be written
    RunSummary summary_;
};

} // namespace zel::cli
