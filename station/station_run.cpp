#include "station/station_run.h"

#include "link/failure_codes.h"

namespace zel {
namespace {

constexpr int kWholePercent = 100;

} // namespace

StationRun::StationRun(
    std::uint64_t serial, UpdateRequest request, AdapterInfo adapter, const BenchRecords* records, Warn warn)
    : serial_(serial)
    , request_(std::move(request))
    , history_(records, request_, std::move(adapter), std::move(warn))
{
}

StationRun::~StationRun()
{
    // Without the cancel, the wait would last as long as the job takes by itself. Both calls do
    // nothing if start() never made a job.
    cancel();
    wait();
}

void StationRun::start(
    const StartJob& startJob, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int maxRepeats)
{
    job_ = startJob(request_, std::move(sink), std::move(beforeRepeat), maxRepeats);
}

void StationRun::cancel()
{
    // A cancel before start() or after the end leaves no mark, so cancelAsked_ is set only for a
    // job that was told to stop.
    if (!job_ || ended())
        return;
    cancelAsked_ = true;
    job_->cancel();
}

void StationRun::wait()
{
    if (job_)
        job_->wait();
}

bool StationRun::ended() const
{
    return end_.has_value();
}

void StationRun::onEvent(const WorkerEvent& event)
{
    if (ended())
        return;
    history_.onEvent(event);
    followPhase(event);
}

void StationRun::followPhase(const WorkerEvent& event)
{
    switch (event.code) {
    case cEV_START:
        startJob();
        break;
    case cEV_UPDATE:
        phase_ = RunPhase::Transferring;
        imageBytes_ = event.image ? event.image->storedSize : 0;
        break;
    case cEV_PROGRAMMING:
        programmingBegan_ = true;
        break;
    case cEV_PROGRESS:
        percent_ = event.value;
        break;
    case cEV_SETTLE:
        phase_ = RunPhase::Restarting;
        transferEnded_ = true;
        percent_ = kWholePercent;
        settleSeconds_ = event.value;
        settleTick_ = request_.clock->tickMs();
        break;
    case cEV_CLASS:
        if (event.subject == EventSubject::ModuleAfterRestart)
            phase_ = RunPhase::Verifying;
        break;
    case cEV_RETRY:
        repeatReason_ = event.text;
        break;
    case cEV_DONE:
    case cEV_FAILED:
        endWith(*history_.end());
        break;
    default:
        break;
    }
}

// A job starts, first or again after the logger did not answer: it identifies
// everything anew.
void StationRun::startJob()
{
    // cancelAsked_ is left alone: a cancel asked for before a repeat still counts.
    phase_ = RunPhase::Identifying;
    programmingBegan_ = false;
    transferEnded_ = false;
    percent_ = 0;
    imageBytes_ = 0;
    settleSeconds_ = 0;
}

// The run's end as its record decided it.
void StationRun::endWith(const RunEnd& end)
{
    end_ = end;
    if (end.succeeded()) {
        phase_ = RunPhase::Succeeded;
        percent_ = kWholePercent;
    } else {
        phase_ = end.code == cEX_CANCELLED ? RunPhase::Cancelled : RunPhase::Failed;
    }
}

int StationRun::restartSecondsLeft() const
{
    // Whole seconds, cut down: of 25 s, 17 are left from 8000 ms to 8999 ms after the settle
    // event.
    const auto passed = static_cast<int>(ticksSince(*request_.clock, settleTick_) / 1000);
    return phase_ == RunPhase::Restarting && passed < settleSeconds_ ? settleSeconds_ - passed : 0;
}

TransferRate StationRun::rate() const
{
    const RunRecord& r = record();
    const double seconds = r.transferSeconds.value_or(0);
    const double sent = static_cast<double>(r.bytesSent.value_or(0));
    // No rate before both time and bytes are above zero, which also keeps the divisions below from
    // dividing by zero.
    if (phase_ != RunPhase::Transferring || seconds <= 0 || sent <= 0)
        return {};
    const double perSecond = sent / seconds;
    const double left = static_cast<double>(imageBytes_) - sent;
    return {perSecond, left > 0 ? static_cast<int>(left / perSecond) : 0};
}

RunView StationRun::view() const
{
    const RunRecord& r = record();
    RunView v;
    v.serial = serial_;
    v.port = request_.port.name;
    v.adapter = r.adapter.serial;
    v.phase = phase_;
    v.cancelAsked = cancelAsked_ && !ended();
    v.programmingBegan = programmingBegan_;
    v.transferEnded = transferEnded_;
    v.percent = percent_;
    v.rate = rate();
    v.restartSecondsLeft = restartSecondsLeft();
    v.repeats = r.repeats;
    if (end_) {
        v.result = end_->code;
        v.resultText = end_->text;
        v.reason = end_->reason;
        v.keptCurrent = end_->keptCurrent;
    } else {
        v.reason = repeatReason_;
    }
    v.loggerClass = r.loggerClass;
    v.loggerVersion = r.loggerVersion;
    v.moduleBefore = r.moduleVersion;
    v.image = r.imageVersion;
    v.moduleAfter = r.moduleVersionAfter;
    v.recordId = r.id;
    return v;
}

} // namespace zel
