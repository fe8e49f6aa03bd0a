#pragma once
// The Secure DFU bootloader of a radio module of bootloader kind 5, as it
// answers behind the logger's pass-through at 115200 baud with Nordic's serial
// transport: every request and every response is one SLIP packet (see
// tools/ble-dfu/dfu_protocol.h for the requests). Pure logic: bytes in,
// bytes out; no line, no thread, no clock.
//
// What the target takes:
//   - MTU 131: a SLIP-encoded packet of at most 131 bytes, so its receive
//     buffer holds (131 - 1) / 2 = 65 bytes of a decoded packet, the op code
//     and 64 bytes of data. A longer packet is dropped unanswered, as the
//     module's UART buffer would overflow.
//   - the command object (the init packet) up to 512 bytes; data objects (the
//     firmware) up to 4096 bytes each.
//   - writes are not answered, except that every N-th write (N set by the
//     receipt notification request, 0 = never) is followed by a CRC
//     notification: the response of a CRC request, offset and CRC-32 of all
//     written of that object type. A write that can't be taken (no object,
//     beyond the created size) is answered at once with its error.
//   - select tells the maximum size, offset and CRC of what the target holds
//     of that type, so a client can resume. A create of a data object drops
//     the part of an object that was never executed; a create of a command
//     object starts the whole transfer over, while executing the same init
//     packet again keeps what was received.
//   - execute of the command object decodes and checks the init packet: an
//     application, with a SHA-256 hash, for this module's hardware version (the
//     module's platform number, given by the owner) and of a size the flash
//     holds (1 MiB at most). Data objects can be created only after that.
//   - execute of a data object only when it holds all its bytes. The one that
//     completes the announced size has the firmware checked against the init
//     packet (size and SHA-256): accepted, the module restarts with it;
//     rejected (extended error "verification failed"), the target starts over
//     and the module keeps its old firmware.
//   - protocol version 1, ping (echoes its id) and MTU are answered; other
//     requests (abort, hardware or firmware version) OpCodeNotSupported.
//   - a real bootloader answers create only after erasing the object's flash
//     and execute after storing its settings (the last one after hashing the
//     whole image): the exchange says how long it is busy before it answers
//     (DfuExchange::answerAfterMs, from the fault switches). The target
//     itself has no clock; whoever carries its answers delays them.
//
// Data object N is the one that starts at firmware offset (N - 1) x 4096: a
// client's retry of an object is the same N.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/ble-dfu/init_packet.h"
#include "tools/ble-dfu/slip.h"

namespace zel::sim {

inline constexpr std::uint16_t kDfuMtu = 131;
inline constexpr std::size_t kDfuMaxPacket = (kDfuMtu - 1) / 2;
inline constexpr std::uint32_t kDfuCommandMaxSize = 512;
inline constexpr std::uint32_t kDfuDataMaxSize = 4096;
inline constexpr std::uint32_t kDfuMaxAppSize = 1024 * 1024;

// Nordic's extended error codes, the byte after the result ExtError.
enum class DfuExtError : std::uint8_t {
    InitCommandInvalid = 0x04,
    HwVersionFailure = 0x06,
    WrongHashType = 0x09,
    VerificationFailed = 0x0C,
    InsufficientSpace = 0x0D,
};

struct DfuFaults {
    // >0: no answer to the N-th request (counting every packet from 1, writes
    // included) nor to any after it.
    int silentFromRequest = 0;
    // >0: no answer to the create of data object N nor to anything after it.
    int silentAtDataObject = 0;
    // >0: the create or the execute (failStep) of data object N is answered
    // OperationFailed and not carried out.
    enum class Step { Create, Execute };
    int failDataObject = 0;
    Step failStep = Step::Execute;
    // >0: the CRC reported while data object N is open, created and not yet
    // executed (CRC responses and receipt notifications), is wrong (inverted).
    int badCrcDataObject = 0;
    // failDataObject and badCrcDataObject strike every time; otherwise only
    // the first time, so a client's retry gets through.
    bool repeat = false;
    // Answers the protocol version request OpCodeNotSupported, as a
    // bootloader built before that request existed does; all else is alike.
    bool noProtocolVersion = false;
    // >0: every create / execute is answered this many milliseconds after its
    // request, as a bootloader that erases flash / checks the image first.
    std::uint32_t createMs = 0;
    std::uint32_t executeMs = 0;
};

// What the target made of one request packet.
struct DfuExchange {
    std::vector<std::uint8_t> request; // the packet, without its SLIP framing
    std::string note; // what it asked: "DFU create data 4096"
    std::vector<std::uint8_t> response; // SLIP-encoded, to send; empty: no answer
    std::uint32_t answerAfterMs = 0; // how long the target is busy before it sends the response
    std::string responseNote; // "DFU response create: success"
    std::string verdict; // once the firmware is complete: "DFU firmware accepted" or "... rejected: why"
};

class DfuTarget {
public:
    DfuTarget(std::uint32_t hwVersion, DfuFaults faults);

    // Bytes from the line; one exchange for each complete request among them.
    std::vector<DfuExchange> onBytes(std::span<const std::uint8_t> bytes);
    // The same in two steps, for a carrier that acts between a request's
    // arrival and its handling: the complete requests among the bytes...
    std::vector<std::vector<std::uint8_t>> requests(std::span<const std::uint8_t> bytes);
    // ...and the exchange of one of them.
    DfuExchange onRequest(std::vector<std::uint8_t> packet);

    // Which step of the transfer a request is, before the target handles it:
    // a create, write, CRC request or execute of an object type, and for the
    // firmware's objects the data object's number (an object type's write
    // packets are numbered by their offset in kWritePacket steps instead).
    // Nothing for any other request.
    struct Step {
        dfu::Op op;
        dfu::ObjectType type;
        int number;
    };
    static constexpr std::size_t kWritePacket = kDfuMaxPacket - 1;
    std::optional<Step> stepOf(std::span<const std::uint8_t> packet) const;

    // The module powers up with this in its flash: an executed init packet
    // and the data objects it verified, from which a client resumes.
    void restore(std::vector<std::uint8_t> initPacket, std::vector<std::uint8_t> verified);
    // What of the transfer survives a power loss: the init packet, once
    // executed, and the firmware up to the last executed data object.
    std::vector<std::uint8_t> executedInitPacket() const;
    std::vector<std::uint8_t> verifiedFirmware() const;

    // The firmware passed its check: the module restarts with it.
    bool accepted() const { return accepted_; }
    // Once accepted: the firmware it took.
    const std::vector<std::uint8_t>& firmware() const { return transfer_.firmware; }
    // The fault switch made it stop answering.
    bool silent() const { return silent_; }
    // A client's request reached it.
    bool heardFrom() const { return requests_ > 0; }
    // A data object of the firmware was asked for: from then on the flash
    // it goes to holds no whole image until one is accepted.
    bool dataBegun() const { return dataBegun_; }

private:
    struct Answer {
        dfu::Result result;
        std::vector<std::uint8_t> payload; // on success; the extended error code after ExtError
        std::string detail; // why, for the transcript
    };

    std::optional<Answer> answer(dfu::Op op, std::span<const std::uint8_t> params, DfuExchange& exchange);
    static void respond(dfu::Op op, const Answer& reply, DfuExchange& exchange);
    std::uint32_t busyMs(dfu::Op op) const;
    Answer onReceiptNotif(std::span<const std::uint8_t> params);
    Answer onSelect(std::span<const std::uint8_t> params);
    std::optional<Answer> onCreate(std::span<const std::uint8_t> params);
    Answer onCreateCommand(std::uint32_t size);
    std::optional<Answer> onCreateData(std::uint32_t size);
    std::optional<Answer> onWrite(std::span<const std::uint8_t> data);
    std::optional<Answer> writeFailure(std::span<const std::uint8_t> data) const;
    Answer onCrc();
    Answer onExecute(DfuExchange& exchange);
    Answer executeCommand();
    std::optional<Answer> initRefusal(const dfu::InitCommand& init) const;
    Answer executeData(DfuExchange& exchange);
    std::string firmwareFault() const;
    dfu::CrcInfo held(dfu::ObjectType type) const;
    int dataObjectNumber() const;

    // What a transfer holds; a new init packet or a rejected firmware starts it afresh.
    struct Transfer {
        std::uint32_t commandSize = 0; // created size of the command object; 0: none
        std::vector<std::uint8_t> initPacket;
        std::optional<dfu::InitCommand> init; // the init packet, once executed and valid
        std::vector<std::uint8_t> firmware; // every firmware byte written
        std::uint32_t executedSize = 0; // up to the end of the last executed data object
        std::uint32_t objectEnd = 0; // end of the open data object
        bool objectOpen = false;
    };

    std::uint32_t hwVersion_;
    DfuFaults faults_;
    dfu::SlipDecoder decoder_;
    int requests_ = 0;
    bool silent_ = false;
    bool accepted_ = false;
    bool dataBegun_ = false;
    bool failStruck_ = false;
    bool badCrcStruck_ = false;

    std::uint16_t receiptEvery_ = 0; // 0: no receipt notifications
    std::uint16_t writesSinceReceipt_ = 0;
    std::optional<dfu::ObjectType> current_; // the type last selected or created
    Transfer transfer_;
};

} // namespace zel::sim
