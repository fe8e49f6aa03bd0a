#include "station/signal_flag.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace zel {
namespace {

// The flag each signal raises; read in the handler, so a lock-free pointer.
std::array<std::atomic<SignalFlag*>, NSIG> targets{};

void raiseTarget(int signal)
{
    if (SignalFlag* flag = targets[static_cast<std::size_t>(signal)].load())
        flag->raise();
}

} // namespace

SignalFlag::SignalFlag()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
}

SignalFlag::~SignalFlag()
{
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// Should repeated signals ever fill the pipe, a further write fails at once
// instead of blocking the handler; the descriptor is readable all the same.
void SignalFlag::raise() noexcept
{
    raised_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(pipe_[1], &wake, 1);
}

void SignalFlag::clear()
{
    raised_ = false;
    char drained[64];
    while (::read(pipe_[0], drained, sizeof drained) > 0) { }
}

void raiseOnSignal(int signal, SignalFlag& flag)
{
    targets.at(static_cast<std::size_t>(signal)) = &flag;
    struct sigaction action { };
    action.sa_handler = raiseTarget;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

} // namespace zel
