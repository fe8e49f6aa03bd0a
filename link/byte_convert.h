#pragma once
// Splitting 16- and 32-bit values into bytes and joining bytes into words.
// These fix which byte is the high one, not where it stands in a frame: the
// logger's own answers are high byte first, the module values it relays and the
// module link's fields are low byte first, and each caller places the bytes.

#include <cstdint>

namespace zel {

void wordToBytes(std::uint16_t value, std::uint8_t& high, std::uint8_t& low);
std::uint16_t bytesToWord(std::uint8_t high, std::uint8_t low);
// b3 = bits 24..31, b2 = bits 16..23, b1 = bits 8..15, b0 = bits 0..7.
void longToBytes(std::uint32_t value, std::uint8_t& b3, std::uint8_t& b2, std::uint8_t& b1, std::uint8_t& b0);

} // namespace zel
