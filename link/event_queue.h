#pragma once
// A thread-safe queue of worker events, read by a front end's own thread in
// posting order (the command-line front end, the tests).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "link/worker_events.h"

namespace zel {

class EventQueue final : public EventSink {
public:
    void post(WorkerEvent event) override;

    // The next event, or nothing when none arrived within `timeout`.
    std::optional<WorkerEvent> next(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<WorkerEvent> events_;
};

} // namespace zel
