#pragma once
// The logger's serial ports: the ttys of the USB virtual-COM-port chip family
// that the logger uses, i.e. those whose device is bound to the ftdi_sio
// driver. Other serial ports (the machine's own, other USB bridges) are not
// offered. The list keeps the kernel's directory order; it is not sorted.

#include <filesystem>
#include <string>
#include <vector>

namespace zel {

// Replaces the list's content by the logger ports as device paths
// ("/dev/ttyUSB0"). `sysfsRoot` is "/sys" except in tests, which pass a
// fixture tree. A missing tty class leaves the list empty.
void enumComPorts(std::vector<std::string>& list, const std::filesystem::path& sysfsRoot = "/sys");

} // namespace zel
