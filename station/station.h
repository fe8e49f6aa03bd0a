#pragma once
// A station: the update runs of one or many loggers, each on a port of its
// own, all at once. The station is the one owner of every run (station/
// station_run.h): it starts and cancels them, keeps at most one run per port,
// follows the ports as loggers are plugged in and removed, folds every event
// into its run's state and update record, and hands the front end each event
// with the value it draws of the run (station/run_view.h). A run whose end has
// been handed over, and so reported and recorded, leaves the station's memory
// at once: a station that runs all day holds only the runs going on.
//
// The front end drives the station from one thread of its own: pump() hands
// over the next event of any run, and lookAtPorts() takes the device events
// that arrived meanwhile. Runs post from their own threads into one queue. A
// front end with more to wait for watches descriptors(), which turn readable
// when there is something to hand over or to look at, and so never wakes for
// nothing.
//
// Following the ports: a port present at the first look or plugged in later
// gets a run; a port that goes away is forgotten, so that the logger plugged in
// again gets a new run, also when its old run has not ended yet: the new run
// then starts as soon as the old one's end has been handed over. A logger that
// stays plugged in is updated once, and so is one whose run still goes on
// under its old name (plugged in again during its module's restart, it comes
// back under a new one, where its run finds it by its USB adapter). With
// starting on plug-in switched off
// (setStartOnPlug), the ports are still followed and announced to the front
// end, which starts their runs itself.
//
// Stopping (stop()) does not block: from the moment it is asked no run
// starts any more, neither by a start, nor on a plug-in, nor for a logger
// plugged in again while its old run still ended; every run is cancelled (or,
// with LetProgrammingFinish, a module being programmed is let finish), and a
// deadline is taken on the station's clock (the setup's request's). The front
// end goes on handing over the runs' ends, recording each, and asks
// stopOver() whether the stop is over: the last run has ended, or the
// deadline has passed, and then the runs that did not end are named in one
// warning. lookAgainIn() says when to ask again without an event. The
// station's end stops it too and, as its last safety, cancels and waits for
// every run that is left and hands over what they posted.
//
// Several stations in one program (the main window's and the bench's) share
// their PortClaims: a port one of them updates is refused by the others, with
// the holder's words.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/run_history.h"
#include "link/blocking_queue.h"
#include "link/deadline.h"
#include "link/job_run.h"
#include "link/port_events.h"
#include "link/resolved_port.h"
#include "module/event_report.h"
#include "module/update_request.h"
#include "station/left_lines.h"
#include "station/port_claims.h"
#include "station/run_tally.h"
#include "station/run_view.h"
#include "station/station_run.h"

namespace zel {

// What a front end draws; called on the thread that drives the station.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    // A run has started; no event of it has come yet.
    virtual void runStarted(const RunView& run) = 0;
    // An event of `run`, already folded into its state and record, with what
    // the front ends show of it (module/event_report.h), made once for all of
    // them with the run's port as the port's text. After the run's end event
    // the run leaves: keep what is to be shown of it.
    virtual void runEvent(const RunView& run, const WorkerEvent& event, const EventReport& report) = 0;
    // A start on `port` made no run: another station of this program holds
    // the port (`reason` is its holder's), the station is stopping, or what
    // the bench requires of an update is missing (StationSetup::refusal).
    virtual void runRefused(const std::string& /*port*/, const std::string& /*reason*/) { }
    // While following the ports: a port present at the first look or plugged
    // in later, before its run starts; a port that went away.
    virtual void portPlugged(const std::string& /*port*/) { }
    virtual void portUnplugged(const std::string& /*port*/) { }
};

struct StationSetup {
    UpdateRequest request; // every run's request; the station fills in the port
    int maxRepeats = JobRun::kRepeatForever; // automatic repeats at the most
    BenchRecords records = {}; // where each run leaves its record; no history: records in memory only
    // A history that cannot be written; each distinct warning once.
    std::function<void(const std::string& warning)> warn = {};
    // The ports this program's stations hold; none: this station alone.
    std::shared_ptr<PortClaims> claims = {};
    // The loggers this program's stations left passing the line through to
    // their module; none: this station's own.
    std::shared_ptr<LeftLines> leftLines = {};
    // What another station says of a port this one holds.
    std::string busyReason = "This port is being updated.";
    // Why no run may start now (station/update_rules.h); none given, or none
    // said: it may.
    std::function<std::optional<std::string>()> refusal = {};
    StartJob startJob = startUpdate; // how a run's job starts
};

// How a stop treats the runs that go.
enum class StopMode {
    CancelAll, // every run is cancelled
    // A run whose module is being programmed goes on until its end (transfer,
    // restart, verification), so that the module is never left with part of
    // an image; every other run is cancelled. The output is gone (a dropped
    // session), not the technician's will.
    LetProgrammingFinish,
};

class Station {
public:
    using PortList = std::function<std::vector<std::string>()>;

    // How long a stop waits for the runs' ends: a cancelled run ends at its
    // next test, within seconds, but a DFU tool that programs the module is
    // let finish within its own limit of 60 s.
    static constexpr std::chrono::seconds kStopBound{90};
    // Programming a module to its end takes at most this long: the transfer
    // at the line's rate, the module's restart and its verification.
    static constexpr std::chrono::seconds kFinishBound{240};
    // How often what moves by itself on a front end's screen (a module's
    // restart countdown, a stop's wait) is looked at again.
    static constexpr std::chrono::milliseconds kTick{1000};

    Station(StationSetup setup, StationObserver& observer);
    ~Station(); // stop(), and the runs left are cancelled and waited for
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Starts a run on `port` with the setup's request; false (and the
    // observer told why, where another station holds the port) when the port
    // has a run already, another station holds it, or the station stops.
    bool start(const std::string& port);
    // Starts a run with a request of its own (its port named: the station
    // resolves it); a repeat of its job first lets `beforeRepeat` bring in
    // what changed since.
    bool start(UpdateRequest request, BeforeRepeat beforeRepeat);
    // Asks the run on `port` to stop; false when it has none.
    bool cancel(const std::string& port);
    void cancelAll();

    // Stops the station (see above) and returns at once. Its deadline is
    // kStopBound after a CancelAll, kFinishBound after a LetProgrammingFinish;
    // a CancelAll after a LetProgrammingFinish cancels the runs it let go on
    // and brings the deadline forward to kStopBound from then, where that is
    // sooner. A LetProgrammingFinish after a CancelAll changes nothing.
    void stop(StopMode mode = StopMode::CancelAll);
    // A stop was asked, and every run has ended and been handed over, or the
    // stop's deadline has passed: then the runs that go still are named in a
    // warning (the setup's warn), once. False while no stop was asked.
    bool stopOver();
    // While a stop is not over: how long until stopOver() is to be asked again
    // without an event, a tick at the most, since the station's clock need
    // not run at the pace of the front end's timers; 0 once it is over.
    std::chrono::milliseconds lookAgainIn() const;
    bool stopping() const { return stopping_.has_value(); }

    // Follows the logger ports: `listPorts` gives the ports present now,
    // `events` (none: no device manager) announces ports plugged in and
    // removed. Starts a run for every port present now.
    void follow(PortList listPorts, std::unique_ptr<PortEventSource> events);
    // Takes the device events that wait, without waiting; when a port came
    // or went, looks at the port list again and starts the runs it calls for.
    void lookAtPorts();
    // Whether a port present at the first look or plugged in later gets its
    // run at once (the default). Switched off, a logger plugged in again
    // while its old run still ends gets no new run either.
    void setStartOnPlug(bool on);
    // Whether the runs started from now on leave a module that already runs
    // the chosen image's class and version as it is (UpdateRequest::skipCurrent).
    void setSkipCurrent(bool on) { setup_.request.skipCurrent = on; }

    // Hands the next event of any run to the observer, waiting up to
    // `timeout` for one; false when none came.
    bool pump(std::chrono::milliseconds timeout);

    // Readable when an event waits, or (when following the ports) a device
    // event.
    std::vector<int> descriptors() const;

    // Runs whose end has not been handed over yet.
    std::size_t active() const { return runs_.size(); }
    // The run on `port` as it stands now (its countdown too), or none.
    std::optional<RunView> view(const std::string& port) const;
    // A run's value moves by itself now (RunView::movesByItself): a front end
    // that shows it draws it anew every second.
    bool counting() const;
    // While following the ports: a logger port is there now (at the last
    // look).
    bool portPresent(const std::string& port) const { return present_.contains(port); }
    // The ports whose runs go, in the order they started.
    std::vector<std::string> goingPorts() const;
    // How the runs of this station ended so far, and how many go.
    RunTally tally() const;
    // 0 while every run that ended succeeded, else the result of the run
    // that failed first (runResult).
    int status() const { return firstFailure_; }

private:
    struct Posted {
        std::uint64_t serial;
        WorkerEvent event;
    };
    class RunSink;

    // The setup's request, for a run on `port`.
    UpdateRequest requestOn(ResolvedPort port) const;
    // Starts the run of `request`, its port resolved.
    bool startRun(UpdateRequest request, BeforeRepeat beforeRepeat);
    void startPlugged(const ResolvedPort& port);
    void applyStop(StationRun& run) const;
    bool portsChanged();
    void rescan();
    bool adapterOfGoingRun(const ResolvedPort& port) const;
    void finish(std::uint64_t serial);
    void warn(const std::string& warning);

    StationSetup setup_;
    StationObserver& observer_;
    std::shared_ptr<BlockingQueue<Posted>> queue_;
    std::map<std::uint64_t, std::unique_ptr<StationRun>> runs_; // by serial
    std::map<std::string, std::uint64_t> byPort_;
    std::map<std::uint64_t, std::string> claimed_; // the device each run claimed
    std::uint64_t lastSerial_ = 0;
    int firstFailure_ = 0;
    RunTally ended_; // the runs that ended
    std::optional<StopMode> stopping_;
    std::optional<Deadline> stopDeadline_;

    PortList listPorts_;
    std::unique_ptr<PortEventSource> portEvents_;
    std::set<std::string> present_; // the ports at the last look
    std::set<std::string> replugged_; // plugged in again while the old run still ends
    bool startOnPlug_ = true;
    std::set<std::string> warned_;
    std::shared_ptr<LeftLines> leftLines_; // loggers that may still pass the line to their module
};

} // namespace zel
