#include "module/frame_gap.h"

namespace zel {
namespace {

// kMinimumMs whole milliseconds lie between two writes only once the tick
// count has moved on one more than that.
constexpr std::uint32_t kGapTicks = FrameGap::kMinimumMs + 1;

} // namespace

FrameGap::FrameGap(Clock& clock)
    : clock_(clock)
{
}

void FrameGap::waitBeforeFrame()
{
    if (!lastWriteTick_)
        return;
    const std::uint32_t passed = ticksSince(clock_, *lastWriteTick_);
    if (passed < kGapTicks)
        clock_.sleepMs(kGapTicks - passed);
}

void FrameGap::frameWritten()
{
    lastWriteTick_ = clock_.tickMs();
}

} // namespace zel
