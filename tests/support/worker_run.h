#pragma once
// Running one update job in a test and taking its events apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link/event_queue.h"
#include "module/ke_comm_thread.h"
#include "tests/support/event_print.h"

namespace zel::test {

using Events = std::vector<WorkerEvent>;

// Runs TKECommThread against `port` until its end event.
inline Events runUpdate(const std::string& port, Clock& clock)
{
    auto queue = std::make_shared<EventQueue>();
    TCommThread::Create<TKECommThread>(queue, 0, port, clock);
    Events events;
    while (auto event = queue->next(std::chrono::milliseconds(60000))) {
        events.push_back(*event);
        if (isEndEvent(event->code))
            return events;
    }
    ADD_FAILURE() << "the update posted no end event";
    return events;
}

// The events without progress and report lines, which are checked on their own.
inline Events steps(const Events& events)
{
    Events result;
    std::copy_if(events.begin(), events.end(), std::back_inserter(result),
        [](const WorkerEvent& e) { return e.code != cEV_PROGRESS && e.code != cEV_TEXT; });
    return result;
}

inline std::vector<std::int32_t> progress(const Events& events)
{
    std::vector<std::int32_t> values;
    for (const auto& e : events) {
        if (e.code == cEV_PROGRESS)
            values.push_back(e.value);
    }
    return values;
}

inline Events reportLines(const Events& events)
{
    Events result;
    std::copy_if(events.begin(), events.end(), std::back_inserter(result),
        [](const WorkerEvent& e) { return e.code == cEV_TEXT; });
    return result;
}

inline WorkerEvent ev(int code, std::int32_t value)
{
    return {code, value, {}};
}

inline Events then(Events events, std::initializer_list<WorkerEvent> more)
{
    events.insert(events.end(), more);
    return events;
}

// What a logger and module of the simulator's defaults report before anything
// is programmed, up to the comparison of the one image of the store.
inline const Events kIdentified{
    ev(cEV_CLASS, 26145),
    ev(cEV_VERSION, 0x0205),
    ev(cEV_UPDATE_CLASS, 26153),
    ev(cEV_PLATFORM, 18),
    ev(cEV_PRINT, 31),
    ev(cEV_CLASS, 26153),
    ev(cEV_VERSION, 0x0109),
    ev(cEV_PRINT, 31),
    ev(cEV_PLATFORM, 18),
    ev(cEV_CHECK, 1),
};

// Progress comes only when it changes and never reaches 100.
inline void expectProgressSteps(const Events& events)
{
    const auto percents = progress(events);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    EXPECT_LE(percents.back(), 99);
}

} // namespace zel::test
