#pragma once
// Jobs a test plays in place of the module update (StationSetup::startJob):
// each job posts what the test gives it, and a Cancel ends it as a worker
// would at its next test, with "Process cancelled!". Nothing runs on a thread
// of its own: the station's queue gets every event in the order the test
// posts it.

#include <deque>
#include <memory>
#include <string>

#include "link/failure_codes.h"
#include "station/station_run.h"

namespace zel::test {

class ScriptedJobs {
public:
    struct Job {
        UpdateRequest request;
        std::shared_ptr<EventSink> sink;
        BeforeRepeat beforeRepeat;
        bool cancelled = false;
        bool ended = false;

        // Posts `event` as the job's worker would; nothing after its end.
        void post(const WorkerEvent& event)
        {
            if (ended)
                return;
            ended = endsRun(event.code);
            sink->post(event);
        }
    };

    // Starts a job that posts its start at once, as a run does.
    StartJob starter()
    {
        return [this](UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int) {
            jobs_.push_back({std::move(request), std::move(sink), std::move(beforeRepeat)});
            Job& job = jobs_.back();
            job.post({cEV_START, 0});
            return std::make_unique<Handle>(job);
        };
    }

    std::size_t size() const { return jobs_.size(); }
    Job& operator[](std::size_t index) { return jobs_.at(index); }
    Job& last() { return jobs_.back(); }

private:
    class Handle final : public RunHandle {
    public:
        explicit Handle(Job& job)
            : job_(job)
        {
        }
        void cancel() override
        {
            job_.cancelled = true;
            job_.post({cEV_FAILED, cEX_CANCELLED});
        }
        void wait() override { }

    private:
        Job& job_;
    };

    std::deque<Job> jobs_; // a deque: a job stays where it is while others are added
};

} // namespace zel::test
