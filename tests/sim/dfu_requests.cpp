/*
 * Builds the requests of a DFU upload in the order a target expects them, the init packet before
 * the firmware. The requests are not yet SLIP-encoded; the caller does that when it sends them.
 */
#include "tests/sim/dfu_requests.h"

#include <algorithm>

#include "tools/ble-dfu/init_packet.h"

namespace zel::test {

Bytes testFirmware(std::size_t size)
{
    Bytes firmware(size);
    // Without the i / 251 term the pattern would repeat after 256 bytes, and full objects of 4096
    // bytes would all be alike.
    for (std::size_t i = 0; i < size; ++i)
        firmware[i] = static_cast<std::uint8_t>(i * 7 + i / 251); // holds 0xC0 and 0xDB, the SLIP specials
    return firmware;
}

Bytes initPacketFor(std::span<const std::uint8_t> firmware, std::uint32_t hwVersion)
{
    return dfu::encodeInitPacket(dfu::applicationInit(firmware, 1, hwVersion));
}

std::vector<Bytes> objectRequests(dfu::ObjectType type, std::span<const std::uint8_t> bytes)
{
    std::vector<Bytes> requests{dfu::createRequest(type, static_cast<std::uint32_t>(bytes.size()))};
    for (std::size_t at = 0; at < bytes.size(); at += kWriteSize)
        requests.push_back(dfu::writeRequest(bytes.subspan(at, std::min(kWriteSize, bytes.size() - at))));
    requests.push_back(dfu::executeRequest());
    return requests;
}

std::vector<Bytes> uploadRequests(
    std::span<const std::uint8_t> init, std::span<const std::uint8_t> firmware, std::size_t objectSize)
{
    std::vector<Bytes> requests = objectRequests(dfu::ObjectType::Command, init);
    // Each data object is created, written and executed before the next: 10000 bytes give objects
    // of 4096, 4096 and 1808.
    for (std::size_t at = 0; at < firmware.size(); at += objectSize) {
        const auto object
            = objectRequests(dfu::ObjectType::Data, firmware.subspan(at, std::min(objectSize, firmware.size() - at)));
        requests.insert(requests.end(), object.begin(), object.end());
    }
    return requests;
}

} // namespace zel::test
