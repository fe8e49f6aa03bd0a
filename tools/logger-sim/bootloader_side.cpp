#include "tools/logger-sim/bootloader_side.h"

#include <algorithm>
#include <utility>

#include "module/module_frames.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/logger-sim/stored_image.h"

namespace zel::sim {
namespace {

constexpr std::uint8_t kStatusFrameType = 2;
constexpr std::uint8_t kReadyFlag = 0x01;
// The command code and two u32 sizes: 1 + 4 + 4.
constexpr std::size_t kBeginDataLength = 9;
constexpr std::size_t kDataHeaderLength = 5; // code and offset before the block
constexpr std::size_t kEndDataLength = 1;

const std::uint8_t kPorFirstByte = frameFirstByte(kPorFrameType);
const std::uint8_t kLongFirstByte = frameFirstByte(kLongFrameType);

// 0 when the field is cut short; the command's length check refuses it then.
std::uint32_t le32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes.size() < at + 4 ? 0 : dfu::getLe32(bytes, at);
}

// Needs at least the code byte, which onCommand() checks. For begin and end, dataLength includes
// the code; for data it is the block alone, so 1029 bytes of frame data give 1024.
ModuleCommand parseCommand(std::span<const std::uint8_t> data)
{
    ModuleCommand command{.code = data[0], .dataLength = data.size()};
    if (command.code == kBeginCommand) {
        command.imageSize = le32At(data, 1);
        command.storedSize = le32At(data, 5);
    } else if (command.code == kDataCommand) {
        command.offset = le32At(data, 1);
        command.dataLength = data.size() > kDataHeaderLength ? data.size() - kDataHeaderLength : 0;
    }
    return command;
}

std::string describe(const ModuleCommand& command)
{
    switch (command.code) {
    case kBeginCommand:
        return "begin image " + std::to_string(command.imageSize) + " stored " + std::to_string(command.storedSize);
    case kDataCommand:
        return "data offset " + std::to_string(command.offset) + " length " + std::to_string(command.dataLength);
    case kEndCommand:
        return "end";
    default:
        return "command " + std::to_string(command.code);
    }
}

// The kind of a command, as the fault switches count them; None for an unknown code.
ModuleFaults::Step stepOf(std::uint8_t code)
{
    switch (code) {
    case kBeginCommand:
        return ModuleFaults::Step::Begin;
    case kDataCommand:
        return ModuleFaults::Step::Data;
    case kEndCommand:
        return ModuleFaults::Step::End;
    default:
        return ModuleFaults::Step::None;
    }
}

// Returns the result so that a handler can note the reason and leave in one statement. The
// handlers themselves never answer kFatal; that takes the failResult switch.
std::uint8_t reject(std::string& note, const std::string& why)
{
    note += ", rejected: " + why;
    return kRejected;
}

std::string resultName(std::uint8_t result)
{
    switch (result) {
    case kAccepted:
        return ": accepted";
    case kFatal:
        return ": fatal";
    default:
        return ": rejected";
    }
}

// High byte, dot, low byte, both decimal: 0x010A becomes "1.10".
std::string versionText(std::uint16_t version)
{
    return std::to_string(version >> 8) + "." + std::to_string(version & 0xFFU);
}

} // namespace

std::optional<FirmwareId> firmwareAfterUpdate(const ModuleIdentity& identity, const ModuleFaults& faults)
{
    if (faults.identityUnchanged)
        return std::nullopt;
    return FirmwareId{identity.newFirmwareClass, identity.newFirmwareVersion};
}

// The data is put in its final place behind the header first, because buildFrame gets only the
// buffer and the data's length. The length it returns sets the final size.
std::vector<std::uint8_t> moduleFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data)
{
    const std::size_t header = frameHeaderSize(firstByte);
    std::vector<std::uint8_t> frame(header + data.size() + frameTrailerSize(firstByte));
    std::ranges::copy(data, frame.begin() + static_cast<std::ptrdiff_t>(header));
    frame.resize(buildFrame(frame, firstByte, data.size()));
    return frame;
}

std::size_t moduleFrameLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return 0;
    // The length field lies in the header, so the header must be complete before frameDataLength
    // may read it.
    const std::size_t header = frameHeaderSize(bytes[0]);
    if (bytes.size() < header)
        return 0;
    const std::size_t total = header + frameDataLength(bytes.data()) + frameTrailerSize(bytes[0]);
    return bytes.size() >= total ? total : 0;
}

BootloaderSide::BootloaderSide(ModuleIdentity identity, ModuleFaults faults)
    : identity_(std::move(identity))
    , faults_(faults)
{
}

std::vector<ModuleFrame> BootloaderSide::por() const
{
    using Por = ModuleFaults::Por;
    if (faults_.por == Por::Missing)
        return {};
    std::vector<std::uint8_t> data{faults_.por == Por::NotReady ? std::uint8_t{0} : kReadyFlag, 0};
    dfu::putLe16(data, identity_.moduleClass);
    dfu::putLe16(data, identity_.platform);
    dfu::putLe16(data, identity_.print);
    data.push_back(identity_.bootloaderVersion);
    data.push_back(identity_.bootloaderBuild);
    data.insert(data.end(), identity_.name.begin(), identity_.name.end());
    std::string note = faults_.por == Por::NotReady ? "POR, bootloader not ready" : "POR";
    if (faults_.porLength > 0) {
        // porLength counts the whole frame, and a short frame has 3 bytes besides its data: first
        // byte, length and CRC-8. A porLength of 10 thus leaves 7 data bytes. Raising it to at
        // least 3 keeps the unsigned subtraction from wrapping, and the min keeps a large value
        // from lengthening the data.
        data.resize(std::min(data.size(), std::max<std::size_t>(faults_.porLength, 3) - 3));
        note += ", cut to " + std::to_string(faults_.porLength) + " bytes";
    }
    // Built after the cut, so that length field and checksum fit the shortened data.
    auto bytes = moduleFrame(kPorFirstByte, data);
    if (faults_.por == Por::BadChecksum) {
        // Flipping every bit of the last checksum byte makes it differ whatever its value was.
        bytes.back() ^= 0xFFU;
        note += ", wrong checksum";
    }
    return {{std::move(bytes), std::move(note)}};
}

ModuleReply BootloaderSide::onFrame(std::span<const std::uint8_t> frame)
{
    // The final stages come before the checksum test: whatever arrives now is ignored, damaged or
    // not.
    if (stage_ == Stage::Restarted || stage_ == Stage::LineDropped)
        return {"the bootloader is gone, ignored", {}, {}};
    if (stage_ == Stage::StatusOnly)
        return {"the module only sends status frames, ignored", {}, {}};
    if (!frameChecksumOk(frame))
        return {"bad checksum, not answered", {}, {}};
    // First byte, length 0 and checksum make exactly 3 bytes. The same frame sent again in stage
    // Commands is ignored below as a short frame.
    const bool ack = frame.size() == 3 && frame[0] == kPorFirstByte;
    if (stage_ == Stage::AwaitingAck && ack) {
        stage_ = Stage::Commands;
        return {"POR acknowledged", {}, {}};
    }
    if (stage_ == Stage::AwaitingAck)
        return {"expected the POR acknowledgement, ignored", {}, {}};
    if (!isLongFrame(frame[0]))
        return {"short frame of type " + std::to_string(frameType(frame[0])) + ", ignored", {}, {}};
    return onCommand(frame.subspan(frameHeaderSize(frame[0]), frameDataLength(frame.data())));
}

std::optional<FirmwareId> BootloaderSide::reportedFirmware() const
{
    if (stage_ != Stage::Restarted)
        return std::nullopt;
    return firmwareAfterUpdate(identity_, faults_);
}

std::optional<BootloaderSide::Progress> BootloaderSide::progress() const
{
    if (!transferOpen_)
        return std::nullopt;
    return Progress{transfer_.imageSize, transfer_.storedSize, static_cast<std::uint32_t>(transfer_.stored.size())};
}

ModuleReply BootloaderSide::onCommand(std::span<const std::uint8_t> data)
{
    // Answered, but not counted, as there is no code to tell the kind.
    if (data.empty())
        return {"long frame without a command, rejected", answer(kRejected), {}};
    const ModuleCommand command = parseCommand(data);
    ModuleReply reply{describe(command), {}, command};
    const auto step = stepOf(command.code);
    // Counted before anything is checked, so rejected and repeated commands count too, and the
    // numbers in the fault switches mean commands received, not blocks stored.
    const int number = count(step);
    // Numbers start at 1, so the default 0 never matches here or in the next switch.
    if (step == ModuleFaults::Step::Data && number == faults_.dropAfterData) {
        stage_ = Stage::LineDropped;
        reply.note += ", the line goes dead";
        return reply;
    }
    if (step == ModuleFaults::Step::Data && number == faults_.statusOnlyFromData) {
        stage_ = Stage::StatusOnly;
        reply.note += ", not answered: from now on the module only sends status frames";
        return reply;
    }
    // An unknown command has step None, like the default failCommand, but its number 0 does not
    // match the default failNumber of 1.
    const bool forced = step == faults_.failCommand && number == faults_.failNumber;
    if (forced)
        reply.note += ", answered " + std::to_string(faults_.failResult) + " by the fault switch";
    // A forced result skips carryOut() altogether, so the transfer stays as it was. If the third
    // block of 1024 bytes is refused this way, offset 2048 is still expected and the client can
    // send that block again.
    reply.frames = answer(forced ? faults_.failResult : carryOut(command, data, reply.note));
    return reply;
}

// Counts a command of this kind; returns how many have come, this one included.
int BootloaderSide::count(ModuleFaults::Step step)
{
    if (step == ModuleFaults::Step::None)
        return 0;
    // None is 0 and has no counter, hence the shift by one: Begin uses index 0. A new begin does
    // not reset the counts.
    return ++commandCounts_[static_cast<std::size_t>(step) - 1];
}

std::uint8_t BootloaderSide::carryOut(
    const ModuleCommand& command, std::span<const std::uint8_t> data, std::string& note)
{
    switch (command.code) {
    case kBeginCommand:
        return onBegin(command, note);
    case kDataCommand:
        // subspan must not start past the end. A data command of only 3 bytes gives an empty
        // block, which onData() rejects.
        return onData(command, data.subspan(std::min(data.size(), kDataHeaderLength)), note);
    case kEndCommand:
        return onEnd(command, note);
    default:
        return reject(note, "unknown command");
    }
}

std::uint8_t BootloaderSide::onBegin(const ModuleCommand& command, std::string& note)
{
    if (command.dataLength != kBeginDataLength)
        return reject(note, std::to_string(command.dataLength) + " data bytes");
    // The limit also bounds the memory reserved below on the client's word.
    const auto plausible = [](std::uint32_t size) { return size > 0 && size <= kMaxImageSize; };
    if (!plausible(command.imageSize) || !plausible(command.storedSize))
        return reject(note, "implausible sizes");
    // A begin during an open transfer replaces it and drops the bytes stored so far; a rejected
    // begin leaves it untouched.
    transfer_ = Transfer{command.imageSize, command.storedSize, {}};
    transfer_.stored.reserve(command.storedSize);
    transferOpen_ = true;
    return kAccepted;
}

std::uint8_t BootloaderSide::onData(
    const ModuleCommand& command, std::span<const std::uint8_t> block, std::string& note)
{
    auto& stored = transfer_.stored;
    if (!transferOpen_)
        return reject(note, "no transfer begun");
    if (block.empty() || block.size() > kMaxBlock)
        return reject(note, "block of " + std::to_string(block.size()) + " bytes");
    // Blocks must follow each other without gap or repeat: after two blocks of 1024 bytes only
    // offset 2048 is taken. A rejected block stores nothing.
    if (command.offset != stored.size())
        return reject(note, "expected offset " + std::to_string(stored.size()));
    if (stored.size() + block.size() > transfer_.storedSize)
        return reject(note, "beyond the stored size " + std::to_string(transfer_.storedSize));
    stored.insert(stored.end(), block.begin(), block.end());
    return kAccepted;
}

std::uint8_t BootloaderSide::onEnd(const ModuleCommand& command, std::string& note)
{
    if (!transferOpen_)
        return reject(note, "no transfer begun");
    if (command.dataLength != kEndDataLength)
        return reject(note, std::to_string(command.dataLength) + " data bytes");
    // Closes the transfer before the image is judged, so after a rejected image the client has to
    // start again with a begin. An end of the wrong length returns earlier and leaves the transfer
    // open.
    const Transfer transfer = std::exchange(transfer_, {});
    transferOpen_ = false;
    // The image itself is examined only when all announced bytes have come; otherwise the fault is
    // the count, such as "2048 of 3000 stored bytes received".
    const std::string fault = transfer.stored.size() == transfer.storedSize
        ? storedImageFault(transfer.stored, transfer.imageSize)
        : std::to_string(transfer.stored.size()) + " of " + std::to_string(transfer.storedSize)
            + " stored bytes received";
    if (!fault.empty()) {
        note += ", image rejected: " + fault;
        return kRejected;
    }
    // The stage changes before the reply is built, yet the client still gets its answer, since
    // onCommand() adds the frames after this returns.
    stage_ = Stage::Restarted;
    accepted_ = transfer.stored;
    if (faults_.identityUnchanged)
        note += ", image accepted: module restarts, still reporting its old firmware";
    else
        note += ", image accepted: module restarts with firmware " + std::to_string(identity_.newFirmwareClass) + " "
            + versionText(identity_.newFirmwareVersion);
    return kAccepted;
}

ModuleFrame BootloaderSide::statusFrame() const
{
    static const std::uint8_t kStatusData[] = {0x01, 0x00, 0x00};
    return {moduleFrame(frameFirstByte(kStatusFrameType), kStatusData), "status frame"};
}

std::vector<ModuleFrame> BootloaderSide::answer(std::uint8_t result) const
{
    std::vector<ModuleFrame> frames;
    // The status frame goes first, so the client has to read past it to find its answer.
    if (faults_.statusFrames)
        frames.push_back(statusFrame());
    const std::uint8_t data[] = {result};
    frames.push_back({moduleFrame(kLongFirstByte, data), "answer " + std::to_string(result) + resultName(result)});
    return frames;
}

} // namespace zel::sim
