#pragma once
// The live table of several runs on a terminal: one row per port with the
// adapter's serial number, logger class and version, the module's version
// before and after, the state or the transfer's progress with bytes per
// second and time left, the automatic repeats and the result. The table is
// drawn anew in place after every event.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "history/run_record.h"
#include "link/worker_events.h"
#include "module/update_request.h"

namespace zel::cli {

class StationTable {
public:
    explicit StationTable(std::FILE* terminal);
    ~StationTable();
    StationTable(const StationTable&) = delete;
    StationTable& operator=(const StationTable&) = delete;

    // A run starts on the request's port (a port plugged in again gets a new row).
    void addRun(const UpdateRequest& request, AdapterInfo adapter);
    // An event of the run most recently added for `port`; the table is drawn anew.
    void onEvent(const std::string& port, const WorkerEvent& event);

    // The rows as they are drawn, without the terminal's control codes.
    std::vector<std::string> lines() const;

private:
    struct Row;
    std::string rowText(const Row& row) const;
    void draw();

    std::FILE* terminal_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::size_t drawnLines_ = 0;
};

} // namespace zel::cli
