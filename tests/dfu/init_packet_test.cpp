// The init packet in Nordic's protocol-buffer form.

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/dfu_requests.h"
#include "tools/ble-dfu/init_packet.h"

namespace zel::dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes init commands to bytes and decodes them again, expecting an equal command back from a
// valid packet and an empty optional from a cut or malformed one. The tests that need a realistic
// command derive it from this 3000-byte firmware, whose size and digest end up in the packet.
Bytes firmware()
{
    return test::testFirmware(3000);
}

TEST(InitPacket, RoundTripsAnApplicationInit)
{
    InitCommand init = applicationInit(firmware(), 266, 18);
    // Several values test the repeated field, and 300000 doesn't fit in 16 bits, so a narrowed
    // value would show.
    init.sdReq = {0xFFFE, 0x0100, 300000};
    init.isDebug = true;
    const auto decoded = decodeInitPacket(encodeInitPacket(init));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, init);
    // Fixed numbers, because the comparison above would also hold if both sides had the same wrong
    // size.
    EXPECT_EQ(decoded->appSize, 3000u);
    EXPECT_EQ(decoded->hash.size(), 32u);
}

TEST(InitPacket, DigestIsTheSha256OfTheFirmwareReversed)
{
    // SHA-256 of "abc", FIPS 180-2 example: ba7816bf ... f20015ad.
    const Bytes abc{'a', 'b', 'c'};
    const auto digest = initPacketDigest(abc);
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.front(), 0xAD);
    EXPECT_EQ(digest.back(), 0xBA);
}

TEST(InitPacket, EveryTruncationIsRefused)
{
    const Bytes packet = encodeInitPacket(applicationInit(firmware(), 1, 2));
    // Stops one byte short of the whole packet, which is valid; length 0 covers empty input.
    for (std::size_t length = 0; length < packet.size(); ++length)
        EXPECT_FALSE(decodeInitPacket(std::span(packet).first(length)).has_value()) << "length " << length;
}

TEST(InitPacket, UnknownFieldsAreSkipped)
{
    const InitCommand init = applicationInit(firmware(), 3, 4);
    Bytes packet = encodeInitPacket(init);
    // Field 15 as varint 300, field 14 as fixed32, field 13 as bytes: a newer
    // package tool's additions around the command.
    const Bytes extra{15 << 3 | 0, 0xAC, 0x02, 14 << 3 | 5, 1, 2, 3, 4, 13 << 3 | 2, 2, 0xAA, 0xBB};
    packet.insert(packet.begin(), extra.begin(), extra.end());
    packet.insert(packet.end(), extra.begin(), extra.end());
    const auto decoded = decodeInitPacket(packet);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, init);
}

TEST(InitPacket, MalformedPacketsAreRefused)
{
    // A well-formed field to skip, but no command in field 1. The next two do have field 1, as a
    // varint and as a group start instead of length-delimited bytes.
    const Bytes noCommand{15 << 3 | 0, 1};
    const Bytes wrongWireType{1 << 3 | 0, 5};
    const Bytes groupField{1 << 3 | 3};
    for (const Bytes& packet : {noCommand, wrongWireType, groupField})
        EXPECT_FALSE(decodeInitPacket(packet).has_value());
}

} // namespace
} // namespace zel::dfu
