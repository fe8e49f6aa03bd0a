/*
 * Runs real shell scripts through ConsoleRunner and checks what comes back: the arguments, the
 * output lines, the result and the order of the callbacks. The fixture's run() joins an
 * OutputPipe, an OutputFilter and the runner; the work callback reads what has arrived and the
 * complete callback flushes the rest into `lines`. Time comes from a SteppingClock, so the time
 * limit can be reached without waiting for it.
 */
#include "module/console_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/output_filter.h"
#include "module/private_temp_dir.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Every look at the tick count moves it on by `stepMs`, so the 60 s limit
// comes after a few hundred real milliseconds.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(std::uint32_t stepMs)
        : stepMs_(stepMs)
    {
    }
    std::uint32_t tickMs() override { return now_ += stepMs_; }
    // Does not really sleep; it only moves the count on.
    void sleepMs(std::uint32_t ms) override { now_ += ms; }

private:
    std::uint32_t stepMs_;
    // This is 256 ms before the wrap. With a step of 1000 the first look already gives 744, so a
    // limit computed by comparing raw counts would go wrong.
    std::uint32_t now_ = 0xFFFFFF00; // the limit must hold across the wrap
};

class ConsoleRunnerTest : public ::testing::Test {
protected:
    // A tool: a shell script in a folder whose name has blanks and quotes.
    fs::path writeTool(const std::string& body, fs::perms perms = fs::perms::owner_all)
    {
        const fs::path folder = temp.path() / "tool's \"folder\" with blanks";
        fs::create_directories(folder);
        const fs::path tool = folder / "tool";
        // The stream is a temporary, closed at the end of this statement. Linux refuses to execute
        // a file that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(tool, perms);
        return tool;
    }

    ConsoleResult run(const std::vector<std::string>& commandLine, Clock& clock)
    {
        OutputPipe output;
        OutputFilter filter(output.readEnd(), [this](const std::string& line) { lines.push_back(line); });
        ConsoleRunner runner(clock);
        return runner.run(
            commandLine, output,
            [&] {
                ++works;
                filter.readAvailable();
            },
            [&] {
                ++completes;
                // Remembers how many work calls came before completion, so a test can tell whether
                // any came after it.
                worksAtComplete = works;
                filter.flush();
            });
    }

    ConsoleResult run(const std::vector<std::string>& commandLine)
    {
        // With a step of 1 ms the limit stays far off for scripts that end at once.
        SteppingClock clock(1);
        return run(commandLine, clock);
    }

    PrivateTempDir temp;
    std::vector<std::string> lines;
    int works = 0;
    int completes = 0;
    int worksAtComplete = 0;
};

TEST_F(ConsoleRunnerTest, PassesEachArgumentWhole)
{
    // The script prints its own path and then each argument on a line, so the output must equal
    // the command line. A shell in between would expand $HOME, run ls and split at the blanks.
    const fs::path tool = writeTool(R"(printf '%s\r\n' "$0" "$@")");
    const std::vector<std::string> commandLine{
        tool.string(), "--zel", "-p", "/dev/my port", "-pkg", "/tmp/a \"quoted\" path/zel_data.zip", "$HOME;ls"};
    const ConsoleResult result = run(commandLine);
    ASSERT_TRUE(result.ok) << result.errorText;
    EXPECT_EQ(lines, commandLine);
}

TEST_F(ConsoleRunnerTest, ReadsOutputWrittenJustBeforeTheEnd)
{
    // `read` returns at once only if standard input is at its end. The last words have no line end
    // and reach `lines` only because the rest is flushed on completion.
    const fs::path tool = writeTool(R"(read line; echo "to stderr" >&2; printf 'a\r\n\r\nlast words')");
    const ConsoleResult result = run({tool.string()});
    ASSERT_TRUE(result.ok) << result.errorText;
    // Standard input is empty and standard error goes nowhere: only the output counts.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "last words"}));
    EXPECT_EQ(completes, 1);
    // No work call may follow completion.
    EXPECT_EQ(worksAtComplete, works);
    EXPECT_GE(works, 1);
}

TEST_F(ConsoleRunnerTest, TheExitStatusIsNotExamined)
{
    const fs::path tool = writeTool("printf 'Error: no answer\\r\\n'; exit 3");
    EXPECT_TRUE(run({tool.string()}).ok);
    EXPECT_EQ(lines, std::vector<std::string>{"Error: no answer"});
}

TEST_F(ConsoleRunnerTest, StopsAToolThatRunsPastTheLimit)
{
    // `exec` puts sleep in the shell's place, so killing the tool ends the sleep too instead of
    // leaving a child behind that holds the output pipe. At 1000 ms a look, 60 looks make up the
    // limit.
    const fs::path tool = writeTool("printf 'started\\r\\n'; exec sleep 30");
    SteppingClock clock(1000);
    const auto before = std::chrono::steady_clock::now();
    const ConsoleResult result = run({tool.string()}, clock);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, ETIMEDOUT);
    EXPECT_EQ(completes, 1);
    // Less than the 30 s the tool would sleep, so passing means it was not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20)) << "the tool was not killed";
}

struct StartFailure {
    const char* name;
    bool exists;
    fs::perms perms;
    int error;
};

class ToolsThatCannotStart : public ConsoleRunnerTest, public ::testing::WithParamInterface<StartFailure> { };

TEST_P(ToolsThatCannotStart, FailWithTheSystemsReason)
{
    // For the missing tool nothing is written and `perms` is unused.
    const fs::path tool = GetParam().exists ? writeTool("exit 0", GetParam().perms) : temp.path() / "missing";
    const ConsoleResult result = run({tool.string(), "-p", "ttyUSB0"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, GetParam().error);
    EXPECT_NE(result.errorText.find(tool.string()), std::string::npos) << result.errorText;
    // A tool that never started gets neither callback; both counts only grow, so a sum of 0 means
    // both are 0.
    EXPECT_EQ(works + completes, 0);
}

// Without any execute bit even root gets EACCES. The names become part of the test names and so
// may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Runner, ToolsThatCannotStart,
    ::testing::Values(StartFailure{"Missing", false, fs::perms::none, ENOENT},
        StartFailure{"NotExecutable", true, fs::perms::owner_read | fs::perms::owner_write, EACCES}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace zel
