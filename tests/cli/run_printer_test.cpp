// How the command line tells a bench run's end: the tally, then the runs that
// did not succeed, one line per way of failing with its ports, in a summary
// that stays short however long the station ran.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/run_printer.h"
#include "link/failure_codes.h"

namespace zel::cli {
namespace {

RunView ended(const std::string& port, RunPhase phase, const std::string& reason)
{
    RunView run;
    run.port = port;
    run.phase = phase;
    run.result = phase == RunPhase::Succeeded ? 0 : phase == RunPhase::Cancelled ? cEX_CANCELLED : cEX_KE_POR;
    run.resultText = "the result text";
    run.reason = reason;
    return run;
}

struct SummaryFixture {
    SummaryFixture()
        : output(std::tmpfile())
        , progress(output)
        , printer({output, &progress, false, true})
    {
    }
    ~SummaryFixture() { std::fclose(output); }

    void end(const RunView& run)
    {
        const WorkerEvent last{run.result == 0 ? cEV_DONE : cEV_FAILED, run.result.value_or(0)};
        printer.runEvent(run, last, describeEvent(last, run.port));
        tally.count(run);
    }

    std::FILE* output;
    ProgressBar progress;
    RunPrinter printer;
    RunTally tally;
};

TEST(Summary, OneLinePerWayOfFailingWithItsPortsAndTheReasonOnce)
{
    SummaryFixture bench;
    bench.end(ended("/dev/ttyUSB0", RunPhase::Succeeded, ""));
    bench.end(ended("/dev/ttyUSB1", RunPhase::Cancelled, "Cancelled by the technician."));
    bench.end(ended("/dev/ttyUSB2", RunPhase::Failed, ""));
    bench.end(ended("/dev/ttyUSB3", RunPhase::Failed, "No POR."));
    bench.end(ended("/dev/ttyUSB4", RunPhase::Failed, "No POR."));
    EXPECT_EQ(bench.printer.summary(bench.tally),
        "1 updated, 3 failed, 1 cancelled\n"
        "  /dev/ttyUSB1 cancelled: Cancelled by the technician. \u2014 the result text\n"
        "  /dev/ttyUSB2 failed: the result text\n"
        "  /dev/ttyUSB3, /dev/ttyUSB4 failed: No POR. \u2014 the result text");
}

// A station day: a thousand failures more, on one port and for many reasons,
// and the summary still stays a few lines long.
TEST(Summary, AStationDayNamesAFewWaysOfFailingAndCountsTheRest)
{
    SummaryFixture bench;
    for (int i = 0; i < 1000; ++i)
        bench.end(ended("/dev/ttyUSB3", RunPhase::Failed, "No POR."));
    for (int i = 0; i < 20; ++i)
        bench.end(ended("/dev/ttyUSB" + std::to_string(i), RunPhase::Failed, "Reason " + std::to_string(i) + "."));
    const std::string summary = bench.printer.summary(bench.tally);
    EXPECT_EQ(summary.rfind("0 updated, 1020 failed\n  /dev/ttyUSB3 failed 1000 times: No POR.", 0), 0U) << summary;
    EXPECT_TRUE(summary.ends_with("\n  /dev/ttyUSB8 failed: Reason 8. \u2014 the result text\n  and 11 more"))
        << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 11) << summary;
}

// A reason with a line break and an escape sequence: the summary still says
// each way of failing on one line.
TEST(Summary, EachWayOfFailingIsOneLineWhateverItsReasonHolds)
{
    SummaryFixture bench;
    bench.end(ended("/dev/ttyUSB1\x07", RunPhase::Failed, "No POR:\n\x1B[2Jgone"));
    EXPECT_EQ(bench.printer.summary(bench.tally),
        "0 updated, 1 failed\n  /dev/ttyUSB1\\x07 failed: No POR:\\x0A\\x1B[2Jgone \u2014 the result text");
}

} // namespace
} // namespace zel::cli
