#include "station/station.h"

#include <poll.h>

namespace zel {

// One run's sink: its events, tagged with its serial, into the station's queue.
class Station::RunSink final : public EventSink {
public:
    RunSink(std::shared_ptr<BlockingQueue<Posted>> queue, std::uint64_t serial)
        : queue_(std::move(queue))
        , serial_(serial)
    {
    }

    void post(WorkerEvent event) override { queue_->post({serial_, std::move(event)}); }

private:
    std::shared_ptr<BlockingQueue<Posted>> queue_;
    std::uint64_t serial_;
};

Station::Station(StationSetup setup, StationObserver& observer)
    : setup_(std::move(setup))
    , records_{setup_.history, setup_.bench, setup_.recordCompleted}
    , observer_(observer)
    , queue_(std::make_shared<BlockingQueue<Posted>>())
{
}

Station::~Station()
{
    cancelAll();
    runs_.clear(); // each run waits for its job
}

bool Station::start(const std::string& port)
{
    if (byPort_.contains(port))
        return false;
    const std::uint64_t serial = ++lastSerial_;
    UpdateRequest request = setup_.request;
    request.port = port;
    request.lineLeftWithModule = leftLines_.leftWithModule(port);
    auto run = std::make_unique<StationRun>(
        serial, std::move(request), &records_, [this](const std::string& warning) { warn(warning); });
    StationRun& started = *run;
    runs_.emplace(serial, std::move(run));
    byPort_.emplace(port, serial);
    observer_.runStarted(started);
    started.start(std::make_shared<RunSink>(queue_, serial), setup_.maxRepeats);
    return true;
}

bool Station::cancel(const std::string& port)
{
    const auto found = byPort_.find(port);
    if (found == byPort_.end())
        return false;
    runs_.at(found->second)->cancel();
    return true;
}

void Station::cancelAll()
{
    for (auto& [serial, run] : runs_)
        run->cancel();
}

const StationRun* Station::run(const std::string& port) const
{
    const auto found = byPort_.find(port);
    return found == byPort_.end() ? nullptr : runs_.at(found->second).get();
}

bool Station::pump(std::chrono::milliseconds timeout)
{
    auto posted = queue_->next(timeout);
    if (!posted)
        return false;
    StationRun& run = *runs_.at(posted->serial);
    run.onEvent(posted->event);
    leftLines_.onEvent(run.port(), posted->event);
    observer_.runEvent(run, posted->event);
    if (endsRun(posted->event.code))
        finish(posted->serial);
    return true;
}

// The run's end has been recorded and handed over: it leaves, and a logger
// plugged in again meanwhile gets its new run.
void Station::finish(std::uint64_t serial)
{
    const auto found = runs_.find(serial);
    StationRun& run = *found->second;
    run.wait();
    if (firstFailure_ == 0)
        firstFailure_ = run.result().value_or(0);
    const std::string port = run.port();
    byPort_.erase(port);
    runs_.erase(found);
    if (replugged_.erase(port) > 0)
        start(port);
}

std::vector<int> Station::descriptors() const
{
    std::vector<int> watched{queue_->descriptor()};
    if (portEvents_)
        watched.push_back(portEvents_->descriptor());
    return watched;
}

void Station::follow(PortList listPorts, std::unique_ptr<PortEventSource> events)
{
    listPorts_ = std::move(listPorts);
    portEvents_ = std::move(events);
    rescan();
}

void Station::lookAtPorts()
{
    if (portsChanged())
        rescan();
}

// True when a serial port came or went since the last look.
bool Station::portsChanged()
{
    bool changed = false;
    while (portEvents_) {
        pollfd ready{portEvents_->descriptor(), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            break;
        const auto event = portEvents_->receive();
        changed = changed || (event && isPortChange(*event));
    }
    return changed;
}

// A port new to the station gets a run, or, while its old run still ends, the
// promise of one; a port that has gone is forgotten.
void Station::rescan()
{
    const auto ports = listPorts_();
    const std::set<std::string> now(ports.begin(), ports.end());
    std::erase_if(replugged_, [&now](const std::string& port) { return !now.contains(port); });
    for (auto gone = present_.begin(); gone != present_.end();) {
        if (now.contains(*gone)) {
            ++gone;
            continue;
        }
        const std::string port = *gone;
        gone = present_.erase(gone);
        observer_.portUnplugged(port);
    }
    for (const auto& port : ports) {
        if (!present_.insert(port).second)
            continue;
        observer_.portPlugged(port);
        if (startOnPlug_ && !start(port))
            replugged_.insert(port);
    }
}

void Station::setStartOnPlug(bool on)
{
    startOnPlug_ = on;
    if (!on)
        replugged_.clear();
}

void Station::warn(const std::string& warning)
{
    if (setup_.warn && warned_.insert(warning).second)
        setup_.warn(warning);
}

} // namespace zel
