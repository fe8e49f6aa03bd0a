#pragma once
// Checksum of the logger's 8-byte command and answer frames.

#include <cstdint>

namespace zel {

// CRC-8/MAXIM (Dallas 1-Wire): polynomial 0x31 reflected (0x8C), initial value 0,
// no final XOR. Check value over "123456789" is 0xA1. Seven zero bytes give 0, so
// eight zero bytes are a frame with a correct checksum: the logger's reset frame.
std::uint8_t calcCRC8(const std::uint8_t* data, std::uint16_t length);

} // namespace zel
