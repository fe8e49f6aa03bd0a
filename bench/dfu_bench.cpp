// How fast a module of bootloader kind 5 is programmed through the DFU tool
// the program carries, against the simulated logger's Secure DFU target at
// the pace of a real line, and how little a run after a cut sends again.
//
//   full:    the whole firmware; the bound is the time the line itself needs
//            for every byte that crossed it from the pass-through on (10 bits
//            per byte at the rate the client had set). Target: the ratio
//            bound / measured at least 0.95.
//   resumed: the logger's power lost before the create of the data object
//            at 90 % of the firmware, then a run on the flash the module was
//            left with: the tool resumes from the last object the module
//            verified. Target: its transfer takes at most 15 % of the full
//            one's.
//
// The tool's start wait of 1 s is the program's own pause, not the line's:
// the bench's clock skips it. Usage: dfu_bench   (about half a minute)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/line_bound.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "module/dfu_tool_run.h"
#include "module/update_request.h"
#include "module/worker_link.h"
#include "tests/sim/dfu_requests.h"
#include "tests/support/kind5_image.h"
#include "tests/support/zlib_bytes.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/logger-sim/logger_sim.h"

namespace {

using namespace zel;

// The firmware in data objects of 4096 bytes: twenty, so that the cut at
// 90 % comes before the nineteenth.
constexpr std::size_t kObjects = 20;
constexpr std::size_t kObjectSize = 4096;
constexpr int kCutObject = 19;
constexpr double kFullTarget = 0.95;
constexpr double kResumedTarget = 0.15;

// The real clock, but for the waits of a second and more that the program
// makes itself before the tool starts.
class NoPauseClock final : public Clock {
public:
    std::uint32_t tickMs() override { return systemClock().tickMs() + skipped_; }
    void sleepMs(std::uint32_t ms) override
    {
        if (ms >= 1000)
            skipped_ += ms;
        else
            systemClock().sleepMs(ms);
    }

private:
    std::uint32_t skipped_ = 0;
};

// A module image of kind 5 for the simulated module: the package, deflated as
// the store keeps it.
struct Kind5Image {
    Kind5Image()
    {
        const std::vector<std::uint8_t> firmware = test::testFirmware(kObjects * kObjectSize);
        package = dfu::dfuPackageBytes(test::initPacketFor(firmware), firmware);
        stored = test::deflated(package);
        image = test::kind5Image(package, stored);
    }

    std::vector<std::uint8_t> package;
    std::vector<std::uint8_t> stored;
    EmbeddedImage image{};
};

// Only the tool run: pass-through, the tool with its own port, its end.
class ToolRunOnly final : public TCommThread {
public:
    ToolRunOnly(EventSink& window, const UpdateRequest& request, const EmbeddedImage& image, double& seconds)
        : TCommThread(window, request.port, cancel_, *request.clock)
        , request_(request)
        , image_(image)
        , seconds_(seconds)
    {
    }

private:
    void executeCmd() override
    {
        const auto start = std::chrono::steady_clock::now();
        WorkerLink link(*this);
        DfuToolRun(link, request_).program(image_);
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    const std::atomic<bool> cancel_{false};
    const UpdateRequest& request_;
    const EmbeddedImage& image_;
    double& seconds_;
};

struct Run {
    double seconds = 0;
    double boundSeconds = 0;
    std::optional<sim::FlashState> flash;
};

Run runTool(const Kind5Image& image, sim::SimOptions options)
{
    sim::LoggerSim logger(options);
    NoPauseClock clock;
    UpdateRequest request;
    request.port = resolvePort(logger.portPath());
    request.clock = &clock;
    Run run;
    EventQueue events;
    const WorkerEvent end = ToolRunOnly(events, request, image.image, run.seconds).Execute();
    if (end.code != cEV_DONE) {
        std::fprintf(stderr, "tool run failed: %d %s\n", end.value, end.text.c_str());
        std::exit(1);
    }
    run.boundSeconds = bench::lineBoundSeconds(logger.transcript());
    run.flash = logger.flash();
    return run;
}

sim::SimOptions pacedModule()
{
    sim::SimOptions options;
    options.moduleKind = 5;
    options.paced = true;
    options.flash = sim::FlashState{.kind = 5};
    return options;
}

} // namespace

int main()
{
    const Kind5Image image;
    const Run full = runTool(image, pacedModule());
    const double fullRatio = bench::reportRatio("full firmware", full.seconds, full.boundSeconds, kFullTarget);

    sim::SimOptions cut = pacedModule();
    cut.cut = sim::CutPoint{sim::CutAt::BeforeCreateData, kCutObject, std::nullopt};
    sim::SimOptions resumedModule = pacedModule();
    {
        sim::LoggerSim logger(cut);
        NoPauseClock clock;
        UpdateRequest request;
        request.port = resolvePort(logger.portPath());
        request.clock = &clock;
        double ignored = 0;
        EventQueue events;
        ToolRunOnly(events, request, image.image, ignored).Execute();
        resumedModule.flash = logger.flash();
    }
    const Run resumed = runTool(image, resumedModule);
    const double share = resumed.seconds / full.seconds;
    std::printf("resumed after a cut before data object %d of %zu: measured %.2f s, %.1f %% of the full run "
                "(target <= %.0f %%) %s\n",
        kCutObject, kObjects, resumed.seconds, share * 100, kResumedTarget * 100,
        share <= kResumedTarget ? "met" : "MISSED");
    return fullRatio >= kFullTarget && share <= kResumedTarget ? 0 : 1;
}
