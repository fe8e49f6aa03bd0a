#pragma once
// The simulated logger's end of the line: the master side of a pseudo-terminal.
// The client opens the slave side by its path as if it were the logger's USB
// serial port. Through the master the simulator sees what a real device would:
// the bytes, the baud rate the client set (the master reports the slave's
// terminal settings) and whether the client has the port open at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::sim {

class SimPty {
public:
    SimPty();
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
    // Closes the master: the line is gone, the client sees a hang-up.
    void hangUp();
    // The baud rate the client configured, 0 when it is not a standard rate.
    int clientBaud() const;

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace zel::sim
