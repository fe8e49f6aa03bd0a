#include "cli/run_printer.h"

#include "cli/json_events.h"
#include "module/event_report.h"
#include "station/run_texts.h"

namespace zel::cli {

RunPrinter::RunPrinter(RunOutput output)
    : output_(output)
{
    if (output_.table)
        table_ = std::make_unique<StationTable>(output_.report);
    if (output_.lines)
        output_.lines->lend(this);
}

RunPrinter::~RunPrinter()
{
    settle();
}

void RunPrinter::settle()
{
    if (output_.lines)
        output_.lines->lend(nullptr);
}

std::unique_lock<std::recursive_mutex> RunPrinter::drawing()
{
    return output_.lines ? output_.lines->hold() : std::unique_lock<std::recursive_mutex>();
}

void RunPrinter::clear()
{
    if (table_)
        table_->clear();
    else
        output_.progress->clear();
}

void RunPrinter::redraw()
{
    if (table_)
        table_->redraw();
    else
        output_.progress->redraw();
}

void RunPrinter::runStarted(const RunView& run)
{
    const auto held = drawing();
    if (table_)
        table_->show(run);
}

void RunPrinter::runEvent(const RunView& run, const WorkerEvent& event)
{
    const auto held = drawing();
    followRestart(run);
    show(run, event);
    if (run.ended())
        summary_.add(run);
}

void RunPrinter::show(const RunView& run, const WorkerEvent& event)
{
    if (output_.json) {
        write(eventJson(event, run.port, WallClock::now()).dump());
        if (run.ended())
            write(resultJson(run, WallClock::now()).dump());
    } else if (table_) {
        table_->show(run);
    } else {
        if (!output_.prefixed)
            output_.progress->show(run);
        reportLines(run, event);
    }
}

// A run whose module restarts is drawn anew every second until it leaves
// the restart.
void RunPrinter::followRestart(const RunView& run)
{
    if (run.phase == RunPhase::Restarting)
        restarting_.insert(run.port);
    else
        restarting_.erase(run.port);
}

void RunPrinter::tick(const Station& station)
{
    const auto held = drawing();
    for (const auto& port : restarting_) {
        const auto run = station.view(port);
        if (!run)
            continue;
        if (table_)
            table_->show(*run);
        else if (!output_.prefixed && !output_.json)
            output_.progress->show(*run);
    }
}

void RunPrinter::resized()
{
    const auto held = drawing();
    if (table_)
        table_->redraw();
}

void RunPrinter::reportLines(const RunView& run, const WorkerEvent& event)
{
    if (event.code == cEV_PROGRESS && !output_.progressLines)
        return;
    const EventReport report = describeEvent(event, run.port);
    if (!report.reason.empty())
        line(run.port, report.reason);
    if (report.toReport)
        line(run.port, report.text);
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
