// What a line of the bench makes of its port's run value (station/run_view.h),
// of whether the station sees the port and of a start that made no run: its
// state's word and look, its cells, and whether it may start or be cancelled.
// How a run's value follows its events is the station's (tests/station).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/bench_row.h"
#include "app/bench_table.h"

namespace zel {
namespace {

// A run under way with only the old version known. Image and moduleAfter stay unset, which is why
// the module cell of such a run ends in an ellipsis.
RunView going(RunPhase phase)
{
    RunView run;
    run.port = "/dev/ttyUSB0";
    run.phase = phase;
    run.moduleBefore = "1.09";
    return run;
}

// The flag programmed decides the module cell of a run without success: with true it reads "1.09 →
// 1.10 incomplete", with false "1.09 → -".
RunView ended(RunPhase phase, int result, bool programmed)
{
    RunView run = going(phase);
    run.result = result;
    // The text follows the result alone, so a Failed run with result 20 also carries "Process
    // cancelled!".
    run.resultText = result == 0 ? "Update WLAN ZEL5x0R2 V1.10 succesfully completed." : "Process cancelled!";
    run.image = "1.10";
    run.programmingBegan = programmed;
    // Only a success gets the new version and 100 percent; other ended runs keep the defaults of
    // RunView.
    if (result == 0) {
        run.transferEnded = true;
        run.moduleAfter = "1.10";
        run.percent = 100;
    }
    return run;
}

// The phase stays Transferring, so the flag alone has to turn the state to "ending" and take away
// the second cancel.
RunView cancelAsked()
{
    RunView run = going(RunPhase::Transferring);
    run.cancelAsked = true;
    return run;
}

// Defaults to a plugged-in logger with no refused start. A test names only what differs, and a
// reason in notStarted can stand beside an earlier run.
BenchRow rowWith(std::optional<RunView> run, bool present = true, std::string notStarted = {})
{
    BenchRow row;
    row.port = "/dev/ttyUSB0";
    row.present = present;
    row.notStarted = std::move(notStarted);
    row.run = std::move(run);
    return row;
}

// Filled by position: the two flags at the end are both bool, so swapping them would still
// compile.
struct RowCase {
    const char* name;
    BenchRow row;
    const char* word;
    const char* module;
    const char* result;
    bool startable;
    bool cancellable;
};

TEST(BenchRow, GivesItsWordCellsAndButtonsFromTheRunsValue)
{
    // No case is both startable and cancellable. A start needs the logger present and no run
    // going, while a cancel needs a going run that was not asked to end, even with the logger
    // gone. In the last case the refusal replaces the word and the result, but the module cell
    // still shows the earlier run.
    const RowCase cases[] = {
        {"a logger, nothing started", rowWith(std::nullopt), "ready", "", "", true, false},
        {"no logger", rowWith(std::nullopt, false), "unplugged", "", "", false, false},
        {"identifying", rowWith(going(RunPhase::Identifying)), "identifying", "1.09 \u2192 \u2026", "", false, true},
        {"restarting, logger gone meanwhile", rowWith(going(RunPhase::Restarting), false), "module restarting",
            "1.09 \u2192 \u2026", "", false, true},
        {"cancel asked", rowWith(cancelAsked()), "ending", "1.09 \u2192 \u2026", "", false, false},
        {"updated", rowWith(ended(RunPhase::Succeeded, 0, true)), "done", "1.09 \u2192 1.10",
            "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", true, false},
        {"cancelled while programming", rowWith(ended(RunPhase::Cancelled, 20, true)), "cancelled",
            "1.09 \u2192 1.10 incomplete", "Process cancelled!", true, false},
        {"failed, logger gone", rowWith(ended(RunPhase::Failed, 20, false), false), "failed", "1.09 \u2192 -",
            "Process cancelled!", false, false},
        {"a start refused over the last result", rowWith(ended(RunPhase::Failed, 20, false), true, "Held elsewhere."),
            "not started", "1.09 \u2192 -", "Held elsewhere.", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.stateText(), c.word);
        EXPECT_TRUE(stateLabel(c.row).endsWith(QString::fromUtf8(c.word))) << "a symbol, then the word";
        EXPECT_EQ(c.row.moduleText(), c.module);
        EXPECT_EQ(c.row.resultLine(), c.result);
        EXPECT_EQ(c.row.startable(), c.startable);
        EXPECT_EQ(c.row.cancellable(), c.cancellable);
        // The expected value comes from the module text of the case, so it is true just for the
        // run cancelled while programming.
        EXPECT_EQ(c.row.moduleIncomplete(), std::string(c.module).ends_with(" incomplete"));
    }
}

// The percent passes through unchanged whatever the phase, also at 100 while the module restarts;
// a line without a run shows 0.
TEST(BenchRow, TheBarShowsTheRunsPercent)
{
    RunView transferring = going(RunPhase::Transferring);
    transferring.percent = 33;
    EXPECT_EQ(rowWith(transferring).progressValue(), 33);
    RunView restarting = going(RunPhase::Restarting);
    restarting.percent = 100;
    EXPECT_EQ(rowWith(restarting).progressValue(), 100);
    EXPECT_EQ(rowWith(ended(RunPhase::Succeeded, 0, true)).progressValue(), 100);
    EXPECT_EQ(rowWith(std::nullopt).progressValue(), 0);
}

TEST(BenchRow, ALoggerPluggedInAnewClearsTheLineOnlyOnceItsOldRunHasEnded)
{
    // Plugging in during a run must not drop it, since its events still have to find their line.
    BenchRow row = rowWith(going(RunPhase::Identifying));
    row.plugIn();
    EXPECT_TRUE(row.going()) << "the old run's line stays until it has ended";

    row = rowWith(ended(RunPhase::Failed, 20, false), true, "Held elsewhere.");
    // Clears both the ended run and the refusal: a leftover run would still show "failed", a
    // leftover reason "not started".
    row.plugIn();
    EXPECT_FALSE(row.run);
    EXPECT_EQ(row.stateText(), "ready");
    EXPECT_EQ(row.resultLine(), "");

    row.notStarted = "Held elsewhere.";
    // The reason is set on a line without a run, so startRun itself has to clear it for the state
    // to read "identifying".
    row.startRun(going(RunPhase::Identifying));
    EXPECT_EQ(row.stateText(), "identifying") << "a run that starts takes the reason's place";
    EXPECT_EQ(row.resultLine(), "");
}

TEST(BenchRow, OnlyAFailedRunCountsAsAFailureAndOnlyASuccessAsUpdated)
{
    EXPECT_TRUE(rowWith(ended(RunPhase::Failed, 20, false)).failed());
    // The earlier run did fail, but the refused start now stands for the line, so it is not
    // counted as a failure.
    EXPECT_FALSE(rowWith(ended(RunPhase::Failed, 20, false), true, "Held elsewhere.").failed());
    EXPECT_FALSE(rowWith(ended(RunPhase::Cancelled, 20, false)).failed());
    EXPECT_TRUE(rowWith(ended(RunPhase::Succeeded, 0, true)).updated());
    // Programming had begun here, yet without a success the module does not count as updated.
    EXPECT_FALSE(rowWith(ended(RunPhase::Cancelled, 20, true)).updated());
}

// Six of the ten possible pairs are compared. Ready, for one, is held only against working, so it
// may share a colour with done, failed or ending without failing this test.
TEST(StateColour, StatesThatDifferInMeaningDifferInColour)
{
    const QColor done = stateColour(rowWith(ended(RunPhase::Succeeded, 0, true)));
    const QColor failed = stateColour(rowWith(ended(RunPhase::Failed, 20, false)));
    const QColor working = stateColour(rowWith(going(RunPhase::Transferring)));
    const QColor ending = stateColour(rowWith(cancelAsked()));
    const QColor ready = stateColour(rowWith(std::nullopt));
    EXPECT_NE(done, failed);
    EXPECT_NE(working, done);
    EXPECT_NE(working, failed);
    EXPECT_NE(ending, failed);
    EXPECT_NE(ending, working);
    EXPECT_NE(ready, working);
}

} // namespace
} // namespace zel
