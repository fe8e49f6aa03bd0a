// Every failure says what happened and what to do: each code of the failure
// table has its reason, whose words are written out here; a job that fails
// with the code, without a reason of its own, ends with that reason, and it
// reaches the report (the line before the result), the JSON object of the
// failure and the run's record.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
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

// Each code's reason as the technician reads it, written out here so that a
// change of the table's wording shows as a change of this table.
const std::map<int, std::string> kReasons{
    {cEX_OTHER,
        "Something unexpected stopped the update. Start it again; if it stops again, keep the report and call "
        "service."},
    {cEX_PORT_NOT_READY,
        "The logger's serial port could not be opened: check that the logger is plugged in and that no other program "
        "uses the port."},
    {cEX_PORT_IO,
        "Reading or writing the serial port failed, as when the logger's USB cable is pulled: plug it in firmly and "
        "start again."},
    {cEX_CANCELLED, "The update was cancelled before the module was touched: it runs its firmware as before."},
    {cEX_NO_ANSWER, "The logger did not answer: check its USB cable and that it is switched on."},
    {cEX_NO_UPDATE,
        "This logger is not one this program updates, or its own firmware is older than 2.00: update the logger's "
        "firmware first."},
    {cEX_LOGGER_NOT_READY,
        "The logger refused the command because it is busy: stop its measurement or wait until it is idle, then "
        "start again."},
    {cEX_UPDATE_FAILED,
        "The module still reports its old firmware after its restart: the new firmware did not take. Start the "
        "update again."},
    {cEX_NO_IMAGE,
        "None of the firmware images in this program fits this module's class, platform and print: it needs another "
        "update program."},
    {cEX_INFO_ONLY, "Only the information was read, as asked: nothing was programmed."},
    {cEX_KE_TIMEOUT, "No answer from the module's bootloader within 10 s."},
    {cEX_KE_CRC, "A frame from the module's bootloader arrived damaged (wrong checksum)."},
    {cEX_KE_POR, "The module's start message was damaged or said that its bootloader is not ready."},
    {cEX_KE_STATUS11, "The module rejected the image: its bootloader answered fatal."},
    {cEX_KE_STATUS, "The module's bootloader refused a command of the transfer."},
};

TEST(FailureReasons, EachCodeSaysItsOwnWords)
{
    for (const FailureInfo& info : failureTable()) {
        SCOPED_TRACE(info.name);
        ASSERT_TRUE(kReasons.contains(info.code)) << "every code of the table has its words written out here";
        EXPECT_EQ(info.reason, kReasons.at(info.code));
        EXPECT_EQ(failureReason(info.code), kReasons.at(info.code));
    }
    EXPECT_EQ(failureReason(12345), kReasons.at(cEX_OTHER)) << "a code without an entry of its own";
}

TEST(FailureReasons, EveryCodeHasAReasonThatReachesReportJsonAndRecord)
{
    sim::LoggerSim logger;
    test::FastClock clock;
    const std::atomic<bool> cancel{false};
    for (const FailureInfo& info : failureTable()) {
        SCOPED_TRACE(info.name);
        const std::string reason = kReasons.at(info.code);
        if (info.code == cEX_NO_ANSWER)
            continue; // the run repeats the job; its reason comes when it gives up
        EventQueue queue;
        const WorkerEvent end = FailingJob(queue, logger.portPath(), cancel, clock, info.code).Execute();
        ASSERT_EQ(end.code, cEV_FAILED);
        EXPECT_EQ(end.text, reason);

        const EventReport report = describeEvent(end, logger.portPath());
        EXPECT_EQ(report.reason, reason);
        EXPECT_EQ(report.text, failureText(info.code, logger.portPath())) << "the result text stays as it is";
        EXPECT_EQ(cli::eventJson(end, report, logger.portPath(), std::chrono::system_clock::now()).at("reason"), reason);

        UpdateRequest request;
        request.port = logger.portPath();
        request.clock = &clock;
        RunRecorder recorder(request, {});
        recorder.fold({cEV_START, 0});
        ASSERT_TRUE(recorder.fold(end));
        EXPECT_EQ(recorder.record().resultReason, reason);
    }
}

} // namespace
} // namespace zel
