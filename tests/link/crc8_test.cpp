#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "link/crc8.h"

namespace zel {
namespace {

std::uint8_t crcOf(const char* text)
{
    return calcCRC8(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint16_t>(std::strlen(text)));
}

TEST(Crc8, PublishedCheckValue)
{
    EXPECT_EQ(crcOf("123456789"), 0xA1);
}

TEST(Crc8, SingleBytesGiveTheStandardTableEntries)
{
    // CRC of one byte b from 0 is table[b]: the first entries of the CRC-8/MAXIM table.
    const std::array<std::uint8_t, 8> expected{0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
    for (std::uint8_t b = 0; b < expected.size(); ++b)
        EXPECT_EQ(calcCRC8(&b, 1), expected[b]) << "byte " << int(b);
}

TEST(Crc8, ResetFrameChecksItself)
{
    const std::array<std::uint8_t, 8> reset{};
    EXPECT_EQ(calcCRC8(reset.data(), 7), reset[7]);
}

TEST(Crc8, EmptyInputIsZero)
{
    const std::uint8_t byte = 0xFF;
    EXPECT_EQ(calcCRC8(&byte, 0), 0);
}

TEST(Crc8, AppendingTheCrcGivesZero)
{
    // The property a receiver relies on: a frame followed by its CRC checks to zero.
    std::array<std::uint8_t, 8> frame{0x81, 1, 2, 3, 4, 5, 6, 0};
    frame[7] = calcCRC8(frame.data(), 7);
    EXPECT_EQ(calcCRC8(frame.data(), 8), 0);
}

} // namespace
} // namespace zel
