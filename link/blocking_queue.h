#pragma once
// A thread-safe queue that many threads post to and one thread reads, in
// posting order. Every queue of the core is this one: the events of one run
// (link/event_queue.h), the events of every run of a station
// (station/station.h).
//
// The reader either waits in next() or, when it has other things to wait for
// as well (Ctrl+C, ports plugged in, a window's event loop), watches the
// queue's descriptor, which is readable exactly while items wait, and takes
// them with next(0). A reader that has nothing to do never wakes.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "link/event_fd.h"

namespace zel {

template <typename Item> class BlockingQueue {
public:
    BlockingQueue()
        : ready_(makeEventFd())
    {
    }
    ~BlockingQueue() { ::close(ready_); }
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Throws std::system_error when the descriptor cannot be made readable
    // (link/event_fd.h): the reader would never wake for the item.
    void post(Item item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (items_.size() == 1)
            signalEventFd(ready_);
    }

    // The next item, or nothing when none arrived within `timeout`.
    std::optional<Item> next(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto item = take())
                return item;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{ready_, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        }
    }

    // Readable while items wait.
    int descriptor() const { return ready_; }

private:
    std::optional<Item> take()
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        if (items_.empty()) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(ready_, &count, sizeof count);
        }
        return item;
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    const int ready_; // eventfd: non-zero exactly while items wait
};

} // namespace zel
