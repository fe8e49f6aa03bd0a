// Modules of bootloader kind 5 end to end: TKECommThread writes the DFU tool
// it carries and the image package into a private folder, switches the logger
// to pass-through, runs the tool against the simulated logger's DFU target on
// a pseudo-terminal, and verifies the module after its restart. Tools of the
// tests' own (shell scripts in place of the carried tool) show the runner's
// edges.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/failure_codes.h"
#include "module/resources.h"
#include "module/update_request.h"
#include "tests/support/fast_clock.h"
#include "tests/support/kind5_image.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/worker_run.h"
#include "tests/sim/dfu_requests.h"
#include "tests/support/zlib_bytes.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::ev;
using test::Events;
using test::reportLines;
using test::Steps;
using test::steps;
using test::then;

constexpr std::uint32_t kSecond = 1000;

constexpr std::uint32_t kRetryPause = 1500;

// The test clock, counting the whole seconds the worker waits: the pause
// before the tool starts and the settle wait after it. `onRetryPause` is
// called on the run's thread when the run pauses before it repeats a job.
class CountingClock final : public Clock {
public:
    explicit CountingClock(std::uint32_t tickSpeedUp = 1)
        : fast_(tickSpeedUp)
    {
    }
    std::uint32_t tickMs() override { return fast_.tickMs(); }
    void sleepMs(std::uint32_t ms) override
    {
        if (ms == kSecond)
            ++seconds;
        if (ms == kRetryPause && onRetryPause)
            onRetryPause();
        fast_.sleepMs(ms);
    }
    std::atomic<int> seconds{0};
    std::function<void()> onRetryPause;

private:
    test::FastClock fast_;
};

std::vector<std::uint8_t> samplePackage()
{
    // Three whole data objects and a part of a fourth.
    const test::Bytes firmware = test::testFirmware(3 * 4096 + 1000);
    return dfu::dfuPackageBytes(test::initPacketFor(firmware), firmware);
}

Events toolLines(const Events& events)
{
    Events lines = reportLines(events);
    std::erase_if(lines, [](const WorkerEvent& e) { return e.value != 0; });
    return lines;
}

std::vector<std::string> texts(const Events& events)
{
    std::vector<std::string> result;
    for (const auto& e : events)
        result.push_back(e.text);
    return result;
}

// Identified, and the image of kind 5 chosen.
const Steps kChosen = then(test::kIdentified, {ev(cEV_UPDATE, 0)});
// The tool's first progress line: it sends the image's data from now on.
const Steps kProgramming = then(kChosen, {ev(cEV_PROGRAMMING, 0)});
// After the tool run the module gets 8 s to restart; then the image's class
// and version, or the old ones.
const Steps kVerified
    = then(kProgramming, {ev(cEV_SETTLE, 8), ev(cEV_CLASS, 26153), ev(cEV_VERSION, 0x010A), ev(cEV_DONE, 0)});
const Steps kNotUpdated = then(kProgramming,
    {ev(cEV_SETTLE, 8), ev(cEV_CLASS, 26153), ev(cEV_VERSION, 0x0109), ev(cEV_FAILED, cEX_UPDATE_FAILED)});

// The store holds one image of kind 5 for the simulated module; the request's
// temporary folder is a folder of the test's own, with blanks in its name.
class DfuToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        usePackage(samplePackage());
        tempRoot = fs::temp_directory_path() / ("zel dfu test " + std::to_string(::getpid()));
        fs::create_directories(tempRoot);
    }

    void TearDown() override { fs::remove_all(tempRoot); }

    void usePackage(std::vector<std::uint8_t> package, std::int32_t imageSizeDelta = 0)
    {
        packageBytes = std::move(package);
        stored = test::deflated(packageBytes);
        images[0] = test::kind5Image(packageBytes, stored, imageSizeDelta);
    }

    // The carried tool replaced by a shell script.
    void useTool(const std::string& script) { useToolBytes("#!/bin/sh\n" + script + "\n"); }

    void useToolBytes(std::string bytes)
    {
        toolBytes = std::move(bytes);
        toolResource[0] = {"UPDATE_PROG", {reinterpret_cast<const std::uint8_t*>(toolBytes.data()), toolBytes.size()}};
        resources = toolResource;
    }

    // An update of the test's image store with the test's resources, the
    // temporary folder left as a request has it unless told otherwise.
    UpdateRequest requestFor(const sim::LoggerSim& logger, CountingClock& clock) const
    {
        UpdateRequest request;
        request.port = logger.portPath();
        request.images = images;
        request.resources = resources;
        request.clock = &clock;
        return request;
    }

    // The update with its private folder under tempRoot; `cancel` is attached
    // to the run.
    Events run(const sim::LoggerSim& logger, CountingClock& clock, test::CancelHook* cancel = nullptr)
    {
        UpdateRequest request = requestFor(logger, clock);
        request.tempFolder = tempRoot;
        return test::runUpdate(std::move(request), cancel);
    }

    bool tempRootIsEmpty() const { return fs::is_empty(tempRoot); }

    static sim::SimOptions dfuModule(sim::DfuFaults faults = {})
    {
        sim::SimOptions options;
        options.moduleKind = 5;
        options.dfuFaults = faults;
        return options;
    }

    std::vector<std::uint8_t> packageBytes;
    std::vector<std::uint8_t> stored;
    EmbeddedImage images[1]{};
    std::string toolBytes;
    Resource toolResource[1]{};
    std::span<const Resource> resources = builtInResources();
    fs::path tempRoot;
};

TEST_F(DfuToolRun, ProgramsTheModuleWithTheCarriedToolAndVerifiesIt)
{
    sim::LoggerSim logger(dfuModule());
    CountingClock clock;
    const Events events = run(logger, clock);

    EXPECT_EQ(steps(events), kVerified);
    test::expectImageOf(events, cEV_DONE, images[0].header);
    test::expectProgressSteps(events);
    const auto lines = texts(toolLines(events));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_EQ(logger.acceptedImage(), dfu::dfuPackageFromBytes(packageBytes).firmware);
    EXPECT_EQ(logger.reportedFirmware().version, 0x010A);
    // The pause before the tool starts, then the 8 s for the module to restart.
    EXPECT_EQ(clock.seconds, 1 + 8);
    EXPECT_TRUE(tempRootIsEmpty());
}

TEST_F(DfuToolRun, ToolLinesBecomeProgressAndReportLinesThenComplete)
{
    // The tool sees its private folder, its two files and its arguments; a
    // tab parts a progress line's fields, a line of bytes that are no text is
    // made text; its last line has no CR LF.
    useTool(
        R"sh(cd "$(dirname "$0")"; printf '%s\r\n' "$(stat -c %a .)"; printf '%s\r\n' *; printf '%s\r\n' "$@"; printf '5\t/10\r\n\r\n 10 / 10 \r\nt\303\251\351\033[2J\r\nlast words')sh");
    sim::LoggerSim logger(dfuModule());
    CountingClock clock;
    test::CancelHook cancel;
    clock.onRetryPause = [&] { cancel(); };
    const Events events = run(logger, clock, &cancel);

    // Nothing spoke to the module's bootloader, so the logger still passes the
    // line through and does not answer: the job is to be run again. A Cancel
    // during the pause stops the run at the repeat's first exchange.
    EXPECT_EQ(steps(events),
        then(kProgramming, {ev(cEV_SETTLE, 8), ev(cEV_RETRY, 0), ev(cEV_START, 1), ev(cEV_FAILED, cEX_CANCELLED)}));
    EXPECT_EQ(test::progress(events), (std::vector<std::int32_t>{49, 99}));
    const auto lines = texts(toolLines(events));
    ASSERT_EQ(lines.size(), 14U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "700");
    EXPECT_EQ(lines[1], "zel_ble_dfu.exe");
    EXPECT_EQ(lines[2], "zel_data.zip");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 8),
        (std::vector<std::string>{"--zel", "-cd", "0", "-p", logger.portPath()}));
    EXPECT_EQ(lines[8], "-pkg");
    EXPECT_EQ(fs::path(lines[9]).filename(), "zel_data.zip");
    EXPECT_EQ(fs::path(lines[9]).parent_path().parent_path(), tempRoot) << "the package path was split";
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "t\xC3\xA9\\xE9\\x1B[2J");
    EXPECT_EQ(lines[12], "last words");
    EXPECT_EQ(lines[13], "complete");
    EXPECT_TRUE(tempRootIsEmpty());
}

TEST_F(DfuToolRun, ByDefaultThePrivateFolderIsMadeUnderTmpdir)
{
    useTool(R"sh(printf '%s\r\n' "$(dirname "$0")")sh");
    sim::LoggerSim logger(dfuModule());
    CountingClock clock;
    test::CancelHook cancel;
    clock.onRetryPause = [&] { cancel(); };
    const test::ScopedVariable tmpdir("TMPDIR", tempRoot.string());
    const Events events = test::runUpdate(requestFor(logger, clock), &cancel);

    const auto lines = texts(toolLines(events));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(fs::path(lines[0]).parent_path(), tempRoot);
    EXPECT_TRUE(tempRootIsEmpty());
}

TEST_F(DfuToolRun, AToolPastTheTimeLimitIsStopped)
{
    useTool("printf 'waiting\\r\\n'; exec sleep 120");
    sim::LoggerSim logger(dfuModule());
    CountingClock clock(2000); // the 60 s limit passes in 30 ms
    const Events events = run(logger, clock);

    // It never wrote a progress line, so it never began to send the image.
    EXPECT_EQ(steps(events), then(kChosen, {ev(cEV_FAILED, cEX_OTHER)}));
    EXPECT_NE(events.back().text.find("time limit"), std::string::npos) << events.back().text;
    EXPECT_EQ(texts(toolLines(events)), (std::vector<std::string>{"waiting", "complete"}));
    EXPECT_TRUE(tempRootIsEmpty());
}

TEST_F(DfuToolRun, AToolThatCannotStartFailsTheJob)
{
    useToolBytes("no program at all");
    sim::LoggerSim logger(dfuModule());
    CountingClock clock;
    const Events events = run(logger, clock);

    EXPECT_EQ(steps(events).back(), ev(cEV_FAILED, cEX_OTHER));
    EXPECT_NE(events.back().text.find("could not be started"), std::string::npos) << events.back().text;
    EXPECT_TRUE(toolLines(events).empty());
    EXPECT_TRUE(tempRootIsEmpty());
}

// The data objects the DFU tool created on the module in one run, from the
// requests that crossed the line at the bootloader's rate.
int dataObjectsCreated(const sim::LoggerSim& logger)
{
    int created = 0;
    for (const auto& entry : logger.transcript()) {
        const auto& b = entry.bytes;
        created += entry.kind == sim::TranscriptEntry::Kind::FromClient && b.size() >= 2
            && b[0] == static_cast<std::uint8_t>(dfu::Op::Create)
            && b[1] == static_cast<std::uint8_t>(dfu::ObjectType::Data);
    }
    return created;
}

// A logger that lost its power in the middle of the image: the next run
// resumes from the last object the module verified, sends at most that one
// again, and says where it resumed in its report.
TEST_F(DfuToolRun, AnUpdateCutInTheMiddleResumesInTheNextRunFromTheLastVerifiedObject)
{
    const auto link = tempRoot.parent_path() / ("zel-dfu-logger-" + std::to_string(::getpid()));
    sim::SimOptions options = dfuModule();
    options.flash = sim::FlashState{.kind = 5};
    options.link = link.string();
    options.cut = sim::CutPoint{sim::CutAt::BeforeCreateData, 3, std::nullopt};
    // The update on the logger behind the link; what the module was left
    // with, and the data objects the tool created.
    std::vector<std::uint8_t> accepted;
    int created = 0;
    const auto updateOn = [&](const sim::SimOptions& module, std::optional<sim::FlashState>& left) {
        sim::LoggerSim logger(module);
        CountingClock clock;
        UpdateRequest request = requestFor(logger, clock);
        request.port = link.string();
        request.tempFolder = tempRoot;
        const Events events = test::runUpdate(std::move(request));
        left = logger.flash();
        accepted = logger.acceptedImage();
        created = dataObjectsCreated(logger);
        return events;
    };
    std::optional<sim::FlashState> flash;
    const Events cut = updateOn(options, flash);
    ASSERT_EQ(steps(cut).back().code, cEV_FAILED);
    // The tool did not get to the image's end: the module holds part of it.
    EXPECT_NE(cut.back().text.find("The module holds part of the new image"), std::string::npos) << cut.back().text;
    ASSERT_TRUE(flash);
    ASSERT_EQ(flash->holds, sim::FlashState::Holds::Part);
    EXPECT_EQ(flash->verified.size(), 2U * 4096) << "data objects 1 and 2 were executed";

    options.flash = flash;
    options.cut.reset();
    const Events resumed = updateOn(options, flash);
    EXPECT_EQ(steps(resumed).back(), ev(cEV_DONE, 0)) << resumed.back().text;
    const auto lines = texts(toolLines(resumed));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Resuming at firmware byte 8192"), lines.end())
        << ::testing::PrintToString(lines);
    // Objects 3 and 4 were never verified; at most one more goes again.
    EXPECT_LE(created, 2 + 1);
    EXPECT_EQ(accepted, dfu::dfuPackageFromBytes(packageBytes).firmware);
}

struct Refusal {
    const char* name;
    bool noTool;
    std::int32_t imageSizeDelta;
};

class RefusedBeforePassThrough : public DfuToolRun, public ::testing::WithParamInterface<Refusal> { };

TEST_P(RefusedBeforePassThrough, LeavesTheLoggerAsItWas)
{
    if (GetParam().noTool)
        resources = {};
    usePackage(samplePackage(), GetParam().imageSizeDelta);
    sim::LoggerSim logger(dfuModule());
    CountingClock clock;
    const Events events = run(logger, clock);

    EXPECT_EQ(steps(events), then(kChosen, {ev(cEV_FAILED, cEX_OTHER)}));
    const auto frames = logger.framesFromClient();
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const auto& f) { return f[0] == 0x82; }))
        << "the logger was switched to pass-through";
    EXPECT_TRUE(tempRootIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(DfuToolRun, RefusedBeforePassThrough,
    ::testing::Values(Refusal{"NoToolCarried", true, 0}, Refusal{"PackageNotOfItsSize", false, 1}),
    [](const auto& test) { return std::string(test.param.name); });

struct TargetFault {
    const char* name;
    sim::DfuFaults faults;
};

class TargetFaults : public DfuToolRun, public ::testing::WithParamInterface<TargetFault> { };

TEST_P(TargetFaults, EndInTheVerificationsFailure)
{
    sim::LoggerSim logger(dfuModule(GetParam().faults));
    CountingClock clock;
    const Events events = run(logger, clock);

    EXPECT_EQ(steps(events), kNotUpdated);
    const auto lines = texts(toolLines(events));
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_EQ(lines[lines.size() - 2].rfind("Error", 0), 0U) << lines[lines.size() - 2];
    EXPECT_TRUE(tempRootIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(DfuToolRun, TargetFaults,
    ::testing::Values(TargetFault{"StopsAnswering", {.silentAtDataObject = 2}},
        TargetFault{"RejectsAnObject", {.failDataObject = 2, .repeat = true}},
        TargetFault{"ReportsAWrongCrc", {.badCrcDataObject = 1, .repeat = true}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace zel
