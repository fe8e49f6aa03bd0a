#pragma once
// A device-change notice as the port list sees it: the system reports that a
// device was plugged in, removed or changed in some other way. Only a serial
// port that arrives or goes away makes the port list worth rebuilding;
// everything else (a volume, a network interface, a device that merely
// changed its attributes) leaves it alone.

#include <string_view>

namespace zel {

struct PortChangeEvent {
    enum class Kind { Arrival, Removal, Other };
    enum class DeviceType { SerialPort, Other };

    Kind kind = Kind::Other;
    DeviceType deviceType = DeviceType::Other;

    friend bool operator==(const PortChangeEvent&, const PortChangeEvent&) = default;
};

// True only for the arrival or removal of a serial port.
bool isPortChange(const PortChangeEvent& event);

// The notice of a udev event: its action ("add", "remove", "change", "bind",
// ...) and the subsystem of its device ("tty" for serial ports). A missing
// action or subsystem reads as an empty text.
PortChangeEvent portChangeFromUdev(std::string_view action, std::string_view subsystem);

} // namespace zel
