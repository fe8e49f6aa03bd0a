#include "module/update_run.h"

#include "module/ke_comm_thread.h"

namespace zel {

namespace {

// Said when the logger does not answer after an earlier run on it broke off
// while the module had the line: the logger then passes everything through to
// the module and answers nothing itself, however often it is asked again.
constexpr const char* kStillWithModule
    = "The logger does not answer: it probably still passes the line through to the module, since an earlier "
      "update on this port broke off. Unplug the logger and plug it in again.";

} // namespace

std::unique_ptr<JobRun> startUpdate(
    UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat, int maxRepeats)
{
    Clock& clock = *request.clock;
    std::string noAnswerReason = request.lineLeftWithModule ? kStillWithModule : "";
    auto makeWorker = [request = std::move(request), beforeRepeat = std::move(beforeRepeat), first = true](
                          EventSink& events, const std::atomic<bool>& cancel) mutable {
        if (!first && beforeRepeat)
            beforeRepeat(request);
        first = false;
        return std::make_unique<TKECommThread>(request, events, cancel);
    };
    return std::make_unique<JobRun>(
        std::move(makeWorker), std::move(sink), clock, maxRepeats, std::move(noAnswerReason));
}

} // namespace zel
