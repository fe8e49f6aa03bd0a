/*
 * Shows the events of a station's runs as JSON objects, as a live table, or as timestamped report
 * lines with a status line below those of a single run. The station's callbacks, tick() and
 * resized() take the drawing lock before they touch the screen. JSON and report lines leave
 * through write(), which lifts the status line off, prints and puts it back.
 */
#include "cli/run_printer.h"

#include "cli/json_events.h"
#include "module/event_report.h"

namespace zel::cli {

RunPrinter::RunPrinter(RunOutput output)
    : output_(output)
{
    if (output_.table)
        table_ = std::make_unique<StationTable>(output_.report);
    // Lent last, as clear() and redraw() choose by table_, which must be settled before a program
    // line can call them.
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
    // Without program lines the lock returned holds no mutex, so callers take it the same way in
    // both cases.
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

void RunPrinter::runEvent(const RunView& run, const WorkerEvent& event, const EventReport& report)
{
    const auto held = drawing();
    show(run, event, report);
    // Counted here and not in show(), which returns early for JSON.
    if (run.ended())
        summary_.add(run);
}

void RunPrinter::show(const RunView& run, const WorkerEvent& event, const EventReport& report)
{
    if (output_.json) {
        write(eventJson(event, report, run.port, WallClock::now()).dump());
        if (run.ended())
            write(resultJson(run, WallClock::now()).dump());
        return;
    }
    // The status line takes the new state first, so that the redraw in write() already shows it
    // below the new report line.
    draw(run);
    if (!table_)
        reportLines(run, event, report);
}

void RunPrinter::tick(const Station& station)
{
    const auto held = drawing();
    for (const auto& port : station.goingPorts()) {
        const auto run = station.view(port);
        if (run && run->movesByItself())
            draw(*run);
    }
}

// The run's line of the table, or the status line below a single run's
// report lines.
void RunPrinter::draw(const RunView& run)
{
    if (table_)
        table_->show(run);
    else if (!output_.prefixed && !output_.json)
        output_.progress->show(run);
}

void RunPrinter::resized()
{
    const auto held = drawing();
    if (table_)
        table_->redraw();
}

void RunPrinter::reportLines(const RunView& run, const WorkerEvent& event, const EventReport& report)
{
    if (event.code == cEV_PROGRESS && !output_.progressLines)
        return;
    // The reason goes above the event's text, and is written even when the text itself is not to
    // be reported.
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
    // Once set, lost_ is not reset: later lines are dropped without another attempt.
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
