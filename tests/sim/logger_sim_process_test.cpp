// logger-sim as a program: its help is asked for, a wrong option is not; a
// flash file it can't take stops it at start, a cut ends it with the status of
// its kind, and a power cycle ends the pass-through a pulled cable left.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_client.h"
#include "tests/sim/text_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/child_process.h"
#include "tools/logger-sim/cut_points.h"
#include "tools/logger-sim/flash_state.h"

namespace zel {
namespace {

using test::ChildProcess;

const std::string kLoggerSim = ZEL_LOGGER_SIM;

// Checks the exit status and the stream of the usage text together: status 0 with the text on
// standard output when help is asked for, status 2 with it on standard error otherwise.
TEST(LoggerSimProcess, HelpGoesToStandardOutputAndAWrongOptionIsAUsageError)
{
    const struct {
        std::vector<std::string> args;
        int status;
        bool usageOnOutput; // else on standard error
    } cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--bogus"}, 2, false},
        {{"--link"}, 2, false},
        {{"--cut", "bogus"}, 2, false},
        {{"--cut", "answer-torn:por-ack:1"}, 2, false},
        {{"--cut-mode", "sideways"}, 2, false},
        {{"--cut-second-ms", "0"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ChildProcess sim(kLoggerSim, c.args);
        // The status is waited for first, so both streams are read from a program that has ended.
        EXPECT_EQ(sim.wait(), c.status);
        // A usage error leaves standard output without a line, and front() on an empty list is
        // undefined.
        const std::string output = sim.lines().empty() ? "" : sim.lines().front();
        EXPECT_EQ(output.starts_with("usage: logger-sim"), c.usageOnOutput) << output;
        EXPECT_EQ(sim.errors().starts_with("usage: logger-sim"), !c.usageOnOutput) << sim.errors();
    }
}

TEST(LoggerSimProcess, HelpListsEveryCutStep)
{
    ChildProcess sim(kLoggerSim, {"--help"});
    ASSERT_EQ(sim.wait(), 0);
    std::string help;
    for (const auto& line : sim.lines())
        help += line + "\n";
    for (const auto& step : sim::kCutSteps) {
        // The four leading spaces ask for the step as an indented entry of the help, not just for
        // its name somewhere in the text.
        EXPECT_NE(help.find("    " + std::string(step.name)), std::string::npos) << step.name;
    }
}

TEST(LoggerSimProcess, AFlashFileItCantTakeStopsItAtStartAndStaysAsItWas)
{
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"{\"version\": 1, \"kind\"", "not JSON"},
        {R"({"version": 9, "kind": 4, "passThrough": false, "flash": "untouched"})", "unknown version 9"},
        {R"({"version": 1, "kind": 5, "passThrough": false, "flash": "untouched"})",
            "a module of bootloader kind 5, this one is of kind 4"},
    };
    test::TempDir folder;
    const std::string path = folder.file("flash.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Written anew for each case and compared after the run, so a simulator that replaced a
        // refused file with a fresh state would fail.
        test::writeText(path, c.text);
        // No kind is given: the simulator is then of kind 4, which is what makes the kind 5 file a
        // mismatch.
        ChildProcess sim(kLoggerSim, {"--flash", path});
        EXPECT_EQ(sim.wait(), 2);
        EXPECT_TRUE(sim.lines().empty());
        EXPECT_EQ(sim.errors(), "logger-sim: --flash " + path + ": " + c.why + "\n");
        EXPECT_EQ(test::readText(path), c.text);
    }
}

// The port a started logger-sim prints.
std::string portOf(ChildProcess& sim)
{
    const auto line = sim.nextLine(5000);
    const std::string prefix = "logger-sim: simulated logger on ";
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
    // caller gets an empty port when the line is missing or different.
    EXPECT_TRUE(line && line->starts_with(prefix)) << line.value_or("no line");
    return line && line->starts_with(prefix) ? line->substr(prefix.size()) : std::string();
}

// Sends a logger command and returns what comes back within a read time-out.
test::Bytes ask(const std::string& port, const test::Bytes& command)
{
    // The line may go away under this client, since a cut can strike while it waits. It is closed
    // on return.
    test::Client logger(port, test::kLoggerBaud, test::Client::Line::MayGo);
    logger.send(command);
    return logger.receive(8);
}

bool leftPassingThrough(const std::string& path)
{
    std::string why;
    const auto state = sim::loadFlashState(path, 4, why);
    EXPECT_TRUE(state) << why;
    return state && state->passThrough;
}

// Three runs share one flash file, and each starts from what the run before left in it, so their
// order matters.
TEST(LoggerSimProcess, ACutEndsItWithTheStatusOfItsKindAndAPowerCycleEndsThePassThrough)
{
    test::TempDir folder;
    const std::string path = folder.file("flash.json");
    const auto passThrough = test::loggerCommand(2, test::kModuleSelector);
    {
        // The file doesn't exist yet, so this run starts from the old firmware. The whole 8-byte
        // answer still arrives before the cable goes.
        ChildProcess sim(kLoggerSim, {"--flash", path, "--cut", "pass-through", "--cut-mode", "cable"});
        EXPECT_EQ(ask(portOf(sim), passThrough).size(), 8U);
        EXPECT_EQ(sim.wait(), 4) << "the cable pulled";
        EXPECT_TRUE(leftPassingThrough(path));
    }
    {
        // Started without a power cycle, the simulator is still passing through. Command 1 never
        // reaches the logger, so the cut set on it doesn't strike and the program has to be
        // interrupted, ending with 0.
        ChildProcess sim(kLoggerSim, {"--flash", path, "--cut", "command-1"});
        EXPECT_TRUE(ask(portOf(sim), test::loggerCommand(1)).empty()) << "the line belongs to the module";
        sim.interrupt();
        EXPECT_EQ(sim.wait(), 0);
        EXPECT_TRUE(leftPassingThrough(path));
    }
    // The power cycle gives the line back to the logger, so the same command now reaches the cut.
    // No mode is given, and status 3 shows that the cut is then a loss of power.
    ChildProcess sim(kLoggerSim, {"--flash", path, "--power-cycle", "--cut", "command-1"});
    EXPECT_TRUE(ask(portOf(sim), test::loggerCommand(1)).empty()) << "cut before the answer";
    EXPECT_EQ(sim.wait(), 3) << "the power lost";
    EXPECT_FALSE(leftPassingThrough(path));
}

} // namespace
} // namespace zel
