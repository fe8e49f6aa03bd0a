/*
 * Checks that enumComPorts lists the ttys bound to the logger's driver and replaces whatever the
 * list held before. Each test lays out a temporary sysfs tree and passes its root in: first a flat
 * one made by addTty, then one linked as the kernel does it, then a root that does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "link/port_list.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in miniature: /class/tty/<name>/device/driver links to the driver.
class PortList : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root / "class" / "tty"); }
    void TearDown() override { fs::remove_all(root); }

    void addTty(const std::string& name, const std::string& driver)
    {
        const auto device = root / "class" / "tty" / name / "device";
        fs::create_directories(device);
        // With an empty driver the device folder exists but has no driver link, as for "console".
        if (!driver.empty())
            fs::create_directory_symlink("../../../../bus/usb-serial/drivers/" + driver, device / "driver");
    }

    fs::path root = fs::temp_directory_path() / ("zel-sysfs-" + std::to_string(::getpid()));
};

TEST_F(PortList, KeepsOnlyTheLoggerDriversPortsInDirectoryOrder)
{
    addTty("ttyUSB1", "ftdi_sio");
    addTty("ttyS0", "serial8250");
    addTty("ttyUSB0", "ftdi_sio");
    addTty("ttyACM0", "cdc_acm");
    addTty("ttyUSB7", "ch341-uart");
    addTty("console", "");
    std::vector<std::string> expected;
    // Directory order is unspecified, so the expected list is gathered by walking the same
    // unchanged folder instead of being written out in a fixed order.
    for (const auto& tty : fs::directory_iterator(root / "class" / "tty")) {
        const auto name = tty.path().filename().string();
        if (name == "ttyUSB0" || name == "ttyUSB1")
            expected.push_back("/dev/" + name);
    }
    std::vector<std::string> list{"stale entry"};
    enumComPorts(list, root);
    EXPECT_EQ(list, expected);
    // Guards the comparison above: if the walk had found nothing, two empty lists would be equal.
    EXPECT_EQ(list.size(), 2U);
}

// As the kernel lays it out: the class entry and the device are links into
// /devices, the tty sits under the USB-serial port of its interface.
TEST_F(PortList, FollowsTheLinksOfARealSysfsTree)
{
    const fs::path interface = root / "devices" / "pci0000:00" / "usb1" / "1-1" / "1-1:1.0";
    for (const std::string name : {"ttyUSB3", "ttyACM0"}) {
        const fs::path port = interface / name;
        fs::create_directories(port / "tty" / name);
        // Closes the path a reader follows: class/tty/ttyUSB3 leads to the tty folder, its device
        // link leads back up to the port, and the port's driver link names ftdi_sio.
        fs::create_directory_symlink(port, port / "tty" / name / "device");
        fs::create_directory_symlink(port / "tty" / name, root / "class" / "tty" / name);
    }
    fs::create_directories(root / "bus" / "usb-serial" / "drivers" / "ftdi_sio");
    fs::create_directory_symlink(
        root / "bus" / "usb-serial" / "drivers" / "ftdi_sio", interface / "ttyUSB3" / "driver");
    // This driver folder is never created, so the link dangles; that must neither stop the listing
    // nor hide ttyUSB3.
    fs::create_directory_symlink(root / "bus" / "usb" / "drivers" / "cdc_acm", interface / "ttyACM0" / "driver");

    std::vector<std::string> list;
    enumComPorts(list, root);
    EXPECT_EQ(list, std::vector<std::string>{"/dev/ttyUSB3"});
}

TEST_F(PortList, NoTtyClassGivesAnEmptyList)
{
    std::vector<std::string> list{"stale entry"};
    enumComPorts(list, root / "nowhere");
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace zel
