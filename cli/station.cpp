#include "cli/station.h"

#include <poll.h>

#include <vector>

namespace zel::cli {
namespace {

// How often a countdown on the screen moves.
constexpr int kTickMs = 1000;

// One loop of the command line over its station: it sleeps until an event of
// a run waits, a port came or went, Ctrl+C came, the terminal was resized or
// a countdown is to move on.
class Loop {
public:
    Loop(BenchSetup& setup, Station& station, RunPrinter& printer)
        : setup_(setup)
        , station_(station)
        , printer_(printer)
    {
    }

    bool interrupted() const { return setup_.interruption->raised(); }

    void once()
    {
        waitForWork();
        while (station_.pump(std::chrono::milliseconds(0))) {
        }
        station_.lookAtPorts();
        if (setup_.resized && setup_.resized->raised()) {
            setup_.resized->clear();
            printer_.resized();
        }
        if (printer_.counting())
            printer_.tick();
    }

    // Ctrl+C: every run is cancelled, and each one's end is still reported.
    int finish()
    {
        station_.cancelAll();
        while (station_.active() > 0)
            station_.pump(std::chrono::hours(1));
        if (setup_.output.prefixed) {
            std::fprintf(setup_.notes, "zel-update-cli: %s\n", printer_.summary().c_str());
            std::fflush(setup_.notes);
        }
        return station_.status();
    }

private:
    void waitForWork()
    {
        std::vector<pollfd> watched{{setup_.interruption->descriptor(), POLLIN, 0}};
        if (setup_.resized)
            watched.push_back({setup_.resized->descriptor(), POLLIN, 0});
        for (const int descriptor : station_.descriptors())
            watched.push_back({descriptor, POLLIN, 0});
        ::poll(watched.data(), watched.size(), printer_.counting() ? kTickMs : -1);
    }

    BenchSetup& setup_;
    Station& station_;
    RunPrinter& printer_;
};

// "logger ports now: /dev/ttyUSB0, /dev/ttyUSB1", or none.
std::string portsNow(const std::vector<std::string>& ports)
{
    std::string text = "logger ports now:";
    for (const auto& port : ports)
        text += (&port == &ports.front() ? " " : ", ") + port;
    return ports.empty() ? text + " none" : text;
}

} // namespace

int runPorts(BenchSetup setup, const std::vector<std::string>& ports)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    Loop loop(setup, station, printer);
    for (const auto& port : ports)
        station.start(port);
    while (station.active() > 0 && !loop.interrupted())
        loop.once();
    return loop.finish();
}

int runStation(BenchSetup setup, Station::PortList listPorts, std::unique_ptr<PortEventSource> events)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    Loop loop(setup, station, printer);
    std::fprintf(setup.notes, "zel-update-cli: waiting for loggers to be plugged in, Ctrl+C ends; %s\n",
        portsNow(listPorts()).c_str());
    std::fflush(setup.notes);
    station.follow(std::move(listPorts), std::move(events));
    while (!loop.interrupted())
        loop.once();
    return loop.finish();
}

} // namespace zel::cli
