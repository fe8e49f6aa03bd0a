#pragma once
// A station: the update runs of one or many loggers, each on a port of its
// own, all at once. The station is the one owner of every run (station/
// station_run.h): it starts and cancels them, keeps at most one run per port,
// follows the ports as loggers are plugged in and removed, folds every event
// into its run's live state and update record, and hands each event to the
// front end, which only draws. A run whose end has been handed over, and so
// reported and recorded, leaves the station's memory at once: a station that
// runs all day holds only the runs going on.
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
// stays plugged in is updated once. With starting on plug-in switched off
// (setStartOnPlug), the ports are still followed and announced to the front
// end, which starts their runs itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "history/update_history.h"
#include "link/blocking_queue.h"
#include "link/job_run.h"
#include "link/port_events.h"
#include "module/left_lines.h"
#include "module/update_request.h"
#include "station/station_run.h"

namespace zel {

// What a front end draws; called on the thread that drives the station.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    // A run has started; no event of it has come yet.
    virtual void runStarted(const StationRun& run) = 0;
    // An event of `run`, already folded into its state and record. After
    // the run's end event the run leaves: keep what is to be shown of it.
    virtual void runEvent(const StationRun& run, const WorkerEvent& event) = 0;
    // While following the ports: a port present at the first look or plugged
    // in later, before its run starts; a port that went away.
    virtual void portPlugged(const std::string& /*port*/) { }
    virtual void portUnplugged(const std::string& /*port*/) { }
};

struct StationSetup {
    UpdateRequest request; // every run's request; the station fills in the port
    int maxRepeats = JobRun::kRepeatForever; // automatic repeats at the most
    const UpdateHistory* history = nullptr; // where each run leaves its record; none: no records
    std::string bench = {}; // the bench's name in each record
    // A run's record was completed in the history: the records sender's cue.
    std::function<void()> recordCompleted = {};
    // A history that cannot be written; each distinct warning once.
    std::function<void(const std::string& warning)> warn = {};
};

class Station {
public:
    using PortList = std::function<std::vector<std::string>()>;

    Station(StationSetup setup, StationObserver& observer);
    ~Station(); // cancels every run and waits for each
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Starts a run on `port`; false when the port has one already.
    bool start(const std::string& port);
    // Asks the run on `port` to stop; false when it has none.
    bool cancel(const std::string& port);
    void cancelAll();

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
    // The run on `port`, or nullptr.
    const StationRun* run(const std::string& port) const;
    // 0 while every run that ended succeeded, else the result of the run
    // that failed first (runResult).
    int status() const { return firstFailure_; }

private:
    struct Posted {
        std::uint64_t serial;
        WorkerEvent event;
    };
    class RunSink;

    bool portsChanged();
    void rescan();
    void finish(std::uint64_t serial);
    void warn(const std::string& warning);

    StationSetup setup_;
    BenchRecords records_;
    StationObserver& observer_;
    std::shared_ptr<BlockingQueue<Posted>> queue_;
    std::map<std::uint64_t, std::unique_ptr<StationRun>> runs_; // by serial
    std::map<std::string, std::uint64_t> byPort_;
    std::uint64_t lastSerial_ = 0;
    int firstFailure_ = 0;

    PortList listPorts_;
    std::unique_ptr<PortEventSource> portEvents_;
    std::set<std::string> present_; // the ports at the last look
    std::set<std::string> replugged_; // plugged in again while the old run still ends
    bool startOnPlug_ = true;
    std::set<std::string> warned_;
    LeftLines leftLines_; // ports whose logger may still pass the line to its module
};

} // namespace zel
