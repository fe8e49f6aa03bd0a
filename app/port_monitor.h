#pragma once
// Follows serial ports being plugged in and removed, so the main window can
// rebuild its port list. The system's device manager (udev) announces every
// device event on a netlink socket; the monitor listens to the events of the
// tty subsystem only and turns each into a PortChangeEvent. Which of them
// really change the port list is for the receiver to decide (isPortChange).
//
// Without udev (a container, a system without a device manager) there is no
// monitor: nothing is announced and the port list stays as it was built.

#include <QObject>

#include <memory>
#include <optional>

#include "link/port_change.h"

class QSocketNotifier;

namespace zel {

// Where device events come from: a descriptor that turns readable when an
// event waits, and the event read from it.
class PortEventSource {
public:
    virtual ~PortEventSource() = default;
    virtual int descriptor() const = 0;
    // The waiting event, or none when what was read was no event of ours.
    virtual std::optional<PortChangeEvent> receive() = 0;
};

// The udev monitor of the tty subsystem, or nullptr when udev is unavailable.
std::unique_ptr<PortEventSource> openUdevTtySource();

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
