#pragma once
// The simulated logger's end of the line: the master side of a pseudo-terminal.
// The client opens the slave side by its path as if it were the logger's USB
// serial port. Through the master the simulator sees what a real device would:
// the bytes, the baud rate the client set (the master reports the slave's
// terminal settings) and whether the client has the port open at all.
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

    const std::string& slavePath() const { return path_; }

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
    // Closes the master: the line is gone, the client sees a hang-up.
    void hangUp();
    // The baud rate the client configured, 0 when it is not a standard rate.
    int clientBaud() const;

private:
    bool clientRead();
    bool clientGone() const;

    int fd_ = -1;
    int notifications_ = -1; // reads and closes of the slave's device node, when followed
    bool sentUnread_ = false; // bytes went out that the client has not begun to read
    std::string path_;
};

} // namespace zel::sim
