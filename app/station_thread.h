#pragma once
// A station of the core (station/station.h) on a thread of its own: the main
// window's single update and the bench's runs each go through one. Handing
// over a run's events writes its update record, which waits for the disk
// (tens of milliseconds on a slow one, up to the history's busy time-out when
// another program holds the file), so the GUI thread never drives a station
// and never writes a record.
//
// The station is one of the program's session (station/session.h), opened and
// closed on the station's thread. On that thread live the station, its runs
// and the window's side of it (StationSide): the station's observer, which sends the GUI thread what
// changed. The thread's event loop watches the station's descriptors
// (app/station_notifier.h); after every batch handed over and every command
// the side sends, and while it shows something that moves by itself (a
// module's restart countdown) it sends again once a second. The window's
// commands go the other way, each a call on the station, carried out in the
// order they were given.
//
// Stopping (stop()) is the station's stop, which does not block: no run
// starts any more and every run is cancelled; the thread's event loop goes on
// handing over their ends, drawn and recorded, and asks the station whether
// its stop is over after each batch and whenever the station said to look
// again (Station::lookAgainIn, a tick at the most), until the last run has
// ended or the stop's deadline on the station's clock has passed. The end of
// this object is the station's end, which waits for what is left.

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

#include "link/port_events.h"
#include "station/session.h"
#include "station/station.h"

namespace zel {

class StationHost;

// The window's side of a station, on the station's thread.
class StationSide : public StationObserver {
public:
    // A run's value may have changed without an event of it: a command was
    // carried out (Cancel asked, the station stopped), or a second of a
    // module's restart has passed. Called before send().
    virtual void refresh(const Station& /*station*/) { }
    // Events were handed over, the ports looked at or a command carried out:
    // what changed goes to the GUI thread.
    virtual void send(const Station& /*station*/) { }
    // Something shown moves by itself (a module's restart countdown): the
    // side is asked to send once a second.
    virtual bool counting() const { return false; }
};

struct StationThreadSetup {
    StationSetup station; // the runs' request and job; the session adds its records, claims and clock
    Station::PortList listPorts = {}; // the logger ports to follow; none: only the ports a start names
    std::unique_ptr<PortEventSource> portEvents = {}; // ports plugged in and removed; none: the list stays
    bool startOnPlug = false; // a logger present at the start or plugged in later starts at once
};

class StationThread {
public:
    using Command = std::function<void(Station& station)>;
    using Warned = std::function<void(const std::string& warning)>;

    // Starts the thread, opens the station there in `session` with `side` as
    // its observer and follows the ports, if any. `warned` (a history that
    // cannot be written) and a stop's `stopped` are called on the thread of
    // `receiver`; both it and `session` must outlive this object.
    StationThread(Session& session, StationThreadSetup setup, std::unique_ptr<StationSide> side, QObject* receiver,
        Warned warned);
    // Closes the station (its end waits for what is left of its runs), then
    // ends the thread.
    ~StationThread();
    StationThread(const StationThread&) = delete;
    StationThread& operator=(const StationThread&) = delete;

    // Carries out `command` on the station's thread, after those given before.
    void post(Command command);
    // Stops the station; `stopped`, if given, once the last run has ended, or
    // the stop's bound has passed.
    void stop(std::function<void()> stopped);

private:
    QThread thread_;
    std::unique_ptr<StationHost> host_;
};

} // namespace zel
