#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "link/serial_port.h"
#include "tests/support/open_files.h"
#include "tools/logger-sim/sim_pty.h"

namespace zel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(SerialPort, BareNamesAreLookedUpInDev)
{
    EXPECT_EQ(portDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(portDevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(portDevicePath("./logger.tty"), "./logger.tty");
}

TEST(SerialPort, RefusedNamesLeaveNothingOpen)
{
    const auto file = std::filesystem::temp_directory_path() / "zel-not-a-port";
    std::fclose(std::fopen(file.c_str(), "w"));
    const int before = test::openDescriptorCount();
    const std::string names[] = {"", "/dev/zel-no-such-port", "zel-no-such-port", "/dev/null", file.string()};
    for (const auto& name : names)
        EXPECT_EQ(openComPort(name, 9600), kInvalidPort) << '"' << name << '"';
    EXPECT_EQ(test::openDescriptorCount(), before);
    std::filesystem::remove(file);
}

TEST(SerialPort, UnsupportedBaudRateIsRefused)
{
    sim::SimPty line;
    EXPECT_EQ(openComPort(line.slavePath(), 12345), kInvalidPort);
}

TEST(SerialPort, OpensExclusivelyAndCanBeOpenedAgainAfterClose)
{
    sim::SimPty line;
    const PortHandle first = openComPort(line.slavePath(), 9600);
    ASSERT_NE(first, kInvalidPort);
    EXPECT_EQ(line.clientBaud(), 9600);
    EXPECT_EQ(openComPort(line.slavePath(), 9600), kInvalidPort);
    closeComPort(first);
    const PortHandle again = openComPort(line.slavePath(), 57600);
    ASSERT_NE(again, kInvalidPort);
    EXPECT_EQ(line.clientBaud(), 57600);
    closeComPort(again);
}

TEST(SerialPort, ReadReturnsAsSoonAsTheBytesAreThere)
{
    sim::SimPty line;
    const PortHandle port = openComPort(line.slavePath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t answer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(line.write(answer, sizeof answer));
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    const auto start = steady_clock::now();
    EXPECT_TRUE(readPort(port, buffer, 8, got));
    EXPECT_LT(steady_clock::now() - start, milliseconds(150));
    EXPECT_EQ(got, 8U);
    EXPECT_EQ(buffer[7], 8);
    closeComPort(port);
}

TEST(SerialPort, ReadTimesOutWithWhatHasArrived)
{
    sim::SimPty line;
    const PortHandle port = openComPort(line.slavePath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t part[3] = {9, 9, 9};
    ASSERT_TRUE(line.write(part, sizeof part));
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    const auto start = steady_clock::now();
    EXPECT_TRUE(readPort(port, buffer, 8, got));
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(got, 3U);
    // 200 ms plus 1 ms per requested byte, and not much more.
    EXPECT_GE(waited, milliseconds(208));
    EXPECT_LT(waited, milliseconds(1000));
    closeComPort(port);
}

TEST(SerialPort, WriteAndPurge)
{
    sim::SimPty line;
    const PortHandle port = openComPort(line.slavePath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t stale[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(line.write(stale, sizeof stale));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(clearCommError(port));
    EXPECT_TRUE(purgeComm(port));
    const std::uint8_t frame[8] = {0x81, 0, 0, 0, 0, 0, 0, 0x42};
    std::size_t written = 0;
    EXPECT_TRUE(writePort(port, frame, sizeof frame, written));
    EXPECT_EQ(written, 8U);
    std::vector<std::uint8_t> seen;
    while (seen.size() < 8 && line.read(seen, 500) == sim::SimPty::Wait::Data) { }
    EXPECT_EQ(seen, std::vector<std::uint8_t>(frame, frame + 8));
    // The stale bytes were purged: nothing is left to read.
    std::uint8_t buffer[4] = {};
    std::size_t got = 0;
    EXPECT_TRUE(readPort(port, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0U);
    closeComPort(port);
}

} // namespace
} // namespace zel
