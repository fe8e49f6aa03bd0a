/*
 * Reduces a device notice to the few cases that matter to the port list and tells which of them
 * do.
 */
#include "link/port_change.h"

namespace zel {

bool isPortChange(const PortChangeEvent& event)
{
    using Kind = PortChangeEvent::Kind;
    return (event.kind == Kind::Arrival || event.kind == Kind::Removal)
        && event.deviceType == PortChangeEvent::DeviceType::SerialPort;
}

PortChangeEvent portChangeFromUdev(std::string_view action, std::string_view subsystem)
{
    // Both fields start as Other, so "change" on "tty" gives Other with SerialPort, which
    // isPortChange turns down.
    PortChangeEvent event;
    if (action == "add")
        event.kind = PortChangeEvent::Kind::Arrival;
    else if (action == "remove")
        event.kind = PortChangeEvent::Kind::Removal;
    if (subsystem == "tty")
        event.deviceType = PortChangeEvent::DeviceType::SerialPort;
    return event;
}

} // namespace zel
