#include "app/bench_row.h"

#include "station/run_texts.h"

namespace zel {

void BenchRow::startRun(const RunView& started)
{
    run = started;
    notStarted.clear();
}

void BenchRow::plugIn()
{
    if (going())
        return;
    run.reset();
    notStarted.clear();
}

std::string BenchRow::stateText() const
{
    if (refused())
        return "not started";
    if (run)
        return zel::stateText(*run);
    return present ? "ready" : "unplugged";
}

std::string BenchRow::moduleText() const
{
    return run ? zel::moduleText(*run) : std::string();
}

std::string BenchRow::resultLine() const
{
    if (refused())
        return notStarted;
    return run ? outcomeText(*run) : std::string();
}

int BenchRow::progressValue() const
{
    return run ? run->percent : 0;
}

} // namespace zel
