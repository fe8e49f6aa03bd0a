#pragma once
// Following one run (link/job_run.h) in a test: its events up to the end, the
// steps they make, and a Cancel that a hook on the run's own thread can give.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <vector>

#include "link/event_queue.h"
#include "link/job_run.h"
#include "tests/support/event_print.h"

namespace zel::test {

using Events = std::vector<WorkerEvent>;

// Collects a run's events up to its end event, lets the run finish and makes
// sure nothing follows the end event. `onEvent` sees each event as it comes,
// on the test's thread. A run that never ends fails the test after a generous
// limit instead of hanging it.
inline Events collectRun(EventQueue& queue, RunHandle& run, const std::function<void(const WorkerEvent&)>& onEvent = {})
{
    Events events;
    while (auto event = queue.next(std::chrono::milliseconds(60000))) {
        events.push_back(*event);
        if (onEvent)
            onEvent(*event);
        if (endsRun(event->code))
            break;
    }
    if (events.empty() || !endsRun(events.back().code)) {
        ADD_FAILURE() << "the run posted no end event within the limit; it was cancelled";
        run.cancel();
        run.wait();
        while (auto event = queue.next(std::chrono::milliseconds(0)))
            events.push_back(*event);
        return events;
    }
    run.wait();
    EXPECT_FALSE(queue.next(std::chrono::milliseconds(0))) << "an event followed the end event";
    return events;
}

// The run's Cancel for a hook that runs on the run's own thread (a clock
// hook): the run is known once it has been started, and a hook that comes
// earlier waits for that moment.
class CancelHook {
public:
    void attach(RunHandle& run) { promise_.set_value(&run); }
    void operator()() { run_.get()->cancel(); }

private:
    std::promise<RunHandle*> promise_;
    std::shared_future<RunHandle*> run_ = promise_.get_future().share();
};

// What an event says, without its texts and image, which are checked where
// they matter.
struct Step {
    int code;
    std::int32_t value;
    bool operator==(const Step&) const = default;
};

inline void PrintTo(const Step& step, std::ostream* out)
{
    *out << "{" << step.code << ", " << step.value << "}";
}

using Steps = std::vector<Step>;

inline Step ev(int code, std::int32_t value)
{
    return {code, value};
}

inline Step stepOf(const WorkerEvent& event)
{
    return {event.code, event.value};
}

// The events without progress and report lines, which are checked on their own.
inline Steps steps(const Events& events)
{
    Steps result;
    for (const auto& e : events) {
        if (e.code != cEV_PROGRESS && e.code != cEV_TEXT)
            result.push_back(stepOf(e));
    }
    return result;
}

inline Steps then(Steps steps, std::initializer_list<Step> more)
{
    steps.insert(steps.end(), more);
    return steps;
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

// The events of one code, in order.
inline Events eventsOf(const Events& events, int code)
{
    Events result;
    std::copy_if(events.begin(), events.end(), std::back_inserter(result),
        [code](const WorkerEvent& e) { return e.code == code; });
    return result;
}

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
