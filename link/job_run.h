#pragma once
// One run of a job on one port, from the start to its result: the run owns
// the thread the worker runs on, the job's Cancel and the automatic repeat.
//
//   start    cEV_START (value: repeats so far), then a new worker runs the job;
//   end      the worker's end event is posted once the worker is gone and the
//            port is closed;
//   repeat   after cEV_RETRY (the logger did not answer) the run pauses 1.5 s
//            and starts the job again on the same port, with the same Cancel:
//            a Cancel given before or during the pause stops the next job at
//            its first exchange with failure 20, so the run always ends with
//            cEV_DONE or cEV_FAILED. A run given a limit of repeats gives up
//            when a job that many repeats on is not answered either: its
//            end event is then cEV_FAILED 30 (cEX_NO_ANSWER) with the reason,
//            in place of that job's cEV_RETRY. A run that knows why the
//            logger will not answer (it still passes the line through to its
//            module) is not repeated at all: the first job it does not answer
//            ends the run so, with that reason.
//
// Every event reaches the sink, in order, from the run's thread; a front end
// never sleeps or repeats anything itself. Destroying a run cancels it and
// waits for it, so no thread outlives its run.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link/clock.h"
#include "link/comm_thread.h"
#include "link/worker_events.h"

namespace zel {

// What a front end holds of a job while it runs.
class RunHandle {
public:
    virtual ~RunHandle() = default;
    // Asks the job to stop; it ends with "Process cancelled!" at its next test.
    virtual void cancel() = 0;
    // Returns when the run has posted its last event.
    virtual void wait() = 0;
};

class JobRun final : public RunHandle {
public:
    // The pause before a job that the logger did not answer runs again.
    static constexpr std::uint32_t kRetryPauseMs = 1500;
    // No limit: repeat until the logger answers or the run is cancelled.
    static constexpr int kRepeatForever = -1;

    // Makes the worker of one job: it posts to `sink` and stops on `cancel`.
    using MakeWorker = std::function<std::unique_ptr<TCommThread>(EventSink& sink, const std::atomic<bool>& cancel)>;

    // Starts the run at once; `maxRepeats` automatic repeats at the most.
    // `noAnswerReason`, when given, says why the logger is not expected to
    // answer: a job it does not answer then ends the run with this reason.
    JobRun(MakeWorker makeWorker, std::shared_ptr<EventSink> sink, Clock& clock, int maxRepeats = kRepeatForever,
        std::string noAnswerReason = {});
    ~JobRun() override;
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    void cancel() override;
    void wait() override;

private:
    void body();
    WorkerEvent runOnce(int repeats);
    // The run's end once its repeats are used up: the worker's reason where
    // it gave one (answers that came back damaged), else that the logger
    // did not answer.
    WorkerEvent gaveUp(int repeats, const std::string& lastReason) const;

    MakeWorker makeWorker_;
    std::shared_ptr<EventSink> sink_;
    Clock& clock_;
    const int maxRepeats_;
    const std::string noAnswerReason_;
    std::atomic<bool> cancelRequested_{false};
    std::thread thread_;
};

} // namespace zel
