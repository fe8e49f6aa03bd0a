#pragma once
// The init packet: the command object of a Secure DFU transfer, which tells
// the target what firmware follows. It is the protocol-buffer message Nordic
// documents (dfu-cc.proto), of which we use the unsigned form:
//
//   Packet      { Command command = 1; }
//   Command     { OpCode op_code = 1 (INIT = 1); InitCommand init = 2; }
//   InitCommand { uint32 fw_version = 1; uint32 hw_version = 2;
//                 repeated uint32 sd_req = 3 [packed]; FwType type = 4;
//                 uint32 sd_size = 5; uint32 bl_size = 6; uint32 app_size = 7;
//                 Hash hash = 8; bool is_debug = 9; }
//   Hash        { HashType hash_type = 1 (SHA256 = 3); bytes hash = 2; }
//
// The SHA-256 digest of the firmware travels with its bytes reversed, as
// Nordic's package tools write it. Fields we do not know are skipped when
// decoding, as protocol buffers require.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel::dfu {

enum class FwType : std::uint32_t {
    Application = 0,
    SoftDevice = 1,
    Bootloader = 2,
    SoftDeviceBootloader = 3,
};

inline constexpr std::uint32_t kHashSha256 = 3;

struct InitCommand {
    std::uint32_t fwVersion = 0;
    std::uint32_t hwVersion = 0;
    std::vector<std::uint32_t> sdReq;
    FwType type = FwType::Application;
    std::uint32_t appSize = 0;
    std::uint32_t hashType = kHashSha256;
    std::vector<std::uint8_t> hash; // as it travels: SHA-256 reversed
    bool isDebug = false;

    bool operator==(const InitCommand&) const = default;
};

std::vector<std::uint8_t> encodeInitPacket(const InitCommand& init);
// Nothing when the bytes are no well-formed init packet (a truncated field, a
// wrong wire type, no init command in it).
std::optional<InitCommand> decodeInitPacket(std::span<const std::uint8_t> packet);

// The init command for an application image: its size and SHA-256 digest.
InitCommand applicationInit(std::span<const std::uint8_t> firmware, std::uint32_t fwVersion, std::uint32_t hwVersion);

// The digest as the init packet carries it.
std::vector<std::uint8_t> initPacketDigest(std::span<const std::uint8_t> firmware);

} // namespace zel::dfu
