#pragma once
// A clock that moves only when asked: a sleep advances the tick count at
// once, and nothing else does. It starts close to the wrap of the 32-bit tick
// count, so every time limit is measured across it. A test may move it while
// a station's thread reads it.

#include <atomic>
#include <cstdint>

#include "link/clock.h"

namespace zel::test {

class ManualClock final : public Clock {
public:
    std::uint32_t tickMs() override { return now; }
    void sleepMs(std::uint32_t ms) override { now += ms; }

    std::atomic<std::uint32_t> now{0xFFFFF000};
};

} // namespace zel::test
