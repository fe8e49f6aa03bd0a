// SLIP framing of the DFU serial transport.

#include <gtest/gtest.h>

#include <vector>

#include "tools/ble-dfu/slip.h"

namespace zel::dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds a line to the decoder byte by byte, as a serial port would deliver it, and collects the
// packets that feed() hands back. The decoder keeps its state between bytes, so the tests can
// check what an empty or damaged packet leaves behind for the next one.
std::vector<Bytes> decodeAll(SlipDecoder& decoder, const Bytes& line)
{
    std::vector<Bytes> packets;
    for (const std::uint8_t byte : line) {
        if (auto packet = decoder.feed(byte))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

TEST(Slip, EncodesEndAndEscInsideAPacket)
{
    // C0 becomes DB DC, DB becomes DB DD, and a closing C0 is added, so five bytes become eight.
    EXPECT_EQ(slipEncode(Bytes{0x01, 0xC0, 0x02, 0xDB, 0x03}), (Bytes{0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0}));
}

TEST(Slip, RoundTripsEveryByteValue)
{
    Bytes packet;
    // The counter is an int, as a byte would wrap to 0 before reaching 256.
    for (int i = 0; i < 256; ++i)
        packet.push_back(static_cast<std::uint8_t>(i));
    SlipDecoder decoder(512);
    EXPECT_EQ(decodeAll(decoder, slipEncode(packet)), std::vector<Bytes>{packet});
}

TEST(Slip, SkipsEmptyPacketsBetweenEnds)
{
    SlipDecoder decoder(16);
    // The line becomes C0 C0 42 C0 C0: four ENDs, but only one of them closes a packet with
    // content.
    Bytes line{0xC0, 0xC0};
    const auto encoded = slipEncode(Bytes{0x42});
    line.insert(line.end(), encoded.begin(), encoded.end());
    line.push_back(0xC0);
    EXPECT_EQ(decodeAll(decoder, line), std::vector<Bytes>{Bytes{0x42}});
}

// A damaged packet is dropped up to its END; the packet after it arrives whole.
TEST(Slip, DropsADamagedPacketAndKeepsTheNext)
{
    struct Case {
        const char* what;
        Bytes damaged;
    };
    const Case cases[] = {
        {"escape followed by an ordinary byte", {0x01, 0xDB, 0x05, 0x02, 0xC0}},
        {"escape right before END", {0x01, 0xDB, 0xC0}},
        {"packet longer than the limit", Bytes(9, 0x11)},
    };
    for (const auto& c : cases) {
        SlipDecoder decoder(8);
        Bytes line = c.damaged;
        // Only the overlong packet comes without its END: nine bytes against a limit of eight.
        if (line.back() != 0xC0)
            line.push_back(0xC0);
        // Holds an escaped C0 itself, so an escape state left over from the damaged packet would
        // spoil it.
        const auto next = slipEncode(Bytes{0x07, 0xC0, 0x08});
        line.insert(line.end(), next.begin(), next.end());
        EXPECT_EQ(decodeAll(decoder, line), (std::vector<Bytes>{Bytes{0x07, 0xC0, 0x08}})) << c.what;
    }
}

TEST(Slip, TakesAPacketOfExactlyTheLimit)
{
    SlipDecoder decoder(8);
    // Every byte needs an escape, so 17 bytes go over the line. The limit counts the eight decoded
    // ones.
    const Bytes packet(8, 0xDB);
    EXPECT_EQ(decodeAll(decoder, slipEncode(packet)), std::vector<Bytes>{packet});
}

} // namespace
} // namespace zel::dfu
