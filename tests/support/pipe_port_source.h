#pragma once
// A port event source for tests, fed through a pipe.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "link/port_events.h"

namespace zel::test {


// Device events through a pipe, one byte each: 'a' a serial port arrived,
// 'r' one was removed, 'c' one changed, 'v' a volume arrived; any other byte
// is a message that is no event of ours.
class PipeSource final : public PortEventSource {
    using Kind = PortChangeEvent::Kind;
    using DeviceType = PortChangeEvent::DeviceType;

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

} // namespace zel::test
