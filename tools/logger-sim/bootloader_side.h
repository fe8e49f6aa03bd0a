#pragma once
// What the radio module's bootloader does behind the logger's pass-through at
// 57600 baud. Pure logic: frames in, frames out; no line, no thread, no clock.
//
// It greets with its POR frame (short, type 1): flags (bit 0: ready), 0, the
// module class, platform and print (u16 LE each), the bootloader's version and
// build, and the module's name in ASCII. The client acknowledges with the
// POR's first byte, length 0 and the CRC-8. Then come the transfer commands,
// each in a long frame whose data starts with the command code:
//
//   begin  0x0C, image size (u32 LE), stored size (u32 LE)
//   data   0x0E, offset of the block within the stored bytes (u32 LE), 1..1024 bytes
//   end    0x0D
//
// Each is answered by a long frame whose first data byte is the result: 10
// accepted, 11 fatal, 12 rejected. At the end the stored bytes must inflate to
// a valid ESP32 image; then the module restarts with the new firmware.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zel::sim {

inline constexpr std::uint8_t kBeginCommand = 0x0C;
inline constexpr std::uint8_t kEndCommand = 0x0D;
inline constexpr std::uint8_t kDataCommand = 0x0E;
inline constexpr std::uint8_t kAccepted = 10;
inline constexpr std::uint8_t kFatal = 11;
inline constexpr std::uint8_t kRejected = 12;
inline constexpr std::size_t kMaxBlock = 1024;
// Larger sizes than this at the begin are implausible: the module's flash has no room for them.
inline constexpr std::uint32_t kMaxImageSize = 4 * 1024 * 1024;

struct ModuleIdentity {
    std::uint16_t moduleClass = 26153;
    std::uint16_t platform = 18;
    std::uint16_t print = 31;
    std::uint8_t bootloaderVersion = 1;
    std::uint8_t bootloaderBuild = 4;
    std::string name = "NINA-W102";
    // What the module reports as its firmware (logger information index 0)
    // after it restarted with an accepted image.
    std::uint16_t newFirmwareClass = 26153;
    std::uint16_t newFirmwareVersion = 0x010A;
};

struct ModuleFaults {
    enum class Por { Normal, NotReady, BadChecksum, Missing };
    Por por = Por::Normal;
    std::size_t porLength = 0; // >0: the POR is cut to this many bytes in all, checksum right
    // Answers the failNumber-th command of kind failCommand (counting from 1)
    // with failResult instead of carrying it out.
    enum class Step { None, Begin, Data, End };
    Step failCommand = Step::None;
    int failNumber = 1;
    std::uint8_t failResult = kRejected;
    bool statusFrames = false; // a short frame (type 2) just before each answer
    bool identityUnchanged = false; // after a restart the old firmware is still reported
    int dropAfterData = 0; // >0: the line goes dead when this data command arrives (not answered)
    // >0: from this data command on the module answers no command any more but
    // keeps sending short status frames (type 2), kStatusIntervalMs apart, forever.
    int statusOnlyFromData = 0;
};

// How far apart a module that only sends status frames sends them: well inside
// one read time-out of the client, so every read brings a complete frame.
inline constexpr int kStatusIntervalMs = 50;

// One transfer command as the client sent it, whether the module took it or not.
struct ModuleCommand {
    std::uint8_t code = 0;
    std::uint32_t offset = 0; // data
    std::size_t dataLength = 0; // data: the block's length; otherwise the frame's data length
    std::uint32_t imageSize = 0; // begin
    std::uint32_t storedSize = 0; // begin
    bool operator==(const ModuleCommand&) const = default;
};

struct ModuleFrame {
    std::vector<std::uint8_t> bytes;
    std::string note;
};

// What the module made of one frame from the client.
struct ModuleReply {
    std::string note;
    std::vector<ModuleFrame> frames; // to send, in order
    std::optional<ModuleCommand> command; // when the frame carried a transfer command
};

struct FirmwareId {
    std::uint16_t firmwareClass;
    std::uint16_t version;
    bool operator==(const FirmwareId&) const = default;
};

// The firmware a module reports once it restarted with an accepted image;
// nothing while it goes on reporting what it reported before.
std::optional<FirmwareId> firmwareAfterUpdate(const ModuleIdentity& identity, const ModuleFaults& faults);

// A module frame of the kind `firstByte` tells around `data`, with its
// length field and checksum.
std::vector<std::uint8_t> moduleFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data);

// The length of the first complete module frame in `bytes`, which start at a
// frame's first byte; 0 while that frame is incomplete.
std::size_t moduleFrameLength(std::span<const std::uint8_t> bytes);

class BootloaderSide {
public:
    enum class Stage { AwaitingAck, Commands, Restarted, LineDropped, StatusOnly };

    BootloaderSide(ModuleIdentity identity, ModuleFaults faults);

    // The greeting once the client listens: the POR frame, or nothing.
    std::vector<ModuleFrame> por() const;
    // One complete frame from the client (see moduleFrameLength).
    ModuleReply onFrame(std::span<const std::uint8_t> frame);
    // The short status frame the module sends on its own, in stage StatusOnly
    // every kStatusIntervalMs, and before each answer with statusFrames.
    ModuleFrame statusFrame() const;

    Stage stage() const { return stage_; }
    // After a restart: the firmware the module reports from now on; nothing
    // while it reports what it reported before.
    std::optional<FirmwareId> reportedFirmware() const;
    // After a restart: the stored bytes of the image it accepted.
    const std::vector<std::uint8_t>& acceptedImage() const { return accepted_; }
    // While a transfer is open: its sizes and how many stored bytes it wrote
    // to the flash so far.
    struct Progress {
        std::uint32_t imageSize;
        std::uint32_t storedSize;
        std::uint32_t storedBytes;
    };
    std::optional<Progress> progress() const;

private:
    struct Transfer {
        std::uint32_t imageSize = 0;
        std::uint32_t storedSize = 0;
        std::vector<std::uint8_t> stored;
    };

    ModuleReply onCommand(std::span<const std::uint8_t> data);
    int count(ModuleFaults::Step step);
    std::uint8_t carryOut(const ModuleCommand& command, std::span<const std::uint8_t> data, std::string& note);
    std::uint8_t onBegin(const ModuleCommand& command, std::string& note);
    std::uint8_t onData(const ModuleCommand& command, std::span<const std::uint8_t> block, std::string& note);
    std::uint8_t onEnd(const ModuleCommand& command, std::string& note);
    std::vector<ModuleFrame> answer(std::uint8_t result) const;

    ModuleIdentity identity_;
    ModuleFaults faults_;
    Stage stage_ = Stage::AwaitingAck;
    bool transferOpen_ = false;
    Transfer transfer_;
    std::vector<std::uint8_t> accepted_;
    std::array<int, 3> commandCounts_{}; // begin, data, end
};

} // namespace zel::sim
