// Two module updates at once in one process, each on a simulated logger of
// its own: every run has its request, its clock and its Cancel, and nothing
// of one reaches the other. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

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
using test::Events;

// One update with everything of its own.
struct Update {
    explicit Update(int jobCode)
    {
        UpdateRequest request;
        request.port = logger.portPath();
        request.cmd = jobCode;
        request.clock = &clock;
        run = startUpdate(std::move(request), queue);
    }

    sim::LoggerSim logger;
    test::FastClock clock;
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
    std::unique_ptr<JobRun> run;
};

const TBl3FileHeader& embeddedHeader()
{
    return embeddedImages()[0].header;
}

// Begin, the data commands and the end of a whole image.
constexpr std::size_t kWholeTransfer = 475;

void expectUpdated(const Events& events, const Update& update, int jobCode)
{
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(test::stepOf(events.front()), ev(cEV_START, 0));
    EXPECT_EQ(test::stepOf(events.back()), ev(cEV_DONE, jobCode));
    test::expectImageOf(events, cEV_DONE, embeddedHeader());
    test::expectProgressSteps(events);
    EXPECT_EQ(update.logger.moduleCommands().size(), kWholeTransfer);
}

TEST(ParallelRuns, TwoUpdatesAtOnceBothSucceed)
{
    std::array<std::unique_ptr<Update>, 2> updates{std::make_unique<Update>(1), std::make_unique<Update>(2)};
    // Both run while the first is followed to its end; the second's events
    // wait in its queue.
    const Events first = test::collectRun(*updates[0]->queue, *updates[0]->run);
    const Events second = test::collectRun(*updates[1]->queue, *updates[1]->run);
    expectUpdated(first, *updates[0], 1);
    expectUpdated(second, *updates[1], 2);
}

TEST(ParallelRuns, CancellingOneLeavesTheOtherToSucceed)
{
    Update cancelled(1);
    Update other(2);
    // Cancel as soon as the first image block went out.
    const Events stopped = test::collectRun(*cancelled.queue, *cancelled.run, [&](const WorkerEvent& event) {
        if (event.code == cEV_PROGRESS)
            cancelled.run->cancel();
    });
    const Events updated = test::collectRun(*other.queue, *other.run);

    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(test::stepOf(stopped.back()), ev(cEV_FAILED, cEX_CANCELLED));
    EXPECT_LT(cancelled.logger.moduleCommands().size(), kWholeTransfer);
    expectUpdated(updated, other, 2);
}

} // namespace
} // namespace zel
