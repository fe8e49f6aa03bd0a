#pragma once
// What a DFU client sends to the module's Secure DFU bootloader, built as the
// tool builds it: a firmware, its init packet, and the requests of an upload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/ble-dfu/dfu_protocol.h"

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

// The hardware version of the simulated module: its platform number.
inline constexpr std::uint32_t kModuleHwVersion = 18;
// Data bytes in one write request when the MTU is 131: (131 - 1) / 2 - 1.
inline constexpr std::size_t kWriteSize = 64;

// `size` bytes of firmware, a pattern that escaping and CRCs notice.
Bytes testFirmware(std::size_t size);

// The init packet of an application for the simulated module.
Bytes initPacketFor(std::span<const std::uint8_t> firmware, std::uint32_t hwVersion = kModuleHwVersion);

// Create, writes of kWriteSize bytes, execute, for one object.
std::vector<Bytes> objectRequests(dfu::ObjectType type, std::span<const std::uint8_t> bytes);

// The whole upload: the init packet as the command object, then the firmware
// in data objects of `objectSize` bytes.
std::vector<Bytes> uploadRequests(
    std::span<const std::uint8_t> init, std::span<const std::uint8_t> firmware, std::size_t objectSize = 4096);

} // namespace zel::test
