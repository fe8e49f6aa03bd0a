// The run of a job (link/job_run.h): it starts each job with cEV_START,
// repeats a job the logger did not answer after a pause on its clock, stops at
// a Cancel, and posts exactly one end event, once the worker is gone. The jobs
// are scripted workers on the simulated logger's line; the clocks move only
// when asked, so the 1.5 s pause takes no time.

#include "link/job_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_events.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

using namespace std::chrono_literals;
using Timeline = std::vector<std::string>;

// What the run did, in order, whichever thread did it: the events it posted,
// its pauses before a repeat and the workers it let go.
class Log {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    Timeline entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    Timeline entries_;
};

std::string describe(const WorkerEvent& event)
{
    switch (event.code) {
    case cEV_START:
        return "start " + std::to_string(event.value);
    case cEV_DONE:
        return "done " + std::to_string(event.value);
    case cEV_RETRY:
        return "retry " + std::to_string(event.value);
    case cEV_FAILED:
        return "failed " + std::to_string(event.value);
    case cEV_TEXT:
        return "text " + event.text;
    default:
        return "event " + std::to_string(event.code);
    }
}

// Every event goes to the log and the queue; `onEvent` sees it first, on the
// run's thread, as a front end's sink would.
class RecordingSink final : public EventSink {
public:
    explicit RecordingSink(Log& log)
        : log_(log)
    {
    }

    void post(WorkerEvent event) override
    {
        log_.add(describe(event));
        if (onEvent)
            onEvent(event);
        queue.post(std::move(event));
    }

    EventQueue queue;
    std::function<void(const WorkerEvent&)> onEvent;

private:
    Log& log_;
};

// The run's clock: it moves only when asked, and every wait on it goes to the
// log. `onPause` is called at the start of each wait, on the run's thread.
// The workers wait on a clock of their own.
class PauseClock final : public Clock {
public:
    explicit PauseClock(Log& log)
        : log_(log)
    {
    }

    std::uint32_t tickMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override
    {
        log_.add("pause " + std::to_string(ms));
        if (onPause)
            onPause();
        now_ += ms;
    }

    std::function<void()> onPause;

private:
    Log& log_;
    std::atomic<std::uint32_t> now_{0};
};

// How one scripted job ends.
enum class Outcome {
    NoAnswer, // five attempts without an answer, as sendCommand ends them
    DamagedAnswers, // five attempts whose answers came back damaged
    Done,
    LoggerNotReady,
    UntilCancelled, // posts a report line, then waits for its Cancel
};

// A job whose body does what its script says; it logs "job" when the body
// begins. The base still opens the line and sends its two reset frames
// first, testing Cancel before each: a job that sees a Cancel there never
// comes to its body.
class ScriptedJob final : public TCommThread {
public:
    ScriptedJob(EventSink& sink, const std::string& port, const std::atomic<bool>& cancel, Clock& clock,
        Outcome outcome, Log& log)
        : TCommThread(sink, resolvePort(port), cancel, clock)
        , outcome_(outcome)
        , log_(log)
    {
    }
    ~ScriptedJob() override { log_.add("worker gone"); }

private:
    void executeCmd() override
    {
        log_.add("job");
        switch (outcome_) {
        case Outcome::NoAnswer:
            throw EZel(cEX_NO_ANSWER);
        case Outcome::DamagedAnswers:
            throw EZel(cEX_NO_ANSWER, {}, "The answers arrived damaged.");
        case Outcome::Done:
            return;
        case Outcome::LoggerNotReady:
            throw EZel(cEX_LOGGER_NOT_READY);
        case Outcome::UntilCancelled:
            post(cEV_TEXT, 0, "waiting");
            for (;;) {
                checkCancel();
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    const Outcome outcome_;
    Log& log_;
};

// One run of scripted jobs on the simulated logger's line, with its log, its
// clock, its sink and a Cancel for hooks on the run's thread.
struct Scenario {
    explicit Scenario(const sim::LoggerSim& line)
        : logger(line)
    {
    }

    // Starts the run; its n-th job follows script[n], the last entry for all
    // jobs beyond the script. At most `maxRepeats` automatic repeats.
    std::unique_ptr<JobRun> start(std::vector<Outcome> script, int maxRepeats = JobRun::kRepeatForever)
    {
        auto make = [this, script = std::move(script), next = std::size_t{0}](
                        EventSink& events, const std::atomic<bool>& cancelFlag) mutable {
            const Outcome outcome = script[std::min(next++, script.size() - 1)];
            return std::make_unique<ScriptedJob>(events, logger.portPath(), cancelFlag, jobClock, outcome, log);
        };
        auto run = std::make_unique<JobRun>(std::move(make), sink, clock, maxRepeats, noAnswerReason);
        cancel.attach(*run);
        return run;
    }

    test::Events runToEnd(std::vector<Outcome> script)
    {
        const auto run = start(std::move(script));
        return test::collectRun(sink->queue, *run);
    }

    const sim::LoggerSim& logger;
    Log log;
    PauseClock clock{log};
    test::ManualClock jobClock; // used on the run's thread only
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(log);
    test::CancelHook cancel;
    std::string noAnswerReason; // why the logger is not expected to answer; empty: no reason known
};

// The simulated logger only lends its line: a port the jobs can open.
class Runs : public ::testing::Test {
protected:
    sim::LoggerSim logger;
};

TEST_F(Runs, RepeatsAnUnansweredJobAfterAPauseUntilCancelled)
{
    Scenario run(logger);
    run.sink->onEvent = [&](const WorkerEvent& event) {
        if (event.code == cEV_START && event.value == 3)
            run.cancel();
    };
    const test::Events events = run.runToEnd({Outcome::NoAnswer});

    EXPECT_EQ(run.log.entries(),
        (Timeline{"start 0", "job", "worker gone", "retry 0", "pause 1500", //
            "start 1", "job", "worker gone", "retry 0", "pause 1500", //
            "start 2", "job", "worker gone", "retry 0", "pause 1500", //
            "start 3", "worker gone", "failed 20"}));
    EXPECT_EQ(run.clock.tickMs(), 3 * JobRun::kRetryPauseMs);
    EXPECT_EQ(test::stepOf(events.back()), test::ev(cEV_FAILED, cEX_CANCELLED));
}

// A run that knows why the logger will not answer (it still passes the line
// through to its module) does not repeat the job without end: the first job
// the logger does not answer ends the run with that reason. A logger that
// answers all the same is updated as ever.
TEST_F(Runs, ARunThatKnowsWhyTheLoggerWillNotAnswerEndsAtTheFirstUnansweredJob)
{
    const struct {
        const char* name;
        Outcome outcome;
        Timeline expected;
    } cases[] = {
        {"not answered", Outcome::NoAnswer, {"start 0", "job", "worker gone", "failed 30"}},
        {"answered all the same", Outcome::Done, {"start 0", "job", "worker gone", "done 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario run(logger);
        run.noAnswerReason = "The logger probably still passes the line through.";
        const test::Events events = run.runToEnd({c.outcome});
        EXPECT_EQ(run.log.entries(), c.expected);
        EXPECT_EQ(events.back().text, c.outcome == Outcome::NoAnswer ? run.noAnswerReason : "");
    }
}

TEST_F(Runs, EndsWithExactlyOneEndEventOnceTheWorkerIsGone)
{
    const struct {
        const char* name;
        std::vector<Outcome> script;
        Timeline expected;
    } cases[] = {
        {"done at once", {Outcome::Done}, {"start 0", "job", "worker gone", "done 0"}},
        {"done after two unanswered jobs", {Outcome::NoAnswer, Outcome::NoAnswer, Outcome::Done},
            {"start 0", "job", "worker gone", "retry 0", "pause 1500", "start 1", "job", "worker gone", "retry 0",
                "pause 1500", "start 2", "job", "worker gone", "done 0"}},
        {"a failure is not repeated", {Outcome::LoggerNotReady, Outcome::Done},
            {"start 0", "job", "worker gone", "failed 41"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario run(logger);
        // collectRun also makes sure that nothing follows the end event.
        const test::Events events = run.runToEnd(c.script);
        EXPECT_EQ(run.log.entries(), c.expected);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return isEndEvent(e.code); }),
            std::count(c.script.begin(), c.script.end(), Outcome::NoAnswer) + 1);
    }
}

TEST_F(Runs, ALimitOfRepeatsEndsAnUnansweredRunWithThirty)
{
    Scenario run(logger);
    const auto job = run.start({Outcome::NoAnswer}, 2);
    const test::Events events = test::collectRun(run.sink->queue, *job);

    EXPECT_EQ(run.log.entries(),
        (Timeline{"start 0", "job", "worker gone", "retry 0", "pause 1500", //
            "start 1", "job", "worker gone", "retry 0", "pause 1500", //
            "start 2", "job", "worker gone", "failed 30"}));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().text.find("after 2 automatic repeats"), std::string::npos) << events.back().text;
}

TEST_F(Runs, TheReasonCountsTheRepeatsInPlainWords)
{
    const struct {
        Outcome outcome;
        int maxRepeats;
        const char* reason;
    } cases[] = {
        {Outcome::NoAnswer, 0, "The logger did not answer: check its USB cable"},
        {Outcome::NoAnswer, 1, "The logger did not answer, also after 1 automatic repeat: check"},
        {Outcome::NoAnswer, 3, "The logger did not answer, also after 3 automatic repeats: check"},
        {Outcome::DamagedAnswers, 0, "The answers arrived damaged."},
        {Outcome::DamagedAnswers, 2, "The answers arrived damaged. Given up after 2 automatic repeats."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Scenario run(logger);
        const auto job = run.start({c.outcome}, c.maxRepeats);
        const test::Events events = test::collectRun(run.sink->queue, *job);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().text.starts_with(c.reason)) << events.back().text;
        EXPECT_EQ(events.back().value, cEX_NO_ANSWER);
    }
}

TEST_F(Runs, WorkerThatCannotBeMadeFailsTheRun)
{
    Scenario run(logger);
    auto make = [](EventSink&, const std::atomic<bool>&) -> std::unique_ptr<TCommThread> {
        throw std::runtime_error("no worker today");
    };
    JobRun job(std::move(make), run.sink, run.clock);
    const test::Events events = test::collectRun(run.sink->queue, job);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(test::stepOf(events[0]), test::ev(cEV_START, 0));
    EXPECT_EQ(events[1], (WorkerEvent{cEV_FAILED, cEX_OTHER, "no worker today", {}}));
}

TEST_F(Runs, CancelBeforeOrDuringThePauseEndsTheRunAtTheRestart)
{
    for (const bool duringThePause : {false, true}) {
        SCOPED_TRACE(duringThePause ? "during the pause" : "before the pause, as the job's end is posted");
        Scenario run(logger);
        if (duringThePause)
            run.clock.onPause = [&] { run.cancel(); };
        else
            run.sink->onEvent = [&](const WorkerEvent& event) {
                if (event.code == cEV_RETRY)
                    run.cancel();
            };
        // The repeat would succeed: only the Cancel stops it, before its
        // first frame.
        run.runToEnd({Outcome::NoAnswer, Outcome::Done});

        EXPECT_EQ(run.log.entries(),
            (Timeline{
                "start 0", "job", "worker gone", "retry 0", "pause 1500", "start 1", "worker gone", "failed 20"}));
    }
}

TEST_F(Runs, CancelOrDestroyingARunningRunEndsItAndWaitsForIt)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        Scenario scenario(logger);
        auto run = scenario.start({Outcome::UntilCancelled});
        auto& queue = scenario.sink->queue;
        const auto started = queue.next(10s);
        const auto waiting = queue.next(10s);
        ASSERT_TRUE(started && waiting);
        ASSERT_EQ(waiting->text, "waiting");

        // Ended on a thread of its own, so that a run that does not stop
        // fails the test instead of hanging it.
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> endedFuture = ended->get_future();
        std::thread ender([run = std::move(run), ended, destroy]() mutable {
            if (destroy) {
                run.reset();
            } else {
                run->cancel();
                run->wait();
            }
            ended->set_value();
        });
        if (endedFuture.wait_for(10s) != std::future_status::ready) {
            // The run still uses this test's objects: nothing can go on.
            ADD_FAILURE() << "the run did not end";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        ender.join();
        EXPECT_EQ(scenario.log.entries(), (Timeline{"start 0", "job", "text waiting", "worker gone", "failed 20"}));
        const auto last = queue.next(0ms);
        ASSERT_TRUE(last);
        EXPECT_EQ(test::stepOf(*last), test::ev(cEV_FAILED, cEX_CANCELLED));
        EXPECT_FALSE(queue.next(0ms));
    }
}

} // namespace
} // namespace zel
