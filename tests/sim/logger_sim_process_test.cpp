// logger-sim as a program: its help is asked for, a wrong option is not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zel {
namespace {

using test::ChildProcess;

const std::string kLoggerSim = ZEL_LOGGER_SIM;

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ChildProcess sim(kLoggerSim, c.args);
        EXPECT_EQ(sim.wait(), c.status);
        const std::string output = sim.lines().empty() ? "" : sim.lines().front();
        EXPECT_EQ(output.starts_with("usage: logger-sim"), c.usageOnOutput) << output;
        EXPECT_EQ(sim.errors().starts_with("usage: logger-sim"), !c.usageOnOutput) << sim.errors();
    }
}

} // namespace
} // namespace zel
