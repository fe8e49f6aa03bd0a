#pragma once
// One run of a station: the module update of one logger, from its start on a
// port to its result, and everything a front end draws of it while it goes.
//
// The run owns its job (link/job_run.h) and its update record
// (history/run_history.h). Every event the station hands it is folded into the
// record and into the live state: the phase the run is in, the transfer's
// percent with bytes per second and time left, the module's restart time. A
// front end reads this state and draws; it never works anything out of the
// events itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "history/run_history.h"
#include "history/update_history.h"
#include "link/job_run.h"
#include "link/worker_events.h"
#include "module/update_request.h"

namespace zel {

// Where a run is. Identifying covers the start, the logger's and the module's
// identities and the choice of the image; Transferring the pass-through and
// the programming; Restarting the module's restart time; Verifying the
// question which firmware it runs now.
enum class RunPhase { Identifying, Transferring, Restarting, Verifying, Succeeded, Failed };

// How fast the image goes to the module and how long the rest will take, from
// the bytes sent and the time since the image was chosen.
struct TransferRate {
    double bytesPerSecond = 0;
    int secondsLeft = 0;
};

class StationRun {
public:
    using Warn = RunHistory::Warn;

    // A run of `request` (its port filled in), number `serial` of its station.
    // Its record goes to the bench's `records` (none: kept in memory only); a
    // history that cannot be written says so through `warn`.
    StationRun(std::uint64_t serial, UpdateRequest request, const BenchRecords* records, Warn warn);
    ~StationRun(); // cancels the job and waits for it
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    // Starts the job; its events go to `sink`.
    void start(std::shared_ptr<EventSink> sink, int maxRepeats);
    void cancel();
    // Returns once the job's thread has ended (after its end event).
    void wait();

    // Takes the run's next event, in posting order.
    void onEvent(const WorkerEvent& event);

    std::uint64_t serial() const { return serial_; }
    const std::string& port() const { return request_.port; }
    // Port, adapter, identities, image, repeats, bytes, result and reason.
    const RunRecord& record() const { return history_.record(); }
    RunPhase phase() const { return phase_; }
    bool ended() const { return phase_ == RunPhase::Succeeded || phase_ == RunPhase::Failed; }
    // runResult of its end event once it ended: 0 success, else the failure.
    std::optional<int> result() const { return result_; }
    // The transfer's percent, 0..99 (the last percent is the module's).
    int percent() const { return percent_; }
    // The stored size of the image being programmed; 0 before it is chosen.
    std::int64_t imageBytes() const { return imageBytes_; }
    // The module's restart time once programming ended.
    int settleSeconds() const { return settleSeconds_; }
    // While the module restarts: the seconds until it is asked again.
    int restartSecondsLeft() const;
    TransferRate rate() const;

private:
    void followPhase(const WorkerEvent& event);

    const std::uint64_t serial_;
    const UpdateRequest request_;
    RunHistory history_;
    std::unique_ptr<JobRun> job_;
    RunPhase phase_ = RunPhase::Identifying;
    std::optional<int> result_;
    int percent_ = 0;
    std::int64_t imageBytes_ = 0;
    int settleSeconds_ = 0;
    std::uint32_t settleTick_ = 0; // on the request's clock
};

} // namespace zel
