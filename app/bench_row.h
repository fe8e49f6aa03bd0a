#pragma once
// One row of the bench (app/bench_window.h): what the window shows of one
// logger port, kept as a value. It holds the value the station handed over
// for the port's last run (station/run_view.h) and what only the row knows:
// whether a logger is plugged in, and why a start made no run. A run leaves
// the station once its end has been handed over; its row keeps what it showed
// until another logger is plugged in on the port or another run starts there.
// Every word of a run comes from the core's texts (station/run_texts.h).

#include <optional>
#include <string>

#include "station/run_view.h"

namespace zel {

// What the state cell says, in a word and a colour.
enum class RowState {
    Ready, // a logger is plugged in, nothing was started on it yet
    Unplugged, // no logger, and no run to show
    NotStarted, // a Start made no run: see the reason
    Working, // a run goes: the phase it is in
    Ending, // Cancel was asked, the run has not ended yet
    Succeeded,
    Cancelled,
    Failed,
};

struct BenchRow {
    std::string port;
    bool plugged = true;
    std::string notStarted; // why a Start made no run; empty when it did
    std::optional<RunView> run; // the last run on the port, as its last value came

    // A run starts on the port: the last one's values go.
    void startRun(const RunView& started);
    // A logger was plugged in on the port.
    void plugIn();

    RowState state() const;
    // The word of the state: the run's while one goes or was shown.
    std::string stateText() const;
    // The module's version before and after ("1.09 → 1.10 incomplete" when
    // the run ended while the module held part of the image).
    std::string moduleText() const;
    // The result with its reason, or why no run was started.
    std::string resultLine() const;
    // The bar: the run's percent as every front end shows it.
    int progressValue() const;
    // "5520 B/s  0:51 left" while the image goes to the module, "restarting
    // 17 s" while the module restarts; else empty.
    std::string progressText() const;

    // A run on the port has not ended yet.
    bool going() const { return run && !run->ended(); }
    // A run may start here.
    bool startable() const { return plugged && !going(); }
    // The logger plugged in now was updated.
    bool updated() const { return run && run->result == 0; }
    // The run ended while the module held part of the image.
    bool moduleIncomplete() const { return run && run->incomplete(); }
};

} // namespace zel
