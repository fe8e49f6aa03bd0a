/*
 * Repeats a job on the run's own thread until one ends with something other than cEV_RETRY. body()
 * takes each end event from runOnce(), turns a retry into a failure when the run may not go on,
 * posts it and pauses. The owner reaches that thread through the atomic cancel flag and the join.
 */
#include "link/job_run.h"

#include <exception>
#include <string>
#include <utility>

#include "link/failure_codes.h"

namespace zel {
namespace {

// "1 automatic repeat", "3 automatic repeats".
std::string automaticRepeats(int count)
{
    return std::to_string(count) + (count == 1 ? " automatic repeat" : " automatic repeats");
}

} // namespace

// The thread starts here, and thread_ is the last member declared, so body() finds the others
// already initialized; a member declared after it would not be.
JobRun::JobRun(
    MakeWorker makeWorker, std::shared_ptr<EventSink> sink, Clock& clock, int maxRepeats, std::string noAnswerReason)
    : makeWorker_(std::move(makeWorker))
    , sink_(std::move(sink))
    , clock_(clock)
    , maxRepeats_(maxRepeats)
    , noAnswerReason_(std::move(noAnswerReason))
    , thread_([this] { body(); })
{
}

JobRun::~JobRun()
{
    // Without the cancel first, a run with no repeat limit could keep the join waiting forever.
    cancel();
    wait();
}

void JobRun::cancel()
{
    cancelRequested_ = true;
}

void JobRun::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void JobRun::body()
{
    // With maxRepeats_ 2 the jobs run with repeats 0, 1 and 2, and a retry from the third becomes
    // the failure; kRepeatForever (-1) matches no count.
    for (int repeats = 0;; ++repeats) {
        WorkerEvent end = runOnce(repeats);
        if (end.code == cEV_RETRY && !noAnswerReason_.empty())
            end = {cEV_FAILED, cEX_NO_ANSWER, noAnswerReason_, {}};
        else if (end.code == cEV_RETRY && repeats == maxRepeats_)
            end = gaveUp(repeats, end.text);
        // Read before the event is moved from.
        const bool again = end.code == cEV_RETRY;
        sink_->post(std::move(end));
        if (!again)
            return;
        clock_.sleepMs(kRetryPauseMs);
    }
}

WorkerEvent JobRun::gaveUp(int repeats, const std::string& lastReason) const
{
    std::string text;
    if (lastReason.empty()) {
        text = "The logger did not answer";
        if (repeats > 0) {
            text += ", also after ";
            text += automaticRepeats(repeats);
        }
        text += ": check its USB cable and that it is switched on, then start again.";
    } else {
        text = lastReason;
        if (repeats > 0) {
            text += " Given up after ";
            text += automaticRepeats(repeats);
            text += '.';
        }
    }
    return {cEV_FAILED, cEX_NO_ANSWER, std::move(text), {}};
}

// One job: the worker is gone, and with it the port, before its end event
// leaves.
WorkerEvent JobRun::runOnce(int repeats)
{
    sink_->post({cEV_START, repeats, {}, {}});
    try {
        // The worker is a temporary, destroyed at the end of this statement, before the caller can
        // post the event.
        return makeWorker_(*sink_, cancelRequested_)->Execute();
    } catch (const std::exception& failure) {
        return {cEV_FAILED, cEX_OTHER, failure.what(), {}};
    }
}

} // namespace zel
