#include "cli/station.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace zel::cli {
namespace {

// How often the station looks at the interrupt flag and the port events.
constexpr std::chrono::milliseconds kPoll{50};

// The port list as the station last saw it: a port that is new to it gets a
// run; a port that has gone is forgotten, so that plugging it in again counts
// as new.
class Bench {
public:
    explicit Bench(StationSetup& setup)
        : setup_(setup)
        , runs_(setup.output, setup.maxRepeats, setup.records)
    {
    }

    void lookAtPorts()
    {
        const auto now = setup_.listPorts();
        const std::set<std::string> present(now.begin(), now.end());
        std::erase_if(known_, [&present](const std::string& port) { return !present.contains(port); });
        for (const auto& port : now) {
            if (known_.insert(port).second)
                startRun(port);
        }
    }

    // True when a port came or went since the last look.
    bool portsChanged()
    {
        PortEventSource* source = setup_.portEvents.get();
        bool changed = false;
        while (source != nullptr) {
            pollfd ready{source->descriptor(), POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0)
                break;
            const auto event = source->receive();
            changed = changed || (event && isPortChange(*event));
        }
        return changed;
    }

    UpdateRuns& runs() { return runs_; }

private:
    void startRun(const std::string& port)
    {
        UpdateRequest request = setup_.request;
        request.port = port;
        runs_.start(request);
    }

    StationSetup& setup_;
    UpdateRuns runs_;
    std::set<std::string> known_;
};

} // namespace

int runStation(StationSetup setup)
{
    Bench bench(setup);
    bench.lookAtPorts();
    while (!*setup.interrupted) {
        bench.runs().reportNext(kPoll);
        if (bench.portsChanged())
            bench.lookAtPorts();
    }
    bench.runs().cancelAll();
    while (bench.runs().active() > 0)
        bench.runs().reportNext(kPoll);
    return bench.runs().status();
}

} // namespace zel::cli
