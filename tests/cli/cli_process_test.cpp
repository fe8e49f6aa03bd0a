// zel-update-cli as a process against the simulated logger: its report lines,
// its result text and its exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/report_line.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using test::ChildProcess;

const std::string kCli = ZEL_CLI_FAST_CLOCK;

// The text of a report line, after checking its "hh-nn-ss -> " stamp.
std::string textOf(const std::string& line)
{
    EXPECT_TRUE(test::hasTimeStamp(line)) << line;
    return line.size() > test::kStampLength ? line.substr(test::kStampLength) : line;
}

std::vector<std::string> texts(const ChildProcess& cli)
{
    std::vector<std::string> result;
    for (const auto& line : cli.lines())
        result.push_back(textOf(line));
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Reads report lines until one starts with `prefix`; false if none comes.
bool waitForLine(ChildProcess& cli, const std::string& prefix)
{
    while (auto line = cli.nextLine(30000)) {
        if (startsWith(textOf(*line), prefix))
            return true;
    }
    return false;
}

TEST(CliProcess, SuccessfulUpdateReportsEveryStepAndExitsZero)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    std::vector<std::string> steps;
    std::vector<int> progress;
    for (const auto& text : texts(cli)) {
        if (startsWith(text, "Progress "))
            progress.push_back(std::stoi(text.substr(9)));
        else if (startsWith(text, "POR") || startsWith(text, "CL"))
            steps.push_back(text.substr(0, text.find_first_of("0123456789")));
        else
            steps.push_back(text);
    }
    const std::vector<std::string> expected{
        "Start at serial port \"" + logger.portPath() + "\"",
        "Class 26145 [ZEL520Rx]",
        "Version 2.5",
        "Update class 26153 [WLAN ZEL5x0R2]",
        "Platform 18 [NINA]",
        "Print 31 [NINA W1 UART]",
        "Class 26153 [WLAN ZEL5x0R2]",
        "Version 1.9",
        "Print 31 [NINA W1 UART]",
        "Platform 18 [NINA]",
        "Check WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
        "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0",
        "POR",
        "CL",
        "Class 26153 [WLAN ZEL5x0R2]",
        "Version 1.10",
        "Update WLAN ZEL5x0R2 V1.10 succesfully completed.",
    };
    EXPECT_EQ(steps, expected);
    // Progress only on change, up to 99: 100 is the module's own work.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
    EXPECT_EQ(progress.back(), 99);
}

struct FailureCase {
    const char* name;
    sim::SimOptions options;
    std::vector<std::string> extraArgs;
    int status;
    const char* lastLine;
};

sim::SimOptions loggerClass(std::uint16_t value)
{
    sim::SimOptions options;
    options.identity.loggerClass = value;
    return options;
}

TEST(CliProcess, FailuresEndWithTheirTextAndCode)
{
    const FailureCase cases[] = {
        {"another logger", loggerClass(26135), {"--yes"}, 40,
            "Aborted because no update is available for this logger!"},
        {"read info only", {}, {"--read-info-only"}, 70, "Only read update info!"},
    };
    for (const auto& c : cases) {
        sim::LoggerSim logger(c.options);
        std::vector<std::string> args{"--port", logger.portPath()};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), c.status) << c.name << cli.errors();
        ASSERT_FALSE(cli.lines().empty()) << c.name;
        EXPECT_EQ(textOf(cli.lines().back()), c.lastLine) << c.name;
        for (const auto& frame : logger.framesFromClient())
            EXPECT_NE(frame[0], 0x82) << c.name << ": the logger was switched to pass-through";
    }
}

TEST(CliProcess, MissingPortFailsWithTen)
{
    ChildProcess cli(kCli, {"--port", "/dev/zel-missing", "--yes"});
    EXPECT_EQ(cli.wait(), 10);
    EXPECT_EQ(texts(cli),
        (std::vector<std::string>{"Start at serial port \"/dev/zel-missing\"",
            "Aborted because serial port \"/dev/zel-missing\" is not ready!"}));
}

TEST(CliProcess, InterruptCancelsTheTransfer)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_TRUE(waitForLine(cli, "Progress "));
    cli.interrupt();
    EXPECT_EQ(cli.wait(), 20);
    EXPECT_EQ(textOf(cli.lines().back()), "Process cancelled!");
}

TEST(CliProcess, SilentLoggerIsTriedAgainUntilCancelled)
{
    sim::SimOptions options;
    options.answers.silent = true;
    sim::LoggerSim logger(options);
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes"});
    ASSERT_TRUE(waitForLine(cli, "Repeat update because communication error!"));
    ASSERT_TRUE(waitForLine(cli, "Start at serial port"));
    ASSERT_TRUE(waitForLine(cli, "Repeat update because communication error!"));
    cli.interrupt();
    EXPECT_EQ(cli.wait(), 20);
    EXPECT_EQ(textOf(cli.lines().back()), "Process cancelled!");
}

TEST(CliProcess, RefusesToStartWithoutConfirmation)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath()});
    EXPECT_EQ(cli.wait(), 2);
    EXPECT_TRUE(cli.lines().empty());
    EXPECT_NE(cli.errors().find("--yes"), std::string::npos);
    EXPECT_TRUE(logger.framesFromClient().empty());
}

TEST(CliProcess, UsageErrorsAreRefused)
{
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{}, {"--port"}, {"--bogus"}, {"--list-ports", "--catalogue"}}) {
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_NE(cli.errors().find("usage:"), std::string::npos);
    }
}

TEST(CliProcess, CatalogueListsTheEmbeddedImage)
{
    ChildProcess cli(kCli, {"--catalogue"});
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_EQ(cli.lines().size(), 1U);
    EXPECT_EQ(cli.lines()[0],
        "1  WLAN ZEL5x0R2 V1.10  platform 18 [NINA]  print 31 [NINA W1 UART]  "
        "01.07.2021 11:50:27  BL4.0  784724 bytes (484241 stored)");
}

} // namespace
} // namespace zel
