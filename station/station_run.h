#pragma once
// One run of a station: the module update of one logger, from its start on a
// port to its result, and the value every front end draws of it
// (station/run_view.h).
//
// The run owns its job (link/job_run.h, or what a test starts in its place)
// and its update record (history/run_history.h). Every event the station
// hands it is folded into the record and into the run's state: the phase it
// is in, whether the module holds part of an image, the transfer's percent
// with bytes per second and time left, the module's restart time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/run_history.h"
#include "history/update_history.h"
#include "link/adapter_info.h"
#include "link/job_run.h"
#include "link/worker_events.h"
#include "module/event_report.h"
#include "module/update_request.h"
#include "module/update_run.h"
#include "station/run_view.h"

namespace zel {

// Starts the job of a run: the module update (startUpdate), or in tests a
// script of events.
using StartJob = std::function<std::unique_ptr<RunHandle>(
    UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int maxRepeats)>;

class StationRun {
public:
    using Warn = RunHistory::Warn;

    // A run of `request` (its port resolved, whose USB adapter is `adapter`),
    // number `serial` of its station. Its record goes to the bench's `records`
    // (none: kept in memory only); a history that cannot be written says so
    // through `warn`.
    StationRun(
        std::uint64_t serial, UpdateRequest request, AdapterInfo adapter, const BenchRecords* records, Warn warn);
    ~StationRun(); // cancels the job and waits for it
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    // Starts the job; its events go to `sink`.
    void start(const StartJob& startJob, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int maxRepeats);
    void cancel();
    // Returns once the job's thread has ended (after its end event).
    void wait();

    // Takes the run's next event, in posting order.
    void onEvent(const WorkerEvent& event);

    std::uint64_t serial() const { return serial_; }
    const std::string& port() const { return request_.port.name; }
    const RunRecord& record() const { return history_.record(); }
    bool ended() const;
    // The run goes on after the first block of the image reached the module
    // in this job: the transfer, the module's restart or its verification.
    bool programmingBegan() const { return programmingBegan_ && !ended(); }
    // The run as the front ends draw it, its countdown as of now.
    RunView view() const;

private:
    void followPhase(const WorkerEvent& event);
    void startJob();
    void endWith(const RunEnd& end);
    TransferRate rate() const;
    int restartSecondsLeft() const;

    const std::uint64_t serial_;
    const UpdateRequest request_;
    RunHistory history_;
    std::unique_ptr<RunHandle> job_;
    RunPhase phase_ = RunPhase::Identifying;
    bool cancelAsked_ = false;
    bool programmingBegan_ = false;
    bool transferEnded_ = false;
    std::optional<RunEnd> end_; // the record's, once the end event came
    std::string repeatReason_; // why the last job that was repeated failed; empty: the logger did not answer
    int percent_ = 0;
    std::int64_t imageBytes_ = 0;
    int settleSeconds_ = 0;
    std::uint32_t settleTick_ = 0; // on the request's clock
};

} // namespace zel
