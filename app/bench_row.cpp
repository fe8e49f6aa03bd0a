/*
 * Works out what the bench shows of one port from three stored facts: plugged, notStarted and the
 * last run's value. state() ranks them: a going run first, then a refused start, then an ended
 * run, and the plug last. The text methods follow that ranking, while startRun and plugIn clear
 * what no longer applies.
 */
#include "app/bench_row.h"

#include "station/run_texts.h"

namespace zel {

void BenchRow::startRun(const RunView& started)
{
    run = started;
    notStarted.clear();
}

// Another logger: nothing of the last one's is shown for it, once its run
// has ended.
void BenchRow::plugIn()
{
    plugged = true;
    if (going())
        return;
    run.reset();
    notStarted.clear();
}

RowState BenchRow::state() const
{
    // A logger pulled out in mid-run still shows Working or Ending, as plugged is not asked while
    // a run goes.
    if (going())
        return run->cancelAsked ? RowState::Ending : RowState::Working;
    if (!notStarted.empty())
        return RowState::NotStarted;
    if (!run)
        return plugged ? RowState::Ready : RowState::Unplugged;
    switch (run->phase) {
    case RunPhase::Succeeded:
        return RowState::Succeeded;
    case RunPhase::Cancelled:
        return RowState::Cancelled;
    default:
        return RowState::Failed;
    }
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
    default:
        // The states left over all imply a held run, so the dereference needs no check.
        return zel::stateText(*run);
    }
}

std::string BenchRow::moduleText() const
{
    return run ? zel::moduleText(*run) : std::string();
}

std::string BenchRow::resultLine() const
{
    if (state() == RowState::NotStarted)
        return notStarted;
    return run ? outcomeText(*run) : std::string();
}

int BenchRow::progressValue() const
{
    return run ? run->percent : 0;
}

std::string BenchRow::progressText() const
{
    if (!going())
        return {};
    const std::string rate = rateText(*run);
    return rate.empty() ? restartText(*run) : rate;
}

} // namespace zel
