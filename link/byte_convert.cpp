/*
 * Splits and joins integers by shifting and arithmetic on values, so the results do not depend on
 * the machine's byte order.
 */
#include "link/byte_convert.h"

namespace zel {

void wordToBytes(std::uint16_t value, std::uint8_t& high, std::uint8_t& low)
{
    high = static_cast<std::uint8_t>(value >> 8);
    low = static_cast<std::uint8_t>(value & 0xFFU);
}

std::uint16_t bytesToWord(std::uint8_t high, std::uint8_t low)
{
    // For example, high 0x12 and low 0x34 give 0x12 * 256 + 0x34 = 0x1234.
    return static_cast<std::uint16_t>(high * 256U + low);
}

void longToBytes(std::uint32_t value, std::uint8_t& b3, std::uint8_t& b2, std::uint8_t& b1, std::uint8_t& b0)
{
    wordToBytes(static_cast<std::uint16_t>(value >> 16), b3, b2);
    wordToBytes(static_cast<std::uint16_t>(value & 0xFFFFU), b1, b0);
}

} // namespace zel
