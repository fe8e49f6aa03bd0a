/*
 * Pins the byte layout of module frames by building them in place and reading them back. Data sits
 * from offset 3, after the first byte and a two-byte length in long frames, or from offset 2 in
 * short ones; buildFrame then fills in header and checksum and returns the total size. Limits are
 * checked by asking for more data than fits.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "module/module_frames.h"

namespace zel {
namespace {

std::vector<std::uint8_t> bytes(const char* text)
{
    return {text, text + std::strlen(text)};
}

TEST(ModuleFrames, ChecksumsOfTheModuleLink)
{
    const auto digits = bytes("123456789");
    EXPECT_EQ(frameCRC16(digits.data(), digits.size()), 0x906E); // CRC-16/X-25 check value
    const auto abc = bytes("abc");
    EXPECT_EQ(frameCRC8(abc.data(), abc.size()), 0xDB);
    EXPECT_EQ(frameCRC16(nullptr, 0), 0x0000);
    EXPECT_EQ(frameCRC8(nullptr, 0), 0x00);
}

// For 0x8F, bits 3 to 6 are 0001, giving type 1. 0x70 gives type 14, one below the 15 that marks a
// long frame.
TEST(ModuleFrames, TypeIsBitsThreeToSix)
{
    EXPECT_EQ(frameType(0x78), 15);
    EXPECT_EQ(frameType(0x08), 1);
    EXPECT_EQ(frameType(0x8F), 1); // bits 0..2 and 7 take no part
    EXPECT_EQ(frameFirstByte(15), 0x78);
    EXPECT_TRUE(isLongFrame(0xFF));
    EXPECT_FALSE(isLongFrame(0x70));
}

TEST(ModuleFrames, LongFrameWithNineDataBytes)
{
    std::array<std::uint8_t, 64> buffer{};
    for (std::uint8_t i = 0; i < 9; ++i)
        buffer[3 + i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::size_t total = buildFrame(buffer, 0x78, 9);
    ASSERT_EQ(total, 14U);
    EXPECT_EQ(buffer[0], 0x78);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(buffer[2], 0);
    // The checksum covers header and data, 3 + 9 = 12 bytes, and follows low byte first, for 14 in
    // total.
    const std::uint16_t crc = frameCRC16(buffer.data(), 12);
    EXPECT_EQ(buffer[12], crc & 0xFF);
    EXPECT_EQ(buffer[13], crc >> 8);
    EXPECT_TRUE(frameChecksumOk(std::span(buffer).first(total)));
    EXPECT_EQ(frameDataLength(buffer.data()), 9U);
}

TEST(ModuleFrames, ShortFrameIsCutToOneHundredDataBytes)
{
    std::array<std::uint8_t, 300> buffer{};
    // The request for 150 is cut to 100, plus two header bytes and one checksum byte: 103.
    const std::size_t total = buildFrame(buffer, 0x10, 150);
    EXPECT_EQ(total, 103U);
    EXPECT_EQ(buffer[1], 100);
    EXPECT_EQ(buffer[102], frameCRC8(buffer.data(), 102));
}

TEST(ModuleFrames, PorAcknowledgementIsThreeBytes)
{
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(buildFrame(buffer, 0x09, 0), 3U);
    EXPECT_EQ(buffer[0], 0x09);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], frameCRC8(buffer.data(), 2));
}

TEST(ModuleFrames, LongFrameNeverOutgrowsItsBuffer)
{
    std::array<std::uint8_t, 1501> buffer{};
    // A long frame needs 5 bytes besides its data, so 1501 leaves room for 1496 of the 1500
    // requested.
    EXPECT_EQ(buildFrame(buffer, 0x78, 1500), 1501U);
    EXPECT_EQ(frameDataLength(buffer.data()), 1496U);
    EXPECT_TRUE(frameChecksumOk(buffer));
}

TEST(ModuleFrames, DamagedFrameFailsItsChecksum)
{
    std::array<std::uint8_t, 16> buffer{};
    const std::size_t total = buildFrame(buffer, 0x78, 4);
    buffer[4] ^= 0x01;
    EXPECT_FALSE(frameChecksumOk(std::span(buffer).first(total)));
}

} // namespace
} // namespace zel
