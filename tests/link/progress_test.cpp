/*
 * Checks which progress events a worker posts for a position and a total. The tests call the
 * worker directly on their own thread, then drain its queue and compare the percentages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "link/comm_thread.h"
#include "link/event_queue.h"

namespace zel {
namespace {

// A worker whose job never runs: only its progress step is exercised.
class ProgressProbe final : public TCommThread {
public:
    using TCommThread::TCommThread;

private:
    void executeCmd() override { }
};

class Progress : public ::testing::Test {
protected:
    // Empties the queue without waiting, so each call returns only what was posted since the last
    // one.
    std::vector<std::int32_t> posted()
    {
        std::vector<std::int32_t> values;
        while (auto event = events.next(std::chrono::milliseconds(0))) {
            EXPECT_EQ(event->code, cEV_PROGRESS);
            values.push_back(event->value);
        }
        return values;
    }

    EventQueue events;
    const std::atomic<bool> cancel{false};
    // Built from the queue and the flag, so it must be declared after them.
    ProgressProbe worker{events, ResolvedPort("unused"), cancel};
};

TEST_F(Progress, PostsOnlyWhenThePercentChanges)
{
    worker.reportProgress(1, 1000); // 0: same as the start, nothing
    worker.reportProgress(100, 1000); // 9
    worker.reportProgress(101, 1000); // still 9
    worker.reportProgress(500, 1000); // 49
    worker.reportProgress(1000, 1000); // 99, never 100
    EXPECT_EQ(posted(), (std::vector<std::int32_t>{9, 49, 99}));
}

TEST_F(Progress, OutOfRangeInputIsClamped)
{
    worker.reportProgress(5, 0); // total 0 gives 0: nothing while at 0
    EXPECT_TRUE(posted().empty());
    worker.reportProgress(2000, 1000);
    EXPECT_EQ(posted(), std::vector<std::int32_t>{99});
    // A fall is a change too: after 99, the clamped 0 is posted.
    worker.reportProgress(-5, 1000);
    EXPECT_EQ(posted(), std::vector<std::int32_t>{0});
}

TEST_F(Progress, LargePositionsDoNotOverflow)
{
    // The position times 99 exceeds 32 bits; the exact quotient, 94.28, is cut to 94.
    worker.reportProgress(2'000'000'000, 2'100'000'000);
    EXPECT_EQ(posted(), std::vector<std::int32_t>{94});
}

TEST_F(Progress, ResetStartsAgainFromZero)
{
    worker.reportProgress(500, 1000);
    // Without the reset the second 49 would be held back as unchanged.
    worker.resetProgress();
    worker.reportProgress(500, 1000);
    EXPECT_EQ(posted(), (std::vector<std::int32_t>{49, 49}));
}

} // namespace
} // namespace zel
