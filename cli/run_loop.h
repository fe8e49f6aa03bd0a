#pragma once
// The run loop of one command line: it drives one station of the program's
// session (station/session.h) from the command line's thread, asleep in
// poll() until there is something to hand over, to look at or to draw. With
// ports given (--port, once or more) one run per port, all at once, until
// each has ended; in station mode (--station) every logger port present now
// and plugged in later, until it is stopped. Ctrl+C and SIGTERM stop the
// session: no run starts any more, every run is cancelled, and each one's end
// is still reported and recorded. A hang-up (SIGHUP, the session is gone)
// stops it too, but lets a module that is being programmed finish, so that a
// dropped session never leaves a module with part of an image. A stop does
// not block: the loop goes on until the stop is over, the last run ended or
// the stop's deadline passed (Station::stop); a run that did not end by then
// is named in a warning line, and the program ends with the cancel's status
// unless a run failed before. Output that can no longer be written (a closed
// pipe, a terminal gone) is given up; the runs go on to their ends all the
// same.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_printer.h"
#include "link/port_events.h"
#include "station/session.h"
#include "station/signal_flag.h"
#include "station/station.h"

namespace zel::cli {

struct RunLoopSetup {
    StationSetup station; // the runs' request and repeats; the session adds its records, claims and clock
    RunOutput output;
    // Raised from a signal handler: stop and cancel every run (Ctrl+C, SIGTERM).
    const SignalFlag* interruption;
    // Raised when the session hung up (SIGHUP); none: never.
    const SignalFlag* hangup = nullptr;
    // Raised when the terminal was resized (SIGWINCH); none: never.
    SignalFlag* resized = nullptr;
    // Where the station says what it waits for, and a bench run its summary.
    std::FILE* notes = stderr;
};

// Each returns 0 when every run succeeded, otherwise the result of the run
// that failed first (runResult), which is the exit status. A bench run (more
// than one port, or the station) ends with a summary line in the notes.
// The station is opened in `session` and closed before they return.
int runPorts(RunLoopSetup setup, Session& session, const std::vector<std::string>& ports);
// `events` (none: no device manager) announces ports plugged in and removed.
int runStation(
    RunLoopSetup setup, Session& session, Station::PortList listPorts, std::unique_ptr<PortEventSource> events);

} // namespace zel::cli
