#pragma once
// Serial port access with the fixed line settings of the logger link: 8 data
// bits, no parity, one stop bit, raw bytes, no flow control of any kind, DTR
// raised after configuration, RTS held low. The port is held exclusively while
// open, so a second worker or another program can't interleave frames.
//
// The calls mirror what the frame exchange needs from the operating system:
// open, close, clear a pending error, purge both directions, write, read.
// Failures are told by the result only; the worker turns them into failure
// codes. The POSIX implementation is serial_port_posix.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/resolved_port.h"

namespace zel {

using PortHandle = int;
// Every holder of a handle uses this value, never zero, for "not open".
inline constexpr PortHandle kInvalidPort = -1;

// Time-outs of every read and write, as the logger protocol assumes them:
// a read waits at most 200 ms plus 1 ms per requested byte and returns what has
// arrived by then; a write may take at most 1 ms per byte.
inline constexpr int kReadTimeoutConstantMs = 200;
inline constexpr int kReadTimeoutPerByteMs = 1;
inline constexpr int kWriteTimeoutPerByteMs = 1;

// Why an open failed, for the advice given to the technician (port_advice.h).
struct PortError {
    enum class Kind {
        None, // opened
        NoName, // no port was chosen
        NoSuchPort, // no device at that path (ENOENT, ENODEV, ENXIO)
        PermissionDenied, // the user may not open it (EACCES, EPERM)
        Busy, // another open holds it: EBUSY, the flock refused, or its TIOCEXCL set
        NotSerial, // opened, but not a terminal device
        Settings, // the line settings or the speed were refused
        Other, // any other failure of the calls; `error` tells which
    };
    Kind kind = Kind::None;
    int error = 0; // the errno of the failed call, 0 where there is none
};

// Opens and configures the serial device at the path `device` (a port's name
// is resolved where its run starts: link/resolved_port.h); kInvalidPort if
// the path is empty, the device is missing, is not a serial device, is held
// by another open, or refuses the settings, and then `why` (when given) tells
// which; on success it is None.
// Nothing stays open after a failure, and a port held by someone else is left
// exactly as its holder set it.
PortHandle openComPort(const std::string& device, int baudRate, PortError* why = nullptr);
// Opens `port`, resolved where its run started, by its device, as
// openComPort does, while the link it was named by still leads there
// (linkLeadsToDevice); otherwise the port is gone, NoSuchPort (ENOENT), and
// the device is left as it was.
PortHandle openResolvedPort(const ResolvedPort& port, int baudRate, PortError* why = nullptr);
void closeComPort(PortHandle port);

// Clears a pending error condition of the line; false if the port is unusable.
bool clearCommError(PortHandle port);
// Discards whatever waits in either direction.
bool purgeComm(PortHandle port);
// A serial call failed with `error` because the tty hung up: its USB adapter
// was unplugged or lost its power (EIO, ENODEV, ENXIO). Reads, writes, purges
// and the line's state all fail so on a hung-up tty, at once and ever after;
// a read that finds the line ready but brings nothing reports EIO.
bool portHungUp(int error);

// Write `count` bytes; `written` tells how many left within the time-out.
// False only when the call itself fails.
bool writePort(PortHandle port, const std::uint8_t* data, std::size_t count, std::size_t& written);
// Read up to `count` bytes: returns as soon as all have arrived, or after the
// read time-out with whatever arrived (possibly nothing). False only when the
// call itself fails before any byte arrived; bytes that arrived before a
// failure are returned first, and the failure shows on the next read.
bool readPort(PortHandle port, std::uint8_t* data, std::size_t count, std::size_t& received);
// As readPort, for a link with framing of its own that keeps what it read
// beyond a request (module/read_ahead.h): it waits on the port before it
// reads, since such a link asks the port only for bytes that have not come
// yet, and each read takes up to `capacity` bytes of what is there. Bytes
// beyond `count` are the ones that follow on the line.
bool readPortAhead(PortHandle port, std::uint8_t* data, std::size_t count, std::size_t capacity, std::size_t& received);

} // namespace zel
