#pragma once
// SLIP framing (RFC 1055) as the Secure DFU serial transport uses it: every
// packet ends with END (0xC0); END and ESC inside a packet are sent as
// ESC ESC_END and ESC ESC_ESC.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel::dfu {

inline constexpr std::uint8_t kSlipEnd = 0xC0;
inline constexpr std::uint8_t kSlipEsc = 0xDB;
inline constexpr std::uint8_t kSlipEscEnd = 0xDC;
inline constexpr std::uint8_t kSlipEscEsc = 0xDD;

// The packet escaped and closed with END.
std::vector<std::uint8_t> slipEncode(std::span<const std::uint8_t> packet);

// Collects bytes from the line and hands out each packet at its END. An empty
// packet (END after END) is skipped. A packet that grows beyond `maxPacket`
// or holds an ESC followed by anything but ESC_END/ESC_ESC is dropped whole,
// up to its END, so one damaged packet never merges with the next.
class SlipDecoder {
public:
    explicit SlipDecoder(std::size_t maxPacket)
        : maxPacket_(maxPacket)
    {
    }

    std::optional<std::vector<std::uint8_t>> feed(std::uint8_t byte);

private:
    void discard();

    std::size_t maxPacket_;
    std::vector<std::uint8_t> packet_;
    bool escaped_ = false;
    bool broken_ = false;
};

} // namespace zel::dfu
