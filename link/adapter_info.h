#pragma once
// Which USB serial adapter a port belongs to: its serial number and its USB
// vendor and product id, as the kernel shows them in sysfs. The update records
// keep them so that a bench can tell its adapters (and so its loggers) from
// one another.

#include <filesystem>
#include <optional>
#include <string>

namespace zel {

struct AdapterInfo {
    std::string serial; // the adapter's USB serial number ("FT5XK3QZ"); empty when it has none
    std::string vendorId; // four hex digits as sysfs gives them ("0403")
    std::string productId; // four hex digits ("6001")

    bool operator==(const AdapterInfo&) const = default;
};

// The adapter behind `port`: a path ("/dev/ttyUSB0", a /dev/serial/by-id link,
// any link to a tty) or a bare name looked up in /dev ("ttyUSB0"). Links of
// the path are followed to the tty itself; from the tty's device in
// `sysfsRoot`/class/tty the walk goes up to the USB device, the first folder
// with idVendor and idProduct. A port without one (a pseudo-terminal, the
// machine's own serial port, a name that is no tty) gives empty strings.
// `sysfsRoot` is "/sys" except in tests, which pass a fixture tree.
AdapterInfo adapterInfo(const std::string& port, const std::filesystem::path& sysfsRoot = "/sys");

// The logger port (link/port_list.h) whose USB adapter has the serial number
// `serial`, or none. A converter plugged in again while its old name is still
// held open comes back under a new one ("/dev/ttyUSB1" for "/dev/ttyUSB0"):
// its serial number is what stays. An empty serial number is nobody's.
std::optional<std::string> portOfAdapter(const std::string& serial, const std::filesystem::path& sysfsRoot = "/sys");

} // namespace zel
