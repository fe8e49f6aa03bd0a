// The live table of several runs: one row per port with what a technician
// on the bench wants to see at a glance, drawn anew in place. The rows are
// read from the runs' state, fed here with the events a run posts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "catalogue/embedded_image.h"
#include "cli/station_table.h"
#include "link/failure_codes.h"
#include "station/station_run.h"
#include "tests/support/manual_clock.h"
#include "tests/support/readme_block.h"
#include "tests/support/terminal_bytes.h"

namespace zel::cli {
namespace {

// Feeds events by hand to StationRun objects and checks the lines StationTable makes of their
// views. The table does not watch a run: each event goes to onEvent first, and the run's new view
// must then be passed to show, which the fixture's post does in that order. Time comes from a
// manual clock and the terminal's size from a member that tests may change. Drawing goes to a
// temporary file, which can be read back to check the control sequences.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A line's characters, each its UTF-8 bytes: a terminal gives each one column.
std::vector<std::string> characters(const std::string& line)
{
    std::vector<std::string> each;
    for (const char c : line) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !each.empty())
            each.back() += c;
        else
            each.emplace_back(1, c);
    }
    return each;
}

// The cells of a drawn line, by the columns the header's names start: each
// column's text without the padding after it. A column the table left out
// is not there.
std::map<std::string, std::string> cellsOf(const std::string& header, const std::string& line)
{
    const auto names = characters(header);
    const auto drawn = characters(line);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != " " && (i == 0 || names[i - 1] == " "))
            starts.push_back(i);
    }
    std::map<std::string, std::string> cells;
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : std::max(names.size(), drawn.size());
        std::string name, cell;
        for (std::size_t i = starts[c]; i < end; ++i) {
            name += i < names.size() ? names[i] : "";
            cell += i < drawn.size() ? drawn[i] : "";
        }
        const auto trimmed = [](std::string text) {
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            return text;
        };
        cells[trimmed(name)] = trimmed(cell);
    }
    return cells;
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
    // The row's cell of the column named `column`.
    std::string cell(const std::string& column) const
    {
        const auto lines = table.lines();
        return cellsOf(lines.at(0), lines.at(1))[column];
    }

    test::ManualClock clock;
    std::unique_ptr<StationRun> run;
    std::FILE* terminal = std::tmpfile();
    TerminalSize size{200, 50}; // wide enough for every cell as it is
    // The size is asked for through a callback that reads the member, so a test can resize the
    // terminal after the table is built.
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
    EXPECT_EQ(cell("port"), "/dev/ttyUSB0") << row();
    EXPECT_EQ(cell("adapter"), "-") << row();
    EXPECT_EQ(cell("logger"), "26145 V2.05") << row();
    EXPECT_EQ(cell("module"), "1.09 \u2192 \u2026") << row();
    EXPECT_EQ(cell("state"), "identifying") << row();
    EXPECT_EQ(cell("rep"), "0") << row();
    EXPECT_EQ(cell("result"), "") << row();

    post({cEV_UPDATE, 0, {}, image});
    EXPECT_EQ(cell("state"), "0%") << "no rate before the first part has gone: " << row();
    clock.sleepMs(10000);
    post({cEV_PROGRESS, 33});
    // A third of 484241 bytes in 10 s, two thirds still to go.
    EXPECT_EQ(cell("state"), "33%  16141 B/s  0:20 left") << row();

    post({cEV_PROGRESS, 99});
    post({cEV_SETTLE, 25});
    EXPECT_EQ(cell("state"), "restarting 25 s") << row();
    post({cEV_CLASS, 26153, {}, {}, kAfter});
    EXPECT_EQ(cell("state"), "verifying") << row();
    post({cEV_VERSION, 0x010A, {}, {}, kAfter});
    post({cEV_DONE, 0, {}, image});
    EXPECT_EQ(cell("module"), "1.09 \u2192 1.10") << row();
    EXPECT_EQ(cell("state"), "done") << row();
    EXPECT_EQ(cell("result"), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.") << row();
}

TEST_F(Table, ACancelledRunSaysSoWithItsTextAndRepeats)
{
    post({cEV_START, 0});
    post({cEV_RETRY, 0});
    post({cEV_START, 1});
    post({cEV_FAILED, cEX_CANCELLED, "Cancelled while the logger was asked again."});
    EXPECT_EQ(cell("state"), "cancelled") << row();
    EXPECT_EQ(cell("rep"), "1") << "one automatic repeat: " << row();
    EXPECT_EQ(cell("result"), "Cancelled while the logger was asked again. \u2014 Process cancelled!") << row();
}

// Answers that came back damaged are told as damaged while the run repeats,
// as the command line's report says; a logger that gives none, as silent.
TEST_F(Table, ARunThatRepeatsSaysWhyTheJobFailed)
{
    const std::string damaged = "The logger's answers arrived damaged: check its USB cable, plug it in firmly and "
                                "leave out any USB hub or extension cable.";
    size = {300, 50}; // room for the whole text
    post({cEV_START, 0});
    post({cEV_RETRY, 0, damaged});
    post({cEV_START, 1});
    post({cEV_RETRY, 0, damaged});
    post({cEV_START, 2});
    EXPECT_EQ(cell("state"), "identifying") << row();
    EXPECT_EQ(cell("rep"), "2") << row();
    EXPECT_EQ(cell("result"),
        "The logger's answers arrived damaged: check its USB cable, plug it in firmly and leave out any USB hub or "
        "extension cable. The update repeats by itself.")
        << row();
    post({cEV_RETRY, 0});
    post({cEV_START, 3});
    EXPECT_EQ(cell("result"),
        "The logger does not answer: check its USB cable, that it is switched on and that it is not measuring. The "
        "update repeats by itself.")
        << row();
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
    EXPECT_EQ(cell("state"), "identifying") << row();
    EXPECT_EQ(cell("result"), "") << "nothing of the run before: " << row();

    std::rewind(terminal);
    std::string drawn;
    for (int c; (c = std::fgetc(terminal)) != EOF;)
        drawn += static_cast<char>(c);
    EXPECT_TRUE(contains(drawn, "\033[2A")) << "the two lines drawn before are overwritten";
}

// Terminal columns of a line.
std::size_t columns(const std::string& line)
{
    return characters(line).size();
}

// On 80 columns a long failure and a long port name are shortened so that no
// line wraps: a port to its short name, a by-id link's to its adapter's
// serial number; rows beyond the terminal's height are counted, not drawn.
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
    EXPECT_EQ(cellsOf(lines[0], lines[1])["port"], "/dev/ttyUSB0") << "as much as there is room for: " << lines[1];
    EXPECT_EQ(cellsOf(lines[0], lines[2])["port"], "A10K3QZ1") << lines[2];
    EXPECT_EQ(cellsOf(lines[0], lines[3])["port"], "A10K3QZ2") << lines[3];
    const std::string cut = cellsOf(lines[0], lines[2])["result"];
    EXPECT_TRUE(cut.ends_with("\u2026")) << lines[2];
    EXPECT_GE(characters(cut).size(), 20U) << "enough of the result to be read: " << lines[2];
    EXPECT_EQ(lines[4], "\u2026 and 2 more");

    size = {200, 50};
    table.redraw();
    const auto wide = table.lines();
    EXPECT_EQ(wide.size(), 6U);
    EXPECT_EQ(cellsOf(wide[0], wide[2])["port"], "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0");
    EXPECT_EQ(cellsOf(wide[0], wide[2])["result"], std::string(40, 'x') + " \u2014 cEX_KE_POR")
        << "the whole result, its reason first, once there is room";
}

// A run on a bench's logger 26145 V2.05 whose module 1.09 gets image 1.10,
// programming begun.
RunView benchRun(const char* port, const char* adapter)
{
    RunView view;
    view.port = port;
    view.adapter = adapter;
    view.loggerClass = 26145;
    view.loggerVersion = "2.05";
    view.moduleBefore = "1.09";
    view.image = "1.10";
    view.programmingBegan = true;
    return view;
}

// A technician's bench on 80 columns: a module that restarts keeps its whole
// countdown, and a long failure beside it keeps enough to be read, whatever
// the other rows hold (a by-id port, an incomplete module, a transfer).
TEST(StationTableOn80Columns, TheCountdownStaysWholeAndTheResultCanBeRead)
{
    const auto run = [](const char* port, RunPhase phase) {
        RunView view = benchRun(port, "FT4XYZ12");
        view.phase = phase;
        return view;
    };
    RunView restarting = run("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0", RunPhase::Restarting);
    restarting.transferEnded = true;
    restarting.percent = 100;
    restarting.restartSecondsLeft = 17;
    RunView failed = run("/dev/ttyUSB1", RunPhase::Failed);
    failed.percent = 40;
    failed.result = cEX_KE_TIMEOUT;
    failed.resultText = "cEX_KE_TIMEOUT";
    failed.reason = "The module's bootloader did not answer within 10 s: unplug the logger and plug it in again.";
    RunView transferring = run("/dev/ttyUSB2", RunPhase::Transferring);
    transferring.percent = 42;
    transferring.rate = {16141, 20};

    std::FILE* terminal = std::tmpfile();
    StationTable table(terminal, [] { return TerminalSize{80, 24}; });
    for (const RunView& view : {restarting, failed, transferring})
        table.show(view);
    const auto lines = table.lines();
    std::fclose(terminal);
    ASSERT_EQ(lines.size(), 4U);
    for (const auto& line : lines)
        EXPECT_LT(characters(line).size(), 80U) << line;
    EXPECT_EQ(cellsOf(lines[0], lines[1])["state"], "restarting 17 s") << lines[1];
    EXPECT_EQ(cellsOf(lines[0], lines[2])["module"], "1.09 \u2192 1.10\u2026") << "incomplete: " << lines[2];
    const std::string result = cellsOf(lines[0], lines[2])["result"];
    EXPECT_TRUE(result.starts_with("The module's bootl")) << "its reason first: " << lines[2];
    EXPECT_GE(characters(result).size(), 16U) << lines[2];
    EXPECT_TRUE(cellsOf(lines[0], lines[3])["state"].starts_with("42%  16141 B/s")) << lines[3];
}

// README.md shows the table of three runs on 80 columns: one done, one
// transferring, one whose module restarts after an automatic repeat.
TEST(StationTableExample, TheReadmesExampleIsWhatTheProgramDraws)
{
    RunView done = benchRun("/dev/ttyUSB0", "FT4XYZ12");
    done.phase = RunPhase::Succeeded;
    done.transferEnded = true;
    done.percent = 100;
    done.result = 0;
    done.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
    done.moduleAfter = "1.10";
    RunView transferring = benchRun("/dev/ttyUSB1", "FT4XYZ77");
    transferring.phase = RunPhase::Transferring;
    transferring.percent = 42;
    transferring.rate = {5520, 51};
    RunView restarting = benchRun("/dev/ttyUSB2", "FT4XYZ93");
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
