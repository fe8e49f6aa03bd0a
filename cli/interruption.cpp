#include "cli/interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::cli {

Interruption::Interruption()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
}

Interruption::~Interruption()
{
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// The byte is never read: once raised, the descriptor stays readable. Should
// repeated signals ever fill the pipe, a further write fails at once instead
// of blocking the handler.
void Interruption::raise() noexcept
{
    raised_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(pipe_[1], &wake, 1);
}

} // namespace zel::cli
