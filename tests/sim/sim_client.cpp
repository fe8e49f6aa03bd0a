/*
 * Builds logger frames and drives one serial port for the simulator tests. Client reads and writes
 * raw bytes; its two packet readers assemble module frames or SLIP packets from those reads. The
 * first failed operation sets gone_, after which sends do nothing and reads return empty, so a
 * lost line is reported once. On a module's port, greet() comes before other traffic, as it
 * expects the POR first.
 */
#include "tests/sim/sim_client.h"

#include <gtest/gtest.h>

#include "link/crc8.h"
#include "module/module_frames.h"
#include "tests/sim/client_frames.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/ble-dfu/slip.h"

namespace zel::test {
namespace {

// Read time-outs to wait for a frame's first byte: the module greets a moment
// after the client listens.
constexpr int kFirstByteAttempts = 5;

void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

} // namespace

Bytes loggerCommand(std::uint8_t command, std::uint8_t p1, std::uint8_t p2)
{
    Bytes frame{static_cast<std::uint8_t>(command | 0x80U), p1, p2, 0, 0, 0, 0};
    frame.push_back(calcCRC8(frame.data(), 7));
    return frame;
}

Bytes loggerAnswer(Bytes frame)
{
    // The count is fixed, so the caller must pass at least seven bytes.
    frame.push_back(calcCRC8(frame.data(), 7));
    return frame;
}

Bytes firmwareInfo(std::uint16_t firmwareClass, std::uint16_t version)
{
    const std::uint16_t print = sim::LoggerIdentity{}.modulePrint;
    Bytes frame{3};
    // Low byte first: version 0x0105 goes out as 05 01. The leading 3 and three pairs make the
    // seven bytes the checksum covers.
    for (const std::uint16_t value : {firmwareClass, version, print}) {
        frame.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        frame.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return loggerAnswer(std::move(frame));
}

Client::Client(const std::string& path, int baud, Line line)
    : port_(openComPort(path, baud))
    , line_(line)
{
    failed(port_ != kInvalidPort);
}

Client::~Client()
{
    if (port_ != kInvalidPort)
        closeComPort(port_);
}

// Takes an operation's outcome, true meaning success.
void Client::failed(bool ok)
{
    if (line_ == Line::Stays) {
        EXPECT_TRUE(ok) << "the line went away";
    }
    gone_ = gone_ || !ok;
}

void Client::send(const Bytes& bytes)
{
    if (gone_)
        return;
    std::size_t written = 0;
    // A partial write counts as a lost line too.
    failed(writePort(port_, bytes.data(), bytes.size(), written) && written == bytes.size());
}

Bytes Client::receive(std::size_t count)
{
    if (gone_)
        return {};
    Bytes bytes(count);
    std::size_t received = 0;
    failed(readPort(port_, bytes.data(), count, received));
    // Fewer bytes than asked for is no failure by itself; the caller sees it from the size.
    bytes.resize(received);
    return bytes;
}

Bytes Client::receiveModuleFrame()
{
    Bytes frame;
    for (int attempt = 0; attempt < kFirstByteAttempts && frame.empty() && !gone_; ++attempt)
        frame = receive(1);
    if (frame.empty())
        return frame;
    append(frame, receive(frameHeaderSize(frame[0]) - 1));
    // With an incomplete header the length cannot be read, so the fragment is returned as it is.
    if (frame.size() == frameHeaderSize(frame[0]))
        append(frame, receive(frameDataLength(frame.data()) + frameTrailerSize(frame[0])));
    return frame;
}

Bytes Client::receiveSlipPacket()
{
    dfu::SlipDecoder decoder(sim::kDfuMaxPacket);
    // Only empty reads use up attempts, and bytes arriving in between do not reset the count.
    for (int quiet = 0; quiet < kFirstByteAttempts && !gone_;) {
        const Bytes byte = receive(1);
        if (byte.empty())
            ++quiet;
        else if (auto packet = decoder.feed(byte[0]))
            return *packet;
    }
    return {};
}

void greet(Client& module)
{
    const Bytes por = module.receiveModuleFrame();
    ASSERT_EQ(por.size(), 22U);
    EXPECT_EQ(por[0], 0x08);
    EXPECT_TRUE(frameChecksumOk(por));
    // The name runs from byte 12 up to the checksum: 22 - 12 - 1 = 9 characters.
    EXPECT_EQ(std::string(por.begin() + 12, por.end() - 1), "NINA-W102");
    module.send(porAck());
}

std::vector<Bytes> converse(Client& client, const std::vector<Bytes>& requests)
{
    std::vector<Bytes> answers;
    for (const auto& request : requests) {
        client.send(dfu::slipEncode(request));
        // Requests must not be empty. A missing answer still adds an empty packet, which keeps
        // later answers in position.
        if (request[0] != static_cast<std::uint8_t>(dfu::Op::Write))
            answers.push_back(client.receiveSlipPacket());
    }
    return answers;
}

} // namespace zel::test
