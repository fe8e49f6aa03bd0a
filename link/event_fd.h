#pragma once
// An eventfd as the core uses it: a descriptor that a thread makes readable
// for a reader that waits in poll() (a queue with items waiting, a sender
// asked to stop). Non-blocking and closed on exec, so that no child process
// (the DFU tool) inherits it.

namespace zel {

// A new eventfd with its counter at 0; throws std::system_error when none can
// be made.
int makeEventFd();

// Adds one to the counter of the eventfd `fd`: from now on it is readable. A
// counter that cannot take more (EAGAIN) is readable already. Any other
// failure means the descriptor is not the eventfd it was, and a reader
// waiting on it would never wake: throws std::system_error.
void signalEventFd(int fd);

} // namespace zel
