#pragma once
// The one source of time for a job: a millisecond tick count and a sleep.
// Production uses the system's monotonic clock; tests inject a clock that skips
// the long waits of an update (the 2 s start, the 25 s settle, the 1.5 s retry)
// so that no test sleeps through them.

#include <cstdint>

namespace zel {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic clock; wraps modulo 2^32, so take differences.
    virtual std::uint32_t tickMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// The real clock, shared by every production worker.
Clock& systemClock();

// Milliseconds elapsed since `since`, correct across the wrap of the tick count.
inline std::uint32_t ticksSince(Clock& clock, std::uint32_t since)
{
    return clock.tickMs() - since;
}

} // namespace zel
