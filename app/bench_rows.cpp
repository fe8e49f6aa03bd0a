#include "app/bench_rows.h"

#include <algorithm>

namespace zel {

BenchRows::BenchRows(QObject* receiver, Sent sent)
    : receiver_(receiver)
    , sent_(std::move(sent))
{
}

void BenchRows::start(Station& station, const std::vector<std::string>& ports)
{
    for (const auto& port : ports) {
        // Looked up with find, not rowOf: a port without a row is passed over and no row is made
        // or marked as changed.
        const BenchRow* row = find(port);
        if (row != nullptr && row->startable())
            station.start(port);
    }
}

void BenchRows::startAll(Station& station)
{
    for (const BenchRow& row : rows_) {
        // A run with result 0 keeps its line out of Start all until plugIn or a new run replaces
        // it; start() with the port named still repeats it.
        if (row.startable() && !row.updated())
            station.start(row.port);
    }
}

int BenchRows::startableCount() const
{
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const BenchRow& r) { return r.startable() && !r.updated(); }));
}

bool BenchRows::counting() const
{
    return std::any_of(rows_.begin(), rows_.end(), [](const BenchRow& r) { return r.run && r.run->movesByItself(); });
}

void BenchRows::runStarted(const RunView& run)
{
    rowOf(run.port).startRun(run);
}

void BenchRows::runEvent(const RunView& run, const WorkerEvent&, const EventReport&)
{
    rowOf(run.port).run = run;
}

void BenchRows::runRefused(const std::string& port, const std::string& reason)
{
    // The ended run stays in the row, but state() ranks the reason above it.
    rowOf(port).notStarted = reason;
}

void BenchRows::portPlugged(const std::string& port)
{
    rowOf(port).plugIn();
}

// Whether the port is there is the station's to say (refresh); the row only
// goes to the window anew.
void BenchRows::portUnplugged(const std::string& port)
{
    rowOf(port);
}

BenchRow* BenchRows::find(const std::string& port)
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    return found == rows_.end() ? nullptr : &*found;
}

// The row of `port`, made when the port is new; it goes to the window with
// the next batch.
BenchRow& BenchRows::rowOf(const std::string& port)
{
    // Listed once however many events a batch brings. The reference returned holds only until
    // another new port is added, since rows_ may then move.
    if (std::find(changedPorts_.begin(), changedPorts_.end(), port) == changedPorts_.end())
        changedPorts_.push_back(port);
    if (BenchRow* found = find(port))
        return *found;
    BenchRow made;
    made.port = port;
    return rows_.emplace_back(std::move(made));
}

// A run's value changes between its events too: Cancel was asked of it, or
// its module's restart counts down.
void BenchRows::refresh(const Station& station)
{
    for (BenchRow& row : rows_) {
        if (!row.going())
            continue;
        const auto now = station.view(row.port);
        // rowOf is called only on a difference, so a row whose view stayed the same is not sent.
        if (now && *now != *row.run)
            rowOf(row.port).run = *now;
    }
}

// Whether a logger port is there, the station says: after the ports were
// looked at, before the lines are counted and sent.
void BenchRows::followPresence(const Station& station)
{
    for (BenchRow& row : rows_) {
        const bool present = station.portPresent(row.port);
        if (present != row.present)
            rowOf(row.port).present = present;
    }
}

// Nothing changed: the window is not woken.
void BenchRows::send(const Station& station)
{
    followPresence(station);
    const RunTally tally = station.tally();
    const int startable = startableCount();
    if (changedPorts_.empty() && tally == sentTally_ && startable == sentStartable_)
        return;
    sentTally_ = tally;
    sentStartable_ = startable;
    BenchNews news{{}, tally, startable};
    for (const auto& port : changedPorts_)
        news.changed.push_back(*find(port));
    changedPorts_.clear();
    QMetaObject::invokeMethod(receiver_, [sent = sent_, news = std::move(news)]() mutable { sent(std::move(news)); });
}

} // namespace zel
