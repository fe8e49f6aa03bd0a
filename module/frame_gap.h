#pragma once
// The moment the module's bootloader needs between two frames of the module
// link: the next frame goes out at least kMinimumMs after the previous one
// was written. The answer to a frame is read at once; only a frame that
// follows too soon waits for the rest of the gap.
//
// The clock counts whole milliseconds. A write that ended just before the
// tick turned looks almost a millisecond younger than it is, so the gap is
// counted as one tick more than kMinimumMs: then it is never shorter.

#include <cstdint>
#include <optional>

#include "link/clock.h"

namespace zel {

class FrameGap {
public:
    static constexpr std::uint32_t kMinimumMs = 5;

    explicit FrameGap(Clock& clock);

    // Returns when the next frame may be written: at once for the first
    // frame, or when the gap since the last one has passed already.
    void waitBeforeFrame();
    // A frame has just been written.
    void frameWritten();

private:
    Clock& clock_;
    std::optional<std::uint32_t> lastWriteTick_;
};

} // namespace zel
