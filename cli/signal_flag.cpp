#include "cli/signal_flag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::cli {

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

} // namespace zel::cli
