// The worker base over a real pseudo-terminal against the simulated logger:
// one job, run on the test's thread, with a Cancel of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "link/byte_convert.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "tests/support/event_print.h"
#include "tests/support/fast_clock.h"
#include "tests/support/open_files.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using std::chrono::milliseconds;
using Events = std::vector<WorkerEvent>;

// The job code every end event of this program carries.
constexpr std::int32_t kJobCode = 0;

// A small real job: ask the logger who it is and which updates its radio
// module takes, as an update starts.
class IdentityJob final : public TCommThread {
public:
    using TCommThread::TCommThread;

private:
    void executeCmd() override
    {
        const LoggerAnswer logger = sendCommand(1);
        post(cEV_CLASS, bytesToWord(logger[2], logger[3]));
        post(cEV_VERSION, bytesToWord(logger[4], logger[5]));
        const LoggerAnswer module = sendCommand(3, 0x30, 2);
        post(cEV_UPDATE_CLASS, bytesToWord(module[2], module[1]));
    }
};

// The job's events, its end event last. The worker posts everything but the
// end event, which Execute returns once the port is closed; nothing may be
// posted after that.
Events runJob(const std::string& port, bool cancelled = false)
{
    test::FastClock clock;
    EventQueue queue;
    const std::atomic<bool> cancel{cancelled};
    Events events;
    {
        IdentityJob job(queue, resolvePort(port), cancel, clock);
        const WorkerEvent end = job.Execute();
        while (auto event = queue.next(milliseconds(0)))
            events.push_back(*event);
        events.push_back(end);
    }
    EXPECT_TRUE(isEndEvent(events.back().code)) << ::testing::PrintToString(events.back());
    EXPECT_FALSE(queue.next(milliseconds(0))) << "an event followed the end event";
    return events;
}

std::vector<std::uint8_t> commandsSent(const sim::LoggerSim& logger)
{
    std::vector<std::uint8_t> commands;
    for (const auto& frame : logger.framesFromClient())
        commands.push_back(frame[0]);
    return commands;
}

WorkerEvent event(int code, std::int32_t value)
{
    return {code, value, {}, {}};
}

const WorkerEvent kDone = event(cEV_DONE, kJobCode);
// Nothing came back: a repeat without a reason of its own.
const WorkerEvent kRetry = event(cEV_RETRY, kJobCode);
// Bytes came back, but no valid answer: the repeat says the answers were damaged.
const WorkerEvent kDamagedRetry{cEV_RETRY, kJobCode,
    "The logger's answers arrived damaged: check its USB cable, plug it in firmly and leave out any USB hub or "
    "extension cable.",
    {}};

// Compared by code and value: the reason text of a failure is checked where it matters.
std::vector<std::pair<int, std::int32_t>> codes(const Events& events)
{
    std::vector<std::pair<int, std::int32_t>> result;
    for (const auto& e : events)
        result.emplace_back(e.code, e.value);
    return result;
}

// A failure whose step gave no reason of its own carries the table's.
WorkerEvent failed(std::int32_t code)
{
    return {cEV_FAILED, code, failureReason(code)};
}

using Worker = ::testing::Test;

TEST_F(Worker, IdentifiesTheLogger)
{
    sim::LoggerSim logger;
    const Events events = runJob(logger.portPath());
    EXPECT_EQ(
        events, (Events{event(cEV_CLASS, 26145), event(cEV_VERSION, 0x0205), event(cEV_UPDATE_CLASS, 26153), kDone}));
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
        const Events events = runJob(name);
        EXPECT_EQ(codes(events), codes({failed(cEX_PORT_NOT_READY)})) << '"' << name << '"';
        // The technician is told why, in plain words.
        EXPECT_FALSE(events.back().text.empty()) << '"' << name << '"';
        EXPECT_EQ(test::openDescriptorCount(), before) << '"' << name << '"';
    }
    EXPECT_TRUE(logger.framesFromClient().empty());
    closeComPort(holder);
    std::filesystem::remove(notSerial);
}

// Another program with the port open as its standard input, without any lock,
// as a terminal program or a `cat` on the port holds it. Started through a
// shell that leaves it behind, so that it is no child of this program (whose
// own children, a DFU tool among them, hold ports by design).
class PortReader {
public:
    explicit PortReader(const std::string& port)
    {
        const std::string command = "sleep 30 <'" + port + "' >/dev/null 2>&1 & echo $!";
        FILE* shell = popen(command.c_str(), "r");
        EXPECT_NE(shell, nullptr);
        if (shell) {
            EXPECT_EQ(std::fscanf(shell, "%d", &pid_), 1);
            pclose(shell);
        }
    }
    ~PortReader() { stop(); }
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it has the port open yet.
    bool holds(const std::string& port) const
    {
        std::error_code error;
        const auto held = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/fd/0", error);
        return !error && held == std::filesystem::canonical(port);
    }
    // Ends it; gone once its descriptors are (it is no child to wait for).
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::filesystem::exists("/proc/" + std::to_string(pid_) + "/fd/0")
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A program that has the port open without a lock would eat the logger's
// answers: the job names it and sends nothing; once it is gone the job runs.
TEST_F(Worker, APortAnotherProgramHasOpenIsRefusedBeforeTheFirstFrame)
{
    sim::LoggerSim logger;
    PortReader reader(logger.portPath());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!reader.holds(logger.portPath()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(reader.holds(logger.portPath()));

    const Events refused = runJob(logger.portPath());
    EXPECT_EQ(codes(refused), codes({failed(cEX_PORT_NOT_READY)}));
    const std::string& reason = refused.back().text;
    EXPECT_NE(reason.find("sleep (process " + std::to_string(reader.pid()) + ")"), std::string::npos) << reason;
    EXPECT_NE(reason.find("close that program and try again"), std::string::npos) << reason;
    EXPECT_TRUE(logger.framesFromClient().empty());

    reader.stop();
    EXPECT_EQ(runJob(logger.portPath()).back(), kDone);
}

TEST_F(Worker, CancelBeforeTheFirstFrameEndsWithTwentyAndAClosedPort)
{
    sim::LoggerSim logger;
    EXPECT_EQ(runJob(logger.portPath(), true), Events{failed(cEX_CANCELLED)});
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

sim::SimOptions silentFrom(int answer)
{
    sim::SimOptions options;
    options.answers.silentFromAnswer = answer;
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

const Events kIdentity{event(cEV_CLASS, 26145), event(cEV_VERSION, 0x0205), event(cEV_UPDATE_CLASS, 26153), kDone};

TEST_F(Worker, AnswersThatAreNotValid)
{
    const AnswerCase cases[] = {
        {"four bad checksums are retried", withBadChecksums(4), kIdentity, 6},
        {"the fifth bad checksum gives up", withBadChecksums(5), {kDamagedRetry}, 5},
        {"bad checksum on every answer", withBadChecksums(sim::AnswerFaults::kAll), {kDamagedRetry}, 5},
        {"error bit fails at once", withErrorBitOn(1), {failed(cEX_LOGGER_NOT_READY)}, 1},
        {"falling silent at the second answer", silentFrom(2),
            {event(cEV_CLASS, 26145), event(cEV_VERSION, 0x0205), kRetry}, 6},
        {"short answers are damaged answers", withLine({.shortAnswer = 5}), {kDamagedRetry}, 5},
        {"stale bytes are purged", withLine({.staleAfterAnswer = true}), kIdentity, 2},
        {"answers in pieces are assembled", withLine({.pieceSize = 3}), kIdentity, 2},
        {"single bytes are assembled", withLine({.pieceSize = 1, .pieceGapMs = 10}), kIdentity, 2},
    };
    for (const auto& c : cases) {
        sim::LoggerSim logger(c.options);
        EXPECT_EQ(runJob(logger.portPath()), c.expected) << c.name;
        EXPECT_EQ(commandsSent(logger).size(), 2 + c.commandFrames) << c.name;
    }
}

} // namespace
} // namespace zel
