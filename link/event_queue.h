#pragma once
// The events of one run, queued for a front end's own thread (the tests, a
// single job): the core's blocking queue as an event sink.

#include "link/blocking_queue.h"
#include "link/worker_events.h"

namespace zel {

class EventQueue final : public EventSink {
public:
    void post(WorkerEvent event) override { queue_.post(std::move(event)); }

    // The next event, or nothing when none arrived within `timeout`.
    std::optional<WorkerEvent> next(std::chrono::milliseconds timeout) { return queue_.next(timeout); }

private:
    BlockingQueue<WorkerEvent> queue_;
};

} // namespace zel
