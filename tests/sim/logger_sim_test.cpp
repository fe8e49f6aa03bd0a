// The simulated logger over a real pseudo-terminal, driven as a client drives
// an update: pass-through at 9600 baud, the module's bootloader at 57600 (kind
// 4) or its Secure DFU bootloader at 115200 (kind 5), and the logger again at
// 9600 once the module restarted.

#include "tools/logger-sim/logger_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "module/module_frames.h"
#include "tests/sim/client_frames.h"
#include "tests/sim/dfu_requests.h"
#include "tests/sim/sim_client.h"
#include "tests/sim/test_image.h"
#include "tests/support/zlib_bytes.h"
#include "tools/ble-dfu/dfu_protocol.h"

namespace zel::sim {
namespace {

using test::Bytes;
using test::Client;
using test::converse;
using test::firmwareInfo;
using test::greet;
using test::kLoggerBaud;
using test::kModuleBaud;
using test::kModuleSelector;
using test::loggerCommand;

// Asks the logger for pass-through and checks that it agreed. The client closes on return, so the
// caller can open the port again at the rate of the module's bootloader; every test that talks to
// the module starts with this.
void enterPassThrough(const LoggerSim& sim)
{
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(2, kModuleSelector));
    EXPECT_EQ(logger.receive(8), test::loggerAnswer({2, 0, 0, 0, 0, 0, 0}));
}

// What a target that takes every request answers.
std::vector<Bytes> successes(const std::vector<Bytes>& requests)
{
    // A write request gets no entry, as the target stays silent on it: a create followed by two
    // writes expects one answer, the one to the create. The first byte of a request is its opcode,
    // so no request may be empty.
    std::vector<Bytes> answers;
    for (const auto& request : requests) {
        if (request[0] != static_cast<std::uint8_t>(dfu::Op::Write))
            answers.push_back(dfu::responsePacket(static_cast<dfu::Op>(request[0]), dfu::Result::Success));
    }
    return answers;
}

// Copies the notes out in transcript order, so that a test can search or count them without the
// other fields of an entry.
std::vector<std::string> notesOf(const LoggerSim& sim)
{
    std::vector<std::string> notes;
    for (const auto& entry : sim.transcript())
        notes.push_back(entry.note);
    return notes;
}

TEST(LoggerSim, UpdatesTheModuleBehindThePassThrough)
{
    struct Case {
        const char* name;
        bool identityUnchanged;
        std::uint16_t firmwareClass; // reported afterwards
        std::uint16_t firmwareVersion;
    };
    // The transfer succeeds in both cases and "image accepted" is noted in both. They differ only
    // in what the module reports afterwards: 0x010A, or still 0x0109 when its identity is set to
    // stay unchanged.
    const Case cases[] = {
        {"new firmware reported", false, 26153, 0x010A},
        {"identity unchanged", true, 26153, 0x0109},
    };
    const Bytes image = test::tinyEsp32Image();
    const Bytes stored = test::deflated(image);
    // The frames carry the deflated bytes, while the size passed along is that of the image before
    // deflating. The begin command has to announce both sizes.
    const auto frames = test::transferFrames(stored, static_cast<std::uint32_t>(image.size()), 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.moduleFaults.identityUnchanged = c.identityUnchanged;
        // A new simulator for each case, so no image, command or note carries over from the one
        // before.
        LoggerSim sim(options);
        enterPassThrough(sim);
        {
            // The scope closes this client before the port is opened at the logger's rate below.
            Client module(sim.portPath(), kModuleBaud);
            greet(module);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                module.send(frames[i]);
                const Bytes answer = module.receiveModuleFrame();
                // The length is asserted before byte 3, the verdict, is read: a read time-out
                // gives a shorter answer, and indexing that would be out of bounds.
                ASSERT_EQ(answer.size(), 6U);
                EXPECT_EQ(answer[3], kAccepted);
                // From the first data command to the restart the module holds
                // part of the new image; the begin command alone changes nothing.
                if (i + 1 < frames.size()) {
                    EXPECT_EQ(sim.holdsPartOfImage(), i > 0) << "after frame " << i;
                }
            }
        }
        Client logger(sim.portPath(), kLoggerBaud);
        logger.send(loggerCommand(3, kModuleSelector, 0));
        EXPECT_EQ(logger.receive(8), firmwareInfo(c.firmwareClass, c.firmwareVersion));
        EXPECT_FALSE(sim.holdsPartOfImage());

        const auto storedSize = static_cast<std::uint32_t>(stored.size());
        std::vector<ModuleCommand> expected{
            {kBeginCommand, 0, 9, static_cast<std::uint32_t>(image.size()), storedSize}};
        // The step has to equal the 64 given to transferFrames. With 150 stored bytes the commands
        // would be 64 bytes at 0, 64 at 64 and the remaining 22 at 128.
        for (std::uint32_t at = 0; at < storedSize; at += 64)
            expected.push_back({kDataCommand, at, std::min<std::size_t>(64, storedSize - at), 0, 0});
        expected.push_back({kEndCommand, 0, 1, 0, 0});
        // Compares the whole list, so a command that is missing, repeated or out of order fails as
        // well as one with a wrong field.
        EXPECT_EQ(sim.moduleCommands(), expected);
        EXPECT_THAT(notesOf(sim), testing::Contains(testing::HasSubstr("image accepted")));
    }
}

// The logger's links go with its line, at a cut as at its end, as udev's
// by-id link goes with its converter: the port it hands out, a link of its
// own to its pseudo-terminal, and the link it was asked for. A client that
// reopens the port by either finds nothing, never another logger's
// pseudo-terminal of the same number; by the time the client sees the
// hang-up, the port is gone already.
TEST(LoggerSim, ItsLinksGoWithItsLine)
{
    // The process id in the name keeps test programs running at the same time from taking each
    // other's link.
    const auto link = std::filesystem::temp_directory_path() / ("zel-sim-link-" + std::to_string(::getpid()));
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "ended");
        SimOptions options;
        options.link = link.string();
        if (cut)
            options.cut = CutPoint{CutAt::Command1, 1, std::nullopt};
        // Held by pointer so that the test can end the logger at a chosen moment and still look at
        // the paths afterwards.
        auto logger = std::make_unique<LoggerSim>(options);
        const std::filesystem::path port = logger->portPath();
        ASSERT_TRUE(std::filesystem::is_symlink(port));
        // Both names have to resolve to the same pseudo-terminal, or the checks below would say
        // nothing about this logger's line.
        ASSERT_EQ(std::filesystem::canonical(port), logger->devicePath());
        ASSERT_EQ(std::filesystem::canonical(link), logger->devicePath());
        if (cut) {
            Client client(link.string(), kLoggerBaud, Client::Line::MayGo);
            client.send(loggerCommand(1));
            // Each wait is one read time-out: ten are ample for the cut.
            for (int wait = 0; wait < 10 && !client.gone(); ++wait)
                EXPECT_TRUE(client.receive(8).empty());
            EXPECT_TRUE(client.gone());
        } else {
            logger.reset();
        }
        // is_symlink looks at the link itself. exists would follow it and report a link left
        // dangling as gone. In the cut case the logger object is still alive here, so it was the
        // cut that removed the links, not the destructor.
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_FALSE(std::filesystem::exists(port.parent_path())) << "the port's own folder goes with it";
    }
}

// The line dies at the first data command and stays dead: opening the port again at the logger's
// rate doesn't bring it back.
TEST(LoggerSim, DeadLineAnswersNeitherModuleNorLogger)
{
    SimOptions options;
    options.moduleFaults.dropAfterData = 1;
    LoggerSim sim(options);
    enterPassThrough(sim);
    {
        Client module(sim.portPath(), kModuleBaud);
        greet(module);
        module.send(test::beginFrame(100, 50));
        EXPECT_EQ(module.receiveModuleFrame().at(3), kAccepted);
        // These 50 bytes are all the stored data the begin command announced, yet without an end
        // command the module still counts as holding a part.
        module.send(test::dataFrame(0, Bytes(50, 0x11)));
        EXPECT_TRUE(module.receive(1).empty());
    }
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(1));
    EXPECT_TRUE(logger.receive(8).empty());
    // The begin and the data command. The logger command sent on the dead line isn't counted among
    // them.
    EXPECT_EQ(sim.moduleCommands().size(), 2U);
    EXPECT_THAT(notesOf(sim), testing::Contains("the line is dead, ignored"));
    EXPECT_TRUE(sim.holdsPartOfImage());
}

// From the first data command on, the module sends intact frames that answer nothing. A client
// that waits for its answer as long as anything arrives would never stop.
TEST(LoggerSim, ModuleThatOnlySendsStatusFramesKeepsSendingThem)
{
    SimOptions options;
    options.moduleFaults.statusOnlyFromData = 1;
    LoggerSim sim(options);
    enterPassThrough(sim);
    Client module(sim.portPath(), kModuleBaud);
    greet(module);
    module.send(test::beginFrame(100, 50));
    EXPECT_EQ(module.receiveModuleFrame().at(3), kAccepted);
    module.send(test::dataFrame(0, Bytes(50, 0x11)));
    // Frame after frame, each complete within one read time-out, none an answer.
    for (int i = 0; i < 4; ++i) {
        const Bytes frame = module.receiveModuleFrame();
        ASSERT_FALSE(frame.empty()) << i;
        // The answer to a data command would be a long frame, so a short one can't be mistaken for
        // it; its valid checksum rules out a damaged answer.
        EXPECT_FALSE(isLongFrame(frame[0])) << i;
        EXPECT_TRUE(frameChecksumOk(frame)) << i;
    }
    EXPECT_EQ(sim.moduleCommands().size(), 2U);
}

TEST(LoggerSim, KindFiveModuleTakesFirmwareThroughSecureDfu)
{
    enum class Tool { Silent, Pings, Uploads }; // what the client at 115200 baud does
    struct Case {
        const char* name;
        bool identityUnchanged;
        Tool tool;
        std::optional<std::uint16_t> firmwareVersion; // reported afterwards; nothing: no answer
        const char* note;
    };
    const char* const kGaveUp
        = "back at the logger's rate: the DFU bootloader gave up, the module starts its old firmware";
    // The last two cases differ in whether the bootloader was ever spoken to at its own rate.
    // After a ping, the return to the logger's rate makes it give up and the old firmware answers;
    // without one, that rate is just another wrong one and nothing answers.
    const Case cases[] = {
        {"firmware accepted", false, Tool::Uploads, 0x010A, "DFU firmware accepted"},
        {"identity unchanged", true, Tool::Uploads, 0x0109, "DFU firmware accepted"},
        {"client leaves without firmware", false, Tool::Pings, 0x0109, kGaveUp},
        {"client never talks", false, Tool::Silent, std::nullopt, "wrong baud rate for the DFU bootloader, ignored"},
    };
    const Bytes firmware = test::testFirmware(300);
    const auto upload = test::uploadRequests(test::initPacketFor(firmware), firmware);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.moduleKind = 5;
        options.moduleFaults.identityUnchanged = c.identityUnchanged;
        LoggerSim sim(options);
        enterPassThrough(sim);
        {
            // Runs in every case, which is why the wrong-rate note is expected in all of them
            // below. The bytes are a proper ping, so only the rate can be what leaves them
            // unanswered.
            Client wrongRate(sim.portPath(), kModuleBaud);
            wrongRate.send(dfu::slipEncode(dfu::pingRequest(1)));
            EXPECT_TRUE(wrongRate.receive(1).empty());
        }
        if (c.tool != Tool::Silent) {
            Client module(sim.portPath(), dfu::kDfuBaud);
            const Bytes version{dfu::kProtocolVersion};
            // The ping's number comes back in its answer, and the two answers have to arrive in
            // the order of their requests.
            EXPECT_EQ(converse(module, {dfu::pingRequest(7), dfu::protocolVersionRequest()}),
                (std::vector<Bytes>{dfu::responsePacket(dfu::Op::Ping, dfu::Result::Success, Bytes{7}),
                    dfu::responsePacket(dfu::Op::ProtocolVersion, dfu::Result::Success, version)}));
            if (c.tool == Tool::Uploads) {
                EXPECT_EQ(converse(module, upload), successes(upload));
            }
        }
        Client logger(sim.portPath(), kLoggerBaud);
        logger.send(loggerCommand(3, kModuleSelector, 0));
        // An empty list stands for a read time-out without a byte, expected when the client stayed
        // silent.
        EXPECT_EQ(logger.receive(8), c.firmwareVersion ? firmwareInfo(26153, *c.firmwareVersion) : Bytes{});

        const auto notes = notesOf(sim);
        EXPECT_THAT(notes, testing::Contains("pass-through: the line belongs to the module's DFU bootloader"));
        EXPECT_THAT(notes, testing::Contains("wrong baud rate for the DFU bootloader, ignored"));
        EXPECT_THAT(notes, testing::Contains(c.note));
        // Ping 7 is noted once, and only if the client spoke at the right rate. The ping at the
        // wrong rate carried 1, so it can't be counted here by mistake.
        EXPECT_EQ(std::count(notes.begin(), notes.end(), "DFU ping 7"), c.tool == Tool::Silent ? 0 : 1);
        // The 300 bytes of firmware go as a single data object, so one create is expected.
        EXPECT_EQ(std::count(notes.begin(), notes.end(), "DFU create data 300"), c.tool == Tool::Uploads ? 1 : 0);
    }
}

TEST(LoggerSim, KindFiveBootloaderKeepsItsProgressAcrossReopens)
{
    SimOptions options;
    options.moduleKind = 5;
    LoggerSim sim(options);
    enterPassThrough(sim);
    const Bytes firmware = test::testFirmware(300);
    // The init packet and the firmware are kept as separate request lists, so the test can stop in
    // the middle of the second.
    const auto init = test::objectRequests(dfu::ObjectType::Command, test::initPacketFor(firmware));
    const auto data = test::objectRequests(dfu::ObjectType::Data, firmware);
    {
        Client first(sim.portPath(), dfu::kDfuBaud);
        EXPECT_EQ(converse(first, init), successes(init));
        EXPECT_FALSE(sim.holdsPartOfImage()) << "the init packet alone";
        // The object is left unfinished on purpose: its checksum and execute requests aren't sent
        // before the client closes.
        const std::vector<Bytes> twoWrites(data.begin(), data.begin() + 3); // create and 128 bytes
        EXPECT_EQ(converse(first, twoWrites), successes(twoWrites));
        EXPECT_TRUE(sim.holdsPartOfImage());
    }
    Client second(sim.portPath(), dfu::kDfuBaud);
    // The second client has to be told of the first one's work: an offset of 128 and the checksum
    // of exactly those bytes.
    const Bytes held = dfu::selectPayload({kDfuDataMaxSize, 128, dfu::crc32(0, std::span(firmware).first(128))});
    EXPECT_EQ(converse(second, {dfu::selectRequest(dfu::ObjectType::Data)}),
        std::vector<Bytes>{dfu::responsePacket(dfu::Op::Select, dfu::Result::Success, held)});
    // The list starts with its create request again, so the object is sent from its beginning and
    // not resumed at 128. The bytes already held must not be counted twice, or the firmware
    // wouldn't be accepted.
    EXPECT_EQ(converse(second, data), successes(data));
    EXPECT_THAT(notesOf(sim), testing::Contains("DFU firmware accepted"));
}

TEST(LoggerSim, KindFivePassThroughNeedsTheModuleSelector)
{
    SimOptions options;
    options.moduleKind = 5;
    LoggerSim sim(options);
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(2));
    // 0x22 is command 2 with 0x20 set, where an accepted pass-through answers with a plain 2.
    EXPECT_EQ(logger.receive(8).at(0), 0x22); // the error bit: command 2 for another device
    // Sent by the same client at the same rate: an answer shows that the refused command left the
    // line with the logger.
    logger.send(loggerCommand(3, kModuleSelector, 0));
    EXPECT_EQ(logger.receive(8), firmwareInfo(26153, 0x0109));
    EXPECT_THAT(
        notesOf(sim), testing::Not(testing::Contains("pass-through: the line belongs to the module's DFU bootloader")));
}

} // namespace
} // namespace zel::sim
