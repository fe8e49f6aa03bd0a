/*
 * Makes an eventfd and raises its counter, turning a failed call into an exception unless the
 * write was merely interrupted or the counter is full.
 */
#include "link/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zel {

int makeEventFd()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void signalEventFd(int fd)
{
    const std::uint64_t one = 1;
    // A write interrupted by a signal (EINTR) added nothing, so it is repeated.
    while (::write(fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        if (errno == EAGAIN)
            return;
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "eventfd write");
    }
}

} // namespace zel
