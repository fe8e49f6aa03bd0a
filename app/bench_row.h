#pragma once
// One row of the bench (app/bench_window.h): what the window shows of one
// logger port, kept as a value. It holds the value the station handed over
// for the port's last run (station/run_view.h), whether the station sees a
// logger port there now, and what only the row knows: why a start made no
// run. A run leaves the station once its end has been handed over; its row
// keeps what it showed until another logger is plugged in on the port or
// another run starts there. Every word of a run comes from the core's texts
// (station/run_texts.h).

#include <optional>
#include <string>

#include "station/run_view.h"

namespace zel {

struct BenchRow {
    std::string port;
    bool present = false; // the station sees the port now (Station::portPresent)
    std::string notStarted; // why a Start made no run; empty when it did
    std::optional<RunView> run; // the last run on the port, as its last value came

    // A run starts on the port: the last one's values go.
    void startRun(const RunView& started);
    // Another logger was plugged in on the port: once the last run has
    // ended, nothing of it is shown any more.
    void plugIn();

    // The state's word: "not started" over the last run, else the run's
    // (stateText), else "ready" or "unplugged".
    std::string stateText() const;
    // The module's version before and after ("1.09 → 1.10 incomplete" when
    // the run ended while the module held part of the image).
    std::string moduleText() const;
    // The result with its reason, or why no run was started.
    std::string resultLine() const;
    // The bar: the run's percent as every front end shows it.
    int progressValue() const;

    // A run on the port has not ended yet.
    bool going() const { return run && !run->ended(); }
    // A run may start here.
    bool startable() const { return present && !going(); }
    // Its run goes and may be asked to stop.
    bool cancellable() const { return going() && !run->cancelAsked; }
    // The line says why a Start made no run, over the last run's end.
    bool refused() const { return !notStarted.empty() && !going(); }
    // The line shows a run that failed.
    bool failed() const { return !refused() && run && run->phase == RunPhase::Failed; }
    // The logger plugged in now was updated.
    bool updated() const { return run && run->result == 0; }
    // The run ended while the module held part of the image.
    bool moduleIncomplete() const { return run && run->incomplete(); }
};

} // namespace zel
