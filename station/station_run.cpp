#include "station/station_run.h"

#include "link/adapter_info.h"
#include "module/update_run.h"

namespace zel {

StationRun::StationRun(std::uint64_t serial, UpdateRequest request, const BenchRecords* records, Warn warn)
    : serial_(serial)
    , request_(std::move(request))
    , history_(records, request_, adapterInfo(request_.port), std::move(warn))
{
}

StationRun::~StationRun() = default; // the job cancels and joins itself

void StationRun::start(std::shared_ptr<EventSink> sink, int maxRepeats)
{
    job_ = startUpdate(request_, std::move(sink), {}, maxRepeats);
}

void StationRun::cancel()
{
    if (job_)
        job_->cancel();
}

void StationRun::wait()
{
    if (job_)
        job_->wait();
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
        phase_ = RunPhase::Identifying;
        percent_ = 0;
        imageBytes_ = 0;
        settleSeconds_ = 0;
        break;
    case cEV_UPDATE:
        phase_ = RunPhase::Transferring;
        imageBytes_ = event.image ? event.image->storedSize : 0;
        break;
    case cEV_PROGRESS:
        percent_ = event.value;
        break;
    case cEV_SETTLE:
        phase_ = RunPhase::Restarting;
        settleSeconds_ = event.value;
        settleTick_ = request_.clock->tickMs();
        break;
    case cEV_CLASS:
        if (event.subject == EventSubject::ModuleAfterRestart)
            phase_ = RunPhase::Verifying;
        break;
    case cEV_DONE:
    case cEV_FAILED:
        phase_ = event.code == cEV_DONE ? RunPhase::Succeeded : RunPhase::Failed;
        result_ = runResult(event);
        break;
    default:
        break;
    }
}

int StationRun::restartSecondsLeft() const
{
    const auto passed = static_cast<int>(ticksSince(*request_.clock, settleTick_) / 1000);
    return phase_ == RunPhase::Restarting && passed < settleSeconds_ ? settleSeconds_ - passed : 0;
}

TransferRate StationRun::rate() const
{
    const RunRecord& r = record();
    const double seconds = r.transferSeconds.value_or(0);
    const double sent = static_cast<double>(r.bytesSent.value_or(0));
    if (seconds <= 0 || sent <= 0)
        return {};
    const double perSecond = sent / seconds;
    const double left = static_cast<double>(imageBytes_) - sent;
    return {perSecond, left > 0 ? static_cast<int>(left / perSecond) : 0};
}

} // namespace zel
