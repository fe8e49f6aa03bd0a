#pragma once
// The bench's station (station/station.h) on a thread of its own. Writing a
// run's update record waits for the disk, tens of milliseconds on a slow one
// and up to the history's busy time-out when another program holds the file;
// the station does it while it hands over the run's events, so the window
// must not be the one that drives it.
//
// The station, its runs and the bench's rows (app/bench_row.h) live on the
// station's thread: its event loop watches the station's descriptors
// (app/station_notifier.h), every event is folded into its port's row, and
// after each batch the rows that changed go to the window as copies, with the
// number of runs still going. The window's commands (start, cancel, the
// switch) go the other way and are carried out in the order they were given.
// A start is carried out only for a port that may still start: plugged in,
// and without a run.

#include <QObject>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bench_row.h"
#include "link/port_events.h"
#include "station/station.h"

namespace zel {

class StationWorker;

struct BenchStationSetup {
    StationSetup station; // the runs' request and history; its warn is replaced
    Station::PortList listPorts; // the logger ports present now
    std::unique_ptr<PortEventSource> portEvents; // ports plugged in and removed; none: the list stays
    bool startOnPlug = false; // a logger present at the start or plugged in later starts at once
};

class BenchStation {
public:
    // Rows that changed, and the runs still going.
    using RowsChanged = std::function<void(const std::vector<BenchRow>& rows, std::size_t active)>;
    using Warned = std::function<void(const std::string& warning)>;

    // Starts the thread and follows the ports. `changed` and `warned` are
    // called on the thread of `receiver`, and only while it exists.
    BenchStation(BenchStationSetup setup, QObject* receiver, RowsChanged changed, Warned warned);
    // Cancels every run still going and waits for each, then ends the thread.
    ~BenchStation();
    BenchStation(const BenchStation&) = delete;
    BenchStation& operator=(const BenchStation&) = delete;

    void start(const std::vector<std::string>& ports);
    // The port was not started: its row says why.
    void refuse(const std::string& port, const std::string& reason);
    void cancel(const std::vector<std::string>& ports);
    // Every run going on the station's thread when the command comes there.
    void cancelAll();
    void setStartOnPlug(bool on);
    void setSkipCurrent(bool on);

private:
    template <class Command> void post(Command command);

    QThread thread_;
    std::unique_ptr<StationWorker> worker_;
};

} // namespace zel
