#pragma once
// The bench's rows as its station's thread keeps them (app/station_thread.h):
// one row per logger port (app/bench_row.h), in the order the ports came,
// each with the value of its port's last run and whether the station sees
// the port now. Whether a line may start is decided here, once, from these
// rows. After every batch the rows that changed go to the window, copied
// once and handed over, with how the station's runs stand and how many lines
// Start all would start.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "app/bench_row.h"
#include "app/station_thread.h"
#include "station/run_tally.h"

namespace zel {

// What the window is sent.
struct BenchNews {
    std::vector<BenchRow> changed; // the rows that changed, in the order their ports came
    RunTally tally; // the station's runs: how many go, how the others ended
    int startable = 0; // the lines Start all would start
};

class BenchRows final : public StationSide {
public:
    using Sent = std::function<void(BenchNews news)>;

    // `sent` is called on the thread of `receiver`, which must outlive the
    // station's thread.
    BenchRows(QObject* receiver, Sent sent);

    // The commands of the bench, carried out on the station's thread.
    // Starts the lines of `ports` whose logger port is there and that have no
    // run going.
    void start(Station& station, const std::vector<std::string>& ports);
    // Starts every such line that was not updated since its logger was
    // plugged in.
    void startAll(Station& station);

    void refresh(const Station& station) override;
    void send(const Station& station) override;
    bool counting() const override;

private:
    void runStarted(const RunView& run) override;
    void runEvent(const RunView& run, const WorkerEvent& event, const EventReport& report) override;
    void runRefused(const std::string& port, const std::string& reason) override;
    void portPlugged(const std::string& port) override;
    void portUnplugged(const std::string& port) override;

    void followPresence(const Station& station);
    BenchRow* find(const std::string& port);
    BenchRow& rowOf(const std::string& port);
    int startableCount() const;

    QObject* receiver_;
    Sent sent_;
    std::vector<BenchRow> rows_; // in the order the ports came
    std::vector<std::string> changedPorts_;
    RunTally sentTally_; // as the window was last told
    int sentStartable_ = 0;
};

} // namespace zel
