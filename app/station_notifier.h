#pragma once
// The station of the core (station/station.h) driven by a Qt event loop, as
// the command line drives it with poll(): the station's descriptors are
// watched, and when one turns readable the events that wait are handed over
// and the ports looked at, on the thread of that loop (the station's thread,
// app/station_thread.h). Nothing wakes the loop while nothing
// happens. The events are handed over for at most kBatch at a time: with
// many runs reporting at once the rest waits for the loop's next turn, so
// that what was handed over is drawn, and commands are taken, in between.

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

#include "station/station.h"

class QSocketNotifier;

namespace zel {

class StationNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBatch{10};

    // Watches `station`, which must follow its ports (if at all) already and
    // outlive this object.
    explicit StationNotifier(Station& station, QObject* parent = nullptr);
    ~StationNotifier() override;

signals:
    // Events were handed over, or the ports looked at: time to draw.
    void handedOver();

private:
    void handOver();

    Station& station_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
};

} // namespace zel
