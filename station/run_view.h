#pragma once
// What every front end draws of one run: one value, made by the station
// (station/station_run.h) after each of the run's events, and again on
// request while the module restarts, so that its countdown moves. The window's
// main run, the bench, the terminal's status line and live table and the
// summary all read this value; none of them works anything out of the events.

#include <cstdint>
#include <optional>
#include <string>

namespace zel {

// Where a run is. Identifying covers the start, the logger's and the module's
// identities and the choice of the image; Transferring the pass-through and
// the programming; Restarting the module's restart time; Verifying the
// question which firmware it runs now. The last three are the ends.
enum class RunPhase { Identifying, Transferring, Restarting, Verifying, Succeeded, Cancelled, Failed };

// How fast the image goes to the module and how long the rest will take, from
// the bytes sent and the time since the image was chosen.
struct TransferRate {
    double bytesPerSecond = 0;
    int secondsLeft = 0;

    bool operator==(const TransferRate&) const = default;
};

struct RunView {
    std::uint64_t serial = 0; // the run's number on its station
    std::string port;
    std::string adapter; // the USB adapter's serial number; empty where the port has none

    RunPhase phase = RunPhase::Identifying;
    bool cancelAsked = false; // Cancel was asked and the run has not ended yet
    // The first block of the image reached the module in this job: from then
    // on, until the transfer has ended, the module holds only part of an
    // image. Set by the worker, which knows when that happened.
    bool programmingBegan = false;
    bool transferEnded = false; // the module has the whole image and restarts

    // 0 to 100, as every front end shows it: the transfer's percent, and 100
    // once the transfer has ended (the worker's own count stops at 99).
    int percent = 0;
    TransferRate rate; // while the image goes to the module, once the first part has gone
    int restartSecondsLeft = 0; // while the module restarts
    int repeats = 0; // automatic repeats after the logger did not answer

    // Once ended, the run's end (module/event_report.h RunEnd) as its record
    // holds it.
    std::optional<int> result; // 0 success, else the failure (runResult)
    std::string resultText; // the designed result line
    // A failure's reason in plain words, when known; while the run goes, the
    // reason the last repeated job failed for, when it gave one (answers that
    // arrived damaged).
    std::string reason;
    bool keptCurrent = false; // succeeded without programming: the module ran the image already

    std::optional<std::uint16_t> loggerClass;
    std::optional<std::string> loggerVersion; // "2.05"
    std::optional<std::string> moduleBefore; // the module's version as found, "1.09"
    std::optional<std::string> image; // the version being programmed, once chosen
    std::optional<std::string> moduleAfter; // the module's version after its restart
    std::optional<std::int64_t> recordId; // the run's update record, once stored

    bool ended() const
    {
        return phase == RunPhase::Succeeded || phase == RunPhase::Cancelled || phase == RunPhase::Failed;
    }
    // The value changes without an event of the run: the module's restart
    // counts down. A front end that shows it asks for it anew every second.
    bool movesByItself() const { return phase == RunPhase::Restarting; }
    // Programming began and the run ended before the transfer did: the module
    // holds part of the image.
    bool incomplete() const { return programmingBegan && !transferEnded && ended() && phase != RunPhase::Succeeded; }

    bool operator==(const RunView&) const = default;
};

} // namespace zel
