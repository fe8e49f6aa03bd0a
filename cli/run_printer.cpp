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
    followRestart(run, event);
    if (output_.json) {
        write(eventJson(event, run.port(), WallClock::now()).dump());
        if (endsRun(event.code))
            write(resultJson(event, run.port(), WallClock::now(), run.record().id).dump());
    } else if (table_) {
        table_->show(run);
    } else {
        reportLines(run, event);
    }
    if (endsRun(event.code))
        count(run);
}

// A run whose module restarts is drawn anew every second until its next
// event; it is let go before the station lets it go.
void RunPrinter::followRestart(const StationRun& run, const WorkerEvent& event)
{
    if (run.phase() == RunPhase::Restarting && !endsRun(event.code))
        restarting_[run.serial()] = &run;
    else
        restarting_.erase(run.serial());
}

void RunPrinter::tick()
{
    for (const auto& [serial, run] : restarting_) {
        if (table_)
            table_->show(*run);
        else if (!output_.prefixed && !output_.json)
            output_.progress->showRestart(run->restartSecondsLeft());
    }
}

void RunPrinter::resized()
{
    if (table_)
        table_->redraw();
}

void RunPrinter::count(const StationRun& run)
{
    if (run.result() == 0) {
        ++succeeded_;
        return;
    }
    const RunRecord& r = run.record();
    failures_.emplace_back(run.port(), r.resultReason.value_or(r.resultText.value_or("")));
}

std::string RunPrinter::summary() const
{
    const int runs = succeeded_ + static_cast<int>(failures_.size());
    std::string text = std::to_string(succeeded_) + " of " + std::to_string(runs) + " update"
        + (runs == 1 ? "" : "s") + " succeeded";
    for (const auto& [port, why] : failures_)
        text += "; " + port + " failed: " + why;
    return text;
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

// The status line of a single run: the transfer's bar, full on a line of its
// own once the module has the image, then the module's restart, and nothing
// once the run has ended.
void RunPrinter::progress(const StationRun& run, const WorkerEvent& event)
{
    if (event.code == cEV_UPDATE || event.code == cEV_PROGRESS) {
        output_.progress->show(run.percent(), run.rate());
    } else if (event.code == cEV_SETTLE) {
        output_.progress->finishTransfer();
        output_.progress->showRestart(run.restartSecondsLeft());
    } else if (isEndEvent(event.code) || event.code == cEV_START || run.phase() == RunPhase::Verifying) {
        output_.progress->stop();
    }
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
