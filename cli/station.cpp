#include "cli/station.h"

#include <chrono>

namespace zel::cli {
namespace {

// How often the wait for the next event looks at the interrupt flag and the
// port events.
constexpr std::chrono::milliseconds kPoll{50};

// Ctrl+C: every run is cancelled, and each one's end is still reported.
int finish(Station& station)
{
    station.cancelAll();
    while (station.active() > 0)
        station.pump(kPoll);
    return station.status();
}

} // namespace

int runPorts(BenchSetup setup, const std::vector<std::string>& ports)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    for (const auto& port : ports)
        station.start(port);
    while (station.active() > 0 && !*setup.interrupted)
        station.pump(kPoll);
    return finish(station);
}

int runStation(BenchSetup setup, Station::PortList listPorts, std::unique_ptr<PortEventSource> events)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    station.follow(std::move(listPorts), std::move(events));
    while (!*setup.interrupted) {
        station.pump(kPoll);
        station.lookAtPorts();
    }
    return finish(station);
}

} // namespace zel::cli
