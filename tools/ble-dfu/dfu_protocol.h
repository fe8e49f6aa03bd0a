#pragma once
// The requests and responses of Nordic's Secure DFU protocol as the serial
// transport carries them (each one SLIP packet, see slip.h). All numbers are
// little-endian.
//
//   request   op code, parameters
//   response  0x60, the op code it answers, result, payload (on success)
//
// A transfer: protocol version, set the packet receipt notification, MTU;
// then the init packet as the command object and the firmware as data
// objects. For each object: select (learn the maximum size and what the
// target already holds), create, write in packets, calculate checksum
// (offset and CRC-32 of everything written of this object type so far),
// execute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel::dfu {

enum class Op : std::uint8_t {
    ProtocolVersion = 0x00,
    Create = 0x01,
    ReceiptNotifSet = 0x02,
    CrcGet = 0x03,
    Execute = 0x04,
    Select = 0x06,
    MtuGet = 0x07,
    Write = 0x08,
    Ping = 0x09,
    Abort = 0x0C,
    Response = 0x60,
};

enum class Result : std::uint8_t {
    Invalid = 0x00,
    Success = 0x01,
    OpCodeNotSupported = 0x02,
    InvalidParameter = 0x03,
    InsufficientResources = 0x04,
    InvalidObject = 0x05,
    UnsupportedType = 0x07,
    OperationNotPermitted = 0x08,
    OperationFailed = 0x0A,
    ExtError = 0x0B,
};

enum class ObjectType : std::uint8_t {
    Command = 0x01, // the init packet
    Data = 0x02, // the firmware
};

// The module's DFU bootloader listens at 115200 baud 8N1 behind the logger's
// pass-through.
inline constexpr int kDfuBaud = 115200;

// The protocol version this implementation speaks.
inline constexpr std::uint8_t kProtocolVersion = 1;

// ---- requests -------------------------------------------------------------

std::vector<std::uint8_t> protocolVersionRequest();
std::vector<std::uint8_t> createRequest(ObjectType type, std::uint32_t size);
std::vector<std::uint8_t> receiptNotifRequest(std::uint16_t packets);
std::vector<std::uint8_t> crcRequest();
std::vector<std::uint8_t> executeRequest();
std::vector<std::uint8_t> selectRequest(ObjectType type);
std::vector<std::uint8_t> mtuRequest();
std::vector<std::uint8_t> writeRequest(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> pingRequest(std::uint8_t id);

// ---- responses ------------------------------------------------------------

struct Response {
    Op request; // the op code answered
    Result result;
    std::vector<std::uint8_t> payload;
};

// The packet as a response, or nothing when it is none (too short, or not
// starting with 0x60).
std::optional<Response> parseResponse(std::span<const std::uint8_t> packet);
// The packet of a response.
std::vector<std::uint8_t> responsePacket(Op request, Result result, std::span<const std::uint8_t> payload = {});

// Payloads of successful responses.
struct SelectInfo {
    std::uint32_t maxSize;
    std::uint32_t offset;
    std::uint32_t crc;
};
struct CrcInfo {
    std::uint32_t offset;
    std::uint32_t crc;
};
std::optional<SelectInfo> selectInfo(std::span<const std::uint8_t> payload);
std::optional<CrcInfo> crcInfo(std::span<const std::uint8_t> payload);
std::optional<std::uint16_t> mtuInfo(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> selectPayload(const SelectInfo& info);
std::vector<std::uint8_t> crcPayload(const CrcInfo& info);
std::vector<std::uint8_t> mtuPayload(std::uint16_t mtu);

// ---- helpers ----------------------------------------------------------------

// CRC-32 (IEEE 802.3, as zlib computes it) continued from `crc` over `data`.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> data);

void putLe16(std::vector<std::uint8_t>& out, std::uint16_t value);
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint16_t getLe16(std::span<const std::uint8_t> in, std::size_t at);
std::uint32_t getLe32(std::span<const std::uint8_t> in, std::size_t at);

// Readable names of a request and of a result, for messages and transcripts.
const char* opName(Op op);
const char* resultText(Result result);

} // namespace zel::dfu
