// The live table of several runs: one row per port with what a technician
// on the bench wants to see at a glance, drawn anew in place. The rows are
// read from the runs' state, fed here with the events a run posts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/embedded_image.h"
#include "cli/station_table.h"
#include "link/failure_codes.h"
#include "station/station_run.h"
#include "tests/support/manual_clock.h"
#include "tests/support/readme_block.h"
#include "tests/support/terminal_bytes.h"

namespace zel::cli {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Table : public ::testing::Test {
protected:
    Table()
    {
        UpdateRequest request;
        request.port = "/dev/ttyUSB0";
        request.clock = &clock;
        run = std::make_unique<StationRun>(1, request, AdapterInfo{}, nullptr, nullptr);
        table.show(run->view());
    }
    ~Table() override { std::fclose(terminal); }

    void post(const WorkerEvent& event)
    {
        run->onEvent(event);
        table.show(run->view());
    }
    std::string row() const { return table.lines().at(1); }

    test::ManualClock clock;
    std::unique_ptr<StationRun> run;
    std::FILE* terminal = std::tmpfile();
    TerminalSize size{200, 50}; // wide enough for every cell as it is
    StationTable table{terminal, [this] { return size; }};
};

constexpr EventSubject kLogger = EventSubject::Logger;
constexpr EventSubject kModule = EventSubject::Module;
constexpr EventSubject kAfter = EventSubject::ModuleAfterRestart;

TEST_F(Table, ARowFollowsItsRunFromIdentificationToTheResult)
{
    const EventImage image{embeddedImages()[0].header, 484241, "ab"};
    post({cEV_START, 0});
    post({cEV_CLASS, 26145, {}, {}, kLogger});
    post({cEV_VERSION, 0x0205, {}, {}, kLogger});
    post({cEV_UPDATE_CLASS, 26153, {}, {}, kModule});
    post({cEV_CLASS, 26153, {}, {}, kModule});
    post({cEV_VERSION, 0x0109, {}, {}, kModule});
    ASSERT_EQ(table.lines().size(), 2U);
    EXPECT_TRUE(contains(row(), "/dev/ttyUSB0")) << row();
    EXPECT_TRUE(contains(row(), "26145 V2.05")) << row();
    EXPECT_TRUE(contains(row(), "identifying")) << row();

    post({cEV_UPDATE, 0, {}, image});
    clock.sleepMs(10000);
    post({cEV_PROGRESS, 33});
    // A third of 484241 bytes in 10 s, two thirds still to go.
    EXPECT_TRUE(contains(row(), "33% 16141 B/s  0:20 left")) << row();

    post({cEV_PROGRESS, 99});
    post({cEV_SETTLE, 25});
    EXPECT_TRUE(contains(row(), "restarting 25 s")) << row();
    post({cEV_CLASS, 26153, {}, {}, kAfter});
    EXPECT_TRUE(contains(row(), "verifying")) << row();
    post({cEV_VERSION, 0x010A, {}, {}, kAfter});
    post({cEV_DONE, 0, {}, image});
    EXPECT_TRUE(contains(row(), "1.09 \u2192 1.10")) << row();
    EXPECT_TRUE(contains(row(), "done")) << row();
    EXPECT_TRUE(contains(row(), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.")) << row();
}

TEST_F(Table, ACancelledRunSaysSoWithItsTextAndRepeats)
{
    post({cEV_START, 0});
    post({cEV_RETRY, 0});
    post({cEV_START, 1});
    post({cEV_FAILED, cEX_CANCELLED});
    EXPECT_TRUE(contains(row(), "cancelled")) << row();
    EXPECT_FALSE(contains(row(), "failed")) << row();
    EXPECT_TRUE(contains(row(), " 1 ")) << "one automatic repeat: " << row();
    EXPECT_TRUE(contains(row(), "Process cancelled!")) << row();
}

TEST_F(Table, ALoggerPluggedInAgainTakesOverItsPortsRowAndTheTableIsDrawnInPlace)
{
    post({cEV_FAILED, cEX_PORT_IO});
    UpdateRequest request;
    request.port = "/dev/ttyUSB0";
    request.clock = &clock;
    const StationRun again(2, request, AdapterInfo{}, nullptr, nullptr);
    table.show(again.view());
    ASSERT_EQ(table.lines().size(), 2U);
    EXPECT_TRUE(contains(row(), "identifying")) << row();

    std::rewind(terminal);
    std::string drawn;
    for (int c; (c = std::fgetc(terminal)) != EOF;)
        drawn += static_cast<char>(c);
    EXPECT_TRUE(contains(drawn, "\033[2A")) << "the two lines drawn before are overwritten";
}

// Terminal columns of a line: every byte but UTF-8 continuation bytes.
std::size_t columns(const std::string& line)
{
    std::size_t count = 0;
    for (const char c : line)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// On 80 columns a long failure and a long port name are shortened so that no
// line wraps; rows beyond the terminal's height are counted, not drawn.
TEST_F(Table, TheTableFitsTheTerminalAndNeverScrolls)
{
    size = {80, 6};
    UpdateRequest request;
    request.clock = &clock;
    std::vector<std::unique_ptr<StationRun>> more;
    for (int i = 1; i <= 4; ++i) {
        request.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ" + std::to_string(i) + "-if00-port0";
        more.push_back(std::make_unique<StationRun>(10 + i, request, AdapterInfo{}, nullptr, nullptr));
        more.back()->onEvent({cEV_START, 0});
    }
    more[0]->onEvent({cEV_FAILED, cEX_KE_POR, std::string(40, 'x')});
    for (const auto& other : more)
        table.show(other->view());

    const auto lines = table.lines();
    ASSERT_EQ(lines.size(), 5U) << "header, three rows and the count, one line left for the cursor";
    for (const auto& line : lines)
        EXPECT_LT(columns(line), 80U) << line;
    EXPECT_TRUE(contains(lines[1], "/dev/ttyUSB0")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "\u2026")) << "the long port keeps its end: " << lines[2];
    EXPECT_TRUE(contains(lines[2], "port0")) << lines[2];
    EXPECT_EQ(lines[4], "\u2026 and 2 more");

    size = {200, 50};
    table.redraw();
    EXPECT_EQ(table.lines().size(), 6U);
    const std::string row = table.lines()[2];
    EXPECT_TRUE(contains(row, std::string(40, 'x')) && contains(row, "x \u2014 cEX_KE_POR"))
        << "the whole result, its reason first, once there is room: " << row;
}

// README.md shows the table of three runs on 80 columns: one done, one
// transferring, one whose module restarts after an automatic repeat.
TEST(StationTableExample, TheReadmesExampleIsWhatTheProgramDraws)
{
    const auto run = [](const char* port, const char* adapter) {
        RunView view;
        view.port = port;
        view.adapter = adapter;
        view.loggerClass = 26145;
        view.loggerVersion = "2.05";
        view.moduleBefore = "1.09";
        view.image = "1.10";
        view.programmingBegan = true;
        return view;
    };
    RunView done = run("/dev/ttyUSB0", "FT4XYZ12");
    done.phase = RunPhase::Succeeded;
    done.transferEnded = true;
    done.percent = 100;
    done.result = 0;
    done.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
    done.moduleAfter = "1.10";
    RunView transferring = run("/dev/ttyUSB1", "FT4XYZ77");
    transferring.phase = RunPhase::Transferring;
    transferring.percent = 42;
    transferring.rate = {5520, 51};
    RunView restarting = run("/dev/ttyUSB2", "FT4XYZ93");
    restarting.phase = RunPhase::Restarting;
    restarting.transferEnded = true;
    restarting.percent = 100;
    restarting.restartSecondsLeft = 17;
    restarting.repeats = 1;

    std::FILE* terminal = std::tmpfile();
    StationTable table(terminal, [] { return TerminalSize{80, 24}; });
    for (const RunView& view : {done, transferring, restarting})
        table.show(view);
    std::string drawn;
    for (const auto& line : table.lines())
        drawn += line + "\n";
    std::fclose(terminal);
    const std::string example = test::readmeBlock(ZEL_README, "it anew; so nothing wraps and nothing scrolls.");
    ASSERT_FALSE(example.empty()) << "README.md holds the example";
    EXPECT_EQ(drawn, example);
}

// A failure's reason with a line break and escape sequences, a port whose
// name holds them: each row is one line, and nothing in it acts on the
// terminal.
TEST_F(Table, EveryRowIsOneLineWhateverTheRunsTextsHold)
{
    post({cEV_FAILED, cEX_KE_POR, "No POR:\n\x1B[2Jgone\r\x07"});
    UpdateRequest request;
    request.port = "/dev/tty\x1B]0;title\x07\x80";
    request.clock = &clock;
    const StationRun other(2, request, AdapterInfo{}, nullptr, nullptr);
    table.show(other.view());

    const auto lines = table.lines();
    ASSERT_EQ(lines.size(), 3U);
    for (const auto& line : lines)
        EXPECT_EQ(test::terminalTrouble(line), "") << line;
    EXPECT_TRUE(contains(lines[1], "No POR:\\x0A\\x1B[2Jgone\\x0D\\x07")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "/dev/tty\\x1B]0;title\\x07\\x80")) << lines[2];
}

} // namespace
} // namespace zel::cli
