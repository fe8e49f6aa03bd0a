#include "module/update_run.h"

#include "module/ke_comm_thread.h"

namespace zel {

std::unique_ptr<JobRun> startUpdate(
    UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int maxRepeats)
{
    Clock& clock = *request.clock;
    auto makeWorker = [request = std::move(request), beforeRepeat = std::move(beforeRepeat), first = true](
                          EventSink& events, const std::atomic<bool>& cancel) mutable {
        if (!first && beforeRepeat)
            beforeRepeat(request);
        first = false;
        return std::make_unique<TKECommThread>(request, events, cancel);
    };
    return std::make_unique<JobRun>(std::move(makeWorker), std::move(sink), clock, maxRepeats);
}

} // namespace zel
