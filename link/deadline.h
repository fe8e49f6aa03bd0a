#pragma once
// The one way a wait within a bound is written: a deadline taken on a clock
// (link/clock.h) when it is made, which says whether it has passed and how
// long is left. On the tick count of the clock, so that a test's clock moves
// it as it moves the jobs' waits, across the wrap of the 32-bit count; to the
// millisecond of that count. Bounds up to 2^31 ms (24 days).

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "link/clock.h"

namespace zel {

class Deadline {
public:
    Deadline(Clock& clock, std::chrono::milliseconds bound)
        : clock_(&clock)
        , begun_(clock.tickMs())
        , bound_(msOf(bound))
    {
    }

    bool passed() const { return left().count() == 0; }
    // What is left of the bound; 0 once it has passed.
    std::chrono::milliseconds left() const
    {
        const std::uint32_t elapsed = ticksSince(*clock_, begun_);
        return std::chrono::milliseconds(elapsed < bound_ ? bound_ - elapsed : 0);
    }
    // From now on `bound` at the most: a deadline sooner than this one's
    // replaces it, a later one changes nothing.
    void shorten(std::chrono::milliseconds bound)
    {
        bound_ = std::min(bound_, ticksSince(*clock_, begun_) + msOf(bound));
    }

private:
    static std::uint32_t msOf(std::chrono::milliseconds bound)
    {
        return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(bound.count(), 0));
    }

    Clock* clock_;
    std::uint32_t begun_;
    std::uint32_t bound_; // ms after begun_
};

} // namespace zel
