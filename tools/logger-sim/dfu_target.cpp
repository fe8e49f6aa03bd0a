/*
 * Plays the target side of a DFU transfer: bytes are decoded into packets, onRequest passes a
 * packet to its handler, and a reply goes back SLIP-encoded with notes for the transcript. The
 * handlers share current_, the object type that writes, CRC requests and executes apply to, and
 * transfer_, which holds the init packet and the firmware received. An init packet must be
 * created, written in full and executed before data objects are taken, and these go through the
 * same three steps. The execute that completes the firmware compares its SHA-256 with the init
 * packet's.
 */
#include "tools/logger-sim/dfu_target.h"

#include <algorithm>
#include <cstdio>

namespace zel::sim {
namespace {

using dfu::ObjectType;
using dfu::Op;
using dfu::Result;

// Packets longer than any the target could take are dropped by the decoder
// itself; those up to this size reach the target, which refuses what exceeds
// its receive buffer with a note.
constexpr std::size_t kDecoderLimit = 2 * kDfuDataMaxSize;
constexpr std::size_t kCreateParams = 5; // type, size (u32)
constexpr std::size_t kReceiptParams = 2; // packets (u16)
constexpr std::size_t kSha256Size = 32;
// XORed with the true CRC in onCrc, this flips all 32 bits, so the reported value can never equal
// the true one.
constexpr std::uint32_t kWrongCrc = 0xFFFFFFFFU;

// Takes the raw byte, because a request is described before its type is checked; an unknown type
// gets a text here and is refused later by the handler.
const char* typeName(std::uint8_t type)
{
    switch (static_cast<ObjectType>(type)) {
    case ObjectType::Command:
        return "command";
    case ObjectType::Data:
        return "data";
    }
    return "type ?";
}

bool knownType(std::uint8_t type)
{
    return type == static_cast<std::uint8_t>(ObjectType::Command)
        || type == static_cast<std::uint8_t>(ObjectType::Data);
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// What a request asks, as the transcript shows it.
std::string describe(std::span<const std::uint8_t> packet, std::optional<ObjectType> current)
{
    const auto op = static_cast<Op>(packet[0]);
    const auto params = packet.subspan(1);
    std::string text = std::string("DFU ") + dfu::opName(op);
    switch (op) {
    case Op::Create:
        // A request too short for its parameters is shown by its op name alone; refusing it is
        // left to onCreate.
        if (params.size() >= kCreateParams)
            return text + " " + typeName(params[0]) + " " + std::to_string(dfu::getLe32(params, 1));
        return text;
    case Op::Select:
        return params.empty() ? text : text + " " + typeName(params[0]);
    case Op::Execute:
        // An execute names no type in its packet, so the text comes from the current object.
        return current ? text + " " + typeName(static_cast<std::uint8_t>(*current)) : text;
    case Op::ReceiptNotifSet:
        return params.size() >= kReceiptParams ? text + " every " + std::to_string(dfu::getLe16(params, 0)) : text;
    case Op::Write:
        return text + " " + std::to_string(params.size());
    case Op::Ping:
        return params.empty() ? text : text + " " + std::to_string(params[0]);
    case Op::ProtocolVersion:
    case Op::CrcGet:
    case Op::MtuGet:
        return text;
    default:
        return text + " " + hex(packet[0]);
    }
}

// Whether a fault switch for data object `faultObject` strikes data object
// `objectNumber`: every time, or once (remembered in `struck`).
bool strikes(int objectNumber, int faultObject, bool repeat, bool& struck)
{
    // Object numbers start at 1, so 0 turns a switch off. With `repeat`, `struck` is still set but
    // no longer stops a strike.
    if (faultObject <= 0 || objectNumber != faultObject || (struck && !repeat))
        return false;
    struck = true;
    return true;
}

std::string crcText(const dfu::CrcInfo& info)
{
    return "offset " + std::to_string(info.offset) + " CRC " + hex(info.crc);
}

} // namespace

DfuTarget::DfuTarget(std::uint32_t hwVersion, DfuFaults faults)
    : hwVersion_(hwVersion)
    , faults_(faults)
    , decoder_(kDecoderLimit)
{
}

std::vector<DfuExchange> DfuTarget::onBytes(std::span<const std::uint8_t> bytes)
{
    std::vector<DfuExchange> exchanges;
    // One call can carry several requests or just part of one; decoder_ keeps the beginning of an
    // unfinished packet until later bytes complete it.
    for (auto& packet : requests(bytes))
        exchanges.push_back(onRequest(std::move(packet)));
    return exchanges;
}

std::vector<std::vector<std::uint8_t>> DfuTarget::requests(std::span<const std::uint8_t> bytes)
{
    std::vector<std::vector<std::uint8_t>> packets;
    for (const std::uint8_t byte : bytes) {
        if (auto packet = decoder_.feed(byte))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

// Has to be asked before onRequest handles the same packet: the number comes from the bytes held
// so far, which a write then increases.
std::optional<DfuTarget::Step> DfuTarget::stepOf(std::span<const std::uint8_t> packet) const
{
    if (packet.empty())
        return std::nullopt;
    const auto op = static_cast<Op>(packet[0]);
    std::optional<ObjectType> type = current_;
    // A create names its type itself, while current_ still holds the type from before it.
    if (op == Op::Create)
        type = packet.size() >= 1 + kCreateParams && knownType(packet[1]) ? std::optional(static_cast<ObjectType>(packet[1])) : std::nullopt;
    else if (op != Op::Write && op != Op::CrcGet && op != Op::Execute)
        return std::nullopt;
    if (!type)
        return std::nullopt;
    const bool command = *type == ObjectType::Command;
    const std::size_t written = command ? transfer_.initPacket.size() : transfer_.firmware.size();
    // With packets of 64 bytes, 128 bytes held make the next write number 3. The other requests
    // get the number of the data object, or 0 for the command object, whose steps have no count.
    const int number = op == Op::Write ? static_cast<int>(written / kWritePacket) + 1 : command ? 0 : dataObjectNumber();
    return Step{op, *type, number};
}

// Sets the state as if the init packet and the firmware bytes had just been executed, so the next
// data object starts right behind `verified`. The packet is decoded and both sizes are read before
// the vectors are moved, because a moved-from vector can no longer be relied on for them.
void DfuTarget::restore(std::vector<std::uint8_t> initPacket, std::vector<std::uint8_t> verified)
{
    transfer_ = {};
    transfer_.init = dfu::decodeInitPacket(initPacket);
    transfer_.commandSize = static_cast<std::uint32_t>(initPacket.size());
    transfer_.initPacket = std::move(initPacket);
    transfer_.executedSize = static_cast<std::uint32_t>(verified.size());
    transfer_.firmware = std::move(verified);
    dataBegun_ = true;
}

// transfer_.init is set when the packet is executed, so a packet still being written is not given
// out.
std::vector<std::uint8_t> DfuTarget::executedInitPacket() const
{
    return transfer_.init ? transfer_.initPacket : std::vector<std::uint8_t>{};
}

// Bytes that were written but not executed are left out; the next create of a data object would
// drop them as well.
std::vector<std::uint8_t> DfuTarget::verifiedFirmware() const
{
    const auto end = transfer_.firmware.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(transfer_.executedSize, transfer_.firmware.size()));
    return {transfer_.firmware.begin(), end};
}

DfuExchange DfuTarget::onRequest(std::vector<std::uint8_t> packet)
{
    DfuExchange exchange;
    exchange.note = describe(packet, current_);
    ++requests_;
    // Requests count from 1: with silentFromRequest at 3, two are handled and the third is the
    // first to get no answer. A silent target does not run the handlers, so transfer_ stays as it
    // was.
    if (faults_.silentFromRequest > 0 && requests_ >= faults_.silentFromRequest)
        silent_ = true;
    if (packet.size() > kDfuMaxPacket) {
        exchange.note += ", longer than the receive buffer: dropped";
    } else if (accepted_) {
        exchange.note += ", ignored: the module restarts";
    } else if (!silent_) {
        const auto op = static_cast<Op>(packet[0]);
        if (const auto reply = answer(op, std::span(packet).subspan(1), exchange)) {
            respond(op, *reply, exchange);
            exchange.answerAfterMs = busyMs(op);
        }
    }
    // Tested again after the handling, since a create can itself turn the target silent.
    if (silent_)
        exchange.note += ", not answered: the target went silent";
    // Moved last, because the handlers work on a span into `packet`.
    exchange.request = std::move(packet);
    return exchange;
}

void DfuTarget::respond(Op op, const Answer& reply, DfuExchange& exchange)
{
    // A write is answered only by its receipt notification, which is the
    // response of a CRC request; its errors keep their own op code.
    const Op respondAs = op == Op::Write && reply.result == Result::Success ? Op::CrcGet : op;
    exchange.response = dfu::slipEncode(dfu::responsePacket(respondAs, reply.result, reply.payload));
    exchange.responseNote = std::string("DFU response ") + dfu::opName(respondAs) + ": " + dfu::resultText(reply.result)
        + (reply.detail.empty() ? "" : ", " + reply.detail);
}

// An empty result means that nothing is sent: a write with no receipt due, or the create at which
// the target goes silent. Refusals are answers too.
std::optional<DfuTarget::Answer> DfuTarget::answer(Op op, std::span<const std::uint8_t> params, DfuExchange& exchange)
{
    switch (op) {
    case Op::ProtocolVersion:
        if (faults_.noProtocolVersion)
            return Answer{Result::OpCodeNotSupported, {}, "built without the protocol version request"};
        return Answer{Result::Success, {dfu::kProtocolVersion}, {}};
    case Op::Ping:
        return Answer{Result::Success, {params.begin(), params.end()}, {}};
    case Op::MtuGet:
        return Answer{Result::Success, dfu::mtuPayload(kDfuMtu), std::to_string(kDfuMtu)};
    case Op::ReceiptNotifSet:
        return onReceiptNotif(params);
    case Op::Select:
        return onSelect(params);
    case Op::Create:
        return onCreate(params);
    case Op::Write:
        return onWrite(params);
    case Op::CrcGet:
        return onCrc();
    case Op::Execute:
        return onExecute(exchange);
    default:
        return Answer{Result::OpCodeNotSupported, {}, {}};
    }
}

// How long the target works on a request before it answers.
std::uint32_t DfuTarget::busyMs(Op op) const
{
    switch (op) {
    case Op::Create:
        return faults_.createMs;
    case Op::Execute:
        return faults_.executeMs;
    default:
        return 0;
    }
}

DfuTarget::Answer DfuTarget::onReceiptNotif(std::span<const std::uint8_t> params)
{
    if (params.size() != kReceiptParams)
        return {Result::InvalidParameter, {}, {}};
    // 0 turns receipts off. The count starts again here, so with 12 the next receipt follows the
    // 12th write, unless a create restarts the count in between.
    receiptEvery_ = dfu::getLe16(params, 0);
    writesSinceReceipt_ = 0;
    return {Result::Success, {}, {}};
}

DfuTarget::Answer DfuTarget::onSelect(std::span<const std::uint8_t> params)
{
    if (params.size() != 1 || !knownType(params[0]))
        return {Result::UnsupportedType, {}, {}};
    // Selecting discards nothing. The answer reports what is held of the type, so a client can go
    // on from that offset, and later writes, CRC requests and executes go to this type.
    current_ = static_cast<ObjectType>(params[0]);
    const std::uint32_t maxSize = *current_ == ObjectType::Command ? kDfuCommandMaxSize : kDfuDataMaxSize;
    const dfu::CrcInfo info = held(*current_);
    return {Result::Success, dfu::selectPayload({maxSize, info.offset, info.crc}),
        "max " + std::to_string(maxSize) + " " + crcText(info)};
}

std::optional<DfuTarget::Answer> DfuTarget::onCreate(std::span<const std::uint8_t> params)
{
    if (params.size() != kCreateParams)
        return Answer{Result::InvalidParameter, {}, {}};
    if (!knownType(params[0]))
        return Answer{Result::UnsupportedType, {}, {}};
    const auto type = static_cast<ObjectType>(params[0]);
    const std::uint32_t size = dfu::getLe32(params, 1);
    writesSinceReceipt_ = 0;
    if (type == ObjectType::Command)
        return onCreateCommand(size);
    return onCreateData(size);
}

DfuTarget::Answer DfuTarget::onCreateCommand(std::uint32_t size)
{
    // Both size checks come before the reset, so a refused create leaves the earlier transfer as
    // it was.
    if (size == 0)
        return {Result::InvalidParameter, {}, "empty object"};
    if (size > kDfuCommandMaxSize)
        return {Result::InsufficientResources, {}, "larger than " + std::to_string(kDfuCommandMaxSize)};
    // A new init packet starts the whole transfer over.
    transfer_ = {};
    current_ = ObjectType::Command;
    transfer_.commandSize = size;
    return {Result::Success, {}, {}};
}

std::optional<DfuTarget::Answer> DfuTarget::onCreateData(std::uint32_t size)
{
    if (!transfer_.init)
        return Answer{Result::OperationNotPermitted, {}, "no valid init packet executed"};
    if (size == 0)
        return Answer{Result::InvalidParameter, {}, "empty object"};
    if (size > kDfuDataMaxSize)
        return Answer{Result::InsufficientResources, {}, "larger than " + std::to_string(kDfuDataMaxSize)};
    // Sizes add up from the executed bytes: with 4096 of 5000 executed, an object of 904 bytes
    // fits and one of 905 is refused.
    if (transfer_.executedSize + size > transfer_.init->appSize)
        return Answer{
            Result::InvalidParameter, {}, "beyond the firmware size " + std::to_string(transfer_.init->appSize)};
    // The part of an object that was never executed is dropped; the flash
    // the object goes to is erased from here on.
    transfer_.firmware.resize(transfer_.executedSize);
    dataBegun_ = true;
    current_ = ObjectType::Data;
    // Stays closed until the create succeeds. A create that goes silent or fails below has already
    // dropped the unexecuted bytes, and a write after it finds no open object.
    transfer_.objectOpen = false;
    const int number = dataObjectNumber();
    if (number == faults_.silentAtDataObject) {
        silent_ = true;
        return std::nullopt;
    }
    if (faults_.failStep == DfuFaults::Step::Create
        && strikes(number, faults_.failDataObject, faults_.repeat, failStruck_))
        return Answer{Result::OperationFailed, {}, "data object " + std::to_string(number) + " by the fault switch"};
    // An offset in the whole firmware, not a size: with 4096 bytes executed, an object of 904 ends
    // at 5000.
    transfer_.objectEnd = transfer_.executedSize + size;
    transfer_.objectOpen = true;
    return Answer{Result::Success, {}, {}};
}

std::optional<DfuTarget::Answer> DfuTarget::onWrite(std::span<const std::uint8_t> data)
{
    if (auto failure = writeFailure(data))
        return failure;
    // writeFailure refuses a write without a current object, so current_ holds a value here. A
    // refused write adds no bytes and does not count towards the receipt.
    auto& object = *current_ == ObjectType::Command ? transfer_.initPacket : transfer_.firmware;
    object.insert(object.end(), data.begin(), data.end());
    if (receiptEvery_ == 0 || ++writesSinceReceipt_ < receiptEvery_)
        return std::nullopt;
    writesSinceReceipt_ = 0;
    // Goes through onCrc, so a receipt can also carry the wrong CRC of the fault switch and use up
    // its single strike.
    const Answer crc = onCrc();
    return Answer{Result::Success, crc.payload, "receipt notification, " + crc.detail};
}

// Why a write can't be taken; nothing when it can.
std::optional<DfuTarget::Answer> DfuTarget::writeFailure(std::span<const std::uint8_t> data) const
{
    const bool command = current_ == ObjectType::Command;
    // A command object counts as open while it has a size, even after its execute; being full by
    // then, it takes no further byte. A data object is closed by its execute.
    const bool open = command ? transfer_.commandSize > 0 : current_ == ObjectType::Data && transfer_.objectOpen;
    if (!open)
        return Answer{Result::OperationNotPermitted, {}, "no object created"};
    const std::size_t held = command ? transfer_.initPacket.size() : transfer_.firmware.size();
    const std::size_t end = command ? transfer_.commandSize : transfer_.objectEnd;
    if (held + data.size() > end)
        return Answer{Result::InvalidParameter, {}, "beyond the object's end at " + std::to_string(end)};
    return std::nullopt;
}

DfuTarget::Answer DfuTarget::onCrc()
{
    if (!current_)
        return {Result::OperationNotPermitted, {}, "no object selected"};
    dfu::CrcInfo info = held(*current_);
    std::string detail = crcText(info);
    // After an execute, dataObjectNumber already gives the next object. Without this test a CRC
    // request between two objects would set off the switch before that next object is created.
    const bool openData = *current_ == ObjectType::Data && transfer_.objectOpen;
    if (openData && strikes(dataObjectNumber(), faults_.badCrcDataObject, faults_.repeat, badCrcStruck_)) {
        // Alters the reported copy alone; the stored bytes and the hash check at the end are not
        // affected.
        info.crc ^= kWrongCrc;
        detail += ", reported as " + hex(info.crc) + " by the fault switch";
    }
    return {Result::Success, dfu::crcPayload(info), detail};
}

DfuTarget::Answer DfuTarget::onExecute(DfuExchange& exchange)
{
    if (!current_)
        return {Result::OperationNotPermitted, {}, "no object selected"};
    if (*current_ == ObjectType::Command)
        return executeCommand();
    return executeData(exchange);
}

DfuTarget::Answer DfuTarget::executeCommand()
{
    // The test for 0 is needed because before any create both sizes are 0 and would match.
    if (transfer_.commandSize == 0 || transfer_.initPacket.size() != transfer_.commandSize)
        return {Result::OperationNotPermitted, {}, "init packet incomplete"};
    const auto init = dfu::decodeInitPacket(transfer_.initPacket);
    if (!init)
        return {Result::InvalidObject, {}, "no init packet"};
    if (auto refusal = initRefusal(*init))
        return *refusal;
    // The same init packet again (a client resuming) keeps the firmware received so far.
    if (transfer_.init != init) {
        // The create of a command object empties transfer_.init, so a newly sent packet comes
        // through here. An execute after a mere select finds the init it set before and skips
        // this.
        transfer_.firmware.clear();
        transfer_.executedSize = 0;
        transfer_.objectOpen = false;
    }
    // Set after all the checks, as this is what lets onCreateData take data objects.
    transfer_.init = init;
    return {Result::Success, {}, "application of " + std::to_string(init->appSize) + " bytes"};
}

// Why the module does not take the firmware an init packet announces; nothing when it does.
std::optional<DfuTarget::Answer> DfuTarget::initRefusal(const dfu::InitCommand& init) const
{
    // The extended error code travels as the payload of the answer. The checks below run in order,
    // and the first that fails decides the code.
    const auto refuse = [](DfuExtError code, std::string why) {
        return Answer{Result::ExtError, {static_cast<std::uint8_t>(code)}, std::move(why)};
    };
    if (init.type != dfu::FwType::Application)
        return refuse(DfuExtError::InitCommandInvalid, "not an application");
    if (init.hashType != dfu::kHashSha256 || init.hash.size() != kSha256Size)
        return refuse(DfuExtError::WrongHashType, "no SHA-256 hash");
    if (init.hwVersion != hwVersion_)
        return refuse(DfuExtError::HwVersionFailure,
            "hardware version " + std::to_string(init.hwVersion) + ", module " + std::to_string(hwVersion_));
    // No data object could complete such a firmware: onCreateData refuses size 0, and any larger
    // size goes beyond the end.
    if (init.appSize == 0)
        return refuse(DfuExtError::InitCommandInvalid, "application size 0");
    if (init.appSize > kDfuMaxAppSize)
        return refuse(DfuExtError::InsufficientSpace, "application of " + std::to_string(init.appSize) + " bytes");
    return std::nullopt;
}

DfuTarget::Answer DfuTarget::executeData(DfuExchange& exchange)
{
    // An open object implies that transfer_.init holds a value, since onCreateData opens none
    // without it; the reads of appSize and the hash below depend on that.
    if (!transfer_.objectOpen || transfer_.firmware.size() != transfer_.objectEnd)
        return {Result::OperationNotPermitted, {}, "data object incomplete"};
    const int number = dataObjectNumber();
    // A failure by the switch leaves the object open and its bytes in place, so the client can
    // execute it again or create it anew.
    if (faults_.failStep == DfuFaults::Step::Execute
        && strikes(number, faults_.failDataObject, faults_.repeat, failStruck_))
        return {Result::OperationFailed, {}, "data object " + std::to_string(number) + " by the fault switch"};
    transfer_.executedSize = transfer_.objectEnd;
    transfer_.objectOpen = false;
    // Creates beyond appSize are refused, so the last object ends exactly there and the hash is
    // checked over the complete firmware.
    if (transfer_.executedSize < transfer_.init->appSize)
        return {Result::Success, {}, {}};
    const std::string fault = firmwareFault();
    if (fault.empty()) {
        // From now on onRequest ignores what comes in, as the module is restarting.
        accepted_ = true;
        exchange.verdict = "DFU firmware accepted";
        return {Result::Success, {}, {}};
    }
    exchange.verdict = "DFU firmware rejected: " + fault;
    // Drops the init packet too, so the client has to start over with its create. The reason is
    // worked out before this, because firmwareFault reads transfer_.
    transfer_ = {};
    return {Result::ExtError, {static_cast<std::uint8_t>(DfuExtError::VerificationFailed)}, fault};
}

// Why the complete firmware does not match its init packet; empty when it does.
std::string DfuTarget::firmwareFault() const
{
    if (transfer_.firmware.size() != transfer_.init->appSize)
        return std::to_string(transfer_.firmware.size()) + " bytes instead of "
            + std::to_string(transfer_.init->appSize);
    if (dfu::initPacketDigest(transfer_.firmware) != transfer_.init->hash)
        return "SHA-256 differs from the init packet";
    return {};
}

// Offset and CRC-32 of what the target holds of the type.
dfu::CrcInfo DfuTarget::held(ObjectType type) const
{
    // For data this covers the firmware from its first byte, including bytes not yet executed:
    // with 4096 bytes executed and 2048 of the next object written, the offset is 6144. The CRC is
    // computed over all of them at each call.
    const auto& bytes = type == ObjectType::Command ? transfer_.initPacket : transfer_.firmware;
    return {static_cast<std::uint32_t>(bytes.size()), dfu::crc32(0, bytes)};
}

// The number of the current data object, from 1, by where it starts.
int DfuTarget::dataObjectNumber() const
{
    // Bytes merely written do not count, so this names the open object or, between two objects,
    // the next one. With objects of 4096 bytes, 0 executed gives 1 and 4096 gives 2.
    return static_cast<int>(transfer_.executedSize / kDfuDataMaxSize) + 1;
}

} // namespace zel::sim
