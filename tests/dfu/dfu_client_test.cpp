// The Secure DFU transfer against the simulated module bootloader, in memory
// and on a counted clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/dfu/target_line.h"
#include "tests/sim/dfu_requests.h"
#include "tools/ble-dfu/dfu_client.h"
#include "tools/ble-dfu/dfu_error.h"

namespace zel::dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three data objects of the target: 4096, 4096 and 1808 bytes.
constexpr std::size_t kFirmwareSize = 10000;

// The init packet is made from the same firmware bytes it travels with, so the target accepts the
// pair. The default hardware version is the one Transfer gives its target. A caller that passes
// another version gets a package whose init packet the target refuses at its execute.
DfuPackage testPackage(std::size_t size = kFirmwareSize, std::uint32_t hwVersion = test::kModuleHwVersion)
{
    const Bytes firmware = test::testFirmware(size);
    return {test::initPacketFor(firmware, hwVersion), firmware};
}

// One simulated target with its line and clock, kept for the length of a test. The target outlives
// the client, which run() creates anew, so a test can put data on the target first and then see
// how a fresh client deals with it.
class Transfer {
public:
    explicit Transfer(sim::DfuFaults faults = {})
        : target_(test::kModuleHwVersion, faults)
    {
    }

    sim::DfuTarget& target() { return target_; }
    test::TargetLine& line() { return line_; }
    const std::vector<std::string>& output() const { return output_; }

    // Runs the client; the failure's text, or nothing on success.
    std::optional<std::string> run(const DfuPackage& package, DfuTimings timings = {})
    {
        // Taken before the client exists, so elapsedMs() measures the run and not what the clock
        // counted earlier.
        start_ = clock_.tickMs();
        try {
            // The client's lines are collected in the order they come, which lets tests check the
            // first, second and last by position. Only a DfuError becomes a return value; another
            // exception leaves run() and fails the test.
            DfuClient(line_, clock_, timings, [this](const std::string& line) {
                output_.push_back(line);
            }).run(package);
        } catch (const DfuError& error) {
            return error.what();
        }
        return std::nullopt;
    }

    // Measured on the counted clock that the client and the line share, so a test can demand an
    // exact number of milliseconds or simulate an hour's wait.
    std::uint32_t elapsedMs() { return ticksSince(clock_, start_); }

    // Compares whole notes. A note with a size in it, such as "DFU create data 4096", must be
    // given with that size; a search by beginning needs its own loop over the notes.
    std::size_t countNotes(const std::string& note) const
    {
        return static_cast<std::size_t>(std::count(line_.notes().begin(), line_.notes().end(), note));
    }

    // Firmware and init packet bytes the client wrote.
    std::size_t bytesWritten() const
    {
        // Sums the sizes in the write notes. "DFU write " is 10 characters long, so substr(10) of
        // "DFU write 64" is "64". Bytes written again after a mismatch count again.
        std::size_t total = 0;
        for (const auto& note : line_.notes()) {
            if (note.rfind("DFU write ", 0) == 0)
                total += std::stoul(note.substr(10));
        }
        return total;
    }

    std::vector<std::string> progressLines() const
    {
        // Progress lines are told from the other output by their characters: "4096/10000" holds
        // only digits and a slash and is kept, while "Firmware written" is dropped.
        std::vector<std::string> lines;
        std::copy_if(output_.begin(), output_.end(), std::back_inserter(lines),
            [](const std::string& line) { return line.find_first_not_of("0123456789/") == std::string::npos; });
        return lines;
    }

private:
    // The clock and the target are declared before the line because members are initialized in
    // order of declaration and the line is built from both.
    test::ManualClock clock_;
    sim::DfuTarget target_;
    test::TargetLine line_{target_, clock_};
    std::vector<std::string> output_;
    std::uint32_t start_ = 0;
};

TEST(DfuClient, TransfersThePackageAndReportsEveryObject)
{
    Transfer transfer;
    const DfuPackage package = testPackage();
    ASSERT_EQ(transfer.run(package), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    EXPECT_EQ(transfer.output().front(), "Connected, protocol version 1, MTU 131");
    // 4096 + 4096 + 1808 = 10000: one line before the first data object, then one after each of
    // the three.
    EXPECT_EQ(
        transfer.progressLines(), (std::vector<std::string>{"0/10000", "4096/10000", "8192/10000", "10000/10000"}));
    EXPECT_EQ(transfer.output().back(), "Firmware written");
    EXPECT_EQ(transfer.countNotes("DFU create command " + std::to_string(package.initPacket.size())), 1u);
    EXPECT_EQ(transfer.countNotes("DFU create data 4096"), 2u);
    EXPECT_EQ(transfer.countNotes("DFU create data 1808"), 1u);
    // Each byte once, in writes that fit the target's receive buffer.
    EXPECT_EQ(transfer.bytesWritten(), kFirmwareSize + package.initPacket.size());
    // The division drops the remainder: each 4096-byte object takes 64 full writes, and the last
    // object takes 28 and a rest of 16 bytes, so 64 + 64 + 28 = 156 = 10000 / 64. The equality
    // also needs the init packet to add no write of exactly 64 bytes.
    EXPECT_EQ(transfer.countNotes("DFU write 64"), kFirmwareSize / 64);
}

// 8192 is exactly two objects. The progress must end at 8192/8192 after the second one, with no
// empty third object behind it.
TEST(DfuClient, TransfersAFirmwareOfWholeObjects)
{
    Transfer transfer;
    ASSERT_EQ(transfer.run(testPackage(8192)), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    EXPECT_EQ(transfer.progressLines(), (std::vector<std::string>{"0/8192", "4096/8192", "8192/8192"}));
}

// What a transfer that broke off left on the target: the init packet
// executed and the first `prefix` firmware bytes written; the last complete
// object executed or not.
void leaveBehind(sim::DfuTarget& target, const DfuPackage& package, std::size_t prefix, bool executeLast)
{
    // Requests go straight to the target and not through the TargetLine, because the tests
    // afterwards count in the line's notes what the client itself wrote.
    const auto send = [&](const Bytes& request) { target.onBytes(slipEncode(request)); };
    const auto write = [&](std::span<const std::uint8_t> data) {
        for (std::size_t at = 0; at < data.size(); at += test::kWriteSize)
            send(writeRequest(data.subspan(at, std::min(test::kWriteSize, data.size() - at))));
    };
    // The init packet goes first and complete, as in a real transfer, and then the data object is
    // selected before the first firmware object is created.
    send(selectRequest(ObjectType::Command));
    for (const Bytes& request : test::objectRequests(ObjectType::Command, package.initPacket))
        send(request);
    send(selectRequest(ObjectType::Data));
    const std::span<const std::uint8_t> firmware(package.firmware);
    // With a prefix of 5096, the first round creates, fills and executes bytes 0 to 4096. The
    // second creates an object of 4096 bytes, writes 5096 - 4096 = 1000 of them and leaves it
    // open.
    for (std::size_t start = 0; start < prefix; start += sim::kDfuDataMaxSize) {
        const std::size_t end = std::min<std::size_t>(start + sim::kDfuDataMaxSize, firmware.size());
        // The object is created with its full size even if the prefix ends inside it, since that
        // is the size a client interrupted halfway would have asked for.
        send(createRequest(ObjectType::Data, static_cast<std::uint32_t>(end - start)));
        write(firmware.subspan(start, std::min(end, prefix) - start));
        // An object before the last one touched must be executed, or the next could not follow it.
        // One that ends exactly at the prefix is executed only on request, and one cut short by
        // the prefix is not executed.
        if (end < prefix || (end == prefix && executeLast))
            send(executeRequest());
    }
}

// The first progress expected is the start of the object that holds the last byte received: byte
// 5095 and byte 8191 both lie in the object from 4096, byte 9999 in the one from 8192. It is
// therefore the same for a complete object whether or not it was executed.
TEST(DfuClient, ResumesWhatTheTargetAlreadyHolds)
{
    struct Case {
        const char* what;
        std::size_t prefix;
        bool executeLast;
        std::string firstProgress;
    };
    const Case cases[] = {
        {"an object partly written", 5096, false, "4096/10000"},
        {"complete objects executed", 8192, true, "4096/10000"},
        {"a complete object not yet executed", 8192, false, "4096/10000"},
        {"the whole firmware but its last execute", 10000, false, "8192/10000"},
    };
    for (const auto& c : cases) {
        Transfer transfer;
        const DfuPackage package = testPackage();
        // The target must get the very package that the client sends next, as the client resumes
        // only if the init packet matches.
        leaveBehind(transfer.target(), package, c.prefix, c.executeLast);
        ASSERT_EQ(transfer.run(package), std::nullopt) << c.what;
        EXPECT_TRUE(transfer.target().accepted()) << c.what;
        EXPECT_EQ(transfer.countNotes("DFU create command " + std::to_string(package.initPacket.size())), 0u) << c.what;
        // Only the missing bytes are written: 10000 - 5096 = 4904 in the first case and none in
        // the last, where just the execute is due.
        EXPECT_EQ(transfer.bytesWritten(), kFirmwareSize - c.prefix) << c.what;
        EXPECT_EQ(transfer.output()[1], "Resuming at firmware byte " + std::to_string(c.prefix)) << c.what;
        EXPECT_EQ(transfer.progressLines().front(), c.firstProgress) << c.what;
        EXPECT_EQ(transfer.progressLines().back(), "10000/10000") << c.what;
    }
}

TEST(DfuClient, StartsOverWhenTheTargetHoldsAnotherInitPacket)
{
    Transfer transfer;
    // A 6000-byte firmware has a different init packet. The target is left with one executed
    // object and 904 of the 1904 bytes of a second, none of which may be kept for the new package.
    leaveBehind(transfer.target(), testPackage(6000), 5000, false);
    const DfuPackage package = testPackage();
    ASSERT_EQ(transfer.run(package), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    // The full count shows that the 5000 bytes already there were not taken for a part of this
    // firmware.
    EXPECT_EQ(transfer.bytesWritten(), kFirmwareSize + package.initPacket.size());
}

TEST(DfuClient, WritesAnObjectAgainAfterACrcMismatch)
{
    sim::DfuFaults faults;
    faults.badCrcDataObject = 2;
    Transfer transfer(faults);
    ASSERT_EQ(transfer.run(testPackage()), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    // The first object is created once and the second twice. The third has 1808 bytes and is
    // counted under another note.
    EXPECT_EQ(transfer.countNotes("DFU create data 4096"), 3u);
    EXPECT_NE(std::find(transfer.output().begin(), transfer.output().end(),
                  "CRC mismatch in the firmware at bytes 4096-8192, writing it again"),
        transfer.output().end());
}

TEST(DfuClient, GivesUpAnObjectWhoseCrcNeverMatches)
{
    sim::DfuFaults faults;
    faults.badCrcDataObject = 2;
    // With repeat set the fault comes back on each attempt, so only the client's own limit ends
    // the loop.
    faults.repeat = true;
    Transfer transfer(faults);
    EXPECT_EQ(transfer.run(testPackage()),
        "the target's CRC of the firmware at bytes 4096-8192 did not match " + std::to_string(kObjectAttempts)
            + " times");
    EXPECT_FALSE(transfer.target().accepted());
    // The first object once, the second on every attempt; never executed.
    EXPECT_EQ(transfer.countNotes("DFU create data 4096"), 1u + kObjectAttempts);
    // Progress stays at the end of the first object, because bytes whose CRC does not match are
    // not reported as done.
    EXPECT_EQ(transfer.progressLines().back(), "4096/10000");
}

TEST(DfuClient, FailsWhenTheTargetRefusesARequest)
{
    struct Case {
        const char* what;
        sim::DfuFaults faults;
        std::uint32_t hwVersion;
        std::string error;
    };
    sim::DfuFaults failCreate;
    failCreate.failDataObject = 2;
    failCreate.failStep = sim::DfuFaults::Step::Create;
    // failStep keeps its default here, which makes the target refuse the execute. Object 3 is the
    // last, so the failure comes when all bytes are already written.
    sim::DfuFaults failExecute;
    failExecute.failDataObject = 3;
    const Case cases[] = {
        {"create refused", failCreate, test::kModuleHwVersion, "create request failed: operation failed"},
        {"execute refused", failExecute, test::kModuleHwVersion, "execute request failed: operation failed"},
        {"init packet for other hardware", {}, test::kModuleHwVersion + 1,
            "execute request failed: extended error 0x06"},
    };
    for (const auto& c : cases) {
        Transfer transfer(c.faults);
        // The hardware version matters only in the last case, where the refusal comes at the
        // execute of the init packet, before any firmware object.
        EXPECT_EQ(transfer.run(testPackage(kFirmwareSize, c.hwVersion)), c.error) << c.what;
        EXPECT_FALSE(transfer.target().accepted()) << c.what;
    }
}

TEST(DfuClient, RefusesAnInitPacketLargerThanTheTargetTakes)
{
    Transfer transfer;
    DfuPackage package = testPackage();
    package.initPacket.resize(sim::kDfuCommandMaxSize + 1);
    // One byte over the limit, 512 + 1, is enough, and the client has to notice it before it asks
    // for the object to be created.
    EXPECT_EQ(transfer.run(package), "the init packet of 513 bytes is larger than the target takes (512 bytes)");
    EXPECT_EQ(transfer.countNotes("DFU create command 513"), 0u);
}

TEST(DfuClient, ASilentTargetFailsAfterTheRetriesOfARepeatableRequest)
{
    sim::DfuFaults faults;
    faults.silentFromRequest = 1;
    Transfer transfer(faults);
    EXPECT_EQ(transfer.run(testPackage()), "no response to the protocol version request");
    EXPECT_EQ(transfer.countNotes("DFU protocol version, not answered: the target went silent"),
        static_cast<std::size_t>(kRequestAttempts));
    // An exact product: each attempt waits its full response time, with no pause between attempts
    // and no wait after the last.
    EXPECT_EQ(transfer.elapsedMs(), kRequestAttempts * DfuTimings{}.responseTimeoutMs);
}

TEST(DfuClient, WaitsForTheSlowAnswersOfCreateAndExecute)
{
    // A bootloader erasing flash before it answers a create, and storing its
    // settings or hashing the image before it answers an execute.
    constexpr DfuTimings kWaits;
    Transfer transfer({.createMs = 3000, .executeMs = 8000});
    const DfuPackage package = testPackage();
    ASSERT_EQ(transfer.run(package), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    // One init packet and three data objects, each created and executed once.
    EXPECT_EQ(transfer.countNotes("DFU create data 4096"), 2u);
    EXPECT_EQ(transfer.countNotes("DFU execute data"), 3u);
    EXPECT_EQ(transfer.countNotes("DFU execute command"), 1u);
    // Four objects of 3000 + 8000 ms make 44000 ms, which has to fit within the 55 s deadline.
    EXPECT_GE(transfer.elapsedMs(), 4u * (3000 + 8000));
    EXPECT_LE(transfer.elapsedMs(), kWaits.deadlineMs);
}

TEST(DfuClient, AnswersLaterThanTheirWaitFailTheTransferWithoutARepeat)
{
    constexpr DfuTimings kWaits;
    struct Case {
        const char* what;
        sim::DfuFaults faults;
        std::string error;
        std::string note; // of the request not sent again
    };
    // One millisecond past the wait is enough. The first create and execute of a transfer are
    // those of the init packet, so the notes to look for say "command".
    const Case cases[] = {
        {"create", {.createMs = kWaits.createTimeoutMs + 1}, "no response to the create request", "DFU create command"},
        {"execute", {.executeMs = kWaits.executeTimeoutMs + 1}, "no response to the execute request",
            "DFU execute command"},
    };
    for (const auto& c : cases) {
        Transfer transfer(c.faults);
        EXPECT_EQ(transfer.run(testPackage()), c.error) << c.what;
        EXPECT_FALSE(transfer.target().accepted()) << c.what;
        // Compared by beginning, as the create note goes on with the object's size. A count of 1
        // proves that a create or an execute is not sent again, unlike the protocol version
        // request.
        EXPECT_EQ(std::count_if(transfer.line().notes().begin(), transfer.line().notes().end(),
                      [&](const std::string& note) { return note.rfind(c.note, 0) == 0; }),
            1)
            << c.what;
    }
}

TEST(DfuClient, GoesOnWithoutAProtocolVersionWhenTheTargetDoesNotKnowTheRequest)
{
    Transfer transfer({.noProtocolVersion = true});
    ASSERT_EQ(transfer.run(testPackage()), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    EXPECT_EQ(transfer.output().front(), "Connected, protocol version not reported, MTU 131");
    // A refusal is an answer, so the request is not repeated as it would be after silence.
    EXPECT_EQ(transfer.countNotes("DFU protocol version"), 1u);
    EXPECT_EQ(transfer.progressLines().back(), "10000/10000");
}

TEST(DfuClient, ATargetThatStopsAnsweringOrDragsOnEndsWithinTheDeadline)
{
    constexpr DfuTimings kWaits;
    struct Case {
        const char* what;
        sim::DfuFaults faults;
        std::size_t firmwareSize;
        std::string error;
    };
    // The errors differ by what runs out first: the wait for a single answer, or the deadline of
    // the whole transfer when each answer still arrives 100 ms before its own wait ends.
    const Case cases[] = {
        {"silent from the first request", {.silentFromRequest = 1}, kFirmwareSize,
            "no response to the protocol version request"},
        {"silent from the create of data object 2", {.silentAtDataObject = 2}, kFirmwareSize,
            "no response to the create request"},
        {"never done with an execute", {.executeMs = 3600000}, kFirmwareSize, "no response to the execute request"},
        // Each answer just within its wait: the objects take longer than the
        // deadline allows.
        {"slow at every create and execute",
            {.createMs = kWaits.createTimeoutMs - 100, .executeMs = kWaits.executeTimeoutMs - 100}, 8 * 4096,
            "the transfer did not end within 55 s"},
    };
    for (const auto& c : cases) {
        Transfer transfer(c.faults);
        EXPECT_EQ(transfer.run(testPackage(c.firmwareSize)), c.error) << c.what;
        EXPECT_FALSE(transfer.target().accepted()) << c.what;
        // Holds for the deadline error too, so the last wait must not run on past the deadline.
        EXPECT_LE(transfer.elapsedMs(), kWaits.deadlineMs) << c.what;
    }
}

// A line that has every answer of a whole transfer waiting before the first
// request: its first read brings them all, any later one waits in vain.
class AnswersAllAtOnce final : public ByteStream {
public:
    AnswersAllAtOnce(Bytes answers, test::ManualClock& clock)
        : answers_(std::move(answers))
        , clock_(clock)
    {
    }
    // The requests are ignored: the answers were laid out beforehand, in the order in which the
    // client asks.
    bool write(std::span<const std::uint8_t>, std::uint32_t) override { return true; }
    bool read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs) override
    {
        // A vain read has to use up its timeout on the clock. Otherwise a client that had lost the
        // answers would wait forever on a clock that stands still.
        if (answers_.empty())
            clock_.sleepMs(timeoutMs);
        out.insert(out.end(), answers_.begin(), answers_.end());
        answers_.clear();
        return true;
    }

private:
    Bytes answers_;
    test::ManualClock& clock_;
};

TEST(DfuClient, KeepsTheAnswersThatOneReadBringsBeyondTheAwaitedOne)
{
    // The contents are arbitrary, as no target checks them here. Both parts fit into a single
    // object, so one set of answers for each is enough.
    const DfuPackage package{Bytes(20, 0x11), Bytes(100, 0x22)};
    Bytes answers;
    const auto answer = [&](Op op, Bytes payload = {}) {
        const Bytes packet = slipEncode(responsePacket(op, Result::Success, payload));
        answers.insert(answers.end(), packet.begin(), packet.end());
    };
    // The order of these answers is the order of the client's requests; a change to the client's
    // sequence has to be made here as well.
    answer(Op::ProtocolVersion, {kProtocolVersion});
    answer(Op::ReceiptNotifSet);
    answer(Op::MtuGet, mtuPayload(131));
    const auto object = [&](ObjectType type, const Bytes& bytes) {
        // Offset 0 and CRC 0 say that the target holds nothing yet, so the client creates the
        // object instead of resuming it.
        answer(Op::Select, selectPayload({type == ObjectType::Command ? 512u : 4096u, 0, 0}));
        answer(Op::Create);
        answer(Op::CrcGet, crcPayload({static_cast<std::uint32_t>(bytes.size()), crc32(0, bytes)}));
        answer(Op::Execute);
    };
    object(ObjectType::Command, package.initPacket);
    object(ObjectType::Data, package.firmware);
    test::ManualClock clock;
    AnswersAllAtOnce line(answers, clock);
    std::vector<std::string> output;
    // If the client dropped what a read brought beyond the awaited answer, its second request
    // would already find nothing and fail with a timeout.
    EXPECT_NO_THROW(DfuClient(line, clock, {}, [&](const std::string& text) { output.push_back(text); }).run(package));
    EXPECT_EQ(output,
        (std::vector<std::string>{"Connected, protocol version 1, MTU 131", "0/100", "100/100", "Firmware written"}));
}

TEST(DfuClient, ALateResponseToARepeatedRequestDoesNotDisturbTheTransfer)
{
    Transfer transfer;
    transfer.line().setLatencyMs(10);
    // The first CRC response (of the init packet) comes after the client sent
    // the request again and while it waits for the execute response.
    transfer.line().delayFirst("DFU calculate checksum", DfuTimings{}.responseTimeoutMs + 5);
    ASSERT_EQ(transfer.run(testPackage()), std::nullopt);
    EXPECT_TRUE(transfer.target().accepted());
    // Two requests for the init packet, the original and its repeat, and one for each of the three
    // data objects.
    EXPECT_EQ(transfer.countNotes("DFU calculate checksum"), 2u + 3u);
    EXPECT_EQ(transfer.countNotes("DFU create data 4096"), 2u);
}

} // namespace
} // namespace zel::dfu
