#pragma once
// The live table of several runs on a terminal: one row per port with the
// adapter's serial number, logger class and version, the module's version
// before and after, the state or the transfer's progress with bytes per
// second and time left, the automatic repeats and the result. The table is
// drawn anew in place after every change. A logger plugged in again on the
// same port takes over its port's row.

#include <cstdio>
#include <string>
#include <vector>

#include "station/station_run.h"

namespace zel::cli {

class StationTable {
public:
    explicit StationTable(std::FILE* terminal);

    // The run's row shows its state now; the table is drawn anew.
    void show(const StationRun& run);

    // The rows as they are drawn, without the terminal's control codes.
    std::vector<std::string> lines() const;

private:
    struct Row {
        std::string port;
        std::string text;
    };
    void draw();

    std::FILE* terminal_;
    std::vector<Row> rows_; // in the order the ports first came
    std::size_t drawnLines_ = 0;
};

} // namespace zel::cli
