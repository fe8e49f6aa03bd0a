#pragma once
// A port's short name, for a line that has no room for its whole path: a
// technician knows a port by its device name, or by the adapter's serial
// number printed on a by-id link's name.

#include <string>

namespace zel {

// "/dev/ttyUSB0" → "ttyUSB0"; "/dev/pts/3" → "pts/3";
// "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0" → "A10K3QZ1"
// (udev names such a link usb-<vendor>_<model>_<serial>-if<interface>...,
// and the name counts wherever the link is); any other path → its last part.
std::string shortPortName(const std::string& path);

} // namespace zel
