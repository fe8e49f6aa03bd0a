/*
 * Checks that 16-bit and 32-bit values are split into bytes, and 16-bit ones joined again, with
 * the most significant byte first.
 */
#include <gtest/gtest.h>

#include "link/byte_convert.h"

namespace zel {
namespace {

TEST(ByteConvert, BytesToWordPutsTheHighByteFirst)
{
    EXPECT_EQ(bytesToWord(0x66, 0x21), 0x6621);
    EXPECT_EQ(bytesToWord(0xFF, 0xFF), 0xFFFF);
    EXPECT_EQ(bytesToWord(0x00, 0x01), 0x0001);
}

TEST(ByteConvert, WordToBytesSplitsHighAndLow)
{
    // Neither half of 0x0200 is 0xAA, so a byte that wordToBytes leaves unwritten shows.
    std::uint8_t high = 0xAA, low = 0xAA;
    wordToBytes(0x0200, high, low);
    EXPECT_EQ(high, 0x02);
    EXPECT_EQ(low, 0x00);
    // A round trip alone would also pass if both functions swapped the bytes; the 0x0200 case
    // above fixes the order.
    wordToBytes(0x6629, high, low);
    EXPECT_EQ(bytesToWord(high, low), 0x6629);
}

struct LongCase {
    std::uint32_t value;
    std::uint8_t b3, b2, b1, b0;
};

TEST(ByteConvert, LongToBytesFromTheTopDown)
{
    // 784724 is 0x000BF954, so its bytes from the top are 00, 0B, F9, 54.
    const LongCase cases[] = {
        {1024, 0x00, 0x00, 0x04, 0x00},
        {57600, 0x00, 0x00, 0xE1, 0x00},
        {784724, 0x00, 0x0B, 0xF9, 0x54},
        {0xDEADBEEF, 0xDE, 0xAD, 0xBE, 0xEF},
    };
    for (const auto& c : cases) {
        std::uint8_t b3 = 0, b2 = 0, b1 = 0, b0 = 0;
        longToBytes(c.value, b3, b2, b1, b0);
        EXPECT_EQ(b3, c.b3) << c.value;
        EXPECT_EQ(b2, c.b2) << c.value;
        EXPECT_EQ(b1, c.b1) << c.value;
        EXPECT_EQ(b0, c.b0) << c.value;
    }
}

} // namespace
} // namespace zel
