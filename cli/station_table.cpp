#include "cli/station_table.h"

#include <algorithm>
#include <cstdio>

#include "module/event_report.h"

namespace zel::cli {

struct StationTable::Row {
    std::string port;
    RunRecorder recorder;
    int percent = 0;
    bool transferring = false;
};

namespace {

constexpr const char* kHeader = "%-24s %-12s %-14s %-16s %-28s %-7s %s";

std::string cell(const std::optional<std::string>& value)
{
    return value.value_or("-");
}

std::string format(const char* pattern, const std::string& a, const std::string& b, const std::string& c,
    const std::string& d, const std::string& e, const std::string& f, const std::string& g)
{
    char line[512];
    std::snprintf(line, sizeof line, pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), f.c_str(),
        g.c_str());
    return line;
}

// "42%  11520 B/s  0:31 left" while the image goes to the module.
std::string progressText(const RunRecord& r, int percent)
{
    const double seconds = r.transferSeconds.value_or(0);
    const double sent = static_cast<double>(r.bytesSent.value_or(0));
    const double rate = seconds > 0 ? sent / seconds : 0;
    const double total = percent > 0 ? sent * 99.0 / percent : 0;
    const int left = rate > 0 ? static_cast<int>((total - sent) / rate) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d%%  %.0f B/s  %d:%02d left", percent, rate, left / 60, left % 60);
    return text;
}

// What the run is doing now, or how it ended.
std::string stateText(const RunRecord& r, bool transferring, int percent)
{
    if (r.finished())
        return r.outcome == RunOutcome::Succeeded ? "done" : "failed";
    if (transferring)
        return percent < 99 ? progressText(r, percent) : "module restarting";
    return r.moduleVersionAfter ? "verifying" : "identifying";
}

} // namespace

StationTable::StationTable(std::FILE* terminal)
    : terminal_(terminal)
{
}

StationTable::~StationTable() = default;

void StationTable::addRun(const UpdateRequest& request, AdapterInfo adapter)
{
    rows_.push_back(std::make_unique<Row>(Row{request.port, RunRecorder(request, std::move(adapter))}));
    draw();
}

void StationTable::onEvent(const std::string& port, const WorkerEvent& event)
{
    const auto row = std::find_if(rows_.rbegin(), rows_.rend(), [&port](const auto& r) { return r->port == port; });
    if (row == rows_.rend())
        return;
    Row& r = **row;
    r.recorder.fold(event);
    if (event.code == cEV_UPDATE)
        r.transferring = true;
    if (event.code == cEV_PROGRESS)
        r.percent = event.value;
    if (event.code == cEV_START || isEndEvent(event.code))
        r.transferring = false;
    draw();
}

std::string StationTable::rowText(const Row& row) const
{
    const RunRecord& r = row.recorder.record();
    const std::string logger = r.loggerClass ? std::to_string(*r.loggerClass) + " V" + cell(r.loggerVersion) : "-";
    const std::string module = cell(r.moduleVersion) + " -> " + cell(r.moduleVersionAfter);
    return format(kHeader, row.port, r.adapter.serial.empty() ? "-" : r.adapter.serial, logger, module,
        stateText(r, row.transferring, row.percent), std::to_string(r.repeats),
        r.finished() ? r.resultText.value_or("") : "");
}

std::vector<std::string> StationTable::lines() const
{
    std::vector<std::string> lines{format(kHeader, "port", "adapter", "logger", "module", "state", "repeats", "result")};
    for (const auto& row : rows_)
        lines.push_back(rowText(*row));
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
