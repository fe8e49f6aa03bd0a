#include "tests/soak/soak_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "catalogue/embedded_image.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "link/logger_answer.h"
#include "link/serial_port.h"
#include "module/bootloader_kind.h"
#include "module/console_runner.h"
#include "module/direct_transfer.h"
#include "module/frame_receiver.h"
#include "module/update_run.h"
#include "tests/sim/dfu_requests.h"
#include "tests/sim/test_image.h"
#include "tests/support/fast_clock.h"
#include "tests/support/zlib_bytes.h"
#include "tools/ble-dfu/dfu_package.h"

namespace zel::soak {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The soak's clock: waits pass 50 times faster than asked, and the tick count,
// which the module's 10 s reply limit and the DFU tool's 60 s limit are
// measured on, runs 6 times faster than real time. The read time-outs of the
// port stay real, so a whole run takes a second or two.
constexpr std::uint32_t kTickSpeedUp = 6;
constexpr std::uint32_t kSleepSpeedUp = 50;
// After the limit a hung run gets this long (real) to end once cancelled.
constexpr auto kCancelGrace = std::chrono::seconds(60);

// The new firmware that the simulated module reports after an accepted image.
constexpr std::uint16_t kNewClass = 26153;
constexpr std::uint16_t kNewVersion = 0x010A;

// Virtual time since the run started; gives the case's Cancel on the run's
// own thread once its moment has come.
class SoakClock final : public Clock {
public:
    explicit SoakClock(std::optional<std::uint32_t> cancelAtMs)
        : cancelAtMs_(cancelAtMs)
    {
    }
    std::uint32_t tickMs() override
    {
        const std::uint32_t now = fast_.tickMs();
        cancelWhenDue(now);
        return now;
    }
    void sleepMs(std::uint32_t ms) override
    {
        cancelWhenDue(fast_.tickMs());
        fast_.sleepMs(ms);
    }
    std::uint32_t elapsedMs() { return fast_.tickMs() - start_; }
    void attach(RunHandle& run) { run_ = &run; }

private:
    void cancelWhenDue(std::uint32_t now)
    {
        RunHandle* run = run_.load();
        if (cancelAtMs_ && run && now - start_ >= *cancelAtMs_ && !cancelled_.exchange(true))
            run->cancel();
    }

    test::FastClock fast_{kTickSpeedUp, kSleepSpeedUp};
    const std::uint32_t start_ = fast_.tickMs();
    const std::optional<std::uint32_t> cancelAtMs_;
    std::atomic<RunHandle*> run_{nullptr};
    std::atomic<bool> cancelled_{false};
};

// The case's image as the store keeps it, and what the module must hold once
// it took it.
struct SoakImage {
    Bytes stored; // the zlib stream of the image
    std::size_t imageSize = 0;
    Bytes expected; // kind 4: the stored bytes; kind 5: the firmware
    EmbeddedImage store[1]{};
};

Bytes randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

void makeImage(const SoakCase& c, SoakImage& image)
{
    const Bytes content = randomBytes(c.imageBytes, c.seed);
    const Bytes plain
        = c.kind() == 4 ? test::esp32Image(content) : dfu::dfuPackageBytes(test::initPacketFor(content), content);
    image.stored = test::deflated(plain);
    image.imageSize = plain.size();
    image.expected = c.kind() == 4 ? image.stored : content;
    image.store[0] = {{.zel_class = kNewClass,
                          .zel_verH = kNewVersion >> 8,
                          .zel_verL = kNewVersion & 0xFF,
                          .zel_platform = 18,
                          .zel_print = 31,
                          .zel_date = "16.12.2026 10:00:00",
                          .zel_bl = static_cast<std::uint16_t>(c.kind()),
                          .zel_bl_ver = 1},
        static_cast<std::int32_t>(plain.size()), static_cast<std::int32_t>(image.stored.size()), image.stored.data()};
}

// The longest a run of the case may take, in virtual milliseconds: every wait
// of every job at its limit. A job: the 2 s start, two reset frames, six
// logger commands of five attempts (a read time-out, then 100 ms) each; for
// kind 4 the POR and every transfer command at the module's reply limit plus
// one read time-out; for kind 5 the 1 s before the tool and the tool's limit;
// then the module's settle time. Between jobs the 1.5 s pause. Half as much
// again covers a loaded machine, on which real time stretches.
std::uint64_t virtualLimitMs(const SoakCase& c, const SoakImage& image)
{
    constexpr std::uint64_t kLoggerCommands = 6;
    constexpr std::uint64_t kAttempts = 5;
    const std::uint64_t readTimeout
        = (kReadTimeoutConstantMs + kLoggerFrameSize * kReadTimeoutPerByteMs) * std::uint64_t{kTickSpeedUp};
    std::uint64_t job = 2000 + 2 * 100 + kLoggerCommands * kAttempts * (readTimeout + 100);
    if (c.kind() == 4) {
        const std::uint64_t frames = 3 + image.stored.size() / DirectTransfer::kBlockSize + 1;
        job += frames * (FrameReceiver::kReplyTimeoutMs + readTimeout + 5);
    } else {
        job += 1000 + ConsoleRunner::kDefaultLimitMs + ConsoleRunner::kSliceMs * std::uint64_t{kTickSpeedUp};
    }
    job += std::uint64_t(findBootloaderKind(static_cast<std::uint16_t>(c.kind()))->settleSeconds) * 1000;
    const std::uint64_t repeats = static_cast<std::uint64_t>(c.maxRepeats);
    return ((repeats + 1) * job + repeats * JobRun::kRetryPauseMs) * 3 / 2;
}

// Success holds only when the module took exactly the image and reports the
// firmware the image brings, as the last version the run read says too.
void checkSuccess(
    const std::vector<WorkerEvent>& events, const sim::LoggerSim& logger, const SoakImage& image, Verdict& verdict)
{
    const auto lastVersion
        = std::find_if(events.rbegin(), events.rend(), [](const WorkerEvent& e) { return e.code == cEV_VERSION; });
    const auto reported = logger.reportedFirmware();
    std::string why;
    if (logger.acceptedImage() != image.expected)
        why = "the module does not hold the image";
    else if (reported.firmwareClass != kNewClass || reported.version != kNewVersion)
        why = "the module does not report the new firmware";
    else if (lastVersion == events.rend() || lastVersion->value != kNewVersion)
        why = "the run did not read the new version";
    if (why.empty())
        return;
    verdict.falseSuccess = true;
    verdict.problems.push_back("success reported, but " + why);
}

// cEV_PROGRAMMING marks the span in which the module may hold part of an
// image: once per job at the most, before that job's settle; every update
// that succeeded programmed the module. A module left holding part of an
// image belongs to a run that failed with its last job past cEV_PROGRAMMING,
// and for kind 4 before cEV_SETTLE. (A DFU tool that failed is not seen; the
// kind-5 bootloader keeps its session until the worker is back on the line,
// so that run may also fail during or after the settle wait.)
void checkProgramming(
    const SoakCase& c, const std::vector<WorkerEvent>& events, const sim::LoggerSim& logger, Verdict& verdict)
{
    int programmingInJob = 0;
    bool settled = false; // the last job posted cEV_SETTLE
    for (const auto& event : events) {
        if (event.code == cEV_START) {
            programmingInJob = 0;
            settled = false;
        } else if (event.code == cEV_PROGRAMMING) {
            if (++programmingInJob > 1)
                verdict.problems.push_back("cEV_PROGRAMMING twice in one job");
            if (settled)
                verdict.problems.push_back("cEV_PROGRAMMING after cEV_SETTLE");
        } else if (event.code == cEV_SETTLE) {
            settled = true;
        }
    }
    const WorkerEvent& end = events.back();
    if (end.code == cEV_DONE && programmingInJob == 0)
        verdict.problems.push_back("success without cEV_PROGRAMMING");
    const bool mayHoldPart = end.code == cEV_FAILED && programmingInJob > 0 && (c.kind() == 5 || !settled);
    if (logger.holdsPartOfImage() && !mayHoldPart)
        verdict.problems.push_back("the module holds part of an image, but the run did not fail while programming");
}

void checkEnd(const SoakCase& c, const std::vector<WorkerEvent>& events, const sim::LoggerSim& logger,
    const SoakImage& image, Verdict& verdict)
{
    const WorkerEvent& end = events.back();
    verdict.succeeded = end.code == cEV_DONE;
    if (verdict.succeeded) {
        checkSuccess(events, logger, image, verdict);
        return;
    }
    verdict.failureCode = end.value;
    if (!c.explains(end.value)) {
        verdict.unexplained = true;
        verdict.problems.push_back("failure " + std::to_string(end.value) + " " + failureName(end.value)
            + " that no injected fault explains: " + failureText(end.value, "")
            + (end.text.empty() ? "" : " / " + end.text));
    }
}

} // namespace

std::string failureName(int code)
{
    for (const auto& info : failureTable()) {
        if (info.code == code)
            return info.name;
    }
    return "?";
}

Verdict runCase(const SoakCase& c, const std::filesystem::path& tempFolder)
{
    SoakImage image;
    makeImage(c, image);
    Verdict verdict;
    verdict.limitMs = virtualLimitMs(c, image);
    sim::LoggerSim logger(c.sim);
    SoakClock clock(c.cancelAtMs);
    UpdateRequest request;
    request.port = resolvePort(logger.portPath());
    request.images = image.store;
    request.tempFolder = tempFolder;
    request.clock = &clock;
    auto queue = std::make_shared<EventQueue>();
    const auto run = startUpdate(std::move(request), queue, {}, c.maxRepeats);
    clock.attach(*run);

    std::vector<WorkerEvent> events;
    auto giveUpAt = std::chrono::steady_clock::time_point::max();
    while (events.empty() || !endsRun(events.back().code)) {
        if (const auto event = queue->next(std::chrono::milliseconds(100)))
            events.push_back(*event);
        if (!verdict.hung && clock.elapsedMs() > verdict.limitMs) {
            verdict.hung = true;
            verdict.problems.push_back("still running after " + std::to_string(clock.elapsedMs() / 1000)
                + " s of virtual time, its waits allow " + std::to_string(verdict.limitMs / 1000) + " s: cancelled");
            run->cancel();
            giveUpAt = std::chrono::steady_clock::now() + kCancelGrace;
        }
        if (std::chrono::steady_clock::now() > giveUpAt) {
            std::fprintf(stderr, "soak: %s\nsoak: the run does not end even when cancelled\n", c.describe().c_str());
            std::abort();
        }
    }
    verdict.virtualMs = clock.elapsedMs();
    run->wait();
    if (queue->next(std::chrono::milliseconds(0)))
        verdict.problems.push_back("an event followed the end event");
    checkProgramming(c, events, logger, verdict);
    checkEnd(c, events, logger, image, verdict);
    return verdict;
}

} // namespace zel::soak
