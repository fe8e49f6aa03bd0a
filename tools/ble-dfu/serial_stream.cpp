#include "tools/ble-dfu/serial_stream.h"

namespace zel::dfu {

bool SerialStream::write(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs)
{
    const std::uint32_t start = clock_.tickMs();
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (!writePort(port_, bytes.data(), bytes.size(), written))
            return false;
        bytes = bytes.subspan(written);
        if (!bytes.empty() && ticksSince(clock_, start) >= timeoutMs)
            return false;
    }
    return true;
}

bool SerialStream::read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs)
{
    // One byte per read: the port returns it the moment it arrives, and a
    // response is only a few bytes long.
    const std::uint32_t start = clock_.tickMs();
    do {
        std::uint8_t byte = 0;
        std::size_t received = 0;
        if (!readPort(port_, &byte, 1, received))
            return false;
        if (received == 1) {
            out.push_back(byte);
            return true;
        }
    } while (ticksSince(clock_, start) < timeoutMs);
    return true;
}

} // namespace zel::dfu
