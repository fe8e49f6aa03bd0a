#pragma once
// The simulated logger's end of the line: the master side of a pseudo-terminal.
// The client opens the slave side as if it were the logger's USB serial port,
// by a symbolic link of this line's own (portPath) in a private temporary
// folder, as a real port is opened by its by-id link. The link goes before
// the master closes: the kernel gives a closed pseudo-terminal's number to
// the next one anyone opens, and a client that reopens its port by the raw
// device path after the line went would reach another simulator's line.
// Through the master the simulator sees what a real device would: the bytes,
// the baud rate the client set (the master reports the slave's terminal
// settings) and whether the client has the port open at all.
//
// Hanging up a pseudo-terminal discards what the client has not read yet,
// where on a real line the bytes that crossed it before the cable went are the
// client's. So a hang-up can wait until the client has read what was sent: a
// file notification on the slave's device node tells each read of it, without
// a descriptor of the slave side, which the client would see as another
// program holding its port. Only a line that is to be cut follows the reads:
// each costs a notification instance, of which a user has few.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::sim {

class SimPty {
public:
    // `followReads`: the client's reads are followed, for waitUntilRead,
    // where inotify can follow them.
    explicit SimPty(bool followReads = false);
    ~SimPty();
    SimPty(const SimPty&) = delete;
    SimPty& operator=(const SimPty&) = delete;

    // The path a client opens as its serial port: the link to the slave side.
    const std::string& portPath() const { return port_; }
    // The slave side itself (/dev/pts/N), for what must name the device.
    const std::string& devicePath() const { return device_; }

    enum class Wait { Data, Timeout, Closed };
    // Waits up to `timeoutMs` for bytes from the client and appends them to `out`.
    // Closed: no client holds the port open (after its last close).
    Wait read(std::vector<std::uint8_t>& out, int timeoutMs);
    // Sends bytes to the client; false when the line is gone.
    bool write(const std::uint8_t* data, std::size_t count);
    // Waits, at most `limitMs`, until the client has read what was sent: it
    // read since the last bytes went out and then paused, or it closed the
    // port. At once when it read them already, or when reads are not
    // followed. False when it did not read them.
    bool waitUntilRead(int limitMs);
    // Removes the link and closes the master: the line is gone, the client
    // sees a hang-up.
    void hangUp();
    // The baud rate the client configured, 0 when it is not a standard rate.
    int clientBaud() const;

private:
    void linkPort();
    bool clientRead();
    bool clientGone() const;

    int fd_ = -1;
    int notifications_ = -1; // reads and closes of the slave's device node, when followed
    bool sentUnread_ = false; // bytes went out that the client has not begun to read
    std::string device_;
    std::string folder_; // private: holds only the link
    std::string port_;
};

} // namespace zel::sim
