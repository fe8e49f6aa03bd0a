// The Secure DFU bootloader of a kind-5 module as the simulated logger passes
// the line through to it: requests in SLIP packets, the objects it takes, the
// checks a real target makes and the fault switches. No line: bytes go in,
// bytes come out.

#include "tools/logger-sim/dfu_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/sim/dfu_requests.h"
#include "tools/ble-dfu/init_packet.h"

namespace zel::sim {
namespace {

using dfu::ObjectType;
using dfu::Op;
using dfu::Result;
using test::Bytes;
using testing::HasSubstr;

// Results as numbers, so that a failure prints them as such.
constexpr int kNoResponse = -1;
// Negative like kNoResponse, so neither value can be taken for a result code from the target,
// which is one unsigned byte on the wire.
constexpr int kSkipped = -2; // the execute of an object whose create failed is not sent
constexpr int code(Result result)
{
    return static_cast<int>(result);
}
constexpr int kOk = code(Result::Success);

// With data objects of 4096 bytes this makes 2 * 4096 + 1808 = 10000 bytes: two full objects and a
// short third, so tests meet a first, a middle and a last object of uneven size.
constexpr std::size_t kThreeObjects = 2 * kDfuDataMaxSize + 1808;

// The responses to one request, decoded from the bytes the target sends.
std::vector<dfu::Response> ask(DfuTarget& target, const Bytes& request)
{
    std::vector<dfu::Response> responses;
    // The decoder lives for one request only, so a response has to arrive whole within the bytes
    // that this request produced; a packet split over two requests would never be seen.
    dfu::SlipDecoder decoder(1024);
    for (const auto& exchange : target.onBytes(dfu::slipEncode(request))) {
        for (const std::uint8_t byte : exchange.response) {
            const auto packet = decoder.feed(byte);
            if (!packet)
                continue;
            const auto response = dfu::parseResponse(*packet);
            // A packet that does not parse fails the test here but is left out of the list, so
            // callers may then see fewer responses than were sent.
            EXPECT_TRUE(response);
            if (response)
                responses.push_back(*response);
        }
    }
    return responses;
}

// The result of the one response a request gets; kNoResponse without one.
int resultOf(DfuTarget& target, const Bytes& request)
{
    const auto responses = ask(target, request);
    // None is allowed, because accepted writes and a silent target give no answer; callers tell
    // the two apart by what they expect. The request must not be empty, as its first byte is
    // compared with the op code the response names.
    EXPECT_LE(responses.size(), 1U);
    if (responses.empty())
        return kNoResponse;
    EXPECT_EQ(responses[0].request, static_cast<Op>(request[0]));
    return code(responses[0].result);
}

// The payload of a successful response to the request.
Bytes payloadOf(DfuTarget& target, const Bytes& request)
{
    const auto responses = ask(target, request);
    // Unlike resultOf, a missing answer is a failure here. The checks are EXPECT rather than
    // ASSERT because a fatal assertion can only be used in a function that returns void.
    EXPECT_EQ(responses.size(), 1U);
    if (responses.empty())
        return {};
    EXPECT_EQ(responses[0].result, Result::Success);
    return responses[0].payload;
}

// The results of the requests that get an answer (all but the writes), in order.
std::vector<int> resultsOf(DfuTarget& target, const std::vector<Bytes>& requests)
{
    std::vector<int> results;
    for (const auto& request : requests) {
        const auto responses = ask(target, request);
        if (request[0] == static_cast<std::uint8_t>(Op::Write)) {
            // This makes the helper unfit for a target that was asked for receipt notifications:
            // each notification would fail the test. For the requests of one object the list holds
            // two results, create and execute.
            EXPECT_TRUE(responses.empty()) << "no receipt notifications were asked for";
            continue;
        }
        results.push_back(responses.size() == 1 ? code(responses[0].result) : kNoResponse);
    }
    return results;
}

dfu::SelectInfo selected(DfuTarget& target, ObjectType type)
{
    // A payload that does not decode becomes a default SelectInfo instead of an access to an empty
    // optional. A missing or unsuccessful answer has already been recorded as a failure by
    // payloadOf.
    return dfu::selectInfo(payloadOf(target, dfu::selectRequest(type))).value_or(dfu::SelectInfo{});
}

dfu::CrcInfo crcOf(DfuTarget& target)
{
    return dfu::crcInfo(payloadOf(target, dfu::crcRequest())).value_or(dfu::CrcInfo{});
}

std::uint32_t crcOf(std::span<const std::uint8_t> bytes)
{
    // The calculation starts from 0, so the value covers exactly the bytes passed in. To match
    // what the target reports, the span has to begin at the first byte of the firmware, not of the
    // current object.
    return dfu::crc32(0, bytes);
}

// A target that executed the init packet of `firmware`.
DfuTarget initialised(std::span<const std::uint8_t> firmware, DfuFaults faults = {})
{
    DfuTarget target(test::kModuleHwVersion, faults);
    // Only the command object is sent, so the target returned is ready for data object 1 and holds
    // no firmware yet. The fault switches are already in place at this point; both results must
    // still be success, so a fault meant for a data object must not touch the init packet.
    const auto requests = test::objectRequests(ObjectType::Command, test::initPacketFor(firmware));
    EXPECT_EQ(resultsOf(target, requests), (std::vector<int>{kOk, kOk}));
    return target;
}

// Data object `number` (from 1) of the firmware.
std::span<const std::uint8_t> dataObject(std::span<const std::uint8_t> firmware, int number)
{
    // For object 3 of 10000 bytes this is 2 * 4096 = 8192, and the length is the smaller of 4096
    // and 1808. The number must be at least 1 and the object must start inside the firmware, or
    // the size subtraction wraps around.
    const std::size_t at = static_cast<std::size_t>(number - 1) * kDfuDataMaxSize;
    return firmware.subspan(at, std::min<std::size_t>(kDfuDataMaxSize, firmware.size() - at));
}

// Select and CRC answers as comparable, printable values.
using SelectFields = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
using CrcFields = std::tuple<std::uint32_t, std::uint32_t>;

SelectFields fieldsOf(const dfu::SelectInfo& info)
{
    return {info.maxSize, info.offset, info.crc};
}

CrcFields fieldsOf(const dfu::CrcInfo& info)
{
    return {info.offset, info.crc};
}

TEST(DfuTarget, AnswersTheSessionRequests)
{
    DfuTarget target(test::kModuleHwVersion, {});
    EXPECT_EQ(payloadOf(target, dfu::protocolVersionRequest()), Bytes{1});
    EXPECT_EQ(payloadOf(target, dfu::pingRequest(42)), Bytes{42});
    EXPECT_EQ(dfu::mtuInfo(payloadOf(target, dfu::mtuRequest())), kDfuMtu);
    EXPECT_EQ(resultOf(target, dfu::receiptNotifRequest(0)), kOk);
    // An op code the target does not implement still gets an answer, so a client can tell a
    // missing feature from a dead line.
    EXPECT_EQ(resultOf(target, {0x0C}), code(Result::OpCodeNotSupported));
    EXPECT_EQ(fieldsOf(selected(target, ObjectType::Command)), SelectFields(kDfuCommandMaxSize, 0, 0));
    EXPECT_EQ(fieldsOf(selected(target, ObjectType::Data)), SelectFields(kDfuDataMaxSize, 0, 0));
    // Built by hand because the type must be neither of the two valid ones, 1 for command and 2
    // for data.
    EXPECT_EQ(resultOf(target, {static_cast<std::uint8_t>(Op::Select), 3}), code(Result::UnsupportedType));
}

TEST(DfuTarget, TakesAFirmwareThatMatchesItsInitPacket)
{
    // The sizes are the edges of the split into objects: a single byte, exactly one full object
    // with no empty object after it, and two full objects followed by a short one.
    for (const std::size_t size : {std::size_t{1}, std::size_t{kDfuDataMaxSize}, kThreeObjects}) {
        SCOPED_TRACE(size);
        const Bytes firmware = test::testFirmware(size);
        const auto requests = test::uploadRequests(test::initPacketFor(firmware), firmware);
        DfuTarget target(test::kModuleHwVersion, {});
        std::vector<DfuExchange> exchanges;
        for (const auto& request : requests) {
            auto some = target.onBytes(dfu::slipEncode(request));
            exchanges.insert(exchanges.end(), some.begin(), some.end());
        }
        // Fatal, because the loop below pairs exchange i with request i and would read past the
        // end if a request had produced none.
        ASSERT_EQ(exchanges.size(), requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(exchanges[i].request, requests[i]);
            const bool write = requests[i][0] == static_cast<std::uint8_t>(Op::Write);
            // Writes are the only requests without a response, as no receipt notifications were
            // asked for; create and execute must each be answered with success.
            EXPECT_EQ(exchanges[i].response.empty(), write) << exchanges[i].note;
            if (!write) {
                EXPECT_THAT(exchanges[i].responseNote, HasSubstr(": success")) << exchanges[i].note;
            }
        }
        EXPECT_TRUE(target.accepted());
        EXPECT_EQ(exchanges.back().note, "DFU execute data");
        EXPECT_EQ(exchanges.back().verdict, "DFU firmware accepted");
        // Rounded up: 1 byte and 4096 bytes both give 1 object, 10000 bytes give (10000 + 4095) /
        // 4096 = 3.
        const std::size_t objects = (size + kDfuDataMaxSize - 1) / kDfuDataMaxSize;
        EXPECT_EQ(std::count_if(exchanges.begin(), exchanges.end(),
                      [](const DfuExchange& e) { return e.note.starts_with("DFU create data"); }),
            static_cast<long>(objects));
    }
}

TEST(DfuTarget, RejectsAFirmwareThatDiffersFromItsInitPacket)
{
    const Bytes firmware = test::testFirmware(kThreeObjects);
    Bytes other = firmware;
    // One flipped bit in the second object. The length stays the same, so each create fits the
    // announced size and the difference can only show in the hash, once the last object is
    // executed.
    other[5000] ^= 0x01;
    DfuTarget target(test::kModuleHwVersion, {});
    std::vector<DfuExchange> exchanges;
    // Each pass overwrites the exchanges of the one before, so what remains belongs to the final
    // execute, the request that carries the verdict.
    for (const auto& request : test::uploadRequests(test::initPacketFor(other), firmware))
        exchanges = target.onBytes(dfu::slipEncode(request));
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_FALSE(target.accepted());
    EXPECT_EQ(exchanges[0].verdict, "DFU firmware rejected: SHA-256 differs from the init packet");
    dfu::SlipDecoder decoder(64);
    std::optional<Bytes> packet;
    for (const std::uint8_t byte : exchanges[0].response)
        packet = packet ? packet : decoder.feed(byte);
    ASSERT_TRUE(packet);
    // The answer to execute (0x04) is the general extended error followed by one byte that says
    // which one. A client has to read that fourth byte to learn that verification failed.
    EXPECT_EQ(*packet,
        (Bytes{0x60, 0x04, code(Result::ExtError), static_cast<std::uint8_t>(DfuExtError::VerificationFailed)}));

    // The target starts over: it holds nothing and wants an init packet first.
    EXPECT_EQ(selected(target, ObjectType::Command).offset, 0U);
    EXPECT_EQ(selected(target, ObjectType::Data).offset, 0U);
    // 100 bytes would be a valid size for this firmware; the refusal comes from the init packet
    // having been forgotten along with the data.
    EXPECT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 100)), code(Result::OperationNotPermitted));
}

TEST(DfuTarget, ChecksTheInitPacket)
{
    const Bytes firmware = test::testFirmware(1000);
    // Each case starts from a valid command for this module and firmware and changes at most one
    // field, so the error can be traced to that field alone.
    const auto init = [&](auto change) {
        dfu::InitCommand command = dfu::applicationInit(firmware, 1, test::kModuleHwVersion);
        change(command);
        return dfu::encodeInitPacket(command);
    };
    const auto ext = [](DfuExtError error) { return static_cast<int>(error); };
    struct Case {
        const char* name;
        Bytes packet;
        int result;
        int extError; // after ExtError, else -1
    };
    // Errors in a packet that decodes come back as ExtError with a detail byte, while bytes that
    // do not decode give InvalidObject and no detail. The size case is one byte above the limit,
    // to pin the boundary.
    const Case cases[] = {
        {"for this module", init([](auto&) {}), kOk, -1},
        {"another hardware version", init([](auto& c) { c.hwVersion = 19; }), code(Result::ExtError),
            ext(DfuExtError::HwVersionFailure)},
        {"a bootloader", init([](auto& c) { c.type = dfu::FwType::Bootloader; }), code(Result::ExtError),
            ext(DfuExtError::InitCommandInvalid)},
        {"another hash type", init([](auto& c) { c.hashType = 2; }), code(Result::ExtError),
            ext(DfuExtError::WrongHashType)},
        {"a short hash", init([](auto& c) { c.hash.resize(20); }), code(Result::ExtError),
            ext(DfuExtError::WrongHashType)},
        {"no application size", init([](auto& c) { c.appSize = 0; }), code(Result::ExtError),
            ext(DfuExtError::InitCommandInvalid)},
        {"larger than the flash", init([](auto& c) { c.appSize = kDfuMaxAppSize + 1; }), code(Result::ExtError),
            ext(DfuExtError::InsufficientSpace)},
        {"no init packet", Bytes{0x0A, 0x05, 0xFF}, code(Result::InvalidObject), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTarget target(test::kModuleHwVersion, {});
        const auto requests = test::objectRequests(ObjectType::Command, c.packet);
        // Everything but the execute is sent without looking at the answers, because the content
        // of the packet is judged only when it is executed.
        for (std::size_t i = 0; i + 1 < requests.size(); ++i)
            ask(target, requests[i]);
        const auto responses = ask(target, requests.back());
        ASSERT_EQ(responses.size(), 1U);
        EXPECT_EQ(code(responses[0].result), c.result);
        EXPECT_EQ(responses[0].payload.empty() ? -1 : responses[0].payload[0], c.extError);
        // The follow-up shows that a rejected init packet leaves no trace: data may be created
        // only after a successful execute. The size equals the announced firmware, so it cannot be
        // the cause of a refusal.
        const int dataCreate = c.result == kOk ? kOk : code(Result::OperationNotPermitted);
        EXPECT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 1000)), dataCreate);
    }
}

TEST(DfuTarget, ExecutesOnlyACompleteInitPacket)
{
    const Bytes init = test::initPacketFor(test::testFirmware(1000));
    DfuTarget target(test::kModuleHwVersion, {});
    // The object is announced one byte longer than what is then written. The write itself fits and
    // stays unanswered, so the refusal of the execute comes from the missing byte, even though the
    // packet as such is complete.
    EXPECT_EQ(
        resultOf(target, dfu::createRequest(ObjectType::Command, static_cast<std::uint32_t>(init.size() + 1))), kOk);
    EXPECT_EQ(resultOf(target, dfu::writeRequest(init)), kNoResponse);
    EXPECT_EQ(resultOf(target, dfu::executeRequest()), code(Result::OperationNotPermitted));
}

TEST(DfuTarget, CreateChecksTheObject)
{
    const Bytes firmware = test::testFirmware(5000);
    struct Case {
        const char* name;
        bool initExecuted;
        std::uint8_t type;
        std::uint32_t size;
        Result result;
    };
    constexpr std::uint8_t kCommand = 1;
    constexpr std::uint8_t kData = 2;
    // Both limits are tested at the last allowed size and one above. The firmware has 5000 bytes,
    // so 4097 would still fit it and the refusal comes from the object limit, not from the
    // announced size.
    const Case cases[] = {
        {"command object of 512 bytes", false, kCommand, 512, Result::Success},
        {"empty command object", false, kCommand, 0, Result::InvalidParameter},
        {"command object above 512 bytes", false, kCommand, 513, Result::InsufficientResources},
        {"data object before the init packet", false, kData, 100, Result::OperationNotPermitted},
        {"data object of 4096 bytes", true, kData, 4096, Result::Success},
        {"empty data object", true, kData, 0, Result::InvalidParameter},
        {"data object above 4096 bytes", true, kData, 4097, Result::InsufficientResources},
        {"unknown object type", true, 3, 100, Result::UnsupportedType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTarget target = c.initExecuted ? initialised(firmware) : DfuTarget(test::kModuleHwVersion, {});
        // The request is built as a data object and its type byte replaced afterwards, which lets
        // the same code send type 3, for which there is no ObjectType value.
        Bytes request = dfu::createRequest(ObjectType::Data, c.size);
        request[1] = c.type;
        EXPECT_EQ(resultOf(target, request), code(c.result));
    }
}

TEST(DfuTarget, DataObjectsEndWithTheAnnouncedFirmware)
{
    const Bytes firmware = test::testFirmware(5000);
    DfuTarget target = initialised(firmware);
    EXPECT_EQ(resultsOf(target, test::objectRequests(ObjectType::Data, dataObject(firmware, 1))),
        (std::vector<int>{kOk, kOk}));
    // After the first object 5000 - 4096 = 904 bytes are left. Asking for 905 is refused, and the
    // refusal must not disturb the target: the create of 904 right after it succeeds.
    EXPECT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 5000 - 4096 + 1)), code(Result::InvalidParameter));
    EXPECT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 5000 - 4096)), kOk);
}

TEST(DfuTarget, RefusesAWriteBeyondTheCreatedObject)
{
    const Bytes firmware = test::testFirmware(1000);
    DfuTarget target = initialised(firmware);
    ASSERT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 100)), kOk);
    const auto first = std::span(firmware).first(64);
    EXPECT_EQ(resultOf(target, dfu::writeRequest(first)), kNoResponse);
    // 64 + 37 = 101 bytes would pass the 100 created. The write is refused as a whole, not cut to
    // fit: the CRC below still covers 64 bytes. A refused write is answered, although an accepted
    // one is not.
    EXPECT_EQ(resultOf(target, dfu::writeRequest(std::span(firmware).subspan(64, 37))), code(Result::InvalidParameter));
    EXPECT_EQ(fieldsOf(crcOf(target)), CrcFields(64, crcOf(first)));
    EXPECT_EQ(resultOf(target, dfu::executeRequest()), code(Result::OperationNotPermitted));
    // The 36 bytes that were really missing complete the object at 100, so a client can recover
    // from the refused write without creating the object again.
    EXPECT_EQ(resultOf(target, dfu::writeRequest(std::span(firmware).subspan(64, 36))), kNoResponse);
    EXPECT_EQ(resultOf(target, dfu::executeRequest()), kOk);

    // The same bound holds for a command object, here 10 bytes created and 11 written.
    ASSERT_EQ(resultOf(target, dfu::createRequest(ObjectType::Command, 10)), kOk);
    EXPECT_EQ(resultOf(target, dfu::writeRequest(Bytes(11, 0))), code(Result::InvalidParameter));
}

TEST(DfuTarget, RefusesAWriteWithoutAnObject)
{
    DfuTarget target(test::kModuleHwVersion, {});
    EXPECT_EQ(resultOf(target, dfu::writeRequest(Bytes(10, 0))), code(Result::OperationNotPermitted));
    // A CRC request needs a current object too; with none created or selected it is refused
    // instead of reporting zeros.
    EXPECT_EQ(resultOf(target, dfu::crcRequest()), code(Result::OperationNotPermitted));
}

TEST(DfuTarget, DropsAPacketLongerThanItsReceiveBuffer)
{
    const Bytes firmware = test::testFirmware(1000);
    DfuTarget target = initialised(firmware);
    ASSERT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 1000)), kOk);
    // 65 data bytes are one more than kWriteSize, yet far below the 1000 bytes of the object, so
    // only the receive buffer can be the reason. Unlike a write beyond its object, this one gets
    // no error, and a client notices the loss only by the offset that did not move.
    const auto exchanges = target.onBytes(dfu::slipEncode(dfu::writeRequest(std::span(firmware).first(65))));
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_TRUE(exchanges[0].response.empty());
    EXPECT_EQ(exchanges[0].note, "DFU write 65, longer than the receive buffer: dropped");
    EXPECT_EQ(crcOf(target).offset, 0U);
}

TEST(DfuTarget, SelectTellsWhatItHoldsSoAClientCanResume)
{
    const Bytes firmware = test::testFirmware(kThreeObjects);
    const Bytes init = test::initPacketFor(firmware);
    DfuTarget target = initialised(firmware);
    EXPECT_EQ(resultsOf(target, test::objectRequests(ObjectType::Data, dataObject(firmware, 1))),
        (std::vector<int>{kOk, kOk}));
    auto second = test::objectRequests(ObjectType::Data, dataObject(firmware, 2));
    // 1 + 2048 / 64 = 33 requests: the create and 32 writes. The execute is cut off, so object 2
    // stays open and half full.
    second.resize(1 + 2048 / test::kWriteSize); // create and half of the writes
    resultsOf(target, second);
    const auto held = std::span(firmware).first(4096 + 2048);
    // Offset and CRC run from the start of the firmware and include the unexecuted half object:
    // 4096 + 2048 = 6144. A client resuming can compare the CRC with its own first 6144 bytes.
    EXPECT_EQ(fieldsOf(selected(target, ObjectType::Data)), SelectFields(kDfuDataMaxSize, 6144, crcOf(held)));

    // A client that finds its init packet there executes it again: the firmware stays.
    EXPECT_EQ(fieldsOf(selected(target, ObjectType::Command)),
        SelectFields(kDfuCommandMaxSize, static_cast<std::uint32_t>(init.size()), crcOf(init)));
    // An execute names no object; the select of the command object just before directs it to the
    // init packet. Applied to the half-written data object it would be refused. Without that
    // select this step would test something else.
    EXPECT_EQ(resultOf(target, dfu::executeRequest()), kOk);
    EXPECT_EQ(selected(target, ObjectType::Data).offset, 6144U);

    // Creating the object again drops the part that was never executed.
    EXPECT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 4096)), kOk);
    // The offset falls back from 6144 to 4096, the end of the last executed object, and the CRC
    // with it. Objects 2 and 3 can then be sent in full, and the final hash shows that the dropped
    // bytes left nothing behind.
    EXPECT_EQ(fieldsOf(selected(target, ObjectType::Data)),
        SelectFields(kDfuDataMaxSize, 4096, crcOf(dataObject(firmware, 1))));
    for (const int object : {2, 3})
        EXPECT_EQ(resultsOf(target, test::objectRequests(ObjectType::Data, dataObject(firmware, object))),
            (std::vector<int>{kOk, kOk}));
    EXPECT_TRUE(target.accepted());
}

TEST(DfuTarget, ANewInitPacketStartsOver)
{
    const Bytes firmware = test::testFirmware(kThreeObjects);
    DfuTarget target = initialised(firmware);
    resultsOf(target, test::objectRequests(ObjectType::Data, dataObject(firmware, 1)));
    // The packet is identical to the first one, so it is the new command object that discards the
    // firmware, not a change in content. Executing the packet already held, as in the resume test,
    // keeps it.
    EXPECT_EQ(resultsOf(target, test::objectRequests(ObjectType::Command, test::initPacketFor(firmware))),
        (std::vector<int>{kOk, kOk}));
    EXPECT_EQ(selected(target, ObjectType::Data).offset, 0U);
}

TEST(DfuTarget, SendsAReceiptNotificationEveryNWrites)
{
    const Bytes firmware = test::testFirmware(1000);
    struct Case {
        std::uint16_t every;
        std::vector<std::uint32_t> offsets; // of the notifications over seven writes
    };
    // With a notification after every third write, writes 3 and 6 report 3 * 64 = 192 and 6 * 64 =
    // 384, and the seventh gets none. Zero switches notifications off.
    const Case cases[] = {{0, {}}, {1, {64, 128, 192, 256, 320, 384, 448}}, {3, {192, 384}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every);
        DfuTarget target = initialised(firmware);
        ASSERT_EQ(resultOf(target, dfu::receiptNotifRequest(c.every)), kOk);
        ASSERT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 1000)), kOk);
        std::vector<std::uint32_t> offsets;
        for (std::size_t at = 0; at < 7 * test::kWriteSize; at += test::kWriteSize) {
            for (const auto& response :
                ask(target, dfu::writeRequest(std::span(firmware).subspan(at, test::kWriteSize)))) {
                // A notification looks just like the answer to a CRC request, although none was
                // sent, so a client has to tell the two apart by what it is waiting for.
                EXPECT_EQ(response.request, Op::CrcGet);
                EXPECT_EQ(response.result, Result::Success);
                const auto info = dfu::crcInfo(response.payload);
                ASSERT_TRUE(info);
                EXPECT_EQ(info->crc, crcOf(std::span(firmware).first(info->offset)));
                offsets.push_back(info->offset);
            }
        }
        EXPECT_EQ(offsets, c.offsets);
    }
}

TEST(DfuTarget, FallsSilentFromARequestOn)
{
    // Requests are counted from 1: the first two are answered and the third is the first to go
    // unanswered. It is still recorded as an exchange, with a note that says why.
    DfuTarget target(test::kModuleHwVersion, {.silentFromRequest = 3});
    EXPECT_EQ(resultOf(target, dfu::pingRequest(1)), kOk);
    EXPECT_EQ(resultOf(target, dfu::pingRequest(2)), kOk);
    EXPECT_FALSE(target.silent());
    const auto exchanges = target.onBytes(dfu::slipEncode(dfu::pingRequest(3)));
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_TRUE(exchanges[0].response.empty());
    EXPECT_EQ(exchanges[0].note, "DFU ping 3, not answered: the target went silent");
    // Another kind of request gets no answer either, so the silence lasts and does not depend on
    // the op code.
    EXPECT_EQ(resultOf(target, dfu::protocolVersionRequest()), kNoResponse);
    EXPECT_TRUE(target.silent());
}

TEST(DfuTarget, ABootloaderWithoutTheProtocolVersionRequestTakesTheFirmwareAlike)
{
    DfuTarget target(test::kModuleHwVersion, {.noProtocolVersion = true});
    EXPECT_EQ(resultOf(target, dfu::protocolVersionRequest()), code(Result::OpCodeNotSupported));
    EXPECT_EQ(dfu::mtuInfo(payloadOf(target, dfu::mtuRequest())), kDfuMtu);
    const Bytes firmware = test::testFirmware(kThreeObjects);
    const auto requests = test::uploadRequests(test::initPacketFor(firmware), firmware);
    // Eight results, create and execute for the init packet and for each of three data objects.
    // The refused version request must leave no effect on them.
    const auto results = resultsOf(target, requests);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int result) { return result == kOk; }));
    EXPECT_TRUE(target.accepted());
}

TEST(DfuTarget, ASlowBootloaderTellsHowLongItWorksBeforeEachAnswer)
{
    const Bytes firmware = test::testFirmware(kThreeObjects);
    // The session requests come first to show that the delays leave them alone.
    std::vector<Bytes> requests{dfu::protocolVersionRequest(), dfu::mtuRequest(), dfu::selectRequest(ObjectType::Data)};
    for (const auto& request : test::uploadRequests(test::initPacketFor(firmware), firmware))
        requests.push_back(request);
    struct Case {
        const char* name;
        DfuFaults faults;
        std::uint32_t createMs;
        std::uint32_t executeMs;
    };
    const Case cases[] = {
        {"no switch", {}, 0, 0},
        {"slow create", {.createMs = 2500}, 2500, 0},
        {"slow execute", {.executeMs = 7000}, 0, 7000},
        {"slow both", {.createMs = 300, .executeMs = 4000}, 300, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTarget target(test::kModuleHwVersion, c.faults);
        for (const auto& request : requests) {
            for (const auto& exchange : target.onBytes(dfu::slipEncode(request))) {
                const auto op = static_cast<Op>(request[0]);
                // The delay goes by the op code alone, so the init packet's create and execute are
                // slowed like those of the data objects. Exchanges without a response must report
                // 0. The time is checked as a reported number; the test itself measures no clock.
                const std::uint32_t expected = op == Op::Create ? c.createMs : op == Op::Execute ? c.executeMs : 0;
                EXPECT_EQ(exchange.answerAfterMs, exchange.response.empty() ? 0 : expected) << exchange.note;
            }
        }
        EXPECT_TRUE(target.accepted());
    }
}

// One attempt at a data object: the results of its create and its execute.
struct Attempt {
    int object;
    int create;
    int execute;
    bool operator==(const Attempt&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Attempt; otherwise a failed comparison would not print the fields by name.
void PrintTo(const Attempt& a, std::ostream* os)
{
    *os << "{object " << a.object << ": create " << a.create << ", execute " << a.execute << "}";
}

Attempt attempt(DfuTarget& target, std::span<const std::uint8_t> firmware, int object)
{
    const auto requests = test::objectRequests(ObjectType::Data, dataObject(firmware, object));
    // kSkipped stands until the execute is really sent. After a failed or unanswered create the
    // writes and the execute are left out, as a client would not go on with an object that does
    // not exist.
    Attempt result{object, resultOf(target, requests.front()), kSkipped};
    if (result.create != kOk)
        return result;
    for (std::size_t i = 1; i + 1 < requests.size(); ++i)
        ask(target, requests[i]);
    result.execute = resultOf(target, requests.back());
    return result;
}

TEST(DfuTarget, FaultSwitchesForADataObject)
{
    using Step = DfuFaults::Step;
    constexpr int kFailed = code(Result::OperationFailed);
    struct Case {
        const char* name;
        DfuFaults faults;
        std::vector<Attempt> attempts;
        bool accepted;
    };
    // Cases that set no failStep fail at execute, and without repeat the fault strikes once.
    // Objects are numbered by their place in the firmware, not by attempts: a failed object keeps
    // its number when tried again, so with repeat it never gets past it.
    const Case cases[] = {
        {"no fault", {}, {{1, kOk, kOk}, {2, kOk, kOk}, {3, kOk, kOk}}, true},
        {"silent at object 2", {.silentAtDataObject = 2},
            {{1, kOk, kOk}, {2, kNoResponse, kSkipped}, {2, kNoResponse, kSkipped}}, false},
        {"create of object 2 fails once", {.failDataObject = 2, .failStep = Step::Create},
            {{1, kOk, kOk}, {2, kFailed, kSkipped}, {2, kOk, kOk}, {3, kOk, kOk}}, true},
        {"create of object 2 fails every time", {.failDataObject = 2, .failStep = Step::Create, .repeat = true},
            {{1, kOk, kOk}, {2, kFailed, kSkipped}, {2, kFailed, kSkipped}}, false},
        {"execute of object 1 fails once", {.failDataObject = 1},
            {{1, kOk, kFailed}, {1, kOk, kOk}, {2, kOk, kOk}, {3, kOk, kOk}}, true},
        {"execute of object 3 fails every time", {.failDataObject = 3, .repeat = true},
            {{1, kOk, kOk}, {2, kOk, kOk}, {3, kOk, kFailed}, {3, kOk, kFailed}}, false},
    };
    const Bytes firmware = test::testFirmware(kThreeObjects);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTarget target = initialised(firmware, c.faults);
        std::vector<Attempt> attempts;
        // The expected list is also the script: it says which object to try next, including the
        // retries. The firmware is accepted only in the cases whose last attempt executes object
        // 3.
        for (const auto& expected : c.attempts)
            attempts.push_back(attempt(target, firmware, expected.object));
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(target.accepted(), c.accepted);
    }
}

TEST(DfuTarget, ReportsAWrongCrcForADataObject)
{
    const Bytes firmware = test::testFirmware(kThreeObjects);
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "every time" : "once");
        DfuTarget target = initialised(firmware, {.badCrcDataObject = 2, .repeat = repeat});
        ASSERT_EQ(attempt(target, firmware, 1), (Attempt{1, kOk, kOk}));
        // With a notification after each write, the first write to object 2 already brings a CRC
        // report, and this report uses up a fault that strikes once.
        ASSERT_EQ(resultOf(target, dfu::receiptNotifRequest(1)), kOk);
        ASSERT_EQ(resultOf(target, dfu::createRequest(ObjectType::Data, 4096)), kOk);
        const auto written = std::span(firmware).first(4096 + test::kWriteSize);
        const auto notification = ask(target, dfu::writeRequest(written.last(test::kWriteSize)));
        ASSERT_EQ(notification.size(), 1U);
        const std::uint32_t right = crcOf(written);
        EXPECT_EQ(dfu::crcInfo(notification[0].payload)->crc, ~right);
        // The second report comes from an explicit CRC request at the same offset, 4096 + 64 =
        // 4160. It is right again when the fault strikes once and still inverted with repeat; the
        // offset is correct in both cases, so only the CRC gives the fault away.
        EXPECT_EQ(fieldsOf(crcOf(target)), CrcFields(4096 + test::kWriteSize, repeat ? ~right : right));
    }
}

} // namespace
} // namespace zel::sim
