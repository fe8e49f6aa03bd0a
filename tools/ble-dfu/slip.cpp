/*
 * Escapes outgoing packets for the serial line and rebuilds incoming ones a byte at a time, with
 * the decoder's state carried from one feed() call to the next until an END resets it.
 */
#include "tools/ble-dfu/slip.h"

namespace zel::dfu {

std::vector<std::uint8_t> slipEncode(std::span<const std::uint8_t> packet)
{
    std::vector<std::uint8_t> out;
    // Room for one escape per eight bytes plus the END: 16 bytes reserve 19. More escapes only
    // make the vector grow.
    out.reserve(packet.size() + packet.size() / 8 + 1);
    for (const std::uint8_t byte : packet) {
        if (byte == kSlipEnd) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEnd);
        } else if (byte == kSlipEsc) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEsc);
        } else {
            out.push_back(byte);
        }
    }
    out.push_back(kSlipEnd);
    return out;
}

std::optional<std::vector<std::uint8_t>> SlipDecoder::feed(std::uint8_t byte)
{
    if (byte == kSlipEnd) {
        // An END straight after ESC finds escaped_ still set, so that packet is dropped too.
        const bool complete = !broken_ && !escaped_ && !packet_.empty();
        std::optional<std::vector<std::uint8_t>> result;
        if (complete)
            result = std::move(packet_);
        discard();
        return result;
    }
    if (broken_)
        return std::nullopt;
    if (escaped_) {
        escaped_ = false;
        if (byte == kSlipEscEnd)
            byte = kSlipEnd;
        else if (byte == kSlipEscEsc)
            byte = kSlipEsc;
        else {
            broken_ = true;
            return std::nullopt;
        }
    } else if (byte == kSlipEsc) {
        escaped_ = true;
        return std::nullopt;
    }
    // Checked after unescaping, so ESC ESC_END counts as one byte towards the limit.
    if (packet_.size() == maxPacket_) {
        broken_ = true;
        return std::nullopt;
    }
    packet_.push_back(byte);
    return std::nullopt;
}

void SlipDecoder::discard()
{
    packet_.clear();
    escaped_ = false;
    broken_ = false;
}

} // namespace zel::dfu
