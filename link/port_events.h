#pragma once
// Serial ports being plugged in and removed, as the system's device manager
// (udev) announces them on a netlink socket: the monitor listens to the tty
// subsystem only and turns each event into a PortChangeEvent. Which of them
// really change the port list is for the receiver to decide (isPortChange).
// The window watches the descriptor with its event loop, the command line's
// station mode with poll.
//
// Without udev (a container, a system without a device manager) there is no
// source: nothing is announced and the port list stays as it was built.

#include <memory>
#include <optional>

#include "link/port_change.h"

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

} // namespace zel
