#pragma once
// The DFU line over an open serial port (link/serial_port.h). The port layer's
// read returns after 200 ms without data, so a wait is made of such reads
// until its time-out has passed on the clock.

#include "link/clock.h"
#include "link/serial_port.h"
#include "tools/ble-dfu/byte_stream.h"

namespace zel::dfu {

class SerialStream final : public ByteStream {
public:
    SerialStream(PortHandle port, Clock& clock)
        : port_(port)
        , clock_(clock)
    {
    }

    bool write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
    bool read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs) override;

private:
    PortHandle port_;
    Clock& clock_;
};

} // namespace zel::dfu
