#include "cli/station_table.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "catalogue/wire_text.h"
#include "link/port_name.h"
#include "station/run_texts.h"

namespace zel::cli {
namespace {

enum Column : std::size_t { kPort, kAdapter, kLogger, kModule, kState, kRepeats, kResult, kColumns };
// After the columns' cells, the port's short name (link/port_name.h), which
// its column shows when the whole name does not fit.
constexpr std::size_t kShortPort = kColumns;

const std::vector<std::string> kHeader{"port", "adapter", "logger", "module", "state", "rep", "result", "port"};

// How narrow a column may become before the next one gives way, in the order
// they give way. The result keeps enough to be read, the port its short
// name ("ttyUSB0", a by-id link's adapter serial), the state a countdown ("restarting 25 s") or the percent
// with the rate, the module its versions ("1.09 → 1.10…"); only then does the
// adapter's column go, whole, as the port names the logger too, and the
// result last. So on 80 columns every row keeps its countdown and its result
// can be read.
struct Shrink {
    Column column;
    std::size_t narrowest; // 0: the column goes
};
constexpr Shrink kShrinkOrder[]
    = {{kResult, 20}, {kPort, 8}, {kState, 15}, {kModule, 12}, {kAdapter, 0}, {kResult, 12}};

constexpr const char* kEllipsis = "\u2026";

// The text in `columns`, cut at its end with an ellipsis, or, for a port's
// short name, at its start, where it says least.
std::string fit(const std::string& text, std::size_t columns, bool keepEnd)
{
    const std::size_t have = characterCount(text);
    if (have <= columns)
        return text + std::string(columns - have, ' ');
    if (columns == 0)
        return {};
    if (!keepEnd)
        return std::string(firstCharacters(text, columns - 1)) + kEllipsis;
    // The last columns - 1 characters: those after the first have - (columns - 1).
    return kEllipsis + text.substr(firstCharacters(text, have - (columns - 1)).size());
}

std::string orDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

// What the run is doing now, or how it ended, in the bench's words; while the
// image goes to the module or the module restarts, its progress.
std::string stateCell(const RunView& run)
{
    const bool moving = run.phase == RunPhase::Transferring || run.phase == RunPhase::Restarting;
    return moving && !run.cancelAsked ? progressText(run) : stateText(run);
}

// Each cell made text (catalogue/wire_text.h): whatever a run's texts hold,
// a row stays one line and nothing in it acts on the terminal.
std::vector<std::string> cellsOf(const RunView& run)
{
    std::vector<std::string> cells{run.port, orDash(run.adapter), orDash(loggerText(run)), orDash(moduleText(run)),
        stateCell(run), std::to_string(run.repeats), outcomeText(run), shortPortName(run.port)};
    for (auto& cell : cells)
        cell = wireText(cell);
    return cells;
}

// Each column as wide as its widest cell, then narrowed in the shrink order
// until a line fits `columns` with a column to spare (a line that fills the
// last column makes some terminals wrap).
std::vector<std::size_t> columnWidths(const std::vector<std::vector<std::string>>& table, int columns)
{
    std::vector<std::size_t> widths(kColumns, 0);
    for (const auto& cells : table) {
        for (std::size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], characterCount(cells[c]));
    }
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    // The cells and a space between each two shown; a column of no width is not shown.
    const auto total = [&widths] {
        const auto shown
            = static_cast<std::size_t>(std::count_if(widths.begin(), widths.end(), [](auto w) { return w > 0; }));
        return std::accumulate(widths.begin(), widths.end(), shown > 0 ? shown - 1 : 0);
    };
    const std::size_t widestResult = widths[kResult];
    for (const Shrink& shrink : kShrinkOrder) {
        if (total() <= room)
            break;
        const std::size_t over = total() - room;
        std::size_t& w = widths[shrink.column];
        w = shrink.narrowest == 0 ? 0 : std::max(std::min(w, shrink.narrowest), w > over ? w - over : 0);
    }
    // What a column that went leaves over, the result takes back.
    if (total() < room)
        widths[kResult] = std::min(widestResult, widths[kResult] + room - total());
    return widths;
}

std::string lineOf(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths, int columns)
{
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
        if (widths[c] == 0)
            continue;
        if (!line.empty())
            line += ' ';
        const bool shortened = c == kPort && characterCount(cells[c]) > widths[c];
        line += fit(shortened ? cells[kShortPort] : cells[c], widths[c], c == kPort);
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    return characterCount(line) <= room ? line : fit(line, room, false);
}

} // namespace

TerminalSize terminalSize(std::FILE* terminal)
{
    winsize size{};
    if (ioctl(fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {};
    return {size.ws_col, size.ws_row};
}

StationTable::StationTable(std::FILE* terminal, Size size)
    : terminal_(terminal)
    , size_(size ? std::move(size) : Size([terminal] { return terminalSize(terminal); }))
{
}

void StationTable::show(const RunView& run)
{
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&run](const Row& r) { return r.port == run.port; });
    if (row == rows_.end())
        rows_.push_back({run.port, cellsOf(run)});
    else
        row->cells = cellsOf(run);
    redraw();
}

std::vector<std::string> StationTable::lines() const
{
    const TerminalSize size = size_();
    // The header, the rows that fit, and a line that counts the others; one
    // row of the terminal stays free for the cursor.
    const std::size_t fitting = size.rows > 3 ? static_cast<std::size_t>(size.rows - 3) : 1;
    const bool cut = rows_.size() > fitting + 1;
    const std::size_t shown = cut ? fitting : rows_.size();
    std::vector<std::vector<std::string>> table{kHeader};
    for (std::size_t i = 0; i < shown; ++i)
        table.push_back(rows_[i].cells);
    const auto widths = columnWidths(table, size.columns);
    std::vector<std::string> lines;
    for (const auto& cells : table)
        lines.push_back(lineOf(cells, widths, size.columns));
    if (cut)
        lines.push_back(kEllipsis + std::string(" and ") + std::to_string(rows_.size() - shown) + " more");
    return lines;
}

// The cursor goes back up to the table's first line, and each line is
// erased and written anew; the lines an earlier, longer table left below are
// erased too. (Erasing the screen instead would make some terminals push the
// old table into their scrollback.)
void StationTable::redraw()
{
    if (drawnLines_ > 0)
        std::fprintf(terminal_, "\033[%zuA", drawnLines_);
    const auto text = lines();
    for (const auto& line : text)
        std::fprintf(terminal_, "\r\033[2K%s\n", line.c_str());
    if (drawnLines_ > text.size())
        erase(drawnLines_ - text.size());
    std::fflush(terminal_);
    drawnLines_ = text.size();
}

void StationTable::clear()
{
    if (drawnLines_ == 0)
        return;
    std::fprintf(terminal_, "\033[%zuA", drawnLines_);
    erase(drawnLines_);
    std::fflush(terminal_);
    drawnLines_ = 0;
}

void StationTable::erase(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::fputs("\r\033[2K\n", terminal_);
    std::fprintf(terminal_, "\033[%zuA", count);
}

} // namespace zel::cli
