#pragma once
// The frames a client sends to the module's bootloader, built as a client
// would: the acknowledgement of the POR and the transfer commands.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

// A long frame around `data`, with its length and CRC-16.
Bytes commandFrame(std::span<const std::uint8_t> data);
Bytes porAck();
Bytes beginFrame(std::uint32_t imageSize, std::uint32_t storedSize);
Bytes dataFrame(std::uint32_t offset, std::span<const std::uint8_t> block);
Bytes endFrame();

// Begin, the stored bytes in blocks of `blockSize`, end.
std::vector<Bytes> transferFrames(
    std::span<const std::uint8_t> stored, std::uint32_t imageSize, std::size_t blockSize = 1024);

} // namespace zel::test
