#pragma once
// A clock for tests: every wait the worker asks for passes twenty times faster
// than asked (the 2 s start in 100 ms, the 25 s settle in 1.25 s), while the
// tick count advances by the full time asked, so the worker's view of time is
// as in production. Waits are shortened, not skipped: the line still gets a
// moment to carry a frame out before the next one purges it, as it does on a
// real port during the 100 ms pause after a reset frame.
//
// Read time-outs of the port are the line's own and still take their real
// 200 ms. A test of the module's 10-second reply limit, which is counted in
// ticks while the worker only reads, lets the ticks themselves run faster.

#include <atomic>
#include <chrono>
#include <thread>

#include "link/clock.h"

namespace zel::test {

class FastClock final : public Clock {
public:
    static constexpr std::uint32_t kSpeedUp = 20;

    // `tickSpeedUp`: how much faster than real time the tick count runs;
    // `sleepSpeedUp`: how much shorter than asked each wait is.
    explicit FastClock(std::uint32_t tickSpeedUp = 1, std::uint32_t sleepSpeedUp = kSpeedUp)
        : tickSpeedUp_(tickSpeedUp)
        , sleepSpeedUp_(sleepSpeedUp)
    {
    }

    std::uint32_t tickMs() override
    {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<std::uint32_t>(real.count()) * tickSpeedUp_ + skipped_.load();
    }

    void sleepMs(std::uint32_t ms) override
    {
        const std::uint32_t real = ms / sleepSpeedUp_;
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
        skipped_ += ms - real;
    }

private:
    const std::uint32_t tickSpeedUp_;
    const std::uint32_t sleepSpeedUp_;
    std::atomic<std::uint32_t> skipped_{0};
};

} // namespace zel::test
