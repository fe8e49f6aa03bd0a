#pragma once
// Follows serial ports being plugged in and removed, so the main window can
// rebuild its port list: the events of a port event source (link/port_events.h)
// reach the window as a signal, on the GUI thread.

#include <QObject>

#include <memory>
#include <optional>

#include "link/port_change.h"
#include "link/port_events.h"

class QSocketNotifier;

namespace zel {

class PortMonitor : public QObject {
    Q_OBJECT
public:
    // Watches udev's tty events.
    explicit PortMonitor(QObject* parent = nullptr);
    // Watches the given source; nullptr watches nothing.
    explicit PortMonitor(std::unique_ptr<PortEventSource> source, QObject* parent = nullptr);
    ~PortMonitor() override;

    // False when there is no source to watch.
    bool isWatching() const { return notifier_ != nullptr; }

signals:
    void portChanged(zel::PortChangeEvent event);

private:
    void onReadable();

    std::unique_ptr<PortEventSource> source_;
    // Declared after the source: it stops watching before the source closes.
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zel
