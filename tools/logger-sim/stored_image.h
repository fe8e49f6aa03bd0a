#pragma once
// What the module's bootloader does with the stored bytes once a transfer
// ends: they are one zlib stream that must inflate to exactly the image size
// announced at the begin, end there with nothing left over, and give an ESP32
// application image the module can start.

#include <cstdint>
#include <span>
#include <string>

namespace zel::sim {

// Empty when the module would take the image, otherwise why it refuses it.
std::string storedImageFault(std::span<const std::uint8_t> stored, std::size_t imageSize);

} // namespace zel::sim
