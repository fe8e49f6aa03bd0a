#pragma once
// A client of the simulated logger over its pseudo-terminal, as the updater
// and the DFU tool hold the port: the logger's commands at 9600 baud, the
// kind-4 module's frames at 57600, the DFU bootloader's SLIP packets at 115200.

#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kLoggerBaud = 9600;
inline constexpr int kModuleBaud = 57600;
inline constexpr std::uint8_t kModuleSelector = 0x30;

// A logger command frame with its CRC-8.
Bytes loggerCommand(std::uint8_t command, std::uint8_t p1 = 0, std::uint8_t p2 = 0);
// A logger answer of these seven bytes, with its CRC-8.
Bytes loggerAnswer(Bytes frame);
// The logger's answer to information index 0: firmware class, version and print.
Bytes firmwareInfo(std::uint16_t firmwareClass, std::uint16_t version);

// The port as a client holds it, open at one baud rate until it goes out of
// scope. A client that expects the line to stay fails the test when it goes;
// one that does not (a line that may be cut) notes it in gone().
class Client {
public:
    enum class Line { Stays, MayGo };
    Client(const std::string& path, int baud, Line line = Line::Stays);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const Bytes& bytes);
    // What arrives of `count` bytes within one read time-out.
    Bytes receive(std::size_t count);
    // One module frame, read as its header tells its length.
    Bytes receiveModuleFrame();
    // One SLIP packet from the DFU bootloader, decoded; empty when none comes.
    Bytes receiveSlipPacket();
    // The port could not be opened, or a read or write failed: the line went away.
    bool gone() const { return gone_; }

private:
    void failed(bool ok);

    PortHandle port_;
    Line line_;
    bool gone_ = false;
};

// Waits for the POR and acknowledges it.
void greet(Client& module);

// Sends each request to the DFU bootloader; returns the packets that answer
// those other than writes, in order.
std::vector<Bytes> converse(Client& client, const std::vector<Bytes>& requests);

} // namespace zel::test
