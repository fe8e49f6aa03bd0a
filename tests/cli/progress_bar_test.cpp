// The status line of a single run: the bar, then the run's progress in the
// words every front end uses (station/run_texts.h).

#include <gtest/gtest.h>

#include <string>

#include "cli/progress_bar.h"

namespace zel::cli {
namespace {

RunView transferring(int percent, TransferRate rate)
{
    RunView run;
    run.phase = RunPhase::Transferring;
    run.percent = percent;
    run.rate = rate;
    return run;
}

TEST(BarLine, TheBarThenThePercentWithTheRateAndTheTimeLeft)
{
    const struct {
        const char* name;
        RunView run;
        std::string line;
    } cases[] = {
        {"before the first part has gone", transferring(0, {}), "[------------------------------]   0%"},
        {"a third", transferring(30, {16141, 20}), "[#########---------------------]  30%  16141 B/s  0:20 left"},
        {"the percent keeps the rate in its place", transferring(5, {900, 754}),
            "[#-----------------------------]   5%  900 B/s  12:34 left"},
        {"the whole image", transferring(100, {}), "[##############################] 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(barLine(c.run), c.line);
    }
}

} // namespace
} // namespace zel::cli
