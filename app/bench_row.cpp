#include "app/bench_row.h"

#include "link/failure_codes.h"
#include "station/run_texts.h"

namespace zel {

void BenchRow::startRun()
{
    const std::string keptPort = port;
    *this = BenchRow{};
    port = keptPort;
    going = true;
}

void BenchRow::follow(const RunView& run)
{
    adapter = run.adapter;
    logger = loggerText(run);
    moduleBefore = run.moduleBefore;
    moduleAfter = run.moduleAfter;
    image = run.image;
    phase = run.phase;
    percent = run.percent;
    rate = run.rate;
    repeats = run.repeats;
    result = run.result;
    resultText = run.resultText;
    reason = run.reason;
    going = !run.ended();
    ending = ending && going;
}

// Another logger: nothing of the last one's is shown for it.
void BenchRow::plugIn()
{
    if (going) {
        plugged = true;
        return;
    }
    const std::string keptPort = port;
    *this = BenchRow{};
    port = keptPort;
}

RowState BenchRow::state() const
{
    if (going)
        return ending ? RowState::Ending : RowState::Working;
    if (!notStarted.empty())
        return RowState::NotStarted;
    if (result)
        return *result == 0 ? RowState::Succeeded : *result == cEX_CANCELLED ? RowState::Cancelled : RowState::Failed;
    return plugged ? RowState::Ready : RowState::Unplugged;
}

std::string BenchRow::stateText() const
{
    switch (state()) {
    case RowState::Ready:
        return "ready";
    case RowState::Unplugged:
        return "unplugged";
    case RowState::NotStarted:
        return "not started";
    case RowState::Working:
        return phaseText(phase);
    case RowState::Ending:
        return "ending";
    case RowState::Succeeded:
        return phaseText(RunPhase::Succeeded);
    case RowState::Cancelled:
        return "cancelled";
    case RowState::Failed:
        return phaseText(RunPhase::Failed);
    }
    return {};
}

bool BenchRow::moduleIncomplete() const
{
    return result && *result != 0 && image.has_value();
}

std::string BenchRow::moduleText() const
{
    if (!moduleBefore && !image)
        return {};
    const std::string before = moduleBefore.value_or("?");
    if (moduleIncomplete())
        return before + " \u2192 " + *image + " incomplete";
    return before + " \u2192 " + moduleAfter.value_or(going ? "\u2026" : "-");
}

std::string BenchRow::resultLine() const
{
    if (state() == RowState::NotStarted)
        return notStarted;
    if (going)
        return {};
    return reason.empty() ? resultText : resultText + " \u2014 " + reason;
}

int BenchRow::progressValue() const
{
    return updated() ? 100 : percent;
}

std::string BenchRow::progressText() const
{
    if (!going)
        return {};
    RunView run;
    run.phase = phase;
    run.rate = rate;
    return rateText(run);
}

} // namespace zel
