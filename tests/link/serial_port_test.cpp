#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "tests/support/open_files.h"
#include "tools/logger-sim/sim_pty.h"

extern char** environ;

namespace zel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const char* kindName(PortError::Kind kind)
{
    constexpr const char* names[]
        = {"None", "NoName", "NoSuchPort", "PermissionDenied", "Busy", "NotSerial", "Settings", "Other"};
    return names[static_cast<int>(kind)];
}

// The tty's exclusive flag as seen through `fd`.
int exclusiveFlag(int fd)
{
    int flag = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &flag), 0);
    return flag;
}

int bytesWaiting(int fd)
{
    int count = -1;
    ioctl(fd, FIONREAD, &count);
    return count;
}

// Polls until `done` holds; false if it does not within two seconds.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = steady_clock::now() + milliseconds(2000);
    while (!done()) {
        if (steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// The port of `line` opened at `baud`, once the bytes the line brings have
// arrived in it.
PortHandle openWithArrived(sim::SimPty& line, int baud, const std::vector<std::uint8_t>& arrived)
{
    const PortHandle port = openComPort(line.portPath(), baud);
    EXPECT_NE(port, kInvalidPort);
    EXPECT_TRUE(line.write(arrived.data(), arrived.size()));
    EXPECT_TRUE(eventually([&] { return bytesWaiting(port) == static_cast<int>(arrived.size()); }));
    return port;
}

TEST(SerialPort, RefusedOpensTellWhyAndLeaveNothingOpen)
{
    const auto file = std::filesystem::temp_directory_path() / "zel-not-a-port";
    std::fclose(std::fopen(file.c_str(), "w"));
    sim::SimPty line;
    struct RefusedOpen {
        std::string name;
        int baud;
        PortError::Kind kind;
        int error;
    };
    const RefusedOpen cases[] = {
        {"", 9600, PortError::Kind::NoName, 0},
        {"/dev/zel-no-such-port", 9600, PortError::Kind::NoSuchPort, ENOENT},
        {"/dev/null", 9600, PortError::Kind::NotSerial, ENOTTY},
        {file.string(), 9600, PortError::Kind::NotSerial, ENOTTY},
        {std::filesystem::temp_directory_path().string(), 9600, PortError::Kind::Other, EISDIR},
        {line.portPath(), 12345, PortError::Kind::Settings, EINVAL},
    };
    const int before = test::openDescriptorCount();
    for (const auto& c : cases) {
        PortError why{PortError::Kind::None, -1};
        EXPECT_EQ(openComPort(c.name, c.baud, &why), kInvalidPort) << '"' << c.name << '"';
        EXPECT_STREQ(kindName(why.kind), kindName(c.kind)) << '"' << c.name << '"';
        EXPECT_EQ(why.error, c.error) << '"' << c.name << '"';
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
    // The refused speed left the line free and without our exclusive flag.
    const PortHandle port = openComPort(line.portPath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    closeComPort(port);
    std::filesystem::remove(file);
}

TEST(SerialPort, ASuccessfulOpenReportsNoError)
{
    sim::SimPty line;
    PortError why{PortError::Kind::Other, EIO};
    const PortHandle port = openComPort(line.portPath(), 115200, &why);
    ASSERT_NE(port, kInvalidPort);
    EXPECT_STREQ(kindName(why.kind), "None");
    EXPECT_EQ(why.error, 0);
    EXPECT_EQ(line.clientBaud(), 115200);
    closeComPort(port);
}

TEST(SerialPort, OpensExclusivelyAndCanBeOpenedAgainAfterClose)
{
    sim::SimPty line;
    const PortHandle first = openComPort(line.portPath(), 9600);
    ASSERT_NE(first, kInvalidPort);
    EXPECT_EQ(line.clientBaud(), 9600);
    EXPECT_EQ(exclusiveFlag(first), 1);
    EXPECT_EQ(openComPort(line.portPath(), 9600), kInvalidPort);
    closeComPort(first);
    // Our flag went with our close: the next open takes the port, also as
    // root, whose open backs out when it finds the flag set.
    const PortHandle again = openComPort(line.portPath(), 57600);
    ASSERT_NE(again, kInvalidPort);
    EXPECT_EQ(line.clientBaud(), 57600);
    closeComPort(again);
}

// Another program holds the port, by our rule (TIOCEXCL and flock) or by the
// flock alone. The refused open reports it busy and leaves the holder's port
// exactly as it was: its exclusive flag, its speed, its lock.
TEST(SerialPort, ARefusedOpenLeavesTheHoldersPortAsItWas)
{
    struct Holder {
        const char* what;
        std::function<int(const std::string&)> open;
        int flag;
    };
    const Holder holders[] = {
        {"held by openComPort", [](const std::string& path) { return openComPort(path, 57600); }, 1},
        {"held by a flock alone",
            [](const std::string& path) {
                const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? fd : -1;
            },
            0},
    };
    for (const auto& holder : holders) {
        sim::SimPty line;
        const int held = holder.open(line.portPath());
        ASSERT_GE(held, 0) << holder.what;
        const int baud = line.clientBaud();
        PortError why;
        EXPECT_EQ(openComPort(line.portPath(), 9600, &why), kInvalidPort) << holder.what;
        EXPECT_STREQ(kindName(why.kind), "Busy") << holder.what;
        EXPECT_EQ(exclusiveFlag(held), holder.flag) << holder.what;
        EXPECT_EQ(line.clientBaud(), baud) << holder.what;
        // The holder's lock still stands (root can open past the flag to try).
        const int probe = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << holder.what;
            close(probe);
        }
        closeComPort(held);
    }
}

// The adapter goes away in the middle of an answer: the bytes that arrived
// before are delivered, and the next read reports the failure.
TEST(SerialPort, BytesThatArrivedBeforeAFailureAreDelivered)
{
    auto line = std::make_unique<sim::SimPty>();
    const PortHandle port = openComPort(line->portPath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t begun[3] = {0x81, 0x02, 0x03};
    ASSERT_TRUE(line->write(begun, sizeof begun));
    ASSERT_TRUE(eventually([&] { return bytesWaiting(port) == 3; }));
    // Hangs the line up as soon as the read has taken the three bytes.
    std::thread unplug([&] {
        eventually([&] { return bytesWaiting(port) == 0; });
        line.reset();
    });
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    EXPECT_TRUE(readPort(port, buffer, sizeof buffer, got));
    unplug.join();
    EXPECT_EQ(got, 3U);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), std::vector<std::uint8_t>(begun, begun + 3));
    EXPECT_FALSE(readPort(port, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0U);
    closeComPort(port);
}

// A line that hung up (the adapter unplugged; here the far side of the
// pseudo-terminal closed) fails every call at once, each with an error that
// says the tty hung up, and a read does not wait out its time-out for it.
TEST(SerialPort, EveryCallOnAHungUpLineFailsAtOnceAsHungUp)
{
    std::uint8_t buffer[16] = {};
    std::size_t count = 0;
    const struct {
        const char* name;
        std::function<bool(PortHandle)> call;
    } calls[] = {
        {"read", [&](PortHandle port) { return readPort(port, buffer, 8, count); }},
        {"read ahead", [&](PortHandle port) { return readPortAhead(port, buffer, 2, sizeof buffer, count); }},
        {"write", [&](PortHandle port) { return writePort(port, buffer, 8, count); }},
        {"purge", [](PortHandle port) { return purgeComm(port); }},
        {"clear error", [](PortHandle port) { return clearCommError(port); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        auto line = std::make_unique<sim::SimPty>();
        const PortHandle port = openComPort(line->portPath(), 9600);
        ASSERT_NE(port, kInvalidPort);
        line.reset();
        for (int again = 0; again < 2; ++again) {
            errno = ENOTTY; // what an earlier call on a pseudo-terminal leaves
            const auto start = steady_clock::now();
            EXPECT_FALSE(c.call(port));
            EXPECT_TRUE(portHungUp(errno)) << std::strerror(errno);
            EXPECT_LT(steady_clock::now() - start, milliseconds(100));
        }
        closeComPort(port);
    }
}

TEST(SerialPort, ReadReturnsAsSoonAsTheBytesAreThere)
{
    sim::SimPty line;
    const PortHandle port = openWithArrived(line, 9600, {1, 2, 3, 4, 5, 6, 7, 8});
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
    const PortHandle port = openWithArrived(line, 9600, {9, 9, 9});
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

// A link that keeps what it read beyond a request: a frame and the start of
// the next, arrived together, come in one read; bytes that follow the
// request and do not come leave it waiting no longer than its own count.
TEST(SerialPort, ReadAheadTakesWhatFollowsTheBytesAskedFor)
{
    sim::SimPty line;
    const std::vector<std::uint8_t> arrived{0x78, 0x01, 0x00, 0x0A, 0x12, 0x34, 0x08, 0x13};
    const PortHandle port = openWithArrived(line, 57600, arrived);
    std::uint8_t buffer[16] = {};
    std::size_t got = 0;
    const auto start = steady_clock::now();
    EXPECT_TRUE(readPortAhead(port, buffer, 2, sizeof buffer, got));
    EXPECT_LT(steady_clock::now() - start, milliseconds(150));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + got), arrived);
    EXPECT_TRUE(readPortAhead(port, buffer, 2, sizeof buffer, got));
    EXPECT_EQ(got, 0U) << "nothing came within 202 ms";
    closeComPort(port);
}

TEST(SerialPort, WriteAndPurge)
{
    sim::SimPty line;
    const PortHandle port = openWithArrived(line, 9600, {0xEE, 0xEE, 0xEE, 0xEE}); // stale bytes
    ASSERT_NE(port, kInvalidPort);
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

// The rest of an answer that the client did not read before it closed the
// port (to open it again at the module's rate) is gone when it opens the port
// again; what the line carries after the open is read.
TEST(SerialPort, APortOpensWithAnEmptyReceiveQueue)
{
    sim::SimPty line;
    PortHandle port = openComPort(line.portPath(), 9600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t rest[8] = {0x3F, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0x42};
    ASSERT_TRUE(line.write(rest, sizeof rest));
    ASSERT_TRUE(eventually([&] { return bytesWaiting(port) == 8; }));
    closeComPort(port);
    port = openComPort(line.portPath(), 57600);
    ASSERT_NE(port, kInvalidPort);
    const std::uint8_t fresh[2] = {0x08, 0x13};
    ASSERT_TRUE(line.write(fresh, sizeof fresh));
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    EXPECT_TRUE(readPort(port, buffer, sizeof buffer, got));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + got), std::vector<std::uint8_t>(fresh, fresh + 2));
    closeComPort(port);
}

// Several jobs run in one program, and a job of bootloader kind 5 starts the
// DFU tool while another job closes its port and opens it again: the port is
// never found busy because of the child that is just being started.
TEST(SerialPort, AChildBeingStartedNeverKeepsAClosedPortBusy)
{
    sim::SimPty line;
    std::atomic<bool> stop{false};
    std::thread starter([&] {
        char program[] = "/bin/true";
        char* argv[] = {program, nullptr};
        while (!stop) {
            pid_t pid = 0;
            if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0)
                waitpid(pid, nullptr, 0);
        }
    });
    int busy = 0;
    for (int i = 0; i < 1000; ++i) {
        PortError why;
        const PortHandle port = openComPort(line.portPath(), 9600, &why);
        if (port == kInvalidPort) {
            ++busy;
            continue;
        }
        closeComPort(port);
    }
    stop = true;
    starter.join();
    EXPECT_EQ(busy, 0);
}

} // namespace
} // namespace zel
