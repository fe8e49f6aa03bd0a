#pragma once
// One row of the bench (app/bench_window.h): what the window shows of one
// logger port, kept as a value. A run leaves the station once its end has been
// handed over; its row keeps what it showed until another logger is plugged
// in on the port or another run starts there.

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
    bool going = false; // a run on the port has not ended yet
    bool ending = false; // Cancel was asked of that run
    std::string notStarted; // why a Start made no run; empty when it did

    // The last run on the port, as it was when its last event was handed over.
    std::string adapter;
    std::string logger;
    std::optional<std::string> moduleBefore;
    std::optional<std::string> moduleAfter;
    std::optional<std::string> image; // the version being programmed, once chosen
    RunPhase phase = RunPhase::Identifying;
    int percent = 0;
    TransferRate rate;
    int repeats = 0;
    std::optional<int> result;
    std::string resultText;
    std::string reason;

    // A run starts on the port: the last one's values go.
    void startRun();
    // Takes the run's state after it was handed an event.
    void follow(const RunView& run);
    // A logger was plugged in on the port.
    void plugIn();

    RowState state() const;
    // The word of the state: the phase while a run goes.
    std::string stateText() const;
    // "1.09 -> 1.10"; after a failure past the start of programming the module
    // holds part of the image: "1.09 -> 1.10 incomplete".
    std::string moduleText() const;
    // The result with its reason, or why no run was started.
    std::string resultLine() const;
    // The bar: the transfer's percent, full once the run succeeded.
    int progressValue() const;
    // "5520 B/s  0:51 left" while the image goes to the module, once the
    // first part has gone; else empty.
    std::string progressText() const;

    // A person may start a run here.
    bool startable() const { return plugged && !going; }
    // The logger plugged in now was updated.
    bool updated() const { return result == 0; }
    // Programming began and did not end well: the module may hold part of the image.
    bool moduleIncomplete() const;
};

} // namespace zel
