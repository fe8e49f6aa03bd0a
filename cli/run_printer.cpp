#include "cli/run_printer.h"

#include "cli/json_events.h"
#include "module/event_report.h"

namespace zel::cli {

RunPrinter::RunPrinter(RunOutput output)
    : output_(output)
{
    if (output_.table)
        table_ = std::make_unique<StationTable>(output_.report);
}

void RunPrinter::runStarted(const StationRun& run)
{
    if (table_)
        table_->show(run);
}

void RunPrinter::runEvent(const StationRun& run, const WorkerEvent& event)
{
    if (output_.json) {
        write(eventJson(event, run.port(), WallClock::now()).dump());
        if (endsRun(event.code))
            write(resultJson(event, run.port(), WallClock::now(), run.record().id).dump());
    } else if (table_) {
        table_->show(run);
    } else {
        reportLines(run, event);
    }
}

void RunPrinter::reportLines(const StationRun& run, const WorkerEvent& event)
{
    if (!output_.prefixed)
        progress(run, event);
    const EventReport report = describeEvent(event, run.port());
    if (!report.reason.empty())
        line(run.port(), report.reason);
    if (report.toReport)
        line(run.port(), report.text);
}

void RunPrinter::progress(const StationRun& run, const WorkerEvent& event)
{
    if (event.code == cEV_UPDATE || event.code == cEV_PROGRESS)
        output_.progress->show(run.percent(), run.rate());
    else if (event.code == cEV_SETTLE || isEndEvent(event.code))
        output_.progress->stop();
}

void RunPrinter::line(const std::string& port, const std::string& text)
{
    write(output_.prefixed ? port + ": " + timestampedLine(text) : timestampedLine(text));
}

void RunPrinter::write(const std::string& line)
{
    if (lost_)
        return;
    output_.progress->clear();
    std::fprintf(output_.report, "%s\n", line.c_str());
    // A reader that went away (a closed pipe, a dropped session) must not
    // stop an update: the output is given up, the runs go on.
    lost_ = std::fflush(output_.report) != 0 || std::ferror(output_.report) != 0;
    output_.progress->redraw();
}

} // namespace zel::cli
