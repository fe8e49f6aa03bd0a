#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/module_frames.h"
#include "module/por_message.h"

namespace zel {
namespace {

// A POR frame of the given data bytes, sealed with its CRC-8.
std::vector<std::uint8_t> por(std::vector<std::uint8_t> data, std::uint8_t first = 0x08)
{
    std::vector<std::uint8_t> frame(data.size() + 3);
    std::copy(data.begin(), data.end(), frame.begin() + 2);
    frame.resize(buildFrame(frame, first, data.size()));
    return frame;
}

TEST(PorMessage, ChecksTypeLengthAndReadyBit)
{
    EXPECT_TRUE(isPorMessage(por({1, 0, 0, 0, 0, 0, 0}))); // 10 bytes
    EXPECT_FALSE(isPorMessage(por({1, 0, 0, 0, 0, 0}))); // 9 bytes
    EXPECT_FALSE(isPorMessage(por({0, 0, 0, 0, 0, 0, 0}))); // not ready
    EXPECT_FALSE(isPorMessage(por({1, 0, 0, 0, 0, 0, 0}, 0x10))); // type 2
    EXPECT_TRUE(isPorMessage(por({0x81, 0, 0, 0, 0, 0, 0}, 0x8F))); // other bits take no part
}

TEST(PorMessage, LinesOfAFullMessage)
{
    const auto frame = por({0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x01, 0x04, 'N', 'I', 'N', 'A'});
    ASSERT_EQ(frame.size(), 17U);
    EXPECT_EQ(porLine(frame), "POR17: 08 0E 01 00 29 66 12 00 1F 00 01 04 4E 49 4E 41 18 ");
    ASSERT_TRUE(hasModuleInformation(frame));
    EXPECT_EQ(moduleInformationLine(frame), "CL26153 PF18 PR31 V1 B4 [NINA]");
}

TEST(PorMessage, ShortMessagesCarryNoModuleInformation)
{
    EXPECT_FALSE(hasModuleInformation(por({1, 0, 0, 0, 0, 0, 0}))); // 10 bytes
    EXPECT_FALSE(hasModuleInformation(por({1, 0, 0, 0, 0, 0, 0, 0}))); // 11 bytes
    // At 12 bytes the information is there, with an empty name.
    const auto twelve = por({1, 0, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 7});
    ASSERT_TRUE(hasModuleInformation(twelve));
    EXPECT_EQ(moduleInformationLine(twelve), "CL26153 PF18 PR31 V7 B" + std::to_string(twelve[11]) + " []");
}

// A name's bytes that are no text, and control characters, are written as
// hex; text stays as it is, a format sign too.
TEST(PorMessage, NameBytesBecomeText)
{
    const auto frame = por({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE9, '%', 's', 0xC3, 0xA9, 0x1B, 0xFF});
    EXPECT_EQ(moduleInformationLine(frame), "CL0 PF0 PR0 V0 B0 [\\xE9%s\xC3\xA9\\x1B\\xFF]");
}

} // namespace
} // namespace zel
