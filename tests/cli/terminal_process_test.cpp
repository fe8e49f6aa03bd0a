// zel-update-cli on a terminal of 80 columns, as a person sees it: the
// screen a tmux session shows, and what scrolled off it. A single run's status
// line ends with the full bar on a line of its own, takes the place of the
// percent's report lines and leaves nothing after the result; a bench's live table fits the terminal and is drawn in
// place, however often it is redrawn. A warning that comes from the records
// sender's thread while either is drawn stands above it, and the drawing
// goes on whole below.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/port_name.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/support/silent_server.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/waiting_records.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using test::TmuxTerminal;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Terminal columns of a line: every byte but UTF-8 continuation bytes.
std::size_t columns(const std::string& line)
{
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The lines before the prompt, the last one first.
std::vector<std::string> beforePrompt(const std::vector<std::string>& lines)
{
    const auto prompt = std::find(lines.begin(), lines.end(), TmuxTerminal::kPrompt);
    EXPECT_NE(prompt, lines.end()) << "the prompt stands on a line of its own";
    return {std::make_reverse_iterator(prompt), lines.rend()};
}

// A history with a record that waits for the records server, so that the
// sender connects as soon as the program starts.
class WaitingHistory {
public:
    WaitingHistory() { test::fillWithWaitingRecords(path_, 1, "north"); }
    ~WaitingHistory()
    {
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(path_.string() + end);
    }
    WaitingHistory(const WaitingHistory&) = delete;
    WaitingHistory& operator=(const WaitingHistory&) = delete;

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_ = std::filesystem::temp_directory_path()
        / ("zel-terminal-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
};

bool isWarning(const std::string& line)
{
    return line.starts_with("zel-update-cli: warning: ");
}

// The screen once its line `changed` differs from `before`; none when it
// does not within the limit: the drawing stopped.
std::optional<std::vector<std::string>> screenAfterChange(
    const TmuxTerminal& terminal, const std::vector<std::string>& before, std::size_t changed)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto screen = terminal.screen();
        if (screen.size() > changed && screen[changed] != before[changed])
            return screen;
        if (std::chrono::steady_clock::now() >= limit)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The warning on a line of its own, and right below it the bar, the last
// thing on the screen and its only bar.
void expectWarningAboveTheBar(const std::vector<std::string>& screen)
{
    SCOPED_TRACE(::testing::PrintToString(screen));
    ASSERT_GE(screen.size(), 2U);
    const auto warning = std::find_if(screen.begin(), screen.end(), isWarning);
    ASSERT_NE(warning, screen.end());
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(), isWarning), 1);
    EXPECT_FALSE(contains(*warning, "B/s")) << *warning;
    EXPECT_EQ(warning + 1, screen.end() - 1) << "the bar follows the warning";
    EXPECT_TRUE(screen.back().starts_with("[") && contains(screen.back(), "% ")) << screen.back();
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(), [](const std::string& l) { return contains(l, "] "); }), 1);
}

// A row names its port by its path, or, where the path does not fit, by
// its short name.
bool namesPort(const std::string& row, const std::string& port)
{
    return row.starts_with(port + " ") || row.starts_with(shortPortName(port) + " ");
}

// The warning on the screen's first line, then the whole table: its header
// and a row for each port, once.
void expectWarningAboveTheTable(const std::vector<std::string>& screen, const std::vector<std::string>& ports)
{
    SCOPED_TRACE(::testing::PrintToString(screen));
    ASSERT_EQ(screen.size(), 2 + ports.size());
    EXPECT_TRUE(isWarning(screen[0])) << screen[0];
    EXPECT_FALSE(contains(screen[0], "B/s")) << screen[0];
    EXPECT_TRUE(screen[1].starts_with("port ")) << screen[1];
    for (std::size_t row = 0; row < ports.size(); ++row) {
        EXPECT_TRUE(namesPort(screen[2 + row], ports[row])) << screen[2 + row];
        EXPECT_LT(columns(screen[2 + row]), 80U) << screen[2 + row];
    }
}

TEST(Terminal, AWarningDuringTheBarStandsAboveItAndTheBarGoesOnWholeBelow)
{
    sim::SimOptions paced; // a transfer of a minute and more
    paced.paced = true;
    sim::LoggerSim logger(paced);
    const WaitingHistory history;
    test::SilentServer server;
    const TmuxTerminal terminal(kCli + " --port " + logger.portPath() + " --yes --history-db " + history.path()
        + " --records-url '" + server.url() + "'");
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(terminal.waitFor("B/s"));
    server.hangUp();
    ASSERT_TRUE(terminal.waitFor("zel-update-cli: warning: "));

    const auto warned = terminal.screen();
    expectWarningAboveTheBar(warned);
    const auto drawnOn = screenAfterChange(terminal, warned, warned.size() - 1);
    ASSERT_TRUE(drawnOn) << "the bar is not drawn again after the warning";
    expectWarningAboveTheBar(*drawnOn);
    terminal.sendKeys("C-c");
    ASSERT_TRUE(terminal.waitFor(TmuxTerminal::kPrompt));
}

TEST(Terminal, AWarningDuringTheLiveTableStandsAboveItAndTheTableGoesOnWholeBelow)
{
    sim::SimOptions paced;
    paced.paced = true;
    sim::LoggerSim first(paced);
    sim::LoggerSim second(paced);
    const WaitingHistory history;
    test::SilentServer server;
    const TmuxTerminal terminal(kCli + " --yes --port " + first.portPath() + " --port " + second.portPath()
        + " --history-db " + history.path() + " --records-url '" + server.url() + "'");
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(terminal.waitFor("B/s"));
    server.hangUp();
    ASSERT_TRUE(terminal.waitFor("zel-update-cli: warning: "));

    const std::vector<std::string> ports{first.portPath(), second.portPath()};
    const auto warned = terminal.screen();
    expectWarningAboveTheTable(warned, ports);
    const auto drawnOn = screenAfterChange(terminal, warned, 2);
    ASSERT_TRUE(drawnOn) << "the table is not drawn again after the warning";
    expectWarningAboveTheTable(*drawnOn, ports);
    EXPECT_EQ(terminal.scrolledLines(), 0);
    terminal.sendKeys("C-c");
    ASSERT_TRUE(terminal.waitFor(TmuxTerminal::kPrompt));
}

TEST(Terminal, TheBarEndsFullOnALineOfItsOwnAndNothingFollowsTheResult)
{
    sim::LoggerSim logger;
    const TmuxTerminal terminal(kCli + " --port " + logger.portPath() + " --yes");
    ASSERT_TRUE(terminal.waitFor(TmuxTerminal::kPrompt));

    const auto all = terminal.screen(true);
    const auto bar = std::find_if(all.begin(), all.end(), [](const std::string& l) { return contains(l, "] 100%"); });
    ASSERT_NE(bar, all.end()) << "the full bar";
    EXPECT_EQ(bar->find('['), 0U) << *bar;
    const auto last = beforePrompt(all);
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(contains(last[0], "-> Update WLAN ZEL5x0R2 V1.10 succesfully completed.")) << last[0];
    for (const auto& line : all) {
        EXPECT_FALSE(contains(line, "module restarting")) << "the restart's countdown is gone: " << line;
        EXPECT_FALSE(contains(line, "-> Progress ")) << "the bar alone shows the percent: " << line;
    }
}

TEST(Terminal, AfterCtrlCTheResultIsTheLastThingDrawn)
{
    sim::SimOptions paced;
    paced.paced = true;
    sim::LoggerSim logger(paced);
    const TmuxTerminal terminal(kCli + " --port " + logger.portPath() + " --yes");
    ASSERT_TRUE(terminal.waitFor("B/s"));
    terminal.sendKeys("C-c");
    ASSERT_TRUE(terminal.waitFor(TmuxTerminal::kPrompt));

    const auto last = beforePrompt(terminal.screen());
    ASSERT_GE(last.size(), 2U);
    EXPECT_TRUE(contains(last[0], "-> Process cancelled!")) << last[0];
    EXPECT_TRUE(contains(last[1], "unplug it and plug it in again")) << "the reason, before the result: " << last[1];
    for (const auto& line : terminal.screen())
        EXPECT_FALSE(contains(line, "B/s")) << "no bar is left: " << line;
}

// Three runs, two failing for different reasons, one of them long; the
// table is redrawn after every event, in place: no line wraps and nothing
// scrolls off the screen. The summary then gives one line per failure.
TEST(Terminal, TheLiveTableOfABenchFitsAndNeverScrollsAndTheSummaryListsEachFailure)
{
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3;
    sim::SimOptions silent;
    silent.answers.silent = true;
    sim::LoggerSim first;
    sim::LoggerSim second(refusing);
    sim::LoggerSim third(silent);
    const TmuxTerminal terminal(kCli + " --yes --max-repeats 0 --port " + first.portPath() + " --port "
        + second.portPath() + " --port " + third.portPath());
    ASSERT_TRUE(terminal.waitFor(TmuxTerminal::kPrompt));

    EXPECT_EQ(terminal.scrolledLines(), 0)
        << "the redraws piled up: " << ::testing::PrintToString(terminal.screen(true));
    const auto screen = terminal.screen();
    ASSERT_GE(screen.size(), 5U);
    EXPECT_EQ(screen[0].rfind("port", 0), 0U) << "the table starts at the top: " << screen[0];
    for (std::size_t row = 0; row < 4; ++row)
        EXPECT_LT(columns(screen[row]), 80U) << "a line that fills the terminal wraps: " << screen[row];
    EXPECT_TRUE(contains(screen[2], "failed") && contains(screen[2], "\u2026")) << "cut: " << screen[2];
    // The summary follows the table, however many lines it takes: the tally,
    // then each failure on a line that starts with its port.
    EXPECT_EQ(screen[4], "zel-update-cli: 1 updated, 2 failed");
    const auto startingWith = [&](const std::string& start) {
        return std::count_if(
            screen.begin() + 5, screen.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_EQ(startingWith("  " + first.portPath() + " "), 0);
    EXPECT_EQ(startingWith("  " + second.portPath() + " failed: The logger refused the command"), 1);
    EXPECT_EQ(startingWith("  " + third.portPath() + " failed: The logger did not answer"), 1);
}

} // namespace
} // namespace zel
