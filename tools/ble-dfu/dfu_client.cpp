/*
 * Drives the transfer as a strict sequence of requests over one line: each step sends a SLIP
 * packet and, except for writes, waits for the matching response before going on. Bytes read are
 * kept in a buffer shared by all waits, so what arrives early is not lost. Every send and every
 * read takes its time limit from what is left of the deadline, and any fault leaves run() as a
 * DfuError.
 */
#include "tools/ble-dfu/dfu_client.h"

#include <algorithm>
#include <cstdio>

#include "tools/ble-dfu/dfu_error.h"

namespace zel::dfu {

namespace {

// The longest response is a select's: 3 header bytes and 12 payload bytes.
constexpr std::size_t kMaxResponse = 64;

// The MTU bounds a request's SLIP packet. A write request is its op code and
// the data, and escaping may double every byte, so (mtu - 1) / 2 bytes of
// request fit; minus the op code.
std::size_t writePayloadFor(std::uint16_t mtu)
{
    // With an MTU of 247, (247 - 1) / 2 = 123 bytes of request fit, so 122 of data. An MTU of 4
    // leaves room for the op code alone and gives 0, which connect() refuses.
    const std::size_t request = (static_cast<std::size_t>(mtu) - 1) / 2;
    return request > 1 ? request - 1 : 0;
}

const char* objectName(ObjectType type)
{
    return type == ObjectType::Command ? "init packet" : "firmware";
}

std::string failureText(const Response& response)
{
    std::string text = std::string(opName(response.request)) + " request failed: " + resultText(response.result);
    // An extended error carries its detail code in the first payload byte; it is added in hex when
    // present.
    if (response.result == Result::ExtError && !response.payload.empty()) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", response.payload[0]);
        text += std::string(" ") + code;
    }
    return text;
}

// Counted from the start of `all`, not of the current object, because the target's CRC runs over
// everything it holds of that type.
std::uint32_t crcOf(std::span<const std::uint8_t> all, std::size_t end)
{
    return crc32(0, all.first(end));
}

// Whether the target's report of what it holds matches the start of `all`.
bool holdsPrefix(std::span<const std::uint8_t> all, const SelectInfo& info)
{
    // The size test must come first: it keeps an offset beyond our data from reaching first() in
    // crcOf().
    return info.offset <= all.size() && info.crc == crcOf(all, info.offset);
}

std::string progressLine(std::size_t done, std::size_t total)
{
    return std::to_string(done) + "/" + std::to_string(total);
}

} // namespace

std::uint32_t DfuTimings::answerWaitMs(Op op) const
{
    switch (op) {
    case Op::Create:
        return createTimeoutMs;
    case Op::Execute:
        return executeTimeoutMs;
    default:
        return responseTimeoutMs;
    }
}

DfuClient::DfuClient(ByteStream& stream, Clock& clock, DfuTimings timings, LineSink out)
    : stream_(stream)
    , clock_(clock)
    , timings_(timings)
    , out_(std::move(out))
    , decoder_(kMaxResponse)
{
}

void DfuClient::run(const DfuPackage& package)
{
    // Set before the first request, since send() and awaitResponse() measure the deadline from it.
    start_ = clock_.tickMs();
    connect();
    sendInitPacket(package.initPacket);
    sendFirmware(package.firmware);
    out_("Firmware written");
}

void DfuClient::connect()
{
    // Bootloaders older than the request don't know it; they speak what it
    // would report, version 1, and the transfer goes on.
    const Response versionResponse = exchange(protocolVersionRequest());
    std::string version = "not reported";
    if (versionResponse.result != Result::OpCodeNotSupported) {
        const std::uint8_t number = payloadOf(versionResponse, 1)[0];
        if (number != kProtocolVersion)
            throw DfuError("the target speaks protocol version " + std::to_string(number) + ", not "
                + std::to_string(kProtocolVersion));
        version = std::to_string(number);
    }
    // Off: each object's CRC is checked before it is executed.
    transact(receiptNotifRequest(0), 0);
    const std::uint16_t mtu = *mtuInfo(transact(mtuRequest(), 2));
    packetPayload_ = writePayloadFor(mtu);
    if (packetPayload_ == 0)
        throw DfuError("the target reports an MTU of " + std::to_string(mtu) + ", too small for any data");
    out_("Connected, protocol version " + version + ", MTU " + std::to_string(mtu));
}

void DfuClient::sendInitPacket(std::span<const std::uint8_t> initPacket)
{
    const SelectInfo info = select(ObjectType::Command);
    if (initPacket.size() > info.maxSize)
        throw DfuError("the init packet of " + std::to_string(initPacket.size())
            + " bytes is larger than the target takes (" + std::to_string(info.maxSize) + " bytes)");
    // A complete packet gives `have` equal to its size, so sendObject() only executes it; a
    // mismatch gives 0, so it is created anew.
    const std::size_t have = holdsPrefix(initPacket, info) ? info.offset : 0;
    sendObject(ObjectType::Command, initPacket, 0, initPacket.size(), have);
}

void DfuClient::sendFirmware(std::span<const std::uint8_t> firmware)
{
    const SelectInfo info = select(ObjectType::Data);
    if (info.maxSize == 0)
        throw DfuError("the target reports a maximum data object size of 0");
    std::size_t have = info.offset;
    std::size_t start = 0;
    // With objects of 4096 bytes, 5000 matching bytes give start 4096 and writing goes on at 5000.
    // 8192 matching bytes also give start 4096, so that the object ending there is executed before
    // the next one is created.
    if (holdsPrefix(firmware, info)) {
        // A prefix that ends on an object boundary ends with a complete
        // object, which may still wait for its execute.
        start = have > 0 && have % info.maxSize == 0 ? have - info.maxSize : have / info.maxSize * info.maxSize;
        if (have > 0)
            out_("Resuming at firmware byte " + std::to_string(have));
    } else {
        // What the target holds beyond its last executed object is damaged or
        // foreign: that object is written again.
        start = have == 0 || have > firmware.size() ? 0 : (have - 1) / info.maxSize * info.maxSize;
        // Dropping the held part makes sendObject() create the object again. With 4096-byte
        // objects, 5000 and 8192 held bytes both lead back to 4096. Bytes before that are still
        // covered by the CRC check, which runs from byte 0.
        have = start;
    }
    out_(progressLine(start, firmware.size()));
    while (start < firmware.size()) {
        const std::size_t end = std::min<std::size_t>(start + info.maxSize, firmware.size());
        // `have` matters for the first object only; later objects start at or beyond it, so max()
        // yields their start and they are created.
        sendObject(ObjectType::Data, firmware, start, end, std::max(have, start));
        out_(progressLine(end, firmware.size()));
        start = end;
    }
}

void DfuClient::sendObject(
    ObjectType type, std::span<const std::uint8_t> all, std::size_t start, std::size_t end, std::size_t have)
{
    if (have == end) {
        executeHeld();
        return;
    }
    for (int attempt = 1;; ++attempt) {
        // Create only when nothing of the object is held: for a partly written one it would start
        // the object over and lose the bytes to be continued.
        if (have == start)
            transact(createRequest(type, static_cast<std::uint32_t>(end - start)), 0);
        writePackets(all.subspan(have, end - have));
        if (targetCrcMatches(all, end))
            break;
        if (attempt == kObjectAttempts)
            throw DfuError(std::string("the target's CRC of the ") + objectName(type) + " at bytes "
                + std::to_string(start) + "-" + std::to_string(end) + " did not match " + std::to_string(attempt)
                + " times");
        out_(std::string("CRC mismatch in the ") + objectName(type) + " at bytes " + std::to_string(start) + "-"
            + std::to_string(end) + ", writing it again");
        // After a mismatch the part held before is suspect too, so the next attempt creates the
        // object and writes all of it.
        have = start;
    }
    transact(executeRequest(), 0);
}

void DfuClient::executeHeld()
{
    // The target can't tell whether a complete object it holds was executed
    // already; if it was, the execute is refused as not permitted.
    const Response response = exchange(executeRequest());
    if (response.result != Result::Success && response.result != Result::OperationNotPermitted)
        throw DfuError(failureText(response));
}

void DfuClient::writePackets(std::span<const std::uint8_t> data)
{
    // With 122 bytes per packet, a 4096-byte object takes 33 full packets and one of 70. No answer
    // is awaited in between; a refused write shows up while the CRC response is awaited.
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), packetPayload_);
        send(writeRequest(data.first(n)));
        data = data.subspan(n);
    }
}

bool DfuClient::targetCrcMatches(std::span<const std::uint8_t> all, std::size_t end)
{
    const CrcInfo info = *crcInfo(transact(crcRequest(), 8));
    // The offset is compared too, so that lost or surplus bytes count as a mismatch and lead to a
    // rewrite.
    return info.offset == end && info.crc == crcOf(all, end);
}

SelectInfo DfuClient::select(ObjectType type)
{
    return *selectInfo(transact(selectRequest(type), 12));
}

std::vector<std::uint8_t> DfuClient::transact(const std::vector<std::uint8_t>& request, std::size_t payloadSize)
{
    return payloadOf(exchange(request), payloadSize);
}

std::vector<std::uint8_t> DfuClient::payloadOf(const Response& response, std::size_t payloadSize)
{
    // The result is tested before the length, so a refusal with a short payload is reported by its
    // cause.
    if (response.result != Result::Success)
        throw DfuError(failureText(response));
    if (response.payload.size() < payloadSize)
        throw DfuError(std::string(opName(response.request))
            + " response too short: " + std::to_string(response.payload.size()) + " bytes of payload, "
            + std::to_string(payloadSize) + " expected");
    return response.payload;
}

Response DfuClient::exchange(const std::vector<std::uint8_t>& request)
{
    const Op op = static_cast<Op>(request[0]);
    const bool repeatable = op == Op::ProtocolVersion || op == Op::MtuGet || op == Op::Select || op == Op::CrcGet;
    // With the default timings a silent target costs 3 x 1000 ms here before the transfer gives
    // up.
    const int attempts = repeatable ? kRequestAttempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        send(request);
        if (auto response = awaitResponse(op))
            return std::move(*response);
    }
    throw DfuError(std::string("no response to the ") + opName(op) + " request");
}

void DfuClient::send(const std::vector<std::uint8_t>& request)
{
    const auto packet = slipEncode(request);
    if (!stream_.write(packet, std::min(timings_.responseTimeoutMs, remainingMs())))
        throw DfuError("the line does not take the " + std::string(opName(static_cast<Op>(request[0]))) + " request");
}

std::optional<Response> DfuClient::awaitResponse(Op op)
{
    const std::uint32_t wait = timings_.answerWaitMs(op);
    // The wait runs from here and isn't restarted by skipped packets, so a target that keeps
    // sending other responses can't prolong it.
    const std::uint32_t waitStart = clock_.tickMs();
    for (;;) {
        // Buffered bytes are looked at before the time is tested, so a response brought by the
        // last read still counts.
        if (auto response = takeResponse(op))
            return response;
        const std::uint32_t waited = ticksSince(clock_, waitStart);
        if (waited >= wait)
            return std::nullopt;
        if (!stream_.read(unread_, std::min(wait - waited, remainingMs())))
            throw DfuError("reading from the line failed");
    }
}

std::optional<Response> DfuClient::takeResponse(Op op)
{
    // Bytes after the response stay for the next wait: a read may bring more
    // than one packet.
    while (nextUnread_ < unread_.size()) {
        // The decoder gives a packet only with the byte that completes it. A packet that doesn't
        // parse as a response is dropped, and the search goes on.
        const auto packet = decoder_.feed(unread_[nextUnread_++]);
        const auto response = packet ? parseResponse(*packet) : std::nullopt;
        if (!response)
            continue;
        if (response->request == op)
            return response;
        // Writes are not answered, except when the target refuses one.
        if (response->request == Op::Write && response->result != Result::Success)
            throw DfuError(failureText(*response));
    }
    // Everything is decoded by now; the beginning of an unfinished packet lives on in the decoder,
    // not in this buffer.
    unread_.clear();
    nextUnread_ = 0;
    return std::nullopt;
}

std::uint32_t DfuClient::remainingMs()
{
    const std::uint32_t elapsed = ticksSince(clock_, start_);
    // Throwing at the deadline itself keeps the result above zero, so the subtraction can't wrap
    // and callers get at least 1 ms.
    if (elapsed >= timings_.deadlineMs)
        throw DfuError("the transfer did not end within " + std::to_string(timings_.deadlineMs / 1000) + " s");
    return timings_.deadlineMs - elapsed;
}

} // namespace zel::dfu
