// The simulated logger's module keeps its flash across runs and has its line
// cut at a named step of an update: a scripted client runs the update as the
// updater and its DFU tool do over the pseudo-terminal, the simulator cuts
// where the point says, and a simulator started from the state file it left
// powers up from it.

#include "tools/logger-sim/logger_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/sim/client_frames.h"
#include "tests/sim/dfu_requests.h"
#include "tests/sim/sim_client.h"
#include "tests/support/temp_dir.h"
#include "tests/sim/test_image.h"
#include "tests/support/zlib_bytes.h"
#include "module/module_frames.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/ble-dfu/slip.h"

namespace zel::sim {
namespace {

using test::Bytes;
using test::Client;
using test::kLoggerBaud;
using test::kModuleBaud;
using test::kModuleSelector;
using test::loggerCommand;
using Holds = FlashState::Holds;
using Line = Client::Line;

// One second of the restart wait for the simulator and the scripted client.
constexpr int kSecondMs = 10;
// The scripted client's wait after the module restarted, before its check:
// the updater's, long enough for the simulator to reach its seconds however
// busy the machine is.
constexpr int kRestartWaitSeconds = 25;
constexpr std::size_t kBlockSize = 64;
const FirmwareId kOldFirmware{26153, 0x0109};
const FirmwareId kNewFirmware{26153, 0x010A};

// What the scripted client programs: a kind-4 image of some 17 blocks, or a
// kind-5 firmware of two data objects.
struct Kind4Image {
    Bytes image;
    Bytes stored;
};

const Kind4Image& kind4Image()
{
    static const Kind4Image image = [] {
        Bytes segment(1024);
        std::uint32_t noise = 1;
        for (auto& b : segment) {
            noise = noise * 1664525U + 1013904223U; // bytes that do not deflate
            b = static_cast<std::uint8_t>(noise >> 24);
        }
        Kind4Image made{test::esp32Image(segment), {}};
        made.stored = test::deflated(made.image);
        return made;
    }();
    return image;
}

const Bytes& kind5Firmware()
{
    static const Bytes firmware = test::testFirmware(kDfuDataMaxSize + 300);
    return firmware;
}

const Bytes& kind5Init()
{
    static const Bytes init = test::initPacketFor(kind5Firmware());
    return init;
}

// The requests of one object as the DFU tool sends them: create, writes, a
// CRC request, execute.
std::vector<Bytes> checkedObject(dfu::ObjectType type, std::span<const std::uint8_t> bytes)
{
    auto requests = test::objectRequests(type, bytes);
    requests.insert(requests.end() - 1, dfu::crcRequest());
    return requests;
}

std::vector<Bytes> kind5Requests(std::size_t fromObject = 0)
{
    std::vector<Bytes> requests
        = fromObject == 0 ? checkedObject(dfu::ObjectType::Command, kind5Init()) : std::vector<Bytes>{};
    const auto& firmware = kind5Firmware();
    for (std::size_t at = fromObject * kDfuDataMaxSize; at < firmware.size(); at += kDfuDataMaxSize) {
        const auto object = checkedObject(dfu::ObjectType::Data,
            std::span(firmware).subspan(at, std::min<std::size_t>(kDfuDataMaxSize, firmware.size() - at)));
        requests.insert(requests.end(), object.begin(), object.end());
    }
    return requests;
}

SimOptions simOptions(int kind, const std::string& flashPath, std::optional<FlashState> flash = std::nullopt)
{
    SimOptions options;
    options.moduleKind = kind;
    options.flash = flash ? *flash : FlashState{.kind = kind};
    options.flashPath = flashPath;
    options.cutSecondMs = kSecondMs;
    return options;
}

// A module of `kind` whose line is cut at `point` (its text), the way `mode` says.
SimOptions cutOptions(int kind, const std::string& flashPath, std::string_view point, CutMode mode = CutMode::Power)
{
    SimOptions options = simOptions(kind, flashPath);
    options.cut = parseCutPoint(point);
    options.cutMode = mode;
    return options;
}

bool cut(const LoggerSim& sim, const Client& client)
{
    return sim.lineCut() || client.gone();
}

void waitMs(const LoggerSim& sim, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!sim.lineCut() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The updater's questions before the update, up to the pass-through.
bool identify(const LoggerSim& sim)
{
    Client logger(sim.portPath(), kLoggerBaud, Line::MayGo);
    for (const Bytes& command :
        {loggerCommand(1), loggerCommand(3, kModuleSelector, 2), loggerCommand(3, kModuleSelector, 0),
            loggerCommand(3, kModuleSelector, 1), loggerCommand(2, kModuleSelector)}) {
        logger.send(command);
        logger.receive(8);
        if (cut(sim, logger))
            return false;
    }
    return true;
}

bool programKind4(const LoggerSim& sim)
{
    Client module(sim.portPath(), kModuleBaud, Line::MayGo);
    module.receiveModuleFrame();
    if (cut(sim, module))
        return false;
    module.send(test::porAck());
    const auto& image = kind4Image();
    for (const auto& frame :
        test::transferFrames(image.stored, static_cast<std::uint32_t>(image.image.size()), kBlockSize)) {
        module.send(frame);
        module.receiveModuleFrame();
        if (cut(sim, module))
            return false;
    }
    return true;
}

bool programKind5(const LoggerSim& sim)
{
    Client tool(sim.portPath(), dfu::kDfuBaud, Line::MayGo);
    for (const auto& request : kind5Requests()) {
        tool.send(dfu::slipEncode(request));
        if (request[0] != static_cast<std::uint8_t>(dfu::Op::Write))
            tool.receiveSlipPacket();
        if (cut(sim, tool))
            return false;
    }
    return true;
}

// An update as the updater runs it, until it ends or the line is cut: the
// questions, the module's transfer, the wait after the restart and the check.
void runScriptedUpdate(const LoggerSim& sim, int kind)
{
    if (!identify(sim) || !(kind == 4 ? programKind4(sim) : programKind5(sim)))
        return;
    waitMs(sim, kRestartWaitSeconds * kSecondMs);
    Client logger(sim.portPath(), kLoggerBaud, Line::MayGo);
    logger.send(loggerCommand(3, kModuleSelector, 0));
    logger.receive(8);
}

// Runs the scripted update against a simulator set to cut, and waits for the cut.
void runCutUpdate(LoggerSim& sim, int kind)
{
    runScriptedUpdate(sim, kind);
    waitMs(sim, 2000);
    ASSERT_TRUE(sim.lineCut());
}

Bytes head(const Bytes& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// What the simulator reports for the module's running firmware.
Bytes runningFirmware(const LoggerSim& sim)
{
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(3, kModuleSelector, 0));
    return logger.receive(8);
}

struct CutCase {
    int kind;
    const char* point;
    TranscriptEntry::Kind lastKind; // the last frame before the cut, to or from the client
    const char* lastNote; // a part of its note
    Bytes lastBytes; // its bytes; empty: not checked
    Holds holds; // the flash afterwards
    std::size_t held = 0; // part: the stored bytes (kind 4) or verified bytes (kind 5) it holds
    bool ran = false; // whole: whether the module ran it
};

TEST(FlashAndCuts, EachCutPointCutsTheLineWhereItSaysAndTheFlashTellsTheTruth)
{
    using Entry = TranscriptEntry::Kind;
    const auto& stored = kind4Image().stored;
    const auto& firmware = kind5Firmware();
    const Bytes accepted = moduleFrame(frameFirstByte(kLongFrameType), Bytes{kAccepted});
    const Bytes passThrough = test::loggerAnswer({2, 0, 0, 0, 0, 0, 0});
    const CutCase cases[] = {
        {4, "command-1", Entry::FromClient, "command 1: logger identity", loggerCommand(1), Holds::Untouched},
        {4, "answer-torn:command-3-2:1:3", Entry::ToClient, "answer, torn after 3 bytes", {3, 0x29, 0x66},
            Holds::Untouched},
        {4, "command-2", Entry::FromClient, "command 2: pass-through", loggerCommand(2, kModuleSelector),
            Holds::Untouched},
        {4, "pass-through", Entry::ToClient, "answer", passThrough, Holds::Untouched},
        {4, "por", Entry::ToClient, "answer", passThrough, Holds::Untouched},
        {4, "answer-torn:por:11", Entry::ToClient, "POR, torn after 11 bytes", {}, Holds::Untouched},
        {4, "por-ack", Entry::FromClient, "POR acknowledged", test::porAck(), Holds::Untouched},
        {4, "begin", Entry::FromClient, "begin image",
            test::beginFrame(
                static_cast<std::uint32_t>(kind4Image().image.size()), static_cast<std::uint32_t>(stored.size())),
            Holds::Untouched},
        {4, "data:3", Entry::FromClient, "data offset 128 length 64",
            test::dataFrame(128, std::span(stored).subspan(128, kBlockSize)), Holds::Part, 192},
        {4, "answer-torn:data:3:5", Entry::ToClient, "answer 10: accepted, torn after 5 bytes", head(accepted, 5),
            Holds::Part, 192},
        {4, "end", Entry::FromClient, "image accepted", test::endFrame(), Holds::Whole, 0, false},
        {4, "end-answer", Entry::ToClient, "answer 10: accepted", accepted, Holds::Whole, 0, false},
        {4, "restart:2", Entry::ToClient, "answer 10: accepted", accepted, Holds::Whole, 0, true},
        {4, "reopen", Entry::FromClient, "not taken: the line is cut", loggerCommand(3, kModuleSelector, 0),
            Holds::Whole, 0, true},
        {4, "command-3-0:2", Entry::FromClient, "command 3: module information 0", {}, Holds::Whole, 0, true},
        {5, "before-create-command", Entry::FromClient, "not taken: the line is cut",
            dfu::createRequest(dfu::ObjectType::Command, static_cast<std::uint32_t>(kind5Init().size())),
            Holds::Untouched},
        {5, "after-write-command:1", Entry::FromClient, "DFU write", dfu::writeRequest(kind5Init()), Holds::Untouched},
        {5, "answer-torn:after-execute-command:2", Entry::ToClient, "torn after 2 bytes", {0x60, 0x04},
            Holds::Untouched},
        {5, "after-create-data:1", Entry::ToClient, "DFU response create: success", {}, Holds::Part, 0},
        {5, "before-write-data:65", Entry::FromClient, "not taken: the line is cut",
            dfu::writeRequest(std::span(firmware).subspan(kDfuDataMaxSize, 64)), Holds::Part, kDfuDataMaxSize},
        {5, "after-crc-data:2", Entry::ToClient, "DFU response calculate checksum: success", {}, Holds::Part,
            kDfuDataMaxSize},
        {5, "before-execute-data:2", Entry::FromClient, "not taken: the line is cut", dfu::executeRequest(),
            Holds::Part, kDfuDataMaxSize},
        {5, "after-execute-data:2", Entry::ToClient, "DFU response execute: success", {}, Holds::Whole, 0, false},
        {5, "restart:0", Entry::ToClient, "DFU response execute: success", {}, Holds::Whole, 0, true},
    };
    test::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string path = folder.file(std::string(c.point) + ".json");
        const SimOptions options = cutOptions(c.kind, path, c.point);
        ASSERT_TRUE(options.cut);
        LoggerSim sim(options);
        runCutUpdate(sim, c.kind);

        auto transcript = sim.transcript();
        ASSERT_FALSE(transcript.empty());
        EXPECT_EQ(transcript.back().note, "line cut at " + cutPointText(*options.cut) + ": the logger's power lost");
        std::erase_if(transcript, [](const TranscriptEntry& e) { return e.kind == Entry::Note; });
        ASSERT_FALSE(transcript.empty());
        const auto& last = transcript.back();
        EXPECT_EQ(last.kind, c.lastKind);
        EXPECT_THAT(last.note, testing::HasSubstr(c.lastNote));
        if (!c.lastBytes.empty()) {
            EXPECT_EQ(last.bytes, c.lastBytes);
        }

        std::string why;
        const auto file = loadFlashState(path, c.kind, why);
        ASSERT_TRUE(file) << why;
        EXPECT_EQ(*file, *sim.flash()) << "the file says what the simulator holds";
        EXPECT_EQ(file->holds, c.holds);
        EXPECT_FALSE(file->passThrough) << "the logger lost its power";
        EXPECT_EQ(c.kind == 4 ? file->storedBytes : file->verified.size(), c.held);
        EXPECT_EQ(file->ran, c.ran);
    }
}

TEST(FlashAndCuts, TheModulePowersUpFromTheFlashItWasLeftWith)
{
    const struct {
        int kind;
        std::optional<const char*> point; // nothing: no update ran
        FirmwareId reported;
    } cases[] = {
        {4, std::nullopt, kOldFirmware},
        {4, "data:3", kNoApplication},
        {4, "end", kNewFirmware},
        {4, "restart:0", kNewFirmware},
        {5, std::nullopt, kOldFirmware},
        {5, "after-execute-data:1", kNoApplication},
        {5, "after-execute-data:2", kNewFirmware},
    };
    test::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.point.value_or("-"));
        const std::string path = folder.file("flash.json");
        std::filesystem::remove(path);
        if (c.point) {
            LoggerSim sim(cutOptions(c.kind, path, *c.point));
            runCutUpdate(sim, c.kind);
        }
        std::string why;
        const auto flash = loadFlashState(path, c.kind, why);
        ASSERT_TRUE(flash) << why;
        {
            const LoggerSim sim(simOptions(c.kind, path, flash));
            EXPECT_EQ(runningFirmware(sim), test::firmwareInfo(c.reported.firmwareClass, c.reported.version));
        }
        const auto after = loadFlashState(path, c.kind, why);
        ASSERT_TRUE(after) << why;
        EXPECT_EQ(after->holds, flash->holds);
        EXPECT_EQ(after->ran, flash->holds == Holds::Whole) << "a whole image has run once powered up";
    }
}

TEST(FlashAndCuts, AKindFiveModuleResumesFromItsLastVerifiedObjectAfterAPowerCut)
{
    test::TempDir folder;
    const std::string path = folder.file("flash.json");
    {
        // Cut in the middle of data object 2 (writes 65 to 69): what it wrote of it was never verified.
        SimOptions options = simOptions(5, path);
        options.cut = parseCutPoint("after-write-data:67");
        LoggerSim sim(options);
        runCutUpdate(sim, 5);
    }
    std::string why;
    const auto flash = loadFlashState(path, 5, why);
    ASSERT_TRUE(flash) << why;
    LoggerSim sim(simOptions(5, path, flash));
    {
        Client logger(sim.portPath(), kLoggerBaud);
        logger.send(loggerCommand(2, kModuleSelector));
        EXPECT_EQ(logger.receive(8).size(), 8U);
    }
    {
        Client tool(sim.portPath(), dfu::kDfuBaud);
        const auto& firmware = kind5Firmware();
        const Bytes held = dfu::selectPayload(
            {kDfuDataMaxSize, kDfuDataMaxSize, dfu::crc32(0, std::span(firmware).first(kDfuDataMaxSize))});
        EXPECT_EQ(test::converse(tool, {dfu::selectRequest(dfu::ObjectType::Data)}),
            std::vector<Bytes>{dfu::responsePacket(dfu::Op::Select, dfu::Result::Success, held)});
        const auto rest = test::converse(tool, kind5Requests(1));
        for (const auto& answer : rest) {
            ASSERT_GE(answer.size(), 3U);
            EXPECT_EQ(answer[2], static_cast<std::uint8_t>(dfu::Result::Success));
        }
    }
    EXPECT_EQ(runningFirmware(sim), test::firmwareInfo(kNewFirmware.firmwareClass, kNewFirmware.version));
    EXPECT_EQ(sim.flash()->holds, Holds::Whole);
}

// Whether the line belongs to the module: its bootloader answers at its rate.
bool moduleHasTheLine(const LoggerSim& sim, int kind)
{
    if (kind == 4) {
        Client module(sim.portPath(), kModuleBaud);
        return !module.receiveModuleFrame().empty();
    }
    Client tool(sim.portPath(), dfu::kDfuBaud);
    return !test::converse(tool, {dfu::selectRequest(dfu::ObjectType::Data)}).front().empty();
}

TEST(FlashAndCuts, APulledCableLeavesTheLoggerPassingThroughUntilItIsPowerCycled)
{
    const struct {
        int kind;
        const char* point;
        bool passingThrough;
    } cases[] = {
        {4, "data:3", true},
        {4, "command-2", false},
        {5, "after-execute-data:1", true},
    };
    test::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string path = folder.file(std::string(c.point) + ".json");
        {
            LoggerSim sim(cutOptions(c.kind, path, c.point, CutMode::Cable));
            runCutUpdate(sim, c.kind);
            EXPECT_THAT(sim.transcript().back().note, testing::HasSubstr("the cable pulled"));
        }
        std::string why;
        auto flash = loadFlashState(path, c.kind, why);
        ASSERT_TRUE(flash) << why;
        EXPECT_EQ(flash->passThrough, c.passingThrough);
        {
            // Started again from the file: the logger still passes the line through.
            const LoggerSim sim(simOptions(c.kind, path, flash));
            Client logger(sim.portPath(), kLoggerBaud);
            logger.send(loggerCommand(1));
            EXPECT_EQ(logger.receive(8).empty(), c.passingThrough);
        }
        if (!c.passingThrough)
            continue;
        {
            const LoggerSim sim(simOptions(c.kind, path, flash));
            EXPECT_TRUE(moduleHasTheLine(sim, c.kind));
        }
        flash->passThrough = false; // --power-cycle
        const LoggerSim sim(simOptions(c.kind, path, flash));
        EXPECT_EQ(runningFirmware(sim), test::firmwareInfo(kNoApplication.firmwareClass, kNoApplication.version));
    }
}

} // namespace
} // namespace zel::sim
