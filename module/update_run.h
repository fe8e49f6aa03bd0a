#pragma once
// Starting a module update: the request becomes a run (link/job_run.h) whose
// every job is a TKECommThread for the request's port. The run repeats the job
// while the logger does not answer, and ends with cEV_DONE or cEV_FAILED.

#include <functional>
#include <memory>

#include "link/job_run.h"
#include "link/worker_events.h"
#include "module/update_request.h"

namespace zel {

// Called on the run's thread before a job the run repeats: lets a front end
// bring a setting the technician may change during a run (the window's "Read
// info only") into the job that starts again, as a new start would.
using BeforeRepeat = std::function<void(UpdateRequest& request)>;

std::unique_ptr<JobRun> startUpdate(UpdateRequest request, std::shared_ptr<EventSink> sink,
    BeforeRepeat beforeRepeat = {}, int maxRepeats = JobRun::kRepeatForever);

} // namespace zel
