// The name a port goes by where its whole path has no room.

#include <gtest/gtest.h>

#include <string>

#include "link/port_name.h"

namespace zel {
namespace {

TEST(PortName, TheDeviceNameOrTheAdaptersSerialOfAByIdLink)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/pts/3", "pts/3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0", "A10K3QZ1"},
        {"/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0", "0001"},
        {"/tmp/bench/usb-FTDI_FT232R_USB_UART_A10K3QZ2-if00-port0", "A10K3QZ2"},
        // A by-id name udev did not make, and a by-path link: the last part.
        {"/dev/serial/by-id/my-logger", "my-logger"},
        {"/dev/serial/by-id/usb-NoSerial-if00-port0", "usb-NoSerial-if00-port0"},
        {"/dev/usb-if", "usb-if"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "pci-0000:00:14.0-usb-0:2:1.0-port0"},
        {"/tmp/zel-bench/first", "first"},
        {"ttyUSB1", "ttyUSB1"},
        {"/dev/", "/dev/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortPortName(c.path), c.name) << c.path;
}

} // namespace
} // namespace zel
