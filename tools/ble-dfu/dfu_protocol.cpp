/*
 * Translates between DFU requests or responses and their raw bytes, without keeping any state.
 * Request builders start from a one-byte op code and append parameters. For answers, parseResponse
 * strips the three-byte header, and the caller picks the payload decoder that fits the request.
 * Each payload decoder has an encoder with the same field order, so the two must change together.
 * Framing for the serial line is not done here.
 */
#include "tools/ble-dfu/dfu_protocol.h"

#include <zlib.h>

#include <climits>

namespace zel::dfu {

namespace {

std::vector<std::uint8_t> request(Op op)
{
    return {static_cast<std::uint8_t>(op)};
}

} // namespace

std::vector<std::uint8_t> protocolVersionRequest()
{
    return request(Op::ProtocolVersion);
}

// A data object of 4096 bytes becomes 01 02 00 10 00 00: op code, type, then the size with its
// lowest byte first.
std::vector<std::uint8_t> createRequest(ObjectType type, std::uint32_t size)
{
    auto out = request(Op::Create);
    out.push_back(static_cast<std::uint8_t>(type));
    putLe32(out, size);
    return out;
}

std::vector<std::uint8_t> receiptNotifRequest(std::uint16_t packets)
{
    auto out = request(Op::ReceiptNotifSet);
    putLe16(out, packets);
    return out;
}

std::vector<std::uint8_t> crcRequest()
{
    return request(Op::CrcGet);
}

std::vector<std::uint8_t> executeRequest()
{
    return request(Op::Execute);
}

std::vector<std::uint8_t> selectRequest(ObjectType type)
{
    auto out = request(Op::Select);
    out.push_back(static_cast<std::uint8_t>(type));
    return out;
}

std::vector<std::uint8_t> mtuRequest()
{
    return request(Op::MtuGet);
}

// The packet is one byte longer than `data`, which matters when fitting it into the target's MTU.
std::vector<std::uint8_t> writeRequest(std::span<const std::uint8_t> data)
{
    auto out = request(Op::Write);
    // Reserved first: GCC 12 at -O3 takes the insert into the short vector
    // for a copy out of bounds.
    out.reserve(out.size() + data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> pingRequest(std::uint8_t id)
{
    auto out = request(Op::Ping);
    out.push_back(id);
    return out;
}

// The op code and result are cast unchecked, so values outside the enums survive and get the
// fallback texts of opName and resultText. The payload is copied and may be empty: 60 04 01 is a
// successful execute.
std::optional<Response> parseResponse(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 3 || packet[0] != static_cast<std::uint8_t>(Op::Response))
        return std::nullopt;
    return Response{static_cast<Op>(packet[1]), static_cast<Result>(packet[2]), {packet.begin() + 3, packet.end()}};
}

std::vector<std::uint8_t> responsePacket(Op requestOp, Result result, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(Op::Response), static_cast<std::uint8_t>(requestOp),
        static_cast<std::uint8_t>(result)};
    out.reserve(out.size() + payload.size()); // as in writeRequest
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Needs the three 32-bit numbers at offsets 0, 4 and 8. Bytes after the twelfth are ignored, a
// shorter payload gives nothing.
std::optional<SelectInfo> selectInfo(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 12)
        return std::nullopt;
    return SelectInfo{getLe32(payload, 0), getLe32(payload, 4), getLe32(payload, 8)};
}

std::optional<CrcInfo> crcInfo(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    return CrcInfo{getLe32(payload, 0), getLe32(payload, 4)};
}

std::optional<std::uint16_t> mtuInfo(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    return getLe16(payload, 0);
}

// Field order must match the offsets selectInfo reads.
std::vector<std::uint8_t> selectPayload(const SelectInfo& info)
{
    std::vector<std::uint8_t> out;
    putLe32(out, info.maxSize);
    putLe32(out, info.offset);
    putLe32(out, info.crc);
    return out;
}

std::vector<std::uint8_t> crcPayload(const CrcInfo& info)
{
    std::vector<std::uint8_t> out;
    putLe32(out, info.offset);
    putLe32(out, info.crc);
    return out;
}

std::vector<std::uint8_t> mtuPayload(std::uint16_t mtu)
{
    std::vector<std::uint8_t> out;
    putLe16(out, mtu);
    return out;
}

// Start with 0 and pass each result into the next call: crc32(crc32(0, a), b) equals the CRC of a
// followed by b. Empty data returns `crc` unchanged.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> data)
{
    // zlib takes at most UINT_MAX bytes at a time.
    while (!data.empty()) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
        // The leading :: selects zlib's function, which this function's own name would otherwise
        // hide.
        crc = static_cast<std::uint32_t>(::crc32(crc, data.data(), chunk));
        data = data.subspan(chunk);
    }
    return crc;
}

void putLe16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    // The cast keeps the low eight bits, so 0x1234 is appended as 34 12.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putLe16(out, static_cast<std::uint16_t>(value));
    putLe16(out, static_cast<std::uint16_t>(value >> 16));
}

// There is no bounds check: the caller must make sure that at + 1 lies inside `in`. The payload
// decoders do so by testing the size first.
std::uint16_t getLe16(std::span<const std::uint8_t> in, std::size_t at)
{
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

std::uint32_t getLe32(std::span<const std::uint8_t> in, std::size_t at)
{
    // The upper half is widened to unsigned before the shift. As a plain 16-bit value it would
    // become a signed int, and 0x8000 or more would not fit after shifting by 16.
    return getLe16(in, at) | static_cast<std::uint32_t>(getLe16(in, at + 2)) << 16;
}

// Without a default case, compilers can warn when a new op code has no name. Unlisted values leave
// the switch and get the fallback, as does Response, which is not a request.
const char* opName(Op op)
{
    switch (op) {
    case Op::ProtocolVersion:
        return "protocol version";
    case Op::Create:
        return "create";
    case Op::ReceiptNotifSet:
        return "set receipt notification";
    case Op::CrcGet:
        return "calculate checksum";
    case Op::Execute:
        return "execute";
    case Op::Select:
        return "select";
    case Op::MtuGet:
        return "MTU";
    case Op::Write:
        return "write";
    case Op::Ping:
        return "ping";
    case Op::Abort:
        return "abort";
    case Op::Response:
        break;
    }
    return "unknown request";
}

// Accepts result bytes outside the enum as well, since parseResponse passes them on unchecked.
const char* resultText(Result result)
{
    switch (result) {
    case Result::Invalid:
        return "invalid op code";
    case Result::Success:
        return "success";
    case Result::OpCodeNotSupported:
        return "op code not supported";
    case Result::InvalidParameter:
        return "invalid parameter";
    case Result::InsufficientResources:
        return "insufficient resources";
    case Result::InvalidObject:
        return "invalid object";
    case Result::UnsupportedType:
        return "unsupported object type";
    case Result::OperationNotPermitted:
        return "operation not permitted";
    case Result::OperationFailed:
        return "operation failed";
    case Result::ExtError:
        return "extended error";
    }
    return "unknown result";
}

} // namespace zel::dfu
