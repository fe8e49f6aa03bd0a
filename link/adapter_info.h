#pragma once
// Which USB serial adapter a port belongs to: its serial number and its USB
// vendor and product id, as the kernel shows them in sysfs. The update records
// keep them so that a bench can tell its adapters (and so its loggers) from
// one another.

#include <filesystem>
#include <string>

namespace zel {

struct AdapterInfo {
    std::string serial; // the adapter's USB serial number ("FT5XK3QZ"); empty when it has none
    std::string vendorId; // four hex digits as sysfs gives them ("0403")
    std::string productId; // four hex digits ("6001")

    bool operator==(const AdapterInfo&) const = default;
};

// The adapter of the tty `device` (a device path, its links already followed:
// link/resolved_port.h), as sysfs shows it now: from the tty's device in
// `sysfsRoot`/class/tty the walk goes up to the USB device, the first folder
// with idVendor and idProduct. A tty without one (a pseudo-terminal, the
// machine's own serial port, a path that is no tty) gives empty strings.
// `sysfsRoot` is "/sys" except in tests, which pass a fixture tree.
AdapterInfo adapterOfDevice(const std::string& device, const std::filesystem::path& sysfsRoot = "/sys");

} // namespace zel
