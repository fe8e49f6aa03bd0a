// A port resolved where its run starts (link/resolved_port.h): the name as
// given, its path, the device behind it and its adapter, made once, so that
// the run opens, claims and names the same port however its link fares.

#include "link/resolved_port.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "link/serial_port.h"
#include "tests/support/adapter_tree.h"
#include "tools/logger-sim/sim_pty.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

class PortResolution : public ::testing::Test {
protected:
    PortResolution()
    {
        fs::create_directories(folder / "serial" / "by-id");
        fs::create_symlink(line.devicePath(), byId);
        std::fclose(std::fopen(notTty.c_str(), "w"));
    }
    ~PortResolution() override { fs::remove_all(folder); }

    sim::SimPty line;
    const fs::path folder = fs::temp_directory_path() / ("zel-resolve-" + std::to_string(::getpid()));
    // As udev names a converter's link, here to the pseudo-terminal.
    const std::string byId = (folder / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_FT5XK3QZ-if00-port0").string();
    const std::string notTty = (folder / "notes.txt").string();
};

TEST_F(PortResolution, ANameBecomesItsPathAndTheDeviceBehindIt)
{
    const struct {
        const char* what;
        std::string name;
        std::string path;
        std::string device;
    } cases[] = {
        {"a name without '/' lives in /dev", "zel-no-such-port", "/dev/zel-no-such-port", "/dev/zel-no-such-port"},
        {"a path stands as it is", line.devicePath(), line.devicePath(), line.devicePath()},
        {"a by-id link leads to its tty", byId, byId, line.devicePath()},
        {"a file that is no tty", notTty, notTty, fs::canonical(notTty).string()},
        {"no name, no port", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ResolvedPort port = resolvePort(c.name);
        EXPECT_EQ(port.name, c.name);
        EXPECT_EQ(port.path, c.path);
        EXPECT_EQ(port.device, c.device);
        EXPECT_EQ(port.adapter, AdapterInfo{}) << "a pseudo-terminal has no USB adapter";
    }
}

// A port named by a link opens by the device taken at the start, while the
// link still leads there. The link gone (a by-id link goes with an unplug) or
// leading elsewhere, the port is gone: the device's name may belong to
// another converter by then, which is never opened. The port is still named
// as it was given.
TEST_F(PortResolution, APortNamedByALinkOpensWhileTheLinkLeadsToItsDevice)
{
    const ResolvedPort port = resolvePort(byId);
    PortError why;
    PortHandle handle = openResolvedPort(port, 9600, &why);
    EXPECT_NE(handle, kInvalidPort);
    EXPECT_EQ(why.kind, PortError::Kind::None);
    closeComPort(handle);

    sim::SimPty other;
    fs::remove(byId);
    fs::create_symlink(other.devicePath(), byId);
    EXPECT_EQ(openResolvedPort(port, 9600, &why), kInvalidPort) << "the link leads to another tty";
    EXPECT_EQ(why.kind, PortError::Kind::NoSuchPort);
    handle = openComPort(other.devicePath(), 9600);
    EXPECT_NE(handle, kInvalidPort) << "the other tty was left as it was";
    closeComPort(handle);

    fs::remove(byId);
    why = {};
    EXPECT_EQ(openResolvedPort(port, 9600, &why), kInvalidPort) << "the link is gone";
    EXPECT_EQ(why.kind, PortError::Kind::NoSuchPort);
    EXPECT_EQ(why.error, ENOENT);
    EXPECT_EQ(port.name, byId);
}

TEST_F(PortResolution, AFileThatIsNoTtyIsRefusedWhenOpened)
{
    PortError why;
    EXPECT_EQ(openResolvedPort(resolvePort(notTty), 9600, &why), kInvalidPort);
    EXPECT_EQ(why.kind, PortError::Kind::NotSerial);
}

// The adapter is the device's, found through the link in the sysfs given.
TEST_F(PortResolution, TheAdapterIsTheDevicesThroughItsLink)
{
    test::AdapterTree adapters;
    adapters.plug(fs::path(line.devicePath()).filename().string(), "FT5XK3QZ");
    EXPECT_EQ(resolvePort(byId, adapters.root).adapter, (AdapterInfo{"FT5XK3QZ", "0403", "6001"}));
}

// A front end names the port; nothing is looked at until the station resolves it.
TEST(PortNamed, ANamedPortIsNotResolvedYet)
{
    const ResolvedPort named("ttyUSB0");
    EXPECT_EQ(named.name, "ttyUSB0");
    EXPECT_EQ(named.path, "");
    EXPECT_EQ(named.device, "");
    ResolvedPort assigned = resolvePort("ttyUSB1");
    assigned = std::string("ttyUSB0");
    EXPECT_EQ(assigned, named);
}

} // namespace
} // namespace zel
