#include "app/port_monitor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <unistd.h>

#include <vector>

namespace zel {
namespace {

using Kind = PortChangeEvent::Kind;
using DeviceType = PortChangeEvent::DeviceType;

// Device events through a pipe, one byte each: 'a' a serial port arrived,
// 'r' one was removed, 'c' one changed, 'v' a volume arrived; any other byte
// is a message that is no event of ours.
class PipeSource final : public PortEventSource {
public:
    PipeSource()
    {
        if (::pipe(fds_) != 0)
            ADD_FAILURE() << "no pipe";
    }
    ~PipeSource() override
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;

    int descriptor() const override { return fds_[0]; }

    std::optional<PortChangeEvent> receive() override
    {
        char byte = 0;
        if (::read(fds_[0], &byte, 1) != 1)
            return std::nullopt;
        switch (byte) {
        case 'a':
            return PortChangeEvent{Kind::Arrival, DeviceType::SerialPort};
        case 'r':
            return PortChangeEvent{Kind::Removal, DeviceType::SerialPort};
        case 'c':
            return PortChangeEvent{Kind::Other, DeviceType::SerialPort};
        case 'v':
            return PortChangeEvent{Kind::Arrival, DeviceType::Other};
        default:
            return std::nullopt;
        }
    }

    int writer() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

std::vector<PortChangeEvent> announced(const QSignalSpy& spy)
{
    std::vector<PortChangeEvent> events;
    for (const auto& arguments : spy)
        events.push_back(arguments.at(0).value<PortChangeEvent>());
    return events;
}

TEST(PortMonitor, AnnouncesEveryDeviceEventInOrder)
{
    auto source = std::make_unique<PipeSource>();
    const int writer = source->writer();
    PortMonitor monitor(std::move(source));
    ASSERT_TRUE(monitor.isWatching());
    QSignalSpy spy(&monitor, &PortMonitor::portChanged);

    // The '?' is read and dropped: it announces nothing.
    ASSERT_EQ(::write(writer, "a?rcv", 5), 5);
    while (spy.size() < 4)
        ASSERT_TRUE(spy.wait(5000)) << "only " << spy.size() << " events";

    const std::vector<PortChangeEvent> expected{{Kind::Arrival, DeviceType::SerialPort},
        {Kind::Removal, DeviceType::SerialPort}, {Kind::Other, DeviceType::SerialPort},
        {Kind::Arrival, DeviceType::Other}};
    EXPECT_EQ(announced(spy), expected);
}

TEST(PortMonitor, WithoutASourceWatchesNothing)
{
    PortMonitor monitor(std::unique_ptr<PortEventSource>{});
    EXPECT_FALSE(monitor.isWatching());
}

// The window reads the monitor on the GUI thread: reading when nothing waits
// must return at once. Without udev (a container) there is nothing to read.
TEST(PortMonitor, UdevSourceNeverBlocksWhenNothingWaits)
{
    const auto source = openUdevTtySource();
    if (!source)
        GTEST_SKIP() << "udev is not available here";
    EXPECT_GE(source->descriptor(), 0);
    EXPECT_EQ(source->receive(), std::nullopt);
}

} // namespace
} // namespace zel
