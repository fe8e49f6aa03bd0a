/*
 * Implements the clock interface on the standard library's steady clock, with one instance shared
 * by all callers.
 */
#include "link/clock.h"

#include <chrono>
#include <thread>

namespace zel {
namespace {

class SystemClock final : public Clock {
public:
    std::uint32_t tickMs() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the low 32 bits, so the count goes from 4294967295 back to 0.
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }

    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace zel
