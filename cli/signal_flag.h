#pragma once
// A signal as the command line's loop waits for it (Ctrl+C and SIGTERM,
// SIGWINCH): a flag, and a descriptor that is readable while the flag is set,
// so that the loop can sleep in poll() on the station's descriptors and these
// together, and wake neither for nothing nor too late.

#include <atomic>

namespace zel::cli {

class SignalFlag {
public:
    SignalFlag();
    ~SignalFlag();
    SignalFlag(const SignalFlag&) = delete;
    SignalFlag& operator=(const SignalFlag&) = delete;

    // Safe in a signal handler: sets the flag and wakes the loop.
    void raise() noexcept;
    bool raised() const { return raised_; }
    // Takes the flag down again, for a signal that can come again (a resize).
    void clear();
    int descriptor() const { return pipe_[0]; }

private:
    std::atomic<bool> raised_{false};
    int pipe_[2] = {-1, -1};
};

} // namespace zel::cli
