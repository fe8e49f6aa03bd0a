/*
 * Bridges the event source's descriptor to a Qt signal through a socket notifier driven by the
 * event loop.
 */
#include "app/port_monitor.h"

#include <QSocketNotifier>

namespace zel {

PortMonitor::PortMonitor(QObject* parent)
    : PortMonitor(openUdevTtySource(), parent)
{
}

PortMonitor::PortMonitor(std::unique_ptr<PortEventSource> source, QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
{
    // Without a source no notifier is made, which isWatching reports as false.
    if (!source_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(source_->descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PortMonitor::onReadable);
}

PortMonitor::~PortMonitor() = default;

void PortMonitor::onReadable()
{
    // An activation that yields no event emits nothing.
    if (const auto event = source_->receive())
        emit portChanged(*event);
}

} // namespace zel
