/*
 * Computes the checksum a byte at a time from a table built at compile time, so a data byte costs
 * one lookup instead of eight shifts.
 */
#include "link/crc8.h"

#include <array>

namespace zel {
namespace {

constexpr std::array<std::uint8_t, 256> makeTable()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        // Bits leave at the low end: i = 0x80 shifts down to 1 in seven steps, and the eighth
        // gives 0x8C.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? (crc >> 1) ^ 0x8CU : crc >> 1;
        table[i] = static_cast<std::uint8_t>(crc);
    }
    return table;
}

constexpr auto kTable = makeTable();

} // namespace

std::uint8_t calcCRC8(const std::uint8_t* data, std::uint16_t length)
{
    std::uint8_t crc = 0;
    for (std::uint16_t i = 0; i < length; ++i)
        crc = kTable[crc ^ data[i]];
    return crc;
}

} // namespace zel
