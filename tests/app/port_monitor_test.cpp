#include "app/port_monitor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <unistd.h>

#include <vector>

#include "tests/support/pipe_port_source.h"

namespace zel {
namespace {

using test::PipeSource;

using Kind = PortChangeEvent::Kind;
using DeviceType = PortChangeEvent::DeviceType;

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
