// The simulated logger over a real pseudo-terminal, driven as a client drives
// an update: pass-through at 9600 baud, the module's bootloader at 57600, and
// the logger again at 9600 once the module restarted.

#include "tools/logger-sim/logger_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/serial_port.h"
#include "module/module_frames.h"
#include "tests/sim/client_frames.h"
#include "tests/sim/test_image.h"

namespace zel::sim {
namespace {

using test::Bytes;

constexpr int kLoggerBaud = 9600;
constexpr int kModuleBaud = 57600;
constexpr std::uint8_t kModuleSelector = 0x30;
// Read time-outs to wait for a frame's first byte: the module greets a moment
// after the client listens.
constexpr int kFirstByteAttempts = 5;

Bytes loggerCommand(std::uint8_t command, std::uint8_t p1 = 0, std::uint8_t p2 = 0)
{
    Bytes frame{static_cast<std::uint8_t>(command | 0x80U), p1, p2, 0, 0, 0, 0};
    frame.push_back(calcCRC8(frame.data(), 7));
    return frame;
}

// The logger's answer to information index 0: firmware class, version and print.
Bytes firmwareInfo(std::uint16_t firmwareClass, std::uint16_t version)
{
    const std::uint16_t print = LoggerIdentity{}.modulePrint;
    Bytes frame{3};
    for (const std::uint16_t value : {firmwareClass, version, print}) {
        frame.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        frame.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    frame.push_back(calcCRC8(frame.data(), 7));
    return frame;
}

// The port as a client holds it, open at one baud rate until it goes out of scope.
class Client {
public:
    Client(const std::string& path, int baud)
        : port_(openComPort(path, baud))
    {
        EXPECT_NE(port_, kInvalidPort);
    }
    ~Client() { closeComPort(port_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const Bytes& bytes)
    {
        std::size_t written = 0;
        EXPECT_TRUE(writePort(port_, bytes.data(), bytes.size(), written));
        EXPECT_EQ(written, bytes.size());
    }

    // What arrives of `count` bytes within one read time-out.
    Bytes receive(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t received = 0;
        EXPECT_TRUE(readPort(port_, bytes.data(), count, received));
        bytes.resize(received);
        return bytes;
    }

    // One module frame, read as its header tells its length.
    Bytes receiveModuleFrame()
    {
        Bytes frame;
        for (int attempt = 0; attempt < kFirstByteAttempts && frame.empty(); ++attempt)
            frame = receive(1);
        if (frame.empty())
            return frame;
        append(frame, receive(frameHeaderSize(frame[0]) - 1));
        if (frame.size() == frameHeaderSize(frame[0]))
            append(frame, receive(frameDataLength(frame.data()) + frameTrailerSize(frame[0])));
        return frame;
    }

private:
    static void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

    PortHandle port_;
};

void enterPassThrough(const LoggerSim& sim)
{
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(2, kModuleSelector));
    EXPECT_EQ(logger.receive(8), (Bytes{2, 0, 0, 0, 0, 0, 0, calcCRC8(Bytes{2, 0, 0, 0, 0, 0, 0}.data(), 7)}));
}

// Waits for the POR and acknowledges it.
void greet(Client& module)
{
    const Bytes por = module.receiveModuleFrame();
    ASSERT_EQ(por.size(), 22U);
    EXPECT_EQ(por[0], 0x08);
    EXPECT_TRUE(frameChecksumOk(por));
    EXPECT_EQ(std::string(por.begin() + 12, por.end() - 1), "NINA-W102");
    module.send(test::porAck());
}

std::vector<std::string> notesOf(const LoggerSim& sim)
{
    std::vector<std::string> notes;
    for (const auto& entry : sim.transcript())
        notes.push_back(entry.note);
    return notes;
}

TEST(LoggerSim, UpdatesTheModuleBehindThePassThrough)
{
    struct Case {
        const char* name;
        bool identityUnchanged;
        std::uint16_t firmwareClass; // reported afterwards
        std::uint16_t firmwareVersion;
    };
    const Case cases[] = {
        {"new firmware reported", false, 26153, 0x010A},
        {"identity unchanged", true, 26153, 0x0109},
    };
    const Bytes image = test::tinyEsp32Image();
    const Bytes stored = test::zlibStream(image);
    const auto frames = test::transferFrames(stored, static_cast<std::uint32_t>(image.size()), 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.moduleFaults.identityUnchanged = c.identityUnchanged;
        LoggerSim sim(options);
        enterPassThrough(sim);
        {
            Client module(sim.portPath(), kModuleBaud);
            greet(module);
            for (const auto& frame : frames) {
                module.send(frame);
                const Bytes answer = module.receiveModuleFrame();
                ASSERT_EQ(answer.size(), 6U);
                EXPECT_EQ(answer[3], kAccepted);
            }
        }
        Client logger(sim.portPath(), kLoggerBaud);
        logger.send(loggerCommand(3, kModuleSelector, 0));
        EXPECT_EQ(logger.receive(8), firmwareInfo(c.firmwareClass, c.firmwareVersion));

        const auto storedSize = static_cast<std::uint32_t>(stored.size());
        std::vector<ModuleCommand> expected{
            {kBeginCommand, 0, 9, static_cast<std::uint32_t>(image.size()), storedSize}};
        for (std::uint32_t at = 0; at < storedSize; at += 64)
            expected.push_back({kDataCommand, at, std::min<std::size_t>(64, storedSize - at), 0, 0});
        expected.push_back({kEndCommand, 0, 1, 0, 0});
        EXPECT_EQ(sim.moduleCommands(), expected);
        EXPECT_THAT(notesOf(sim), testing::Contains(testing::HasSubstr("image accepted")));
    }
}

TEST(LoggerSim, DeadLineAnswersNeitherModuleNorLogger)
{
    SimOptions options;
    options.moduleFaults.dropAfterData = 1;
    LoggerSim sim(options);
    enterPassThrough(sim);
    {
        Client module(sim.portPath(), kModuleBaud);
        greet(module);
        module.send(test::beginFrame(100, 50));
        EXPECT_EQ(module.receiveModuleFrame().at(3), kAccepted);
        module.send(test::dataFrame(0, Bytes(50, 0x11)));
        EXPECT_TRUE(module.receive(1).empty());
    }
    Client logger(sim.portPath(), kLoggerBaud);
    logger.send(loggerCommand(1));
    EXPECT_TRUE(logger.receive(8).empty());
    EXPECT_EQ(sim.moduleCommands().size(), 2U);
    EXPECT_THAT(notesOf(sim), testing::Contains("the line is dead, ignored"));
}

} // namespace
} // namespace zel::sim
