// The USB adapter behind a port (link/adapter_info.h) as a run's start
// resolves it (link/resolved_port.h), from a sysfs tree in miniature laid out
// as the kernel does it, and from the real one for a pseudo-terminal.

#include "link/adapter_info.h"
#include "link/resolved_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zel {
namespace {

namespace fs = std::filesystem;

void writeTreeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

// root/sys: an FTDI converter (USB device 1-2, with a serial number) under a
// root hub, an Arduino-like CDC ACM device without one (1-3), the machine's
// own serial port and the console. root/dev: the converter's tty as a plain
// file, its by-id link and a test's link to it.
class AdapterInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path hub = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
        writeTreeFile(hub / "idVendor", "1d6b\n");
        writeTreeFile(hub / "idProduct", "0002\n");

        const fs::path ftdi = hub / "1-2";
        writeTreeFile(ftdi / "idVendor", "0403\n");
        writeTreeFile(ftdi / "idProduct", "6001\n");
        writeTreeFile(ftdi / "serial", "FT5XK3QZ\n");
        writeTreeFile(ftdi / "1-2:1.0" / "bInterfaceNumber", "00\n");
        addTty("ttyUSB0", ftdi / "1-2:1.0" / "ttyUSB0"); // the USB-serial port under the interface

        const fs::path acm = hub / "1-3";
        writeTreeFile(acm / "idVendor", "2341\n");
        writeTreeFile(acm / "idProduct", "0043\n");
        addTty("ttyACM0", acm / "1-3:1.0"); // the interface itself

        addTty("ttyS0", sys / "devices" / "platform" / "serial8250");
        fs::create_directories(sys / "devices" / "virtual" / "tty" / "console");
        fs::create_directory_symlink(
            sys / "devices" / "virtual" / "tty" / "console", sys / "class" / "tty" / "console");

        writeTreeFile(root / "dev" / "ttyUSB0", "");
        fs::create_directories(root / "dev" / "serial" / "by-id");
        fs::create_symlink("../../ttyUSB0", byId);
        fs::create_symlink(root / "dev" / "ttyUSB0", root / "logger.tty");
    }

    void TearDown() override { fs::remove_all(root); }

    // devices/.../<device>/tty/<name>, its "device" link up to <device>, and
    // the class entry linking to it.
    void addTty(const std::string& name, const fs::path& device)
    {
        const fs::path tty = device / "tty" / name;
        fs::create_directories(tty);
        fs::create_directory_symlink("../..", tty / "device");
        fs::create_directories(sys / "class" / "tty");
        fs::create_directory_symlink(tty, sys / "class" / "tty" / name);
    }

    fs::path root = fs::temp_directory_path() / ("zel-adapter-" + std::to_string(::getpid()));
    fs::path sys = root / "sys";
    fs::path byId = root / "dev" / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_FT5XK3QZ-if00-port0";
};

TEST_F(AdapterInfoTest, FindsTheUsbDeviceAboveTheTtyHoweverThePortIsNamed)
{
    const AdapterInfo ftdi{"FT5XK3QZ", "0403", "6001"};
    const struct {
        std::string port;
        AdapterInfo expected;
    } cases[] = {
        {byId.string(), ftdi},
        {(root / "logger.tty").string(), ftdi},
        {"ttyUSB0", ftdi},
        {"/dev/ttyACM0", {"", "2341", "0043"}}, // no serial number of its own
        {"/dev/ttyS0", {}}, // no USB device above it
        {"/dev/console", {}}, // no device at all
        {"/dev/ttyUSB9", {}}, // not a tty here
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvePort(c.port, sys).adapter, c.expected) << "port \"" << c.port << "\"";
}

// A converter plugged in again while its old name was held comes back under
// a new one: it is found by its serial number among the logger ports.
TEST_F(AdapterInfoTest, ALoggerPortIsFoundByItsAdaptersSerialNumber)
{
    const fs::path hub = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1";
    const fs::path again = hub / "1-4";
    writeTreeFile(again / "idVendor", "0403\n");
    writeTreeFile(again / "idProduct", "6001\n");
    writeTreeFile(again / "serial", "FT9QQ7AA\n");
    addTty("ttyUSB3", again / "1-4:1.0" / "ttyUSB3");
    const fs::path driver = sys / "bus" / "usb-serial" / "drivers" / "ftdi_sio";
    fs::create_directories(driver);
    for (const fs::path& port : {hub / "1-2" / "1-2:1.0" / "ttyUSB0", again / "1-4:1.0" / "ttyUSB3"})
        fs::create_directory_symlink(driver, port / "driver");

    const struct {
        const char* serial;
        std::optional<std::string> port;
    } cases[] = {
        {"FT5XK3QZ", "/dev/ttyUSB0"}, {"FT9QQ7AA", "/dev/ttyUSB3"}, {"FT0GONE0", std::nullopt},
        {"", std::nullopt}, // the CDC ACM device has none, and is no logger port either
    };
    for (const auto& c : cases) {
        const auto found = portOfAdapter(c.serial, sys);
        ASSERT_EQ(found.has_value(), c.port.has_value()) << c.serial;
        if (!found)
            continue;
        EXPECT_EQ(found->name, *c.port);
        EXPECT_EQ(found->device, *c.port) << "the port list names devices";
        EXPECT_EQ(found->adapter.serial, c.serial);
    }
}

TEST_F(AdapterInfoTest, ASerialNumberOfBytesThatAreNoTextIsMadeText)
{
    writeTreeFile(
        sys / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / "1-2" / "serial", "FT\x1B[2J\xFF\xC3\xA9\n");
    EXPECT_EQ(resolvePort("ttyUSB0", sys).adapter.serial, "FT\\x1B[2J\\xFF\xC3\xA9");
}

TEST_F(AdapterInfoTest, AMissingSysfsGivesNothing)
{
    EXPECT_EQ(resolvePort(byId.string(), root / "nowhere").adapter, AdapterInfo{});
}

TEST(AdapterInfoPty, APseudoTerminalHasNoAdapter)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[64];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    const fs::path link = fs::temp_directory_path() / ("zel-adapter-pty-" + std::to_string(::getpid()));
    fs::remove(link);
    fs::create_symlink(name, link);

    EXPECT_EQ(resolvePort(name).adapter, AdapterInfo{});
    EXPECT_EQ(resolvePort(link.string()).adapter, AdapterInfo{});

    fs::remove(link);
    ::close(master);
}

} // namespace
} // namespace zel
