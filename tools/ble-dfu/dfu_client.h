#pragma once
// The Secure DFU transfer of one application package to a module's
// bootloader (the protocol is described in dfu_protocol.h):
//
//   1. protocol version (must be 1), packet receipt notifications off, MTU;
//   2. the init packet as the command object;
//   3. the firmware as data objects of at most the target's maximum size.
//
// Every object is created, written in packets that fit the target's MTU after
// SLIP escaping, checked against the CRC-32 the target computes over all it
// holds of that object type, and executed. Before each object type the target
// is asked what it already holds: an init packet or a firmware prefix with a
// matching CRC is kept (a complete object is only executed, a partly written
// one is continued), anything else is written afresh. The target may have
// executed a complete object already; it then refuses the execute as not
// permitted, which is taken as done. An object whose CRC
// doesn't match is written again, up to kObjectAttempts times.
//
// A bootloader built before the protocol version request existed answers it
// "op code not supported"; the transfer then goes on without a version.
//
// Every response must echo its request's op code, report success and carry
// the payload the request asks for. A response to another request (a late
// answer to one sent again after a time-out) is skipped. Only the requests
// that change nothing on the target (protocol version, MTU, select, CRC) are
// sent again after a time-out. Create and execute are answered only once the
// bootloader has worked on its flash, so their answers are awaited longer
// (see DfuTimings). The whole transfer ends within the deadline
// whatever the target does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/clock.h"
#include "tools/ble-dfu/byte_stream.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/ble-dfu/slip.h"

namespace zel::dfu {

// How long the answer to a request may take. A bootloader of Nordic's nRF52
// answers most requests at once, but create and execute only after working
// on its flash, which stalls it meanwhile. The figures behind the waits come
// from Nordic's data sheets of the nRF52832 and nRF52840 (flash controller,
// NVMC: tERASEPAGE at most 85 ms per 4 KiB page, 87.5 ms on the nRF5340;
// tWRITE 41 us per 32-bit word, so 42 ms to write a page) and from published
// SHA-256 benchmarks of mbed TLS (about 4100 cycles per 64-byte block, about
// 1 s per MiB at the nRF52's 64 MHz):
//
//   create   erases the flash the object will occupy: two pages for a 4 KiB
//            data object that straddles a page boundary (170 ms). A
//            bootloader that clears its whole receiving bank when the first
//            object arrives needs 85 ms per 4 KiB of it; 5 s cover about
//            230 KiB.
//   execute  of the init packet: checks its signature and stores the
//            settings page and its backup copy (2 x 127 ms). Of a data object:
//            stores the progress in the settings (about 0.25 s). Of the last
//            data object: hashes the whole image (about 1 s per MiB) before
//            it answers, and a bootloader that activates the image before
//            answering copies it into place at 127 ms per page (8 s for
//            256 KiB); 10 s cover both.
//
// Every other request is answered within milliseconds; a second covers the
// line and the logger's pass-through. Since create and execute are not sent
// again, even a target that stops answering there ends the transfer within
// 10 s, well inside the deadline.
struct DfuTimings {
    std::uint32_t responseTimeoutMs = 1000; // for each response but those below
    std::uint32_t createTimeoutMs = 5000; // for the response to a create
    std::uint32_t executeTimeoutMs = 10000; // for the response to an execute
    std::uint32_t deadlineMs = 55000; // for the whole transfer, counted from its start

    // The wait for the response to `op`.
    std::uint32_t answerWaitMs(Op op) const;
};

// Sends of a request that changes nothing on the target, before giving up.
inline constexpr int kRequestAttempts = 3;
// Writes of one object whose CRC doesn't match, before giving up.
inline constexpr int kObjectAttempts = 3;

// Receives each line of information and progress ("done/total": firmware bytes
// confirmed by the target / firmware size).
using LineSink = std::function<void(const std::string&)>;

class DfuClient {
public:
    DfuClient(ByteStream& stream, Clock& clock, DfuTimings timings, LineSink out);

    // Runs the whole transfer; throws DfuError naming the first fault.
    void run(const DfuPackage& package);

private:
    void connect();
    void sendInitPacket(std::span<const std::uint8_t> initPacket);
    void sendFirmware(std::span<const std::uint8_t> firmware);

    // Bytes [start, end) of `all` as one object; the target already holds
    // [start, have) of it with a matching CRC.
    void sendObject(
        ObjectType type, std::span<const std::uint8_t> all, std::size_t start, std::size_t end, std::size_t have);
    void executeHeld();
    void writePackets(std::span<const std::uint8_t> data);
    bool targetCrcMatches(std::span<const std::uint8_t> all, std::size_t end);
    SelectInfo select(ObjectType type);

    // Sends the request and returns the successful response's payload, of at
    // least `payloadSize` bytes.
    std::vector<std::uint8_t> transact(const std::vector<std::uint8_t>& request, std::size_t payloadSize);
    // Sends the request (again after a time-out, if it changes nothing on the
    // target) and returns its response, whatever the result.
    Response exchange(const std::vector<std::uint8_t>& request);
    void send(const std::vector<std::uint8_t>& request);
    std::optional<Response> awaitResponse(Op op);
    // The next response to `op` among the bytes read so far, skipping others.
    std::optional<Response> takeResponse(Op op);
    // The payload of a successful response, of at least `payloadSize` bytes.
    static std::vector<std::uint8_t> payloadOf(const Response& response, std::size_t payloadSize);
    std::uint32_t remainingMs();

    ByteStream& stream_;
    Clock& clock_;
    DfuTimings timings_;
    LineSink out_;
    SlipDecoder decoder_;
    std::vector<std::uint8_t> unread_; // read from the line, decoded up to nextUnread_
    std::size_t nextUnread_ = 0;
    std::uint32_t start_ = 0;
    std::size_t packetPayload_ = 0; // firmware bytes per write request
};

} // namespace zel::dfu
