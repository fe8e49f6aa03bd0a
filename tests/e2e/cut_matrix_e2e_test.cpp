// The update against a simulated logger whose line is cut at each step of a
// kind-4 update, by a power loss or a pulled cable, and then a recovery run on
// the flash the module was left with: the real job on a pseudo-terminal with
// the test clock. Checked by properties: the cut run posts one end event
// within its bound and reports success only when the module's new firmware
// was read back; the recovery (after the logger was unplugged, for a pulled
// cable) ends with the new image verified.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/embedded_image.h"
#include "link/event_queue.h"
#include "link/worker_events.h"
#include "module/update_request.h"
#include "module/update_run.h"
#include "tests/support/fast_clock.h"
#include "tests/support/worker_run.h"
#include "tools/logger-sim/cut_points.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using sim::CutAt;
using sim::CutMode;
using sim::CutPoint;

// How much shorter than asked the updater's waits are: the 25 s settle wait
// of every recovery in 250 ms.
constexpr std::uint32_t kSleepSpeedUp = 100;
// A second of those waits, in real milliseconds.
constexpr int kTestSecondMs = 1000 / static_cast<int>(kSleepSpeedUp);
// How long a run may take in real time: the whole update with its waits on
// the test clock, and the module's reply limit where a cut leaves it waiting.
constexpr auto kRunBound = std::chrono::seconds(30);
const std::uint16_t kNewVersion = 0x010A;
// The ticks of a run that meets a cut line: the 10 s reply limit in 200 ms.
constexpr std::uint32_t kCutTickSpeedUp = 50;

struct MatrixCase {
    CutPoint point;
    CutMode mode;
};

void PrintTo(const MatrixCase& c, std::ostream* out)
{
    *out << sim::cutPointText(c.point) << (c.mode == CutMode::Power ? ", power" : ", cable");
}

std::string caseName(const testing::TestParamInfo<MatrixCase>& info)
{
    std::string name = sim::cutPointText(info.param.point) + (info.param.mode == CutMode::Power ? "_power" : "_cable");
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

struct TimedRun {
    test::Events events;
    std::chrono::steady_clock::duration took;
};

// How the runs go.
struct RunSetup {
    // How much faster than real time the clock's ticks run: a cut run waits
    // out the module's 10-second reply limit, counted in ticks.
    std::uint32_t tickSpeedUp = 1;
    int maxRepeats = JobRun::kRepeatForever; // while the logger does not answer
    bool lineLeftWithModule = false; // the run before broke off while the logger passed the line through
};

TimedRun timedUpdate(const std::string& port, const RunSetup& setup)
{
    test::FastClock clock(setup.tickSpeedUp, kSleepSpeedUp);
    UpdateRequest request;
    request.port = port;
    request.clock = &clock;
    request.lineLeftWithModule = setup.lineLeftWithModule;
    const auto start = std::chrono::steady_clock::now();
    auto queue = std::make_shared<EventQueue>();
    const auto run = startUpdate(std::move(request), queue, {}, setup.maxRepeats);
    test::Events events = test::collectRun(*queue, *run);
    return {std::move(events), std::chrono::steady_clock::now() - start};
}

void expectOneEndWithinBound(const TimedRun& run)
{
    EXPECT_LT(run.took, kRunBound);
    ASSERT_FALSE(run.events.empty());
    EXPECT_TRUE(endsRun(run.events.back().code));
    EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(), [](const WorkerEvent& e) { return endsRun(e.code); }),
        1);
}

// The version the run read back from the module after its restart, if it did.
std::optional<std::int32_t> versionAfterRestart(const test::Events& events)
{
    for (const auto& e : events) {
        if (e.code == cEV_VERSION && e.subject == EventSubject::ModuleAfterRestart)
            return e.value;
    }
    return std::nullopt;
}

sim::SimOptions optionsFrom(const sim::FlashState& flash)
{
    sim::SimOptions options;
    options.flash = flash;
    options.cutSecondMs = kTestSecondMs;
    return options;
}

class CutMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(CutMatrix, TheCutRunEndsTruthfullyAndTheRecoveryVerifiesTheNewImage)
{
    const MatrixCase& c = GetParam();
    std::optional<sim::FlashState> flash;
    bool lineLeftWithModule = false;
    {
        sim::SimOptions options = optionsFrom({});
        options.cut = c.point;
        options.cutMode = c.mode;
        sim::LoggerSim logger(options);
        const TimedRun cut = timedUpdate(logger.portPath(), {.tickSpeedUp = kCutTickSpeedUp});
        expectOneEndWithinBound(cut);
        EXPECT_TRUE(logger.lineCut()) << "the run reached the cut point";
        if (cut.events.back().code == cEV_DONE) {
            EXPECT_EQ(versionAfterRestart(cut.events), kNewVersion) << "success without the new firmware read back";
        }
        flash = logger.flash();
        lineLeftWithModule = cut.events.back().lineLeftWithModule;
    }
    ASSERT_TRUE(flash);
    if (flash->passThrough) {
        // Before the logger is unplugged it answers nothing: a run that
        // gives up after a repeat fails.
        sim::LoggerSim logger(optionsFrom(*flash));
        const TimedRun stuck = timedUpdate(
            logger.portPath(), {.tickSpeedUp = kCutTickSpeedUp, .maxRepeats = 1, .lineLeftWithModule = lineLeftWithModule});
        expectOneEndWithinBound(stuck);
        EXPECT_EQ(stuck.events.back().code, cEV_FAILED);
        flash->passThrough = false;
    }
    sim::LoggerSim logger(optionsFrom(*flash));
    const TimedRun recovery = timedUpdate(logger.portPath(), {});
    expectOneEndWithinBound(recovery);
    EXPECT_EQ(recovery.events.back().code, cEV_DONE) << recovery.events.back().text;
    EXPECT_EQ(versionAfterRestart(recovery.events), kNewVersion);
    EXPECT_EQ(logger.reportedFirmware().version, kNewVersion);
    ASSERT_TRUE(logger.flash());
    EXPECT_EQ(logger.flash()->holds, sim::FlashState::Holds::Whole);
}

// Every cut point of an update of the embedded image, but of its many data
// commands only the first, the middle and the last one, and of the seconds of
// the restart wait three; each by a power loss, and those while the logger passes the
// line through by a pulled cable too (before and after, a pulled cable leaves
// the logger as a power loss does).
std::vector<MatrixCase> matrixCases()
{
    const auto storedSize = static_cast<std::size_t>(embeddedImages()[0].storedSize);
    const int lastData = static_cast<int>((storedSize + 1023) / 1024);
    const auto sampled = [lastData](const CutPoint& p) {
        if (p.at == CutAt::Data)
            return p.count == 1 || p.count == lastData / 2 || p.count == lastData;
        // The last seconds of the wait would race the updater's own reopen
        // on a busy machine: a cut there may come after the check began.
        if (p.at == CutAt::Restart)
            return p.count == 0 || p.count == 12 || p.count == 20;
        return true;
    };
    const auto passingThrough = [](const CutPoint& p) { return p.at >= CutAt::PassThrough && p.at <= CutAt::EndAnswer; };
    std::vector<MatrixCase> cases;
    for (const auto& point : sim::kind4CutPoints(storedSize)) {
        if (!sampled(point))
            continue;
        cases.push_back({point, CutMode::Power});
        if (passingThrough(point))
            cases.push_back({point, CutMode::Cable});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(KindFour, CutMatrix, testing::ValuesIn(matrixCases()), caseName);

} // namespace
} // namespace zel
