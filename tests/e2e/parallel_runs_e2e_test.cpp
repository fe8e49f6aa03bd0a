// Two module updates at once in one process, each on a simulated logger of
// its own: every run has its request, its clock and its Cancel, and nothing
// of one reaches the other. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "module/update_request.h"
#include "module/update_run.h"
#include "tests/support/fast_clock.h"
#include "tests/support/worker_run.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using test::ev;
using test::embeddedHeader;
using test::Events;

// One update with everything of its own. Each logger reports a firmware
// version of its own, so a run's events tell which port they came from.
struct Update {
    explicit Update(std::uint16_t loggerVersion)
        : logger(withLoggerVersion(loggerVersion))
    {
        UpdateRequest request;
        request.port = resolvePort(logger.portPath());
        request.clock = &clock;
        run = startUpdate(std::move(request), queue);
    }

    static sim::SimOptions withLoggerVersion(std::uint16_t version)
    {
        sim::SimOptions options;
        options.identity.loggerVersion = version;
        return options;
    }

    sim::LoggerSim logger;
    test::FastClock clock;
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
    std::unique_ptr<JobRun> run;
};

constexpr std::uint16_t kFirstLogger = 0x0205;
constexpr std::uint16_t kSecondLogger = 0x0206;

// The logger version a run's events report.
std::int32_t loggerVersionOf(const Events& events)
{
    const auto version = std::ranges::find_if(
        events, [](const WorkerEvent& e) { return e.code == cEV_VERSION && e.subject == EventSubject::Logger; });
    return version == events.end() ? -1 : version->value;
}

// Begin, the data commands and the end of a whole image.
constexpr std::size_t kWholeTransfer = 475;

void expectUpdated(const Events& events, const Update& update, std::uint16_t loggerVersion)
{
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(test::stepOf(events.front()), ev(cEV_START, 0));
    EXPECT_EQ(test::stepOf(events.back()), ev(cEV_DONE, 0));
    EXPECT_EQ(loggerVersionOf(events), loggerVersion);
    test::expectImageOf(events, cEV_DONE, embeddedHeader());
    test::expectProgressSteps(events);
    EXPECT_EQ(update.logger.moduleCommands().size(), kWholeTransfer);
}

TEST(ParallelRuns, TwoUpdatesAtOnceBothSucceed)
{
    std::array<std::unique_ptr<Update>, 2> updates{
        std::make_unique<Update>(kFirstLogger), std::make_unique<Update>(kSecondLogger)};
    // Both run while the first is followed to its end; the second's events
    // wait in its queue.
    const Events first = test::collectRun(*updates[0]->queue, *updates[0]->run);
    const Events second = test::collectRun(*updates[1]->queue, *updates[1]->run);
    expectUpdated(first, *updates[0], kFirstLogger);
    expectUpdated(second, *updates[1], kSecondLogger);
}

TEST(ParallelRuns, CancellingOneLeavesTheOtherToSucceed)
{
    Update cancelled(kFirstLogger);
    Update other(kSecondLogger);
    // Cancel as soon as the first image block went out.
    const Events stopped = test::collectRun(*cancelled.queue, *cancelled.run, [&](const WorkerEvent& event) {
        if (event.code == cEV_PROGRESS)
            cancelled.run->cancel();
    });
    const Events updated = test::collectRun(*other.queue, *other.run);

    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(test::stepOf(stopped.back()), ev(cEV_FAILED, cEX_CANCELLED));
    EXPECT_LT(cancelled.logger.moduleCommands().size(), kWholeTransfer);
    EXPECT_EQ(loggerVersionOf(stopped), kFirstLogger);
    expectUpdated(updated, other, kSecondLogger);
}

} // namespace
} // namespace zel
