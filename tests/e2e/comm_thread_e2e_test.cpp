// The worker base over a real pseudo-terminal against the simulated logger.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "link/byte_convert.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "link/shared_flags.h"
#include "tests/support/event_print.h"
#include "tests/support/fast_clock.h"
#include "tests/support/open_files.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using std::chrono::milliseconds;
using Events = std::vector<WorkerEvent>;

constexpr std::int32_t kJobCode = 7;

// A small real job: ask the logger who it is and which updates its radio
// module takes, as an update starts.
class IdentityJob final : public TCommThread {
public:
    using TCommThread::TCommThread;

private:
    void executeCmd() override
    {
        sendCommand(true, 1);
        post(cEV_CLASS, bytesToWord(FRxBuffer[2], FRxBuffer[3]));
        post(cEV_VERSION, bytesToWord(FRxBuffer[4], FRxBuffer[5]));
        sendCommand(true, 3, 0x30, 2);
        post(cEV_UPDATE_CLASS, bytesToWord(FRxBuffer[2], FRxBuffer[1]));
    }
};

// Collects a job's events up to its end event. A job that never ends fails the
// test after a generous limit instead of hanging it.
Events runJob(const std::string& port)
{
    test::FastClock clock;
    auto queue = std::make_shared<EventQueue>();
    TCommThread::Create<IdentityJob>(queue, kJobCode, port, clock);
    Events events;
    while (auto event = queue->next(milliseconds(20000))) {
        events.push_back(*event);
        if (isEndEvent(event->code))
            break;
    }
    if (events.empty() || !isEndEvent(events.back().code)) {
        ADD_FAILURE() << "the job posted no end event";
        return events;
    }
    EXPECT_FALSE(queue->next(milliseconds(50))) << "an event followed the end event";
    return events;
}

std::vector<std::uint8_t> commandsSent(const sim::LoggerSim& logger)
{
    std::vector<std::uint8_t> commands;
    for (const auto& frame : logger.framesFromClient())
        commands.push_back(frame[0]);
    return commands;
}

const WorkerEvent kDone{cEV_DONE, kJobCode, {}};
const WorkerEvent kRetry{cEV_RETRY, kJobCode, {}};

WorkerEvent failed(std::int32_t code)
{
    return {cEV_FAILED, code, {}};
}

class Worker : public ::testing::Test {
protected:
    void SetUp() override { cancelRequested = false; }
    void TearDown() override { cancelRequested = false; }
};

TEST_F(Worker, IdentifiesTheLogger)
{
    sim::LoggerSim logger;
    const Events events = runJob(logger.portPath());
    EXPECT_EQ(
        events, (Events{{cEV_CLASS, 26145, {}}, {cEV_VERSION, 0x0205, {}}, {cEV_UPDATE_CLASS, 26153, {}}, kDone}));
    // Two reset frames, then the commands, each with its checksum.
    const auto frames = logger.framesFromClient();
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0], sim::LoggerFrame{});
    EXPECT_EQ(frames[1], sim::LoggerFrame{});
    EXPECT_EQ(frames[2], (sim::LoggerFrame{0x81, 0, 0, 0, 0, 0, 0, 0xAA}));
    EXPECT_EQ(frames[3], (sim::LoggerFrame{0x83, 0x30, 2, 0, 0, 0, 0, 0xBE}));
}

TEST_F(Worker, PortThatCannotBeOpenedFailsWithTen)
{
    sim::LoggerSim logger;
    const PortHandle holder = openComPort(logger.portPath(), 9600);
    ASSERT_NE(holder, kInvalidPort);
    const auto notSerial = std::filesystem::temp_directory_path() / "zel-plain-file";
    std::fclose(std::fopen(notSerial.c_str(), "w"));

    const std::string names[] = {"/dev/zel-missing", "", notSerial.string(), logger.portPath()};
    for (const auto& name : names) {
        const int before = test::openDescriptorCount();
        EXPECT_EQ(runJob(name), Events{failed(cEX_PORT_NOT_READY)}) << '"' << name << '"';
        EXPECT_EQ(test::openDescriptorCount(), before) << '"' << name << '"';
    }
    EXPECT_TRUE(logger.framesFromClient().empty());
    closeComPort(holder);
    std::filesystem::remove(notSerial);
}

TEST_F(Worker, CancelBeforeTheFirstFrameEndsWithTwentyAndAClosedPort)
{
    sim::LoggerSim logger;
    cancelRequested = true;
    EXPECT_EQ(runJob(logger.portPath()), Events{failed(cEX_CANCELLED)});
    EXPECT_TRUE(logger.framesFromClient().empty());
    // The port was closed before the event: it opens again at once.
    const PortHandle port = openComPort(logger.portPath(), 9600);
    EXPECT_NE(port, kInvalidPort);
    closeComPort(port);
}

TEST_F(Worker, SilentLoggerEndsInRetryAfterFiveAttempts)
{
    sim::SimOptions options;
    options.answers.silent = true;
    sim::LoggerSim logger(options);
    EXPECT_EQ(runJob(logger.portPath()), Events{kRetry});
    EXPECT_EQ(commandsSent(logger), (std::vector<std::uint8_t>{0x00, 0x00, 0x81, 0x81, 0x81, 0x81, 0x81}));
}

struct AnswerCase {
    const char* name;
    sim::SimOptions options;
    Events expected;
    std::size_t commandFrames; // command frames that the logger received
};

sim::SimOptions withBadChecksums(int count)
{
    sim::SimOptions options;
    options.answers.badChecksumAnswers = count;
    return options;
}

sim::SimOptions withErrorBitOn(int command)
{
    sim::SimOptions options;
    options.answers.errorBitCommand = command;
    return options;
}

sim::SimOptions withLine(sim::LineFaults line)
{
    sim::SimOptions options;
    options.line = line;
    return options;
}

const Events kIdentified{{cEV_CLASS, 26145, {}}, {cEV_VERSION, 0x0205, {}}, {cEV_UPDATE_CLASS, 26153, {}}, kDone};

TEST_F(Worker, AnswersThatAreNotValid)
{
    const AnswerCase cases[] = {
        {"four bad checksums are retried", withBadChecksums(4), kIdentified, 6},
        {"the fifth bad checksum gives up", withBadChecksums(5), {kRetry}, 5},
        {"bad checksum on every answer", withBadChecksums(sim::AnswerFaults::kAll), {kRetry}, 5},
        {"error bit fails at once", withErrorBitOn(1), {failed(cEX_LOGGER_NOT_READY)}, 1},
        {"short answers are no answers", withLine({.shortAnswer = 5}), {kRetry}, 5},
        {"stale bytes are purged", withLine({.staleAfterAnswer = true}), kIdentified, 2},
        {"answers in pieces are assembled", withLine({.pieceSize = 3}), kIdentified, 2},
        {"single bytes are assembled", withLine({.pieceSize = 1, .pieceGapMs = 10}), kIdentified, 2},
    };
    for (const auto& c : cases) {
        sim::LoggerSim logger(c.options);
        EXPECT_EQ(runJob(logger.portPath()), c.expected) << c.name;
        EXPECT_EQ(commandsSent(logger).size(), 2 + c.commandFrames) << c.name;
    }
}

} // namespace
} // namespace zel
