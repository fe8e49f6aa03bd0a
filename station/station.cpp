#include "station/station.h"

#include <poll.h>

#include <algorithm>

#include "link/resolved_port.h"

namespace zel {
namespace {

// Said of a start asked while the station stops.
constexpr const char* kStopping = "The updates are being stopped: no new one starts.";
// Said once a stop's deadline passed while runs went on, before their ports.
constexpr const char* kNotEnded = "These updates did not end within the stop's bound:";

// "These updates did not end within the stop's bound: /dev/ttyUSB0, /dev/ttyUSB1".
std::string notEnded(const std::vector<std::string>& ports)
{
    std::string text = kNotEnded;
    for (const auto& port : ports) {
        text += &port == &ports.front() ? " " : ", ";
        text += port;
    }
    return text;
}

} // namespace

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
    , observer_(observer)
    , queue_(std::make_shared<BlockingQueue<Posted>>())
    , leftLines_(setup_.leftLines ? setup_.leftLines : std::make_shared<LeftLines>())
{
}

// The stop's last safety: a run the stop did not see end within its
// deadline is cancelled and waited for all the same (every wait of a job has
// a limit of its own), and what it posted, down to its end, is still handed
// over and recorded.
Station::~Station()
{
    stop();
    while (!stopOver())
        pump(lookAgainIn());
    for (auto& [serial, run] : runs_) {
        run->cancel();
        run->wait();
    }
    while (!runs_.empty() && pump(std::chrono::milliseconds(0))) { }
    if (setup_.claims) {
        for (const auto& [serial, device] : claimed_)
            setup_.claims->release(device, this);
    }
}

bool Station::start(const std::string& port)
{
    return startRun(requestOn(resolvePort(port, setup_.request.sysfsRoot)), {});
}

bool Station::start(UpdateRequest request, BeforeRepeat beforeRepeat)
{
    request.port = resolvePort(request.port.name, request.sysfsRoot);
    return startRun(std::move(request), std::move(beforeRepeat));
}

UpdateRequest Station::requestOn(ResolvedPort port) const
{
    UpdateRequest request = setup_.request;
    request.port = std::move(port);
    return request;
}

// The port of `request` is resolved here, once: the claim, the run, its
// record and its job all take that value, and none looks the name up again.
bool Station::startRun(UpdateRequest request, BeforeRepeat beforeRepeat)
{
    const std::string port = request.port.name;
    if (byPort_.contains(port))
        return false;
    if (stopping()) {
        observer_.runRefused(port, kStopping);
        return false;
    }
    if (const auto refused = setup_.refusal ? setup_.refusal() : std::nullopt) {
        observer_.runRefused(port, *refused);
        return false;
    }
    const std::string device = request.port.device;
    if (setup_.claims) {
        if (const auto holder = setup_.claims->claim(device, this, setup_.busyReason)) {
            observer_.runRefused(port, *holder);
            return false;
        }
    }
    const std::uint64_t serial = ++lastSerial_;
    AdapterInfo adapter = request.port.adapter;
    request.lineLeftWithModule = leftLines_->leftWithModule(port, adapter.serial);
    auto run = std::make_unique<StationRun>(serial, std::move(request), std::move(adapter), &setup_.records,
        [this](const std::string& warning) { warn(warning); });
    StationRun& started = *run;
    runs_.emplace(serial, std::move(run));
    byPort_.emplace(port, serial);
    claimed_.emplace(serial, device);
    observer_.runStarted(started.view());
    started.start(
        setup_.startJob, std::make_shared<RunSink>(queue_, serial), std::move(beforeRepeat), setup_.maxRepeats);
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

void Station::stop(StopMode mode)
{
    const auto bound = mode == StopMode::CancelAll ? kStopBound : kFinishBound;
    if (!stopDeadline_)
        stopDeadline_.emplace(*setup_.request.clock, bound);
    else if (mode == StopMode::CancelAll)
        stopDeadline_->shorten(bound);
    if (!stopping_ || mode == StopMode::CancelAll)
        stopping_ = mode;
    replugged_.clear();
    for (auto& [serial, run] : runs_)
        applyStop(*run);
}

bool Station::stopOver()
{
    if (!stopDeadline_)
        return false;
    if (runs_.empty())
        return true;
    if (!stopDeadline_->passed())
        return false;
    warn(notEnded(goingPorts()));
    return true;
}

std::chrono::milliseconds Station::lookAgainIn() const
{
    if (!stopDeadline_ || runs_.empty())
        return std::chrono::milliseconds(0);
    return std::min<std::chrono::milliseconds>(stopDeadline_->left(), kTick);
}

// While the station stops, a run is cancelled unless programming began and
// the stop lets it finish.
void Station::applyStop(StationRun& run) const
{
    if (stopping_ == StopMode::CancelAll || !run.programmingBegan())
        run.cancel();
}

std::optional<RunView> Station::view(const std::string& port) const
{
    const auto found = byPort_.find(port);
    if (found == byPort_.end())
        return std::nullopt;
    return runs_.at(found->second)->view();
}

bool Station::counting() const
{
    return std::ranges::any_of(runs_, [](const auto& entry) { return entry.second->view().movesByItself(); });
}

std::vector<std::string> Station::goingPorts() const
{
    std::vector<std::string> ports;
    for (const auto& [serial, run] : runs_)
        ports.push_back(run->port());
    return ports;
}

RunTally Station::tally() const
{
    RunTally tally = ended_;
    tally.running = static_cast<int>(runs_.size());
    return tally;
}

bool Station::pump(std::chrono::milliseconds timeout)
{
    auto posted = queue_->next(timeout);
    if (!posted)
        return false;
    StationRun& run = *runs_.at(posted->serial);
    run.onEvent(posted->event);
    leftLines_->onEvent(run.port(), run.record().adapter.serial, posted->event);
    if (stopping())
        applyStop(run);
    observer_.runEvent(run.view(), posted->event, describeEvent(posted->event, run.port()));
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
    const RunView ended = run.view();
    ended_.count(ended);
    if (firstFailure_ == 0)
        firstFailure_ = ended.result.value_or(0);
    if (setup_.claims)
        setup_.claims->release(claimed_.at(serial), this);
    claimed_.erase(serial);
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

// A port new to the station is resolved and started (startPlugged); a port
// that has gone is forgotten. A stopping station starts nothing and promises
// nothing.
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
        leftLines_->unplugged(port);
        observer_.portUnplugged(port);
    }
    for (const auto& port : ports) {
        if (!present_.insert(port).second)
            continue;
        observer_.portPlugged(port);
        if (startOnPlug_ && !stopping())
            startPlugged(resolvePort(port, setup_.request.sysfsRoot));
    }
}

// A logger plugged in gets its run, or, while its old run still ends, the
// promise of one.
void Station::startPlugged(const ResolvedPort& port)
{
    if (!adapterOfGoingRun(port) && !startRun(requestOn(port), {}) && byPort_.contains(port.name))
        replugged_.insert(port.name);
}

// A logger unplugged during its module's restart and plugged in again comes
// back under another name, since its run still held the old one: the run
// follows its adapter there to verify the module, and a run of its own would
// take the port from it.
bool Station::adapterOfGoingRun(const ResolvedPort& port) const
{
    const std::string& serial = port.adapter.serial;
    return !serial.empty() && std::ranges::any_of(runs_, [&](const auto& entry) {
        const StationRun& run = *entry.second;
        return run.port() != port.name && run.record().adapter.serial == serial;
    });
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
