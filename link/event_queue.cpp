/*
 * Passes events from posting threads to a waiting reader in the order posted, under one mutex.
 */
#include "link/event_queue.h"

namespace zel {

void EventQueue::post(WorkerEvent event)
{
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    arrived_.notify_one();
}

std::optional<WorkerEvent> EventQueue::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate is tested under the lock, so an event already queued returns at once and a
    // spurious wake-up doesn't end the wait.
    if (!arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); }))
        return std::nullopt;
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

} // namespace zel
