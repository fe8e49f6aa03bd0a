// Every failure says what happened and what to do: for each code of the
// failure table a job that fails with it, without a reason of its own, ends
// with the table's reason, and that reason reaches the report (the line before
// the result), the JSON object of the failure and the run's record.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "cli/json_events.h"
#include "history/run_record.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "tests/support/fast_clock.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

// A job that fails at once with one code, as a step that knows nothing more.
class FailingJob final : public TCommThread {
public:
    FailingJob(EventSink& sink, const std::string& port, const std::atomic<bool>& cancel, Clock& clock, int code)
        : TCommThread(sink, resolvePort(port), cancel, clock)
        , code_(code)
    {
    }

private:
    void executeCmd() override
    {
        if (code_ == cEX_OTHER)
            throw std::runtime_error("a message for whoever debugs");
        throw EZel(code_);
    }

    int code_;
};

TEST(FailureReasons, EveryCodeHasAReasonThatReachesReportJsonAndRecord)
{
    sim::LoggerSim logger;
    test::FastClock clock;
    const std::atomic<bool> cancel{false};
    for (const FailureInfo& info : failureTable()) {
        SCOPED_TRACE(info.name);
        ASSERT_NE(std::string(info.reason), "");
        if (info.code == cEX_NO_ANSWER)
            continue; // the run repeats the job; its reason comes when it gives up
        EventQueue queue;
        const WorkerEvent end = FailingJob(queue, logger.portPath(), cancel, clock, info.code).Execute();
        ASSERT_EQ(end.code, cEV_FAILED);
        EXPECT_EQ(end.text, info.reason);

        const EventReport report = describeEvent(end, logger.portPath());
        EXPECT_EQ(report.reason, info.reason);
        EXPECT_EQ(report.text, failureText(info.code, logger.portPath())) << "the result text stays as it is";
        EXPECT_EQ(cli::eventJson(end, logger.portPath(), std::chrono::system_clock::now()).at("reason"), info.reason);

        UpdateRequest request;
        request.port = logger.portPath();
        request.clock = &clock;
        RunRecorder recorder(request, {});
        recorder.fold({cEV_START, 0});
        ASSERT_TRUE(recorder.fold(end));
        EXPECT_EQ(recorder.record().resultReason, info.reason);
    }
}

} // namespace
} // namespace zel
