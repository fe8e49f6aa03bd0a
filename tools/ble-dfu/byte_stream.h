#pragma once
// The line to the DFU target as the transfer sees it: bytes out, bytes in with
// a time-out. The tool's line is the serial port (serial_stream.h); tests
// drive the transfer through an in-memory target.

#include <cstdint>
#include <span>
#include <vector>

namespace zel::dfu {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Sends all bytes; false when the line fails or doesn't take them within `timeoutMs`.
    virtual bool write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
    // Waits up to about `timeoutMs` for bytes and appends those that arrived
    // (none after the time-out) to `out`; false when the line fails.
    virtual bool read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs) = 0;
};

} // namespace zel::dfu
