// How the command line tells a bench run's end: the tally and the runs that
// did not succeed, by port and reason, in one summary that stays short
// however long the station ran.

#include <gtest/gtest.h>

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

TEST(Summary, NamesTheRunsThatDidNotSucceedUpToALimitAndCountsTheRest)
{
    std::FILE* output = std::tmpfile();
    ProgressBar progress(output);
    RunPrinter printer({output, &progress, false, true});
    RunTally tally;
    const auto end = [&](const RunView& run) {
        printer.runEvent(run, {run.result == 0 ? cEV_DONE : cEV_FAILED, run.result.value_or(0)});
        tally.count(run);
    };
    end(ended("/dev/ttyUSB0", RunPhase::Succeeded, ""));
    end(ended("/dev/ttyUSB1", RunPhase::Cancelled, "cancelled by the technician"));
    end(ended("/dev/ttyUSB2", RunPhase::Failed, ""));
    EXPECT_EQ(printer.summary(tally),
        "1 updated, 1 failed, 1 cancelled; /dev/ttyUSB1 cancelled: cancelled by the technician; /dev/ttyUSB2 failed: "
        "the result text");

    // A station day: a thousand failures more, and the summary still names ten.
    for (int i = 0; i < 1000; ++i)
        end(ended("/dev/ttyUSB3", RunPhase::Failed, "no POR"));
    const std::string summary = printer.summary(tally);
    EXPECT_EQ(summary.rfind("1 updated, 1001 failed, 1 cancelled; /dev/ttyUSB1 cancelled", 0), 0U) << summary;
    EXPECT_NE(summary.find("; and 992 more"), std::string::npos) << summary;
    EXPECT_LT(summary.size(), 600U) << summary;
    std::fclose(output);
}

} // namespace
} // namespace zel::cli
