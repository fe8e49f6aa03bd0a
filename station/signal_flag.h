#pragma once
// A signal as a program's loop waits for it (Ctrl+C and SIGTERM, a hang-up,
// a resized terminal): a flag, and a descriptor that is readable while the
// flag is set. The command line sleeps in poll() on the station's descriptors
// and these together, the window's event loop watches the descriptor; so
// neither wakes for nothing nor too late, and the handler itself does nothing
// but raise the flag. The signals that end a session stop the program's
// stations (station/station.h).

#include <atomic>

namespace zel {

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

// From now on `signal` raises `flag`, which must stay until the program ends.
void raiseOnSignal(int signal, SignalFlag& flag);

} // namespace zel
