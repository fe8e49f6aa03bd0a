/*
 * Gives each descriptor its own notifier but one shared slot, which pumps the station as a whole,
 * whichever descriptor woke it.
 */
#include "app/station_notifier.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

namespace zel {

StationNotifier::StationNotifier(Station& station, QObject* parent)
    : QObject(parent)
    , station_(station)
{
    for (const int descriptor : station_.descriptors()) {
        auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &StationNotifier::handOver);
        notifiers_.push_back(std::move(notifier));
    }
}

StationNotifier::~StationNotifier() = default;

void StationNotifier::handOver()
{
    QElapsedTimer spent;
    spent.start();
    // The time is checked only between pumps: one begun at 9 ms still runs to its end.
    while (spent.elapsed() < kBatch.count() && station_.pump(std::chrono::milliseconds(0))) { }
    station_.lookAtPorts();
    emit handedOver();
}

} // namespace zel
