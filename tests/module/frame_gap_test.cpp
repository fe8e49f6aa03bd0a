// The gap between two module frames, on clocks that move only when asked: what
// the link sleeps before a frame, and that the gap is never shorter than
// 5 ms although the tick count moves in whole milliseconds.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "module/frame_gap.h"
#include "tests/support/manual_clock.h"

namespace zel {
namespace {

// A manual clock that notes each sleep asked of it.
class SleepLog final : public Clock {
public:
    std::uint32_t tickMs() override { return clock_.tickMs(); }
    void sleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        clock_.sleepMs(ms);
    }
    void pass(std::uint32_t ms) { clock_.now += ms; }

    std::vector<std::uint32_t> sleeps;

private:
    test::ManualClock clock_; // close to the wrap of the tick count
};

TEST(FrameGap, TheFirstFrameGoesAtOnce)
{
    SleepLog clock;
    FrameGap(clock).waitBeforeFrame();
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(FrameGap, AFrameTooSoonWaitsForTheRestOfTheGap)
{
    const struct {
        std::uint32_t passedMs; // since the previous frame was written
        std::optional<std::uint32_t> sleepMs; // none: no sleep at all
    } cases[] = {{0, 6}, {1, 5}, {5, 1}, {6, std::nullopt}, {180, std::nullopt}};
    for (const auto& c : cases) {
        SleepLog clock;
        FrameGap gap(clock);
        gap.frameWritten();
        clock.pass(c.passedMs);
        gap.waitBeforeFrame();
        const std::vector<std::uint32_t> expected = c.sleepMs ? std::vector{*c.sleepMs} : std::vector<std::uint32_t>{};
        EXPECT_EQ(clock.sleeps, expected) << c.passedMs << " ms passed";
    }
}

// Real time in microseconds; the tick count is its whole milliseconds.
class MicrosecondClock final : public Clock {
public:
    std::uint32_t tickMs() override { return static_cast<std::uint32_t>(us / 1000); }
    void sleepMs(std::uint32_t ms) override { us += std::uint64_t{ms} * 1000; }

    std::uint64_t us = 0;
};

// Wherever within its millisecond a frame was written, and however long the
// answer took, the next frame follows at least 5 ms later.
TEST(FrameGap, IsNeverShorterThanFiveMilliseconds)
{
    for (std::uint64_t writtenAt = 7000; writtenAt < 8000; writtenAt += 111) {
        for (std::uint64_t answerUs = 0; answerUs <= 7000; answerUs += 250) {
            MicrosecondClock clock;
            FrameGap gap(clock);
            clock.us = writtenAt;
            gap.frameWritten();
            clock.us += answerUs;
            gap.waitBeforeFrame();
            ASSERT_GE(clock.us - writtenAt, FrameGap::kMinimumMs * 1000)
                << "written at " << writtenAt << " us, answered after " << answerUs << " us";
        }
    }
}

} // namespace
} // namespace zel
