#pragma once
// The live table of several runs on a terminal: one row per port with the
// adapter's serial number, logger class and version, the module's version
// before and after, the state (the transfer's progress with bytes per second
// and time left, the module's restart with its seconds), the automatic
// repeats and the result. The table is drawn anew in place after every
// change, and always fits the terminal: narrow columns are shortened (a
// port to its short name, link/port_name.h), the result is cut with an
// ellipsis but keeps enough to be read, the countdown stays whole, the
// adapter's column goes on a terminal too narrow for it, and rows that do not
// fit its height are counted in a last line, so that nothing wraps and
// nothing scrolls. A logger plugged in again on the same port takes over its
// port's row.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "station/run_view.h"

namespace zel::cli {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal `terminal` writes to; 80 x 24 when it is none.
TerminalSize terminalSize(std::FILE* terminal);

class StationTable {
public:
    using Size = std::function<TerminalSize()>;

    explicit StationTable(std::FILE* terminal, Size size = {});

    // The run's row shows its state now; the table is drawn anew.
    void show(const RunView& run);
    // Draws the table again as it stands (the terminal was resized, or a
    // line went above it).
    void redraw();
    // Erases the table from the terminal, so that a line can take its place;
    // redraw() draws it again below that line.
    void clear();

    // The lines as they are drawn, without the terminal's control codes.
    std::vector<std::string> lines() const;

private:
    using Cells = std::vector<std::string>;
    struct Row {
        std::string port;
        Cells cells;
    };

    // Erases `count` lines from the cursor down; the cursor stays.
    void erase(std::size_t count);

    std::FILE* terminal_;
    Size size_;
    std::vector<Row> rows_; // in the order the ports first came
    std::size_t drawnLines_ = 0;
};

} // namespace zel::cli
