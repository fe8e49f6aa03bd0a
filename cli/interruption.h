#pragma once
// Ctrl+C and SIGTERM, as the command line's loop waits for them: a flag, and
// a descriptor that turns readable once the flag is set, so that the loop can
// sleep in poll() on the station's descriptors and this one together, and
// wake neither for nothing nor too late.

#include <atomic>

namespace zel::cli {

class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Safe in a signal handler: sets the flag and wakes the loop.
    void raise() noexcept;
    bool raised() const { return raised_; }
    int descriptor() const { return pipe_[0]; }

private:
    std::atomic<bool> raised_{false};
    int pipe_[2] = {-1, -1};
};

} // namespace zel::cli
