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
// Every response must echo its request's op code, report success and carry
// the payload the request asks for. A response to another request (a late
// answer to one sent again after a time-out) is skipped. Only the requests
// that change nothing on the target (protocol version, MTU, select, CRC) are
// sent again after a time-out. The whole transfer ends within the deadline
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

struct DfuTimings {
    std::uint32_t responseTimeoutMs = 1000; // for each response
    std::uint32_t deadlineMs = 55000; // for the whole transfer, counted from its start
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
    std::uint32_t remainingMs();

    ByteStream& stream_;
    Clock& clock_;
    DfuTimings timings_;
    LineSink out_;
    SlipDecoder decoder_;
    std::uint32_t start_ = 0;
    std::size_t packetPayload_ = 0; // firmware bytes per write request
};

} // namespace zel::dfu
