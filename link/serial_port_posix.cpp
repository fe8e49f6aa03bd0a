// The serial port on POSIX termios.
//
// Exclusive open: TIOCEXCL refuses further opens of the tty, except by root;
// a non-blocking flock on the device node refuses them for everyone who plays
// by the same rule (this program, the DFU tool). TIOCEXCL is cleared again
// before closing, because on a pseudo-terminal the flag outlives the close and
// would make a non-root user's own reopen fail.
//
// The flag belongs to the tty, not to our descriptor: clearing it clears it for
// whoever else holds the port. So an open that finds the flag already set (root
// gets that far) backs out without touching it, and the flag is cleared only
// where this open set it: on a later failure of the same open, and on close.
//
// Queue sizes: Linux has no per-port setting for the driver's queues, which are
// larger than the 1000 bytes the logger protocol needs; nothing is set.
//
// Latency: the logger's USB serial converter holds bytes it received back
// until its buffer fills or its latency timer runs out, 16 ms by default. The
// protocol waits for an answer after every frame, and an answer is short, so
// each exchange would wait out the timer: for the 473 data commands of an
// image about 7.6 s on top of a transfer of some 85 s. Each open therefore
// asks the driver for low latency (the converter's driver then sets its timer
// to 1 ms); the package's udev rule sets the timer to 1 ms as well when the
// converter is plugged in.

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "link/deadline.h"
#include "link/serial_port.h"

namespace zel {
namespace {

constexpr std::array<std::pair<int, speed_t>, 12> kBaudRates{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
    {1000000, B1000000},
}};

bool lookupSpeed(int baudRate, speed_t& speed)
{
    for (const auto& [rate, code] : kBaudRates) {
        if (rate == baudRate) {
            speed = code;
            return true;
        }
    }
    return false;
}

// 8N1, raw, receiver on, modem status lines ignored, no flow control.
bool configureLine(int fd, int baudRate)
{
    speed_t speed{};
    if (!lookupSpeed(baudRate, speed)) {
        errno = EINVAL;
        return false;
    }
    termios tio{};
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// A device without modem lines (a pseudo-terminal, some USB bridges) answers
// the modem ioctls with ENOTTY or EINVAL; that is no reason to refuse the port.
bool modemCall(int fd, unsigned long request, int bits)
{
    if (ioctl(fd, request, &bits) == 0)
        return true;
    return errno == ENOTTY || errno == EINVAL;
}

bool raiseDtrLowerRts(int fd)
{
    return modemCall(fd, TIOCMBIC, TIOCM_RTS) && modemCall(fd, TIOCMBIS, TIOCM_DTR);
}

using Kind = PortError::Kind;

PortError::Kind openFailureKind(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Kind::NoSuchPort;
    case EACCES:
    case EPERM:
        return Kind::PermissionDenied;
    case EBUSY:
        return Kind::Busy;
    default:
        return Kind::Other;
    }
}

// The holder's TIOCEXCL. A kernel without TIOCGEXCL can't tell; the flock
// then decides alone.
bool exclusiveFlagSet(int fd)
{
    int flag = 0;
    return ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
}

// Asks the driver to pass received bytes on at once. A device without the
// setting (a pseudo-terminal, a driver that does not know it) is left as it
// is: the line works all the same, only slower.
void requestLowLatency(int fd)
{
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

// Runs after our TIOCEXCL; any failure leaves the port to TIOCNXCL.
PortError lockAndConfigure(int fd, int baudRate)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return {errno == EWOULDBLOCK ? Kind::Busy : Kind::Other, errno};
    if (!configureLine(fd, baudRate) || !raiseDtrLowerRts(fd))
        return {Kind::Settings, errno};
    requestLowLatency(fd);
    // A port opens with an empty receive queue, as a serial driver opening
    // its device afresh gives it: what the line carried before, such as the
    // rest of a logger answer left when the worker closes the port to open
    // it again at the module's rate, is never taken for what comes next.
    if (tcflush(fd, TCIFLUSH) != 0)
        return {Kind::Settings, errno};
    return {};
}

PortError takeAndConfigure(int fd, int baudRate)
{
    if (!isatty(fd))
        return {Kind::NotSerial, errno};
    if (exclusiveFlagSet(fd))
        return {Kind::Busy, EBUSY};
    if (ioctl(fd, TIOCEXCL) != 0)
        return {Kind::Other, errno};
    const PortError error = lockAndConfigure(fd, baudRate);
    if (error.kind != Kind::None)
        ioctl(fd, TIOCNXCL);
    return error;
}

PortHandle refuse(PortError* why, const PortError& error)
{
    if (why)
        *why = error;
    return kInvalidPort;
}

// The port's time-outs are the line's own, on the monotonic clock: a job's
// clock (link/clock.h) may be a test's that skips waits, and the bytes on a
// line arrive in real time all the same.
Deadline portDeadline(std::chrono::milliseconds timeout)
{
    return Deadline(systemClock(), timeout);
}

// Waits until the port is ready for `events` or the deadline passes.
// Returns >0 ready, 0 time-out, <0 failure, with errno telling why.
//
// A tty that hung up (its USB adapter unplugged, the far side of a
// pseudo-terminal closed) polls as ready with POLLHUP and POLLERR, for ever:
// that is ready too, so that the read or write that follows meets the hang-up
// and reports it (serial_port.h: portHungUp), instead of the wait failing
// with whatever errno an earlier call left.
int waitReady(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, static_cast<int>(deadline.left().count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return rc;
    }
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

bool portHungUp(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}

PortHandle openComPort(const std::string& device, int baudRate, PortError* why)
{
    if (device.empty())
        return refuse(why, {Kind::NoName, 0});
    // Non-blocking, so that opening a real serial device never waits for carrier.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(why, {openFailureKind(errno), errno});
    const PortError error = takeAndConfigure(fd, baudRate);
    if (error.kind != Kind::None) {
        close(fd);
        return refuse(why, error);
    }
    if (why)
        *why = {};
    return fd;
}

// The link is looked at before the open, so that a tty it no longer leads to
// is never opened, not even for a moment.
PortHandle openResolvedPort(const ResolvedPort& port, int baudRate, PortError* why)
{
    if (!port.device.empty() && !linkLeadsToDevice(port))
        return refuse(why, {Kind::NoSuchPort, ENOENT});
    return openComPort(port.device, baudRate, why);
}

void closeComPort(PortHandle port)
{
    // An open port always holds the TIOCEXCL and the lock it set itself. The
    // lock goes explicitly: a child process that another job of this program
    // starts (the DFU tool) holds a copy of every descriptor until it runs
    // its program, and the copy would keep the port locked past the close, so
    // that opening it again at once, at another rate, would find it busy.
    flock(port, LOCK_UN);
    ioctl(port, TIOCNXCL);
    close(port);
}

bool clearCommError(PortHandle port)
{
    // POSIX keeps no latched error state to clear; what remains is to make sure
    // the handle still names a usable terminal.
    termios tio{};
    return tcgetattr(port, &tio) == 0;
}

bool purgeComm(PortHandle port)
{
    return tcflush(port, TCIOFLUSH) == 0;
}

bool writePort(PortHandle port, const std::uint8_t* data, std::size_t count, std::size_t& written)
{
    written = 0;
    const auto deadline = portDeadline(std::chrono::milliseconds(kWriteTimeoutPerByteMs * count));
    while (written < count) {
        const ssize_t n = write(port, data + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && !wouldBlock())
            return false;
        const int ready = waitReady(port, POLLOUT, deadline);
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
    }
    return true;
}

namespace {

// Reads until `count` bytes have arrived or the read time-out for `count`
// has passed, taking up to `capacity` of what is there with each read.
// `waitFirst`: the port is waited on before the first read.
bool readUntil(
    PortHandle port, std::uint8_t* data, std::size_t count, std::size_t capacity, bool waitFirst, std::size_t& received)
{
    received = 0;
    const auto deadline = portDeadline(
        std::chrono::milliseconds(kReadTimeoutConstantMs + kReadTimeoutPerByteMs * static_cast<long>(count)));
    bool waited = false;
    if (waitFirst) {
        const int ready = waitReady(port, POLLIN, deadline);
        if (ready <= 0)
            return ready == 0;
        waited = true;
    }
    while (received < count) {
        const ssize_t n = read(port, data + received, capacity - received);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            waited = false;
            continue;
        }
        // The line is raw with VMIN and VTIME 0: a read gives 0 when nothing
        // has arrived, and again once the port said it is ready only when the
        // tty was hung up (an unplugged adapter), which then reads as the
        // EIO a write to it gets. A failure after some bytes arrived: those
        // bytes are the answer's beginning and go to the caller; the failure
        // shows again on the next read.
        const bool hungUp = n == 0 && waited;
        if (hungUp)
            errno = EIO;
        if (hungUp || (n < 0 && !wouldBlock()))
            return received > 0;
        const int ready = waitReady(port, POLLIN, deadline);
        if (ready == 0)
            return true;
        if (ready < 0)
            return received > 0;
        waited = true;
    }
    return true;
}

} // namespace

// What has arrived is read at once; the port is waited for only while bytes
// are missing. A frame that came whole is so taken in one read per request,
// without a wait on the port for each piece the receiver asks for.
bool readPort(PortHandle port, std::uint8_t* data, std::size_t count, std::size_t& received)
{
    return readUntil(port, data, count, count, false, received);
}

bool readPortAhead(PortHandle port, std::uint8_t* data, std::size_t count, std::size_t capacity, std::size_t& received)
{
    return readUntil(port, data, count, std::max(count, capacity), true, received);
}

} // namespace zel
