/*
 * Runs several updates side by side and reports them from one place. Starting a run gives its job
 * a sink that tags every event with the run's index and puts it into one queue shared by all runs.
 * The caller then drains that queue one event at a time: each event goes to the run's history
 * first, then to the output, and an end event also settles the run and the exit status. A run
 * therefore counts as active until its end event has been taken from the queue, so the caller has
 * to keep reporting while runs are active.
 */
#include "cli/update_runs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "cli/json_events.h"
#include "cli/station_table.h"
#include "history/run_history.h"
#include "link/adapter_info.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "module/update_run.h"

namespace zel::cli {
namespace {

constexpr int kGeneralFailureStatus = 1;

// A failure's own value becomes the exit status, so a value of 5 exits with 5; only cEX_OTHER is
// replaced, by 1.
int exitStatus(const WorkerEvent& end)
{
    if (end.code == cEV_DONE)
        return 0;
    return end.value == cEX_OTHER ? kGeneralFailureStatus : end.value;
}

// The stored size of the image an update event names, for the bar's rate.
std::int64_t storedSizeOf(const WorkerEvent& event, const UpdateRequest& request)
{
    for (const EmbeddedImage& image : request.images) {
        // An event without an image matches nothing and ends in the 0 below.
        if (event.image && image.header == *event.image)
            return image.storedSize;
    }
    return 0;
}

} // namespace

// The events of all runs in posting order, each with the number of its run.
class UpdateRuns::Events {
public:
    struct Tagged {
        std::size_t run;
        WorkerEvent event;
    };

    void post(std::size_t run, WorkerEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({run, std::move(event)});
        }
        // Notified after the lock is released, so the woken reader does not run straight into a
        // held mutex.
        arrived_.notify_one();
    }

    std::optional<Tagged> next(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting too, so an event posted earlier is returned at
        // once and a spurious wake-up is not taken for one.
        if (!arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); }))
            return std::nullopt;
        Tagged tagged = std::move(events_.front());
        events_.pop_front();
        return tagged;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Tagged> events_;
};

namespace {

// One run's sink: its events into the common queue.
class RunSink final : public EventSink {
public:
    RunSink(std::shared_ptr<UpdateRuns::Events> events, std::size_t run)
        : events_(std::move(events))
        , run_(run)
    {
    }
    void post(WorkerEvent event) override;

private:
    // Shared, so the queue lives as long as any sink that can still post to it.
    std::shared_ptr<UpdateRuns::Events> events_;
    std::size_t run_;
};

} // namespace

struct UpdateRuns::Run {
    UpdateRequest request;
    std::unique_ptr<RunHistory> history; // none without a history
    std::unique_ptr<JobRun> job;
    // Set when the end event is reported, not when the job posts it.
    bool ended = false;

    std::optional<std::int64_t> recordId() const { return history ? history->recordId() : std::nullopt; }
};

class UpdateRuns::Reporter {
public:
    explicit Reporter(RunOutput output)
        : output_(output)
    {
        if (output_.table)
            table_ = std::make_unique<StationTable>(output_.report);
    }

    void started(const Run& run)
    {
        if (table_)
            table_->addRun(run.request, adapterInfo(run.request.port));
    }

    // Everything that is shown of one event of a run.
    void event(const WorkerEvent& event, const Run& run)
    {
        const UpdateRequest& request = run.request;
        // JSON takes precedence over the table, and the table over report lines. The event that
        // ends a run writes two objects, the event and then the result.
        if (output_.json) {
            write(eventJson(event, request.port, WallClock::now()).dump());
            if (endsRun(event.code))
                write(resultJson(event, request.port, WallClock::now(), run.recordId()).dump());
            return;
        }
        if (table_) {
            table_->onEvent(request.port, event);
            return;
        }
        if (!output_.prefixed)
            progress(event, request);
        const EventReport report = describeEvent(event, request.port);
        if (!report.reason.empty())
            line(request.port, report.reason);
        if (report.toReport)
            line(request.port, report.text);
    }

private:
    void line(const std::string& port, const std::string& text)
    {
        write(output_.prefixed ? port + ": " + timestampedLine(text) : timestampedLine(text));
    }

    void write(const std::string& line)
    {
        if (lost_)
            return;
        // The bar is cleared first so that the line does not land on it, and drawn again below.
        // This happens for JSON and prefixed lines too, so the progress pointer must be valid
        // there as well.
        output_.progress->clear();
        std::fprintf(output_.report, "%s\n", line.c_str());
        // A reader that went away (a closed pipe, a dropped session) must not
        // stop an update: the output is given up, the runs go on.
        lost_ = std::fflush(output_.report) != 0 || std::ferror(output_.report) != 0;
        output_.progress->redraw();
    }

    void progress(const WorkerEvent& event, const UpdateRequest& request)
    {
        if (event.code == cEV_UPDATE)
            output_.progress->start(storedSizeOf(event, request));
        else if (event.code == cEV_PROGRESS)
            output_.progress->update(event.value);
        else if (isEndEvent(event.code))
            output_.progress->clear();
    }

    RunOutput output_;
    std::unique_ptr<StationTable> table_;
    bool lost_ = false;
};

void RunSink::post(WorkerEvent event)
{
    events_->post(run_, std::move(event));
}

UpdateRuns::UpdateRuns(RunOutput output, int maxRepeats, RunRecords records)
    : events_(std::make_shared<Events>())
    , reporter_(std::make_unique<Reporter>(output))
    , maxRepeats_(maxRepeats)
    , records_(records)
{
}

UpdateRuns::~UpdateRuns()
{
    // All runs are cancelled before the first wait, so they wind down together rather than one
    // after another.
    cancelAll();
    for (auto& run : runs_)
        run->job->wait();
}

bool UpdateRuns::start(const UpdateRequest& request)
{
    if (running(request.port))
        return false;
    auto run = std::make_unique<Run>();
    run->request = request;
    if (records_.history != nullptr)
        run->history = std::make_unique<RunHistory>(*records_.history, run->request, adapterInfo(request.port),
            [this](const std::string& warning) { warn(warning); });
    // The sink gets the index this run takes at the push_back below: 0 for the first run, 1 for
    // the second. Nothing may be added to runs_ in between, and ended runs stay in it, because
    // queued events find their run by this index.
    run->job = startUpdate(request, std::make_shared<RunSink>(events_, runs_.size()), {}, maxRepeats_);
    reporter_->started(*run);
    runs_.push_back(std::move(run));
    return true;
}

bool UpdateRuns::running(const std::string& port) const
{
    return std::any_of(
        runs_.begin(), runs_.end(), [&port](const auto& run) { return !run->ended && run->request.port == port; });
}

std::size_t UpdateRuns::active() const
{
    return static_cast<std::size_t>(
        std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return !run->ended; }));
}

void UpdateRuns::cancelAll()
{
    // Only asks the jobs to stop; the runs stay active until their end events are reported.
    for (auto& run : runs_)
        run->job->cancel();
}

void UpdateRuns::reportNext(std::chrono::milliseconds timeout)
{
    const auto tagged = events_->next(timeout);
    if (!tagged)
        return;
    Run& run = *runs_[tagged->run];
    // The history comes before the reporter, which reads the record id from it for the JSON
    // result.
    if (run.history)
        run.history->onEvent(tagged->event);
    reporter_->event(tagged->event, run);
    if (!endsRun(tagged->event.code))
        return;
    // The job has to be finished before the run is marked as ended, since that frees the port for
    // another start.
    run.job->wait();
    run.ended = true;
    const int status = exitStatus(tagged->event);
    // Successes leave 0 in place and the first failure sticks: statuses 0, 5, 3 in reporting order
    // give 5.
    if (firstFailure_ == 0)
        firstFailure_ = status;
}

void UpdateRuns::warn(const std::string& warning)
{
    // Compared by full text, so runs that hit the same problem warn once between them.
    if (std::find(warned_.begin(), warned_.end(), warning) != warned_.end())
        return;
    warned_.push_back(warning);
    std::fprintf(records_.warnings, "zel-update-cli: warning: %s\n", warning.c_str());
    std::fflush(records_.warnings);
}

int UpdateRuns::status() const
{
    return firstFailure_;
}

} // namespace zel::cli
