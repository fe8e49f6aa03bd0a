#include "cli/station_table.h"

#include <algorithm>
#include <cstdio>

#include "station/run_texts.h"

namespace zel::cli {
namespace {

constexpr const char* kColumns = "%-24s %-12s %-14s %-16s %-28s %-7s %s";

std::string cell(const std::optional<std::string>& value)
{
    return value.value_or("-");
}

std::string format(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
    const std::string& e, const std::string& f, const std::string& g)
{
    char line[512];
    std::snprintf(line, sizeof line, kColumns, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), f.c_str(),
        g.c_str());
    return line;
}

// "42%  11520 B/s  0:31 left" while the image goes to the module, else what
// the run is doing or how it ended.
std::string stateText(const StationRun& run)
{
    if (run.phase() == RunPhase::Transferring)
        return std::to_string(run.percent()) + "%  " + rateText(run.rate());
    return phaseText(run.phase());
}

std::string rowText(const StationRun& run)
{
    const RunRecord& r = run.record();
    const std::string logger = r.loggerClass ? loggerText(r) : "-";
    const std::string module = cell(r.moduleVersion) + " -> " + cell(r.moduleVersionAfter);
    return format(r.port, r.adapter.serial.empty() ? "-" : r.adapter.serial, logger, module, stateText(run),
        std::to_string(r.repeats), run.ended() ? r.resultText.value_or("") : "");
}

} // namespace

StationTable::StationTable(std::FILE* terminal)
    : terminal_(terminal)
{
}

void StationTable::show(const StationRun& run)
{
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&run](const Row& r) { return r.port == run.port(); });
    if (row == rows_.end())
        rows_.push_back({run.port(), rowText(run)});
    else
        row->text = rowText(run);
    draw();
}

std::vector<std::string> StationTable::lines() const
{
    std::vector<std::string> lines{format("port", "adapter", "logger", "module", "state", "repeats", "result")};
    for (const auto& row : rows_)
        lines.push_back(row.text);
    return lines;
}

void StationTable::draw()
{
    if (drawnLines_ > 0)
        std::fprintf(terminal_, "\033[%zuA", drawnLines_);
    const auto text = lines();
    for (const auto& line : text)
        std::fprintf(terminal_, "\r\033[2K%s\n", line.c_str());
    std::fflush(terminal_);
    drawnLines_ = text.size();
}

} // namespace zel::cli
