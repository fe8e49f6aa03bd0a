#include "tests/cuts/cut_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "catalogue/embedded_image.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "link/worker_events.h"
#include "module/module_state.h"
#include "module/update_request.h"
#include "module/update_run.h"
#include "tests/sim/dfu_requests.h"
#include "tests/support/kind5_image.h"
#include "tests/support/zlib_bytes.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::cuts {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<WorkerEvent>;
using sim::FlashState;

// The clock's ticks run this much faster than real time: the module's
// 10-second reply limit passes in one real second, which an answer on a
// loaded machine never needs.
constexpr std::uint32_t kTickSpeedUp = 10;
// How long a run may take in real time: an update of the embedded image
// takes well under a second when its waits are skipped; a run whose logger
// answers nothing waits out the real read time-outs of its five tries.
constexpr auto kRunBound = std::chrono::seconds(30);
// A run past its bound is cancelled, and has this long again to end.
constexpr auto kCancelGrace = std::chrono::seconds(30);
// For a cut at a second of the restart wait, each second of the updater's
// wait lasts this long in real time, and the simulator's half of it: the
// second it cuts at comes well before the updater's check.
constexpr std::uint32_t kRestartSecondRealMs = 20;
constexpr int kSimRestartSecondMs = kRestartSecondRealMs / 2;
// The updater waits for the module's restart in steps of a second.
constexpr std::uint32_t kSettleStepMs = 1000;

constexpr std::uint16_t kNewVersion = 0x010A;
constexpr std::size_t kDataObjectSize = 4096;

// The clock of a matrix run: every wait passes at once (the 2 s start, the
// pauses between tries, the 5 ms gap between module frames, the restart
// wait, the 1.5 s before a repeat) except, in a run cut during the restart
// wait, the seconds of that wait.
class CutClock final : public Clock {
public:
    explicit CutClock(bool realSettle)
        : realSettle_(realSettle)
    {
    }
    std::uint32_t tickMs() override
    {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<std::uint32_t>(real.count()) * kTickSpeedUp + skipped_.load();
    }
    void sleepMs(std::uint32_t ms) override
    {
        if (realSettle_ && ms == kSettleStepMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRestartSecondRealMs));
            ms -= kRestartSecondRealMs * kTickSpeedUp;
        }
        skipped_ += ms;
    }

private:
    const bool realSettle_;
    std::atomic<std::uint32_t> skipped_{0};
};

// The image an update of the kind programs, and what the module's flash must
// hold once it took it: the stored bytes of the embedded image for kind 4,
// the firmware of a small DFU package for kind 5.
struct MatrixImage {
    std::span<const EmbeddedImage> store;
    Bytes expected;
};

MatrixImage kind4Image()
{
    const EmbeddedImage& image = embeddedImages()[0];
    return {embeddedImages().first(1), Bytes(image.storedBytes, image.storedBytes + image.storedSize)};
}

MatrixImage kind5Image()
{
    static const Bytes firmware = test::testFirmware(kKind5FirmwareSize);
    static const Bytes package = dfu::dfuPackageBytes(test::initPacketFor(firmware), firmware);
    static const Bytes stored = test::deflated(package);
    static const EmbeddedImage store[1]{test::kind5Image(package, stored)};
    return {store, firmware};
}

const MatrixImage& imageOf(int kind)
{
    static const MatrixImage four = kind4Image();
    static const MatrixImage five = kind5Image();
    return kind == 4 ? four : five;
}

// How one run of a case went.
struct RunEnd {
    Events events;
    bool hung = false;
    bool eventAfterEnd = false;
    bool lineCut = false;
    FlashState flash; // as the simulator left it
    int dataCreates = 0; // kind 5: data objects the DFU client created
};

int dataObjectCreates(const sim::LoggerSim& logger)
{
    const auto transcript = logger.transcript();
    return static_cast<int>(std::count_if(transcript.begin(), transcript.end(), [](const sim::TranscriptEntry& e) {
        return e.kind == sim::TranscriptEntry::Kind::FromClient && e.baud == dfu::kDfuBaud && e.bytes.size() >= 2
            && e.bytes[0] == static_cast<std::uint8_t>(dfu::Op::Create)
            && e.bytes[1] == static_cast<std::uint8_t>(dfu::ObjectType::Data);
    }));
}

// Collects the run's events up to its end; a run past its bound is cancelled.
void collect(EventQueue& queue, RunHandle& run, RunEnd& end)
{
    const auto start = std::chrono::steady_clock::now();
    while (end.events.empty() || !endsRun(end.events.back().code)) {
        if (const auto event = queue.next(std::chrono::milliseconds(100)))
            end.events.push_back(*event);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!end.hung && took > kRunBound) {
            end.hung = true;
            run.cancel();
        }
        if (took > kRunBound + kCancelGrace) {
            std::fprintf(stderr, "zel-cut-matrix: a run does not end even when cancelled\n");
            std::abort();
        }
    }
    run.wait();
    end.eventAfterEnd = queue.next(std::chrono::milliseconds(0)).has_value();
}

// What one case runs: its kind, the link its simulators make, and what it
// saw so far.
class CaseRunner {
public:
    CaseRunner(const CutCase& c, fs::path link, CaseVerdict& verdict)
        : case_(c)
        , link_(std::move(link))
        , verdict_(verdict)
    {
    }

    // A run cut at `cut`, and the run that finds the logger still passing
    // through after a pulled cable; the flash the module is left with.
    FlashState cutRun(const FlashState& flash, const Cut& cut, const std::string& role, bool mustStrike)
    {
        const RunEnd end = run(flash, cut, false, role);
        if (mustStrike && !end.lineCut)
            problem(role + ": the run never reached the cut point");
        if (end.events.back().code == cEV_DONE && versionAfterRestart(end.events) != kNewVersion) {
            ++verdict_.falseSuccesses;
            problem(role + ": success reported without the module's new firmware read back");
        }
        if (!end.flash.passThrough)
            return end.flash;
        const RunEnd stuck
            = run(end.flash, std::nullopt, end.events.back().lineLeftWithModule, "logger left passing through");
        if (stuck.events.back().code != cEV_FAILED)
            problem("logger left passing through: the run did not fail, though the logger answers nothing");
        FlashState unplugged = stuck.flash;
        unplugged.passThrough = false;
        return unplugged;
    }

    void recovery(const FlashState& flash, const std::string& role)
    {
        const RunEnd end = run(flash, std::nullopt, false, role);
        const WorkerEvent& last = end.events.back();
        const bool verified = last.code == cEV_DONE && versionAfterRestart(end.events) == kNewVersion;
        if (!verified)
            problem(role + ": the new image was not verified");
        const bool whole = holdsImage(end.flash);
        if (!whole)
            problem(role + ": the module's flash does not hold the whole image");
        verdict_.recovered = verified && whole;
    }

private:
    RunEnd run(const FlashState& flash, const std::optional<Cut>& cut, bool lineLeftWithModule, const std::string& role)
    {
        sim::SimOptions options;
        options.moduleKind = case_.kind;
        options.flash = flash;
        options.link = link_.string();
        options.cutSecondMs = kSimRestartSecondMs;
        if (cut) {
            options.cut = cut->point;
            options.cutMode = cut->mode;
        }
        RunEnd end;
        {
            sim::LoggerSim logger(options);
            CutClock clock(cut && cut->point.at == sim::CutAt::Restart);
            UpdateRequest request;
            request.port = resolvePort(link_.string());
            request.images = imageOf(case_.kind).store;
            request.tempFolder = link_.parent_path();
            request.clock = &clock;
            request.lineLeftWithModule = lineLeftWithModule;
            auto queue = std::make_shared<EventQueue>();
            // A logger that does not answer is given up at once: the stuck
            // run expects that, and no other run meets it.
            const auto job = startUpdate(std::move(request), queue, {}, 0);
            collect(*queue, *job, end);
            end.lineCut = logger.lineCut();
            end.dataCreates = dataObjectCreates(logger);
            end.flash = logger.flash().value_or(flash);
        }
        checkEnd(end, flash, role);
        return end;
    }

    void checkEnd(const RunEnd& end, const FlashState& before, const std::string& role)
    {
        const WorkerEvent& last = end.events.back();
        verdict_.seen.push_back(role + ": " + endText(last));
        if (end.hung)
            problem(role + ": still running after " + std::to_string(kRunBound.count()) + " s: cancelled");
        if (end.eventAfterEnd || std::count_if(end.events.begin(), end.events.end(), [](const WorkerEvent& e) {
                return endsRun(e.code);
            }) != 1)
            problem(role + ": not exactly one end event, the last");
        if (last.code == cEV_FAILED)
            checkModuleState(last.text, before, end.flash, role);
        if (case_.kind == 5 && last.code == cEV_DONE)
            countResent(end, before, role);
    }

    // A run that broke off may say the module is worse off than it is (part
    // of the image, when the module took the whole one without the answer
    // reaching the updater), never better: that it runs what it ran before
    // only when the run left its flash as it was, that it has the whole
    // image only when the flash holds it.
    void checkModuleState(
        const std::string& reason, const FlashState& before, const FlashState& after, const std::string& role)
    {
        const auto says = [&](ModuleState state) { return reason.find(moduleStateText(state)) != std::string::npos; };
        if (says(ModuleState::OldFirmware) && !sameContent(before, after))
            problem(role + ": says the module runs its old firmware, but the run wrote its flash");
        if (says(ModuleState::WholeImageUnchecked) && after.holds != FlashState::Holds::Whole)
            problem(role + ": says the module has the whole new image, but its flash does not hold it");
    }

    static bool sameContent(const FlashState& a, const FlashState& b)
    {
        return a.holds == b.holds && a.storedBytes == b.storedBytes && a.verified == b.verified && a.sha256 == b.sha256;
    }

    // Data objects the module had verified that the run sent again.
    void countResent(const RunEnd& end, const FlashState& before, const std::string& role)
    {
        const int objects = static_cast<int>((kKind5FirmwareSize + kDataObjectSize - 1) / kDataObjectSize);
        const int verified
            = before.holds == FlashState::Holds::Part ? static_cast<int>(before.verified.size() / kDataObjectSize) : 0;
        const int resent = end.dataCreates - (objects - verified);
        verdict_.seen.push_back(role + ": created " + std::to_string(end.dataCreates) + " of the "
            + std::to_string(objects) + " data objects, " + std::to_string(verified) + " verified before");
        verdict_.resentVerified = std::max(verdict_.resentVerified, resent);
        if (resent > 1)
            problem(role + ": sent " + std::to_string(resent) + " of the " + std::to_string(verified)
                + " verified data objects again");
    }

    bool holdsImage(const FlashState& flash) const
    {
        const Bytes& expected = imageOf(case_.kind).expected;
        const FlashState whole = sim::wholeImage(case_.kind, expected, {});
        return flash.holds == FlashState::Holds::Whole && flash.bytes == whole.bytes && flash.sha256 == whole.sha256;
    }

    static std::optional<std::int32_t> versionAfterRestart(const Events& events)
    {
        for (const auto& e : events) {
            if (e.code == cEV_VERSION && e.subject == EventSubject::ModuleAfterRestart)
                return e.value;
        }
        return std::nullopt;
    }

    static std::string endText(const WorkerEvent& e)
    {
        if (e.code == cEV_DONE)
            return "success";
        if (e.code != cEV_FAILED)
            return "no end event";
        return "failure " + std::to_string(e.value) + ": " + e.text;
    }

    void problem(std::string text) { verdict_.problems.push_back(std::move(text)); }

    const CutCase& case_;
    const fs::path link_;
    CaseVerdict& verdict_;
};

} // namespace

CaseVerdict runCase(const CutCase& c, const fs::path& folder, int number)
{
    CaseVerdict verdict;
    CaseRunner runner(c, folder / ("logger-" + std::to_string(number) + ".tty"), verdict);
    FlashState flash{.kind = c.kind};
    flash = runner.cutRun(flash, c.first, "cut run", true);
    if (c.second) {
        flash = runner.cutRun(flash, *c.second, "recovery cut again", false);
        runner.recovery(flash, "third run");
    } else {
        runner.recovery(flash, "recovery");
    }
    return verdict;
}

} // namespace zel::cuts
