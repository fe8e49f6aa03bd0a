#include "tools/logger-sim/sim_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace zel::sim {
namespace {

constexpr std::array<std::pair<speed_t, int>, 8> kRates{{
    {B1200, 1200},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

SimPty::SimPty()
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail("posix_openpt");
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        close(fd_);
        fail("unlockpt");
    }
    std::array<char, 128> name{};
    if (ptsname_r(fd_, name.data(), name.size()) != 0) {
        close(fd_);
        fail("ptsname_r");
    }
    path_ = name.data();
}

SimPty::~SimPty()
{
    hangUp();
}

void SimPty::hangUp()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

SimPty::Wait SimPty::read(std::vector<std::uint8_t>& out, int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, timeoutMs);
    if (rc == 0 || (rc < 0 && errno == EINTR))
        return Wait::Timeout;
    if (rc < 0)
        fail("poll");
    std::array<std::uint8_t, 4096> chunk{};
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n > 0) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        return Wait::Data;
    }
    // Without a client the master reads EIO and polls as hung up.
    if (p.revents & POLLHUP || (n < 0 && errno == EIO))
        return Wait::Closed;
    return Wait::Timeout;
}

bool SimPty::write(const std::uint8_t* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
    }
    return true;
}

int SimPty::clientBaud() const
{
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0)
        return 0;
    const speed_t speed = cfgetospeed(&tio);
    for (const auto& [code, rate] : kRates) {
        if (code == speed)
            return rate;
    }
    return 0;
}

} // namespace zel::sim
