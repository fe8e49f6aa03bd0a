// The module update end to end: the run a front end starts (startUpdate),
// its TKECommThread over a real pseudo-terminal against the simulated logger
// and its module's bootloader, with the test clock. Each run is checked by the
// events it posts and by what crossed the line. Every run gets its request and
// its own Cancel; nothing is shared between runs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "catalogue/image_digest.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "module/frame_gap.h"
#include "module/update_request.h"
#include "tests/support/adapter_tree.h"
#include "tests/support/fast_clock.h"
#include "tests/support/worker_run.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using sim::ModuleFaults;
using std::chrono::milliseconds;
using test::embeddedHeader;
using test::ev;
using test::Events;
using test::kIdentified;
using test::progress;
using test::reportLines;
using test::Steps;
using test::steps;
using test::then;

// The test clock, with something to do on the worker's thread at its n-th
// wait of a given length: the 1000 ms steps of the settle wait, or the waits
// before a module frame for the gap after the one before. With the ticks
// standing still (`tickSpeedUp` 0) every such wait is the whole gap, and the
// first comes before the begin command, the one after the POR's
// acknowledgement.
class HookClock final : public Clock {
public:
    HookClock(std::uint32_t ms, int occurrence, std::function<void()> hook, std::uint32_t tickSpeedUp = 1)
        : fast_(tickSpeedUp)
        , ms_(ms)
        , left_(occurrence)
        , hook_(std::move(hook))
    {
    }
    std::uint32_t tickMs() override { return fast_.tickMs(); }
    void sleepMs(std::uint32_t ms) override
    {
        if (ms == ms_ && --left_ == 0)
            hook_();
        fast_.sleepMs(ms);
    }

private:
    test::FastClock fast_;
    const std::uint32_t ms_;
    int left_;
    std::function<void()> hook_;
};

constexpr std::uint32_t kSettleStep = 1000;
// The whole gap between two module frames, counted in ticks (module/frame_gap.h).
constexpr std::uint32_t kFrameGapWait = FrameGap::kMinimumMs + 1;

// From now on the worker's port refuses writes while its reads still work, as
// a USB serial driver does when its device is going away: the worker's
// descriptor of the port is replaced by a read-only one of the same line.
void refuseWrites(const std::string& portPath)
{
    namespace fs = std::filesystem;
    const fs::path port = fs::canonical(portPath);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != port || error)
            continue;
        const int readOnly = open(port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        dup2(readOnly, std::stoi(entry.path().filename().string()));
        close(readOnly);
    }
}

UpdateRequest requestFor(const std::string& port, Clock& clock)
{
    UpdateRequest request;
    request.port = port;
    request.clock = &clock;
    return request;
}

Events runUpdate(const std::string& port, Clock& clock)
{
    return test::runUpdate(requestFor(port, clock));
}

Events runUpdate(const std::string& port)
{
    test::FastClock clock;
    return runUpdate(port, clock);
}

bool sentPassThrough(const sim::LoggerSim& logger)
{
    const auto frames = logger.framesFromClient();
    return std::any_of(frames.begin(), frames.end(), [](const sim::LoggerFrame& f) { return f[0] == 0x82; });
}

using ModuleUpdate = ::testing::Test;

TEST_F(ModuleUpdate, ProgramsTheEmbeddedImageAndVerifiesIt)
{
    sim::LoggerSim logger;
    const Events events = runUpdate(logger.portPath());

    EXPECT_EQ(steps(events),
        then(kIdentified,
            {ev(cEV_UPDATE, 0), ev(cEV_PROGRAMMING, 0), ev(cEV_SETTLE, 25), ev(cEV_CLASS, 26153),
                ev(cEV_VERSION, 0x010A), ev(cEV_DONE, 0)}));
    // The image chosen, compared and programmed is the embedded one, and the
    // events that name it carry it.
    test::expectImageOf(events, cEV_CHECK, embeddedHeader());
    test::expectImageOf(events, cEV_UPDATE, embeddedHeader());
    test::expectImageOf(events, cEV_DONE, embeddedHeader());
    // The image being programmed names exactly the bytes the module took.
    const std::vector<std::uint8_t> taken = logger.acceptedImage();
    for (int code : {cEV_UPDATE, cEV_DONE}) {
        const EventImage image = *test::eventsOf(events, code).at(0).image;
        EXPECT_EQ(image.storedSize, static_cast<std::int64_t>(taken.size())) << code;
        EXPECT_EQ(image.sha256, sha256Hex(taken)) << code;
    }
    // Each identity says whom it describes: logger, module, module after the restart.
    std::vector<EventSubject> subjects;
    for (const auto& e : events) {
        if (e.subject != EventSubject::None)
            subjects.push_back(e.subject);
    }
    using enum EventSubject;
    EXPECT_EQ(subjects,
        (std::vector<EventSubject>{Logger, Logger, Module, Module, Module, Module, Module, Module, Module,
            ModuleAfterRestart, ModuleAfterRestart}));

    const auto lines = reportLines(events);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].value, 0);
    EXPECT_EQ(lines[0].text.rfind("POR22: 08 13 01 00 29 66 12 00 1F 00 01 04 ", 0), 0U) << lines[0].text;
    EXPECT_EQ(lines[1], (WorkerEvent{cEV_TEXT, 1, "CL26153 PF18 PR31 V1 B4 [NINA-W102]", {}}));

    // Progress only when it changes, never 100, and after the last block 99.
    test::expectProgressSteps(events);
    EXPECT_EQ(progress(events).back(), 99);

    // Begin with both sizes, 472 blocks of 1024 bytes and one of 913, end.
    const auto commands = logger.moduleCommands();
    ASSERT_EQ(commands.size(), 475U);
    EXPECT_EQ(commands.front().code, 0x0C);
    EXPECT_EQ(commands.front().imageSize, 784724U);
    EXPECT_EQ(commands.front().storedSize, 484241U);
    for (std::size_t i = 0; i < 473; ++i) {
        const auto& data = commands[1 + i];
        ASSERT_EQ(data.code, 0x0E) << i;
        ASSERT_EQ(data.offset, i * 1024) << i;
        ASSERT_EQ(data.dataLength, i < 472 ? 1024U : 913U) << i;
    }
    EXPECT_EQ(commands.back().code, 0x0D);

    // The module holds exactly the stored bytes of the image and reports the new firmware.
    const EmbeddedImage& image = embeddedImages()[0];
    EXPECT_TRUE(std::ranges::equal(
        logger.acceptedImage(), std::span(image.storedBytes, static_cast<std::size_t>(image.storedSize))));
    EXPECT_EQ(logger.reportedFirmware().version, 0x010A);

    // Logger commands: two resets, identity, module information 2, 0 and 1,
    // pass-through; after the restart, at 9600 baud again, information 0.
    std::vector<std::vector<std::uint8_t>> loggerHeads;
    for (const auto& f : logger.framesFromClient())
        loggerHeads.push_back({f[0], f[1], f[2]});
    const std::vector<std::vector<std::uint8_t>> expected{{0, 0, 0}, {0, 0, 0}, {0x81, 0, 0}, {0x83, 0x30, 2},
        {0x83, 0x30, 0}, {0x83, 0x30, 1}, {0x82, 0x30, 0}, {0x83, 0x30, 0}};
    EXPECT_EQ(loggerHeads, expected);
}

struct FailureCase {
    const char* name;
    sim::SimOptions options;
    Steps expected; // without progress and report lines
    bool passThrough; // whether the logger was switched to pass-through
};

sim::SimOptions withLogger(std::function<void(sim::SimOptions&)> change)
{
    sim::SimOptions options;
    change(options);
    return options;
}

TEST_F(ModuleUpdate, FailuresOfIdentificationAndSelection)
{
    const FailureCase cases[] = {
        {"another logger class", withLogger([](auto& o) { o.identity.loggerClass = 26135; }),
            {ev(cEV_START, 0), ev(cEV_CLASS, 26135), ev(cEV_VERSION, 0x0205), ev(cEV_FAILED, cEX_NO_UPDATE)}, false},
        {"logger firmware too old", withLogger([](auto& o) { o.identity.loggerVersion = 0x01FF; }),
            {ev(cEV_START, 0), ev(cEV_CLASS, 26145), ev(cEV_VERSION, 0x01FF), ev(cEV_FAILED, cEX_NO_UPDATE)}, false},
        {"module that takes no update of ours", withLogger([](auto& o) { o.identity.updateClass = 26154; }),
            {ev(cEV_START, 0), ev(cEV_CLASS, 26145), ev(cEV_VERSION, 0x0205), ev(cEV_UPDATE_CLASS, 26154),
                ev(cEV_PLATFORM, 18), ev(cEV_PRINT, 31), ev(cEV_FAILED, cEX_NO_IMAGE)},
            false},
        {"unknown platform", withLogger([](auto& o) { o.identity.modulePlatform = 22; }),
            {ev(cEV_START, 0), ev(cEV_CLASS, 26145), ev(cEV_VERSION, 0x0205), ev(cEV_UPDATE_CLASS, 26153),
                ev(cEV_PLATFORM, 65535), ev(cEV_PRINT, 31), ev(cEV_CLASS, 26153), ev(cEV_VERSION, 0x0109),
                ev(cEV_PRINT, 31), ev(cEV_PLATFORM, 65535), ev(cEV_CHECK, 1), ev(cEV_FAILED, cEX_NO_IMAGE)},
            false},
        {"module without firmware identity", withLogger([](auto& o) { o.identity.firmwareClass = 0; }),
            {ev(cEV_START, 0), ev(cEV_CLASS, 26145), ev(cEV_VERSION, 0x0205), ev(cEV_UPDATE_CLASS, 26153),
                ev(cEV_PLATFORM, 18), ev(cEV_PRINT, 31), ev(cEV_UNKNOWN_MODULE, 0), ev(cEV_CHECK, 1), ev(cEV_UPDATE, 0),
                ev(cEV_PROGRAMMING, 0), ev(cEV_SETTLE, 25), ev(cEV_CLASS, 26153), ev(cEV_VERSION, 0x010A),
                ev(cEV_DONE, 0)},
            true},
    };
    for (const auto& c : cases) {
        sim::LoggerSim sim(c.options);
        EXPECT_EQ(steps(runUpdate(sim.portPath())), c.expected) << c.name;
        EXPECT_EQ(sentPassThrough(sim), c.passThrough) << c.name;
    }
}

// A module without a valid firmware is what an interrupted update leaves:
// the run says that it finishes it, beside the designed line.
TEST_F(ModuleUpdate, AModuleWithoutValidFirmwareIsAnInterruptedUpdateToFinish)
{
    for (const bool infoOnly : {false, true}) {
        SCOPED_TRACE(infoOnly ? "read info only" : "update");
        sim::LoggerSim logger(withLogger([](auto& o) { o.identity.firmwareClass = 0; }));
        test::FastClock clock;
        UpdateRequest request = requestFor(logger.portPath(), clock);
        request.readInfoOnly = infoOnly;
        const Events events = test::runUpdate(request);
        const Events lines = reportLines(events);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text,
            infoOnly ? "The module has no valid firmware, as after an interrupted update."
                     : "The module has no valid firmware, as after an interrupted update: this update finishes it.");
        EXPECT_EQ(steps(events).back(), ev(infoOnly ? cEV_FAILED : cEV_DONE, infoOnly ? cEX_INFO_ONLY : 0));
    }
}

TEST_F(ModuleUpdate, ReadInfoOnlyStopsBeforeProgramming)
{
    sim::LoggerSim logger;
    test::FastClock clock;
    UpdateRequest request = requestFor(logger.portPath(), clock);
    request.readInfoOnly = true;
    const Events events = test::runUpdate(request);
    EXPECT_EQ(steps(events), then(kIdentified, {ev(cEV_FAILED, cEX_INFO_ONLY)}));
    EXPECT_FALSE(sentPassThrough(logger));
    // The embedded image was the one that fit: the last one compared.
    test::expectImageOf(events, cEV_CHECK, embeddedHeader());
}

TEST_F(ModuleUpdate, WithoutTheClassCheckAnotherUpdateClassIsServed)
{
    // A production module (26155) and the image for class 26153: a match only
    // when the class need not match.
    for (const bool check : {true, false}) {
        sim::LoggerSim logger(withLogger([](auto& o) { o.identity.updateClass = 26155; }));
        test::FastClock clock;
        UpdateRequest request = requestFor(logger.portPath(), clock);
        request.readInfoOnly = true;
        request.checkClass = check;
        EXPECT_EQ(steps(test::runUpdate(request)).back(), ev(cEV_FAILED, check ? cEX_NO_IMAGE : cEX_INFO_ONLY))
            << check;
    }
}

TEST_F(ModuleUpdate, HeaderReadFromTextIsTheOnlyCandidateAndNeverFits)
{
    TBl3FileHeader header = embeddedHeader();
    header.zel_bl = 3;
    sim::LoggerSim logger;
    test::FastClock clock;
    UpdateRequest request = requestFor(logger.portPath(), clock);
    request.fileHeader = header;
    Steps expected = kIdentified;
    expected.back() = ev(cEV_CHECK, 0);
    expected.push_back(ev(cEV_FAILED, cEX_NO_IMAGE));
    const Events events = test::runUpdate(request);
    EXPECT_EQ(steps(events), expected);
    test::expectImageOf(events, cEV_CHECK, header);
    EXPECT_FALSE(sentPassThrough(logger));
}

// Failed after the image was chosen, before its first block reached the
// module: the module still holds its whole firmware.
Steps refused(int failure)
{
    return then(kIdentified, {ev(cEV_UPDATE, 0), ev(cEV_FAILED, failure)});
}

// Failed while the image went to the module: it may hold part of one.
Steps programmed(int failure)
{
    return then(kIdentified, {ev(cEV_UPDATE, 0), ev(cEV_PROGRAMMING, 0), ev(cEV_FAILED, failure)});
}

// Failed after the module took the image, during its 25 s restart or after it.
Steps settled(int failure)
{
    return then(kIdentified, {ev(cEV_UPDATE, 0), ev(cEV_PROGRAMMING, 0), ev(cEV_SETTLE, 25), ev(cEV_FAILED, failure)});
}

sim::SimOptions withModule(std::function<void(ModuleFaults&)> change)
{
    sim::SimOptions options;
    change(options.moduleFaults);
    return options;
}

TEST_F(ModuleUpdate, FailuresOfTheBootloader)
{
    const FailureCase cases[] = {
        {"POR of a bootloader that is not ready", withModule([](auto& f) { f.por = ModuleFaults::Por::NotReady; }),
            refused(cEX_KE_POR), true},
        {"POR with a wrong checksum", withModule([](auto& f) { f.por = ModuleFaults::Por::BadChecksum; }),
            refused(cEX_KE_CRC), true},
        {"begin answered 11", withModule([](auto& f) { f.failCommand = ModuleFaults::Step::Begin, f.failResult = 11; }),
            refused(cEX_KE_STATUS11), true},
        {"data command 5 answered 12",
            withModule([](auto& f) { f.failCommand = ModuleFaults::Step::Data, f.failNumber = 5, f.failResult = 12; }),
            programmed(cEX_KE_STATUS), true},
        {"end answered 11", withModule([](auto& f) { f.failCommand = ModuleFaults::Step::End, f.failResult = 11; }),
            programmed(cEX_KE_STATUS11), true},
        {"module keeps its old firmware", withModule([](auto& f) { f.identityUnchanged = true; }),
            then(kIdentified,
                {ev(cEV_UPDATE, 0), ev(cEV_PROGRAMMING, 0), ev(cEV_SETTLE, 25), ev(cEV_CLASS, 26153),
                    ev(cEV_VERSION, 0x0109), ev(cEV_FAILED, cEX_UPDATE_FAILED)}),
            true},
    };
    for (const auto& c : cases) {
        sim::LoggerSim sim(c.options);
        EXPECT_EQ(steps(runUpdate(sim.portPath())), c.expected) << c.name;
    }
}

// A run that broke off after the logger was asked to pass the line through
// to the module says to unplug the logger before the next try; one that
// stopped before, or after the logger had the line back, does not.
TEST_F(ModuleUpdate, AFailureWhileTheModuleHasTheLineSaysToUnplugTheLogger)
{
    const struct {
        const char* name;
        sim::SimOptions options;
        int failure;
        bool lineLeftWithModule;
        const char* reasonPart;
    } cases[] = {
        {"a module that is not ready", withModule([](auto& f) { f.por = ModuleFaults::Por::NotReady; }), cEX_KE_POR,
            true, "start message"},
        {"data command 5 answered 12",
            withModule([](auto& f) { f.failCommand = ModuleFaults::Step::Data, f.failNumber = 5, f.failResult = 12; }),
            cEX_KE_STATUS, true, "refused the data command (answer 12)"},
        {"a logger firmware too old", withLogger([](auto& o) { o.identity.loggerVersion = 0x01FF; }), cEX_NO_UPDATE,
            false, "V1.255"},
        {"the module keeps its old firmware", withModule([](auto& f) { f.identityUnchanged = true; }),
            cEX_UPDATE_FAILED, false, "reports class 26153 V1.09 instead of the image's 26153 V1.10"},
    };
    for (const auto& c : cases) {
        sim::LoggerSim sim(c.options);
        const WorkerEvent end = runUpdate(sim.portPath()).back();
        EXPECT_EQ(end.value, c.failure) << c.name;
        EXPECT_EQ(end.lineLeftWithModule, c.lineLeftWithModule) << c.name;
        EXPECT_NE(end.text.find(c.reasonPart), std::string::npos) << c.name << ": " << end.text;
        EXPECT_EQ(end.text.find("unplug it and plug it in again") != std::string::npos, c.lineLeftWithModule)
            << c.name << ": " << end.text;
    }
}

// With --skip-current a module that already runs the chosen image's class and
// version is left as it is and the run succeeds; one that runs another
// version is programmed as always.
TEST_F(ModuleUpdate, SkipCurrentLeavesAModuleThatRunsTheImageAsItIs)
{
    sim::LoggerSim current(withLogger([](auto& o) { o.identity.firmwareVersion = 0x010A; }));
    test::FastClock clock;
    UpdateRequest request = requestFor(current.portPath(), clock);
    request.skipCurrent = true;
    const Events events = test::runUpdate(request);
    EXPECT_EQ(steps(events).back(), ev(cEV_DONE, 0));
    EXPECT_TRUE(test::eventsOf(events, cEV_UPDATE).empty()) << "nothing is programmed";
    EXPECT_FALSE(sentPassThrough(current));
    EXPECT_EQ(
        reportLines(events).back().text, "The module already runs WLAN ZEL5x0R2 V1.10: it is not programmed again.");
    EXPECT_EQ(describeEvent(events.back(), current.portPath()).text, "WLAN ZEL5x0R2 V1.10 already up to date.");
    test::expectImageOf(events, cEV_DONE, embeddedHeader());

    sim::LoggerSim older;
    request.port = older.portPath();
    EXPECT_EQ(steps(test::runUpdate(request)),
        then(kIdentified,
            {ev(cEV_UPDATE, 0), ev(cEV_PROGRAMMING, 0), ev(cEV_SETTLE, 25), ev(cEV_CLASS, 26153),
                ev(cEV_VERSION, 0x010A), ev(cEV_DONE, 0)}));
}

TEST_F(ModuleUpdate, BeginRefusedSendsNoData)
{
    sim::LoggerSim logger(withModule([](auto& f) { f.failCommand = ModuleFaults::Step::Begin, f.failResult = 11; }));
    runUpdate(logger.portPath());
    ASSERT_EQ(logger.moduleCommands().size(), 1U);
    EXPECT_EQ(logger.moduleCommands()[0].code, 0x0C);
}

TEST_F(ModuleUpdate, BootloaderThatDoesNotAnswerTimesOut)
{
    // The 10-second reply limit counts ticks while the worker reads; here the
    // ticks run fifty times faster than real time. Short frames that keep
    // coming are no answer and do not extend the limit.
    const struct {
        const char* name;
        sim::SimOptions options;
        Steps expected;
    } cases[] = {
        {"no POR", withModule([](auto& f) { f.por = ModuleFaults::Por::Missing; }), refused(cEX_KE_TIMEOUT)},
        {"line dead at data command 2", withModule([](auto& f) { f.dropAfterData = 2; }), programmed(cEX_KE_TIMEOUT)},
        {"only status frames from data command 2", withModule([](auto& f) { f.statusOnlyFromData = 2; }),
            programmed(cEX_KE_TIMEOUT)},
    };
    for (const auto& c : cases) {
        test::FastClock clock(50);
        sim::LoggerSim sim(c.options);
        EXPECT_EQ(steps(runUpdate(sim.portPath(), clock)), c.expected) << c.name;
    }
}

TEST_F(ModuleUpdate, OddFramesOnTheLineAreHandled)
{
    const struct {
        const char* name;
        sim::SimOptions options;
        std::size_t reportLines;
    } cases[] = {
        {"a short frame before every answer is dropped", withModule([](auto& f) { f.statusFrames = true; }), 2},
        {"frames in pieces are assembled", withLogger([](auto& o) { o.line = {.pieceSize = 2, .pieceGapMs = 1}; }), 2},
        {"a POR without module information", withModule([](auto& f) { f.porLength = 11; }), 1},
    };
    for (const auto& c : cases) {
        sim::LoggerSim sim(c.options);
        const Events events = runUpdate(sim.portPath());
        EXPECT_EQ(steps(events).back(), ev(cEV_DONE, 0)) << c.name;
        EXPECT_EQ(reportLines(events).size(), c.reportLines) << c.name;
    }
}

TEST_F(ModuleUpdate, CancelDuringTheSettleWait)
{
    sim::LoggerSim logger;
    test::CancelHook cancel;
    HookClock clock(kSettleStep, 1, [&] { cancel(); });
    EXPECT_EQ(steps(test::runUpdate(requestFor(logger.portPath(), clock), &cancel)), settled(cEX_CANCELLED));
    EXPECT_EQ(logger.moduleCommands().back().code, 0x0D);
    // The module was never asked again which firmware it runs.
    EXPECT_EQ(logger.framesFromClient().back()[0], 0x82);
}

// Programming begins once the first data command is on the line whole.
TEST_F(ModuleUpdate, FrameThatCannotBeWrittenFailsWithEleven)
{
    const struct {
        const char* name;
        int gapWait; // the wait before the frame that cannot be written
        Steps expected;
        std::size_t commandsTaken;
    } cases[] = {
        {"the first data command", 2, refused(cEX_PORT_IO), 1},
        {"the fourth data command", 5, programmed(cEX_PORT_IO), 4},
    };
    for (const auto& c : cases) {
        sim::LoggerSim logger;
        HookClock clock(
            kFrameGapWait, c.gapWait, [&] { refuseWrites(logger.portPath()); }, 0);
        EXPECT_EQ(steps(runUpdate(logger.portPath(), clock)), c.expected) << c.name;
        EXPECT_EQ(logger.moduleCommands().size(), c.commandsTaken) << c.name;
    }
}

// A Cancel after the pass-through says what the module holds: before the
// first data command its old firmware, after it part of the image, during
// its restart the whole image, not yet checked. The logger may still pass
// the line through until the module took the whole image.
TEST_F(ModuleUpdate, CancelAfterThePassThroughSaysWhatTheModuleHolds)
{
    const struct {
        const char* name;
        std::uint32_t waitMs; // the wait at which Cancel comes: a frame's gap, a step of the restart
        int occurrence;
        std::uint32_t tickSpeedUp;
        const char* reason;
        bool passThroughAdvice;
    } cases[] = {
        {"before the first data command", kFrameGapWait, 1, 0,
            "before any of the image reached it. The module still runs its old firmware.", true},
        {"before the fourth data command", kFrameGapWait, 5, 0,
            "The module holds part of the new image and cannot run until it is updated: update it again.", true},
        {"during the restart", kSettleStep, 1, 1,
            "restarted with its new image. The module has the whole new image; it was not checked after its "
            "restart: run the update again to check it.",
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LoggerSim logger;
        test::CancelHook cancel;
        HookClock clock(
            c.waitMs, c.occurrence, [&] { cancel(); }, c.tickSpeedUp);
        const Events events = test::runUpdate(requestFor(logger.portPath(), clock), &cancel);
        ASSERT_EQ(steps(events).back(), ev(cEV_FAILED, cEX_CANCELLED));
        const WorkerEvent& end = events.back();
        EXPECT_NE(end.text.find(c.reason), std::string::npos) << end.text;
        EXPECT_EQ(end.text.find("pass the line through") != std::string::npos, c.passThroughAdvice) << end.text;
        EXPECT_EQ(end.lineLeftWithModule, c.passThroughAdvice);
    }
}

// A failure after the pass-through says in the same words what the module
// holds, unless its firmware was read back after the restart.
TEST_F(ModuleUpdate, AFailureAfterThePassThroughSaysWhatTheModuleHolds)
{
    const struct {
        const char* name;
        sim::SimOptions options;
        const char* state; // nullptr: none, the module's firmware was read back
    } cases[] = {
        {"POR of a bootloader that is not ready", withModule([](auto& f) { f.por = ModuleFaults::Por::NotReady; }),
            "The module still runs its old firmware."},
        {"data command 5 answered 12",
            withModule([](auto& f) { f.failCommand = ModuleFaults::Step::Data, f.failNumber = 5, f.failResult = 12; }),
            "The module holds part of the new image and cannot run until it is updated"},
        {"end answered 11", withModule([](auto& f) { f.failCommand = ModuleFaults::Step::End, f.failResult = 11; }),
            "The module holds part of the new image and cannot run until it is updated"},
        {"module keeps its old firmware", withModule([](auto& f) { f.identityUnchanged = true; }), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LoggerSim logger(c.options);
        const std::string reason = runUpdate(logger.portPath()).back().text;
        if (c.state)
            EXPECT_NE(reason.find(c.state), std::string::npos) << reason;
        else
            EXPECT_EQ(reason.find("The module "), std::string::npos) << reason;
    }
}

// CPU time this process spent so far, all its threads together.
std::chrono::microseconds processCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto time
        = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

// The logger is pulled (its simulator goes, and the pseudo-terminal hangs up)
// while the run waits for an answer: the run ends at once, with the reason
// that the adapter is gone, and spends next to no time on the dead line. A
// logger that is gone is not told to be unplugged.
TEST_F(ModuleUpdate, ALoggerPulledWhileTheRunWaitsForAnAnswerEndsItAtOnce)
{
    const struct {
        const char* name;
        sim::SimOptions options;
        std::function<bool(const sim::LoggerSim&)> waiting; // the run now waits for an answer that never comes
        bool programming;
    } cases[] = {
        {"the logger's identity", withLogger([](auto& o) { o.answers.silentFromAnswer = 1; }),
            [](const sim::LoggerSim& l) { return l.framesFromClient().size() >= 3; }, false},
        {"the module's start message", withModule([](auto& f) { f.por = ModuleFaults::Por::Missing; }),
            [](const sim::LoggerSim& l) { return sentPassThrough(l); }, false},
        {"the answer to data command 5", withModule([](auto& f) { f.dropAfterData = 5; }),
            [](const sim::LoggerSim& l) { return l.moduleCommands().size() >= 6; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logger = std::make_unique<sim::LoggerSim>(c.options);
        auto run = std::async(std::launch::async, [port = logger->portPath()] { return runUpdate(port); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!c.waiting(*logger) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        ASSERT_TRUE(c.waiting(*logger));
        std::this_thread::sleep_for(milliseconds(100)); // well inside the wait for the answer
        const auto cpuBefore = processCpuTime();
        const auto pulled = std::chrono::steady_clock::now();
        logger.reset();
        ASSERT_EQ(run.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        const Events events = run.get();
        EXPECT_LT(std::chrono::steady_clock::now() - pulled, std::chrono::seconds(1));
        EXPECT_LT(processCpuTime() - cpuBefore, milliseconds(100));
        ASSERT_EQ(steps(events).back(), ev(cEV_FAILED, cEX_PORT_IO));
        EXPECT_EQ(test::eventsOf(events, cEV_PROGRAMMING).empty(), !c.programming);
        const std::string& reason = events.back().text;
        EXPECT_NE(reason.find("is gone"), std::string::npos) << reason;
        EXPECT_NE(reason.find("unplugged"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("pass the line through"), std::string::npos) << reason;
    }
}

TEST_F(ModuleUpdate, PortGoneWhenItIsReopenedAfterTheSettleWait)
{
    sim::LoggerSim logger;
    const auto link = std::filesystem::temp_directory_path() / ("zel-logger-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(logger.portPath(), link);
    // The logger is unplugged while the module restarts.
    HookClock clock(kSettleStep, 1, [&] { std::filesystem::remove(link); });
    const Events events = runUpdate(link.string(), clock);
    EXPECT_EQ(steps(events), settled(cEX_PORT_NOT_READY));
    // The module took the whole image and restarted: the logger passes
    // nothing through any more, and the technician is told what it holds.
    const std::string& reason = events.back().text;
    EXPECT_NE(reason.find("The module has the whole new image; it was not checked"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("pass the line through"), std::string::npos) << reason;
}

// The tty of the simulated logger's pseudo-terminal, as sysfs names it.
std::string ttyOf(const sim::LoggerSim& logger)
{
    return std::filesystem::canonical(logger.portPath()).filename().string();
}

// The port reopened after the module's restart must belong to the adapter it
// belonged to at the start, where that was known: a logger unplugged during
// the restart and another plugged in on the same port is never verified in
// place of the one that was programmed. A port whose adapter was not known
// at the start (a pseudo-terminal, as in every other test here) is verified
// as ever.
TEST_F(ModuleUpdate, AfterTheRestartThePortMustStillBelongToItsAdapter)
{
    const struct {
        const char* name;
        const char* atStart;
        const char* afterRestart; // nullptr: no adapter
        const char* reasonPart; // nullptr: the run succeeds
    } cases[] = {
        {"the same adapter", "FT5XK3QZ", "FT5XK3QZ", nullptr},
        {"another adapter", "FT5XK3QZ", "FT9QQ7AA", "went from the USB adapter FT5XK3QZ to the adapter FT9QQ7AA"},
        {"no adapter any more", "FT5XK3QZ", nullptr,
            "went from the USB adapter FT5XK3QZ to none, and the adapter FT5XK3QZ did not come back within 10 s"},
    };
    for (const auto& c : cases) {
        sim::LoggerSim logger;
        test::AdapterTree adapters;
        const std::string tty = ttyOf(logger);
        adapters.plug(tty, c.atStart);
        HookClock clock(
            kSettleStep, 1, [&] { c.afterRestart ? adapters.plug(tty, c.afterRestart) : adapters.unplug(tty); });
        UpdateRequest request = requestFor(logger.portPath(), clock);
        request.sysfsRoot = adapters.root;
        const Events events = test::runUpdate(request);
        if (!c.reasonPart) {
            EXPECT_EQ(steps(events).back(), ev(cEV_DONE, 0)) << c.name;
            continue;
        }
        EXPECT_EQ(steps(events), settled(cEX_UPDATE_FAILED)) << c.name;
        EXPECT_NE(events.back().text.find(c.reasonPart), std::string::npos) << c.name << ": " << events.back().text;
        // The module was never asked which firmware it runs.
        EXPECT_EQ(logger.framesFromClient().back()[0], 0x82) << c.name;
    }
}

// The test clock, with something to do at each wait of the worker's thread.
class WaitHookClock final : public Clock {
public:
    explicit WaitHookClock(std::function<void(std::uint32_t ms)> hook)
        : hook_(std::move(hook))
    {
    }
    std::uint32_t tickMs() override { return fast_.tickMs(); }
    void sleepMs(std::uint32_t ms) override
    {
        hook_(ms);
        fast_.sleepMs(ms);
    }

private:
    test::FastClock fast_;
    std::function<void(std::uint32_t)> hook_;
};

// A logger unplugged during the module's restart and plugged in again a
// little after the restart wait is waited for, and its module is verified.
TEST_F(ModuleUpdate, ALoggerPluggedInAgainAfterTheRestartWaitIsWaitedFor)
{
    // How often the worker looks for the adapter after the restart wait.
    constexpr std::uint32_t kAdapterLook = 250;
    sim::LoggerSim logger;
    test::AdapterTree adapters;
    const std::string tty = ttyOf(logger);
    adapters.plug(tty, "FT5XK3QZ");
    int looks = 0;
    WaitHookClock clock([&](std::uint32_t ms) {
        if (ms == kSettleStep)
            adapters.unplug(tty);
        if (ms == kAdapterLook && ++looks == 3)
            adapters.plug(tty, "FT5XK3QZ");
    });
    UpdateRequest request = requestFor(logger.portPath(), clock);
    request.sysfsRoot = adapters.root;
    EXPECT_EQ(steps(test::runUpdate(request)).back(), ev(cEV_DONE, 0));
    EXPECT_EQ(looks, 3);
}

} // namespace
} // namespace zel
