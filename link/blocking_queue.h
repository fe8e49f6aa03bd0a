#pragma once
// A thread-safe queue that many threads post to and one thread reads, in
// posting order, waiting up to a time-out for the next item. Every queue of
// the core is this one: the events of one run (link/event_queue.h), the
// events of every run of a station (station/station.h).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zel {

template <typename Item> class BlockingQueue {
public:
    void post(Item item)
    {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        arrived_.notify_one();
    }

    // The next item, or nothing when none arrived within `timeout`.
    std::optional<Item> next(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [this] { return !items_.empty(); }))
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Item> items_;
};

} // namespace zel
