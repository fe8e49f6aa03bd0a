#include "tools/logger-sim/sim_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// A client reads what waits for it in reads that follow each other at once
// (a byte at a time, or a frame's header and then the rest); one that read
// nothing for this long has taken what was there.
constexpr auto kReadPause = std::chrono::milliseconds(20);

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void closeOnce(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

SimPty::SimPty(bool followReads)
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail("posix_openpt");
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        hangUp();
        fail("unlockpt");
    }
    std::array<char, 128> name{};
    if (ptsname_r(fd_, name.data(), name.size()) != 0) {
        hangUp();
        fail("ptsname_r");
    }
    device_ = name.data();
    linkPort();
    if (!followReads)
        return;
    // Where the user's inotify instances are used up, the reads go
    // unfollowed and a cut goes at once, as a real cable is pulled.
    notifications_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifications_ >= 0 && inotify_add_watch(notifications_, device_.c_str(), IN_ACCESS | IN_CLOSE) < 0)
        closeOnce(notifications_);
}

SimPty::~SimPty()
{
    hangUp();
}

// The link is named after the device ("pts4"), so that the loggers on a
// bench tell apart by their ports' names as they do by their devices'.
void SimPty::linkPort()
{
    std::string folder = (std::filesystem::temp_directory_path() / "zel-line-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        hangUp();
        fail("mkdtemp");
    }
    folder_ = folder;
    std::string name = "pts";
    name += std::filesystem::path(device_).filename().string();
    port_ = (std::filesystem::path(folder_) / name).string();
    if (symlink(device_.c_str(), port_.c_str()) != 0) {
        hangUp();
        fail("symlink");
    }
}

void SimPty::hangUp()
{
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
    closeOnce(fd_);
    closeOnce(notifications_);
}

// Whether the client read from the port since the last look. Reads that
// follow each other before a look are one notification.
bool SimPty::clientRead()
{
    bool read = false;
    if (notifications_ < 0)
        return read;
    alignas(inotify_event) std::array<char, 1024> events{};
    ssize_t n = 0;
    while ((n = ::read(notifications_, events.data(), events.size())) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            read = read || (event->mask & IN_ACCESS) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return read;
}

// Without a client the master polls as hung up.
bool SimPty::clientGone() const
{
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

bool SimPty::waitUntilRead(int limitMs)
{
    if (notifications_ < 0)
        return true;
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(limitMs);
    steady_clock::time_point pausedUntil{};
    for (;;) {
        const auto now = steady_clock::now();
        if (clientRead()) {
            sentUnread_ = false;
            pausedUntil = now + kReadPause;
        }
        if (clientGone())
            return !sentUnread_;
        if (!sentUnread_ && now >= pausedUntil)
            return true;
        if (now >= deadline)
            return false;
        // Woken by the client's next read or its close.
        const auto until = sentUnread_ ? deadline : std::min(deadline, pausedUntil);
        pollfd p{notifications_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
}

SimPty::Wait SimPty::read(std::vector<std::uint8_t>& out, int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, timeoutMs);
    if (rc < 0 && errno != EINTR)
        fail("poll");
    // The client's reads so far came before what it sends now.
    if (clientRead())
        sentUnread_ = false;
    if (rc <= 0)
        return Wait::Timeout;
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
    // What the client read so far was sent before.
    clientRead();
    sentUnread_ = sentUnread_ || count > 0;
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
    // Both ends of a pseudo-terminal share one set of terminal settings, so the master sees the
    // client's rate. 0 means unreadable or not in kRates.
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
