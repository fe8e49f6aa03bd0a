#pragma once
// Jobs a test plays in place of the module update (StationSetup::startJob):
// each job posts what the test gives it, and a Cancel ends it as a worker
// would at its next test, with "Process cancelled!" (unless the test lets its
// jobs go on after a Cancel, as a DFU tool programming the module would, and
// ends them itself). Nothing runs on a thread
// of its own: the station's queue gets every event in the order it is posted.
// A station on a thread of its own (the window's) starts and cancels jobs
// there while the test posts from its own thread: the list and each job are
// safe to use from both, and the events posted are counted, so that a test
// can wait until a front end has drawn every one.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "link/failure_codes.h"
#include "station/station_run.h"

namespace zel::test {

class ScriptedJobs {
public:
    class Job {
    public:
        Job(UpdateRequest started, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat,
            std::atomic<std::size_t>& posted, bool endOnCancel)
            : request(std::move(started))
            , endsOnCancel(endOnCancel)
            , sink_(std::move(sink))
            , beforeRepeat_(std::move(beforeRepeat))
            , posted_(posted)
        {
        }

        // Posts `event` as the job's worker would; nothing after its end
        // (false then).
        bool post(const WorkerEvent& event)
        {
            const std::lock_guard lock(mutex_);
            if (ended_)
                return false;
            ended_ = endsRun(event.code);
            ++posted_;
            sink_->post(event);
            return true;
        }

        // The request of the job the run would repeat now.
        UpdateRequest repeated() const
        {
            UpdateRequest next = request;
            if (beforeRepeat_)
                beforeRepeat_(next);
            return next;
        }

        const UpdateRequest request; // as the job was started with it
        const bool endsOnCancel;
        std::atomic<bool> cancelled{false};

    private:
        std::mutex mutex_;
        bool ended_ = false;
        const std::shared_ptr<EventSink> sink_;
        const BeforeRepeat beforeRepeat_;
        std::atomic<std::size_t>& posted_;
    };

    // Starts a job that posts its start at once, as a run does: a job in the
    // list has posted its start.
    StartJob starter()
    {
        return [this](UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int) {
            const std::lock_guard lock(mutex_);
            Job& job = jobs_.emplace_back(
                std::move(request), std::move(sink), std::move(beforeRepeat), posted_, endsOnCancel_);
            job.post({cEV_START, 0});
            return std::make_unique<Handle>(job);
        };
    }

    // Whether the jobs started from now on end at a Cancel (the default).
    void endOnCancel(bool ends)
    {
        const std::lock_guard lock(mutex_);
        endsOnCancel_ = ends;
    }

    // The events the jobs have posted so far.
    std::size_t posted() const { return posted_; }

    std::size_t size() const
    {
        const std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    Job& operator[](std::size_t index)
    {
        const std::lock_guard lock(mutex_);
        return jobs_.at(index);
    }
    Job& last()
    {
        const std::lock_guard lock(mutex_);
        return jobs_.back();
    }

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
            if (job_.endsOnCancel)
                job_.post({cEV_FAILED, cEX_CANCELLED});
        }
        void wait() override { }

    private:
        Job& job_;
    };

    mutable std::mutex mutex_;
    std::deque<Job> jobs_; // a deque: a job stays where it is while others are added
    std::atomic<std::size_t> posted_{0};
    bool endsOnCancel_ = true;
};

} // namespace zel::test
