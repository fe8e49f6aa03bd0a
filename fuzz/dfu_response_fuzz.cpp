// Feeds arbitrary bytes from the module's bootloader to the DFU tool's side
// of the line: the SLIP decoder, the response parser and the payload readers
// (tools/ble-dfu/slip.h, dfu_protocol.h), then the whole transfer
// (dfu_client.h) with those bytes as everything the target answers.
//
// The decoder must hand out only whole packets no longer than its limit,
// each of which encodes and decodes back to itself; the parser must take any
// packet. The transfer must end in success or a DfuError, never outside its
// deadline, and never write or read out of bounds.
//
// The first input byte chooses the decoder's packet limit and how many bytes
// each read of the transfer returns at most.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/manual_clock.h"
#include "tools/ble-dfu/byte_stream.h"
#include "tools/ble-dfu/dfu_client.h"
#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/ble-dfu/slip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void readResponse(std::span<const std::uint8_t> packet)
{
    const auto response = zel::dfu::parseResponse(packet);
    check(response.has_value() == (packet.size() >= 3 && packet[0] == 0x60));
    if (!response)
        return;
    check(response->payload.size() == packet.size() - 3);
    check(zel::dfu::opName(response->request) != nullptr);
    check(zel::dfu::resultText(response->result) != nullptr);
    const std::span<const std::uint8_t> payload(response->payload);
    check(zel::dfu::selectInfo(payload).has_value() == (payload.size() >= 12));
    check(zel::dfu::crcInfo(payload).has_value() == (payload.size() >= 8));
    check(zel::dfu::mtuInfo(payload).has_value() == (payload.size() >= 2));
    // What the response builder makes of it is the packet again.
    check(
        zel::dfu::responsePacket(response->request, response->result, payload) == Bytes(packet.begin(), packet.end()));
}

void decodeLine(std::span<const std::uint8_t> line, std::size_t maxPacket)
{
    zel::dfu::SlipDecoder decoder(maxPacket);
    for (const std::uint8_t byte : line) {
        const auto packet = decoder.feed(byte);
        if (!packet)
            continue;
        check(byte == zel::dfu::kSlipEnd);
        check(!packet->empty() && packet->size() <= maxPacket);
        zel::dfu::SlipDecoder again(maxPacket);
        std::optional<Bytes> decoded;
        for (const std::uint8_t encoded : zel::dfu::slipEncode(*packet)) {
            check(!decoded);
            decoded = again.feed(encoded);
        }
        check(decoded == packet);
        readResponse(*packet);
    }
}

// The target's side of the line: every request is taken, and the input comes
// back as the answers, at most `piece` bytes a read. Time passes only while
// the client waits for bytes that don't come.
class FuzzedTarget final : public zel::dfu::ByteStream {
public:
    FuzzedTarget(std::span<const std::uint8_t> answers, std::size_t piece, zel::test::ManualClock& clock)
        : answers_(answers)
        , piece_(piece)
        , clock_(clock)
    {
    }

    bool write(std::span<const std::uint8_t>, std::uint32_t) override { return true; }

    bool read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs) override
    {
        if (answers_.empty()) {
            clock_.sleepMs(timeoutMs);
            return true;
        }
        const std::size_t n = std::min(piece_, answers_.size());
        out.insert(out.end(), answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(n));
        answers_ = answers_.subspan(n);
        clock_.sleepMs(1);
        return true;
    }

private:
    std::span<const std::uint8_t> answers_;
    std::size_t piece_;
    zel::test::ManualClock& clock_;
};

void transfer(std::span<const std::uint8_t> answers, std::size_t piece)
{
    // A package small enough that the input can carry every answer of its
    // transfer; how many objects it takes is the select answer's to say.
    static const zel::dfu::DfuPackage package{Bytes(20, 0x11), Bytes(100, 0xC0)};
    zel::test::ManualClock clock;
    FuzzedTarget target(answers, piece, clock);
    const zel::dfu::DfuTimings timings;
    std::vector<std::string> lines;
    const std::uint32_t start = clock.tickMs();
    try {
        zel::dfu::DfuClient(target, clock, timings, [&](const std::string& line) {
            lines.push_back(line);
        }).run(package);
        check(!lines.empty() && lines.back() == "Firmware written");
    } catch (const zel::dfu::DfuError&) {
    }
    check(zel::ticksSince(clock, start) <= timings.deadlineMs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> line(data + 1, size - 1);
    decodeLine(line, data[0] % 80 + 1);
    transfer(line, data[0] % 16 + 1);
    return 0;
}
