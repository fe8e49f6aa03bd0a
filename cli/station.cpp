#include "cli/station.h"

#include <poll.h>

#include <vector>

namespace zel::cli {
namespace {

// Sleeps until an event of a run waits, a port came or went, or Ctrl+C came.
void waitForWork(const Station& station, const Interruption& interruption)
{
    std::vector<pollfd> watched{{interruption.descriptor(), POLLIN, 0}};
    for (const int descriptor : station.descriptors())
        watched.push_back({descriptor, POLLIN, 0});
    ::poll(watched.data(), watched.size(), -1);
}

// Hands over every event that waits.
void handOver(Station& station)
{
    while (station.pump(std::chrono::milliseconds(0))) {
    }
}

// Ctrl+C: every run is cancelled, and each one's end is still reported.
int finish(Station& station)
{
    station.cancelAll();
    while (station.active() > 0)
        station.pump(std::chrono::hours(1));
    return station.status();
}

} // namespace

int runPorts(BenchSetup setup, const std::vector<std::string>& ports)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    for (const auto& port : ports)
        station.start(port);
    while (station.active() > 0 && !setup.interruption->raised()) {
        waitForWork(station, *setup.interruption);
        handOver(station);
    }
    return finish(station);
}

int runStation(BenchSetup setup, Station::PortList listPorts, std::unique_ptr<PortEventSource> events)
{
    RunPrinter printer(setup.output);
    Station station(std::move(setup.station), printer);
    station.follow(std::move(listPorts), std::move(events));
    while (!setup.interruption->raised()) {
        waitForWork(station, *setup.interruption);
        handOver(station);
        station.lookAtPorts();
    }
    return finish(station);
}

} // namespace zel::cli
