#include "cli/run_loop.h"

#include <poll.h>

#include <vector>

#include "link/failure_codes.h"

namespace zel::cli {
namespace {

// One loop of the command line over its station: it sleeps until an event of
// a run waits, a port came or went, a signal came, the terminal was resized
// or a countdown is to move on.
class Loop {
public:
    Loop(RunLoopSetup& setup, Session& session, Station& station, RunPrinter& printer)
        : setup_(setup)
        , session_(session)
        , station_(station)
        , printer_(printer)
    {
    }

    // Until the station was stopped and its stop is over: its last run has
    // ended, or the stop's deadline has passed.
    bool stationGoes() { return !station_.stopping() || !session_.stopOver(); }
    // Until every run has ended, or the station was stopped and the stop is over.
    bool runsGo() { return station_.active() > 0 && stationGoes(); }

    void once()
    {
        waitForWork();
        takeSignals();
        while (station_.pump(std::chrono::milliseconds(0))) { }
        station_.lookAtPorts();
        if (setup_.resized && setup_.resized->raised()) {
            setup_.resized->clear();
            printer_.resized();
        }
        if (station_.counting())
            printer_.tick(station_);
    }

    // The station stops, and a bench run says how its runs ended, below
    // what was drawn of them. A run that did not end within the stop's
    // deadline was cancelled: the program says so in its status, unless a
    // run failed before.
    int finish()
    {
        session_.stop();
        printer_.settle();
        if (setup_.output.prefixed) {
            std::fprintf(setup_.notes, "zel-update-cli: %s\n", printer_.summary(station_.tally()).c_str());
            std::fflush(setup_.notes);
        }
        if (station_.status() == 0 && station_.active() > 0)
            return cEX_CANCELLED;
        return station_.status();
    }

private:
    // Ctrl+C and SIGTERM cancel every run; a hang-up lets a module being
    // programmed finish, unless one of those follows.
    void takeSignals()
    {
        if (setup_.interruption->raised() && stopMode_ != StopMode::CancelAll)
            stop(StopMode::CancelAll);
        else if (setup_.hangup && setup_.hangup->raised() && !stopMode_)
            stop(StopMode::LetProgrammingFinish);
    }

    void stop(StopMode mode)
    {
        stopMode_ = mode;
        session_.stop(mode);
    }

    // While the station stops, its stop says when to look again; otherwise
    // a countdown moves once a tick, and without one only work wakes the loop.
    int timeout() const
    {
        if (stopMode_)
            return static_cast<int>(session_.lookAgainIn().count());
        return station_.counting() ? static_cast<int>(Station::kTick.count()) : -1;
    }

    void waitForWork()
    {
        std::vector<pollfd> watched{{setup_.interruption->descriptor(), POLLIN, 0}};
        if (setup_.hangup)
            watched.push_back({setup_.hangup->descriptor(), POLLIN, 0});
        if (setup_.resized)
            watched.push_back({setup_.resized->descriptor(), POLLIN, 0});
        for (const int descriptor : station_.descriptors())
            watched.push_back({descriptor, POLLIN, 0});
        ::poll(watched.data(), watched.size(), timeout());
    }

    RunLoopSetup& setup_;
    Session& session_;
    Station& station_;
    RunPrinter& printer_;
    std::optional<StopMode> stopMode_;
};

// "logger ports now: /dev/ttyUSB0, /dev/ttyUSB1", or none.
std::string portsNow(const std::vector<std::string>& ports)
{
    std::string text = "logger ports now:";
    for (const auto& port : ports)
        text += (&port == &ports.front() ? " " : ", ") + port;
    return ports.empty() ? text + " none" : text;
}

// The station of the loop, opened in `session` with `printer` drawing it, and
// closed once the loop is over, while the printer is still there.
class LoopStation {
public:
    LoopStation(Session& session, StationSetup setup, RunPrinter& printer)
        : session_(session)
        , station_(session.openStation(std::move(setup), printer))
    {
    }
    ~LoopStation() { session_.closeStation(station_); }
    LoopStation(const LoopStation&) = delete;
    LoopStation& operator=(const LoopStation&) = delete;

    Station& operator*() const { return station_; }
    Station* operator->() const { return &station_; }

private:
    Session& session_;
    Station& station_;
};

} // namespace

int runPorts(RunLoopSetup setup, Session& session, const std::vector<std::string>& ports)
{
    RunPrinter printer(setup.output);
    const LoopStation station(session, std::move(setup.station), printer);
    Loop loop(setup, session, *station, printer);
    for (const auto& port : ports)
        station->start(port);
    while (loop.runsGo())
        loop.once();
    return loop.finish();
}

int runStation(
    RunLoopSetup setup, Session& session, Station::PortList listPorts, std::unique_ptr<PortEventSource> events)
{
    RunPrinter printer(setup.output);
    const LoopStation station(session, std::move(setup.station), printer);
    Loop loop(setup, session, *station, printer);
    std::fprintf(setup.notes, "zel-update-cli: waiting for loggers to be plugged in, Ctrl+C ends; %s\n",
        portsNow(listPorts()).c_str());
    std::fflush(setup.notes);
    station->follow(std::move(listPorts), std::move(events));
    while (loop.stationGoes())
        loop.once();
    return loop.finish();
}

} // namespace zel::cli
