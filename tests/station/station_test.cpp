// The station of the core: the runs of a bench of loggers, started as the
// loggers are plugged in, one per port, each handed to the front end event by
// event and gone once its end was handed over. The test drives the station
// itself (pump and lookAtPorts, as a front end's loop does), with a port list
// and device events it controls, so it decides exactly what the station sees
// between two looks. A port is a path in a folder of the test's: a link to a
// simulated logger, or nothing at all (a run there fails at once, "port not
// ready"), which makes a plug cheap.

#include "station/station.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/failure_codes.h"
#include "tests/support/adapter_tree.h"
#include "tests/support/fast_clock.h"
#include "tests/support/leak_census.h"
#include "tests/support/manual_clock.h"
#include "tests/support/pipe_port_source.h"
#include "tests/support/scripted_jobs.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the front end saw: the runs started and the results they ended with,
// by port, with the text shown of each end.
class Seen : public StationObserver {
public:
    void runStarted(const RunView& run) override { ++started[run.port]; }
    void runEvent(const RunView& run, const WorkerEvent& event, const EventReport& report) override
    {
        if (event.code == cEV_RETRY)
            retries.push_back(event);
        if (endsRun(event.code)) {
            results[run.port].push_back(*run.result);
            reasons[run.port] = event.text;
            endTexts[run.port] = report.text;
            if (run.recordId)
                recorded.insert(*run.recordId);
        }
    }
    void runRefused(const std::string& port, const std::string& reason) override { refused[port] = reason; }

    std::map<std::string, int> started;
    std::map<std::string, std::vector<int>> results;
    std::map<std::string, std::string> reasons; // of the last run's end, by port
    std::map<std::string, std::string> endTexts; // what was shown of the last run's end, by port
    std::map<std::string, std::string> refused; // the last reason, by port
    std::set<std::int64_t> recorded;
    std::vector<WorkerEvent> retries; // of every run
};

// And the ports as they were announced: "+port" plugged in, "-port" gone, in order.
class SeenWithPlugs final : public Seen {
public:
    void portPlugged(const std::string& port) override { plugs.push_back("+" + port); }
    void portUnplugged(const std::string& port) override { plugs.push_back("-" + port); }

    std::vector<std::string> plugs;
};

// The bench: ports plugged in and removed under fixed names, announced to the
// station as the device manager would.
class Bench {
public:
    Bench()
        : folder_(fs::temp_directory_path() / ("zel-station-core-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
    }
    ~Bench()
    {
        loggers_.clear();
        fs::remove_all(folder_);
    }

    std::string port(int number) const { return (folder_ / ("port" + std::to_string(number))).string(); }

    // A logger plugged in: a simulated one, or none behind the name.
    void plugIn(const std::string& port, bool simulated = false)
    {
        if (simulated) {
            auto logger = std::make_unique<sim::LoggerSim>();
            fs::create_symlink(logger->portPath(), port);
            loggers_[port] = std::move(logger);
        }
        present_.insert(port);
        announce('a');
    }

    void unplug(const std::string& port)
    {
        present_.erase(port);
        fs::remove(port);
        loggers_.erase(port);
        announce('r');
    }

    bool plugged(const std::string& port) const { return present_.contains(port); }
    Station::PortList list() const
    {
        return [this] { return std::vector<std::string>(present_.begin(), present_.end()); };
    }
    std::unique_ptr<PortEventSource> takeEvents() { return std::move(events_); }
    const fs::path& folder() const { return folder_; }

private:
    void announce(char what) { ASSERT_EQ(::write(writer_, &what, 1), 1); }

    fs::path folder_;
    std::set<std::string> present_;
    std::map<std::string, std::unique_ptr<sim::LoggerSim>> loggers_;
    std::unique_ptr<test::PipeSource> events_ = std::make_unique<test::PipeSource>();
    int writer_ = events_->writer();
};

// Hands events over until `done`, or fails after a generous limit.
template <class Done> void pumpUntil(Station& station, Done done)
{
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the station did not get there within the limit";
            return;
        }
        station.pump(20ms);
    }
}

// Stops the station and hands over the runs' ends until the stop is over, as
// a front end does; true when every run ended.
bool stopAndAwait(Station& station)
{
    station.stop();
    while (!station.stopOver())
        station.pump(station.lookAgainIn());
    return station.active() == 0;
}

class StationTest : public ::testing::Test {
protected:
    StationTest() { setup.request.clock = &clock; }

    test::FastClock clock;
    StationSetup setup;
    Bench bench;
    Seen seen;
};

TEST_F(StationTest, ALoggerPluggedInAgainBeforeItsOldRunWasReportedGetsANewRun)
{
    const std::string port = bench.port(0);
    bench.plugIn(port);
    Station station(setup, seen);
    station.follow(bench.list(), bench.takeEvents());
    ASSERT_EQ(seen.started[port], 1);

    // The first run has failed already (no logger behind the name), but its
    // end has not been handed over when the logger goes and comes back.
    bench.unplug(port);
    station.lookAtPorts();
    bench.plugIn(port);
    station.lookAtPorts();
    EXPECT_EQ(seen.started[port], 1) << "one run per port at a time";

    pumpUntil(station, [&] { return seen.results[port].size() == 2; });
    EXPECT_EQ(seen.started[port], 2);
    EXPECT_EQ(seen.results[port], (std::vector<int>{cEX_PORT_NOT_READY, cEX_PORT_NOT_READY}));
    EXPECT_EQ(seen.endTexts[port], failureText(cEX_PORT_NOT_READY, port)) << "the run's port in the shown text";
    EXPECT_EQ(station.active(), 0U);
}

TEST_F(StationTest, WithoutStartingOnPlugThePortsAreAnnouncedAndTheFrontEndStartsTheRuns)
{
    const std::string first = bench.port(0);
    const std::string second = bench.port(1);
    bench.plugIn(first);
    SeenWithPlugs announced;
    Station station(setup, announced);
    station.setStartOnPlug(false);
    station.follow(bench.list(), bench.takeEvents());
    bench.plugIn(second);
    station.lookAtPorts();
    EXPECT_EQ(announced.plugs, (std::vector<std::string>{"+" + first, "+" + second}));
    EXPECT_TRUE(station.portPresent(first));
    EXPECT_TRUE(station.portPresent(second));
    EXPECT_TRUE(announced.started.empty());
    EXPECT_EQ(station.active(), 0U);

    // The front end starts one; unplugged and plugged in again while that run
    // still ends, the logger gets no new run of its own.
    ASSERT_TRUE(station.start(first));
    bench.unplug(first);
    station.lookAtPorts();
    EXPECT_FALSE(station.portPresent(first));
    EXPECT_TRUE(station.portPresent(second));
    bench.plugIn(first);
    station.lookAtPorts();
    pumpUntil(station, [&] { return station.active() == 0; });
    EXPECT_EQ(announced.started, (std::map<std::string, int>{{first, 1}}));
    EXPECT_EQ(announced.plugs, (std::vector<std::string>{"+" + first, "+" + second, "-" + first, "+" + first}));

    // Switched on, the next logger plugged in starts at once.
    station.setStartOnPlug(true);
    bench.unplug(second);
    station.lookAtPorts();
    bench.plugIn(second);
    station.lookAtPorts();
    EXPECT_EQ(announced.started[second], 1);
    pumpUntil(station, [&] { return station.active() == 0; });
}

TEST_F(StationTest, ALoggerThatStaysPluggedInIsUpdatedOnce)
{
    setup.request.readInfoOnly = true;
    const std::string port = bench.port(0);
    bench.plugIn(port, true);
    Station station(setup, seen);
    station.follow(bench.list(), bench.takeEvents());
    EXPECT_FALSE(station.start(port)) << "the port has its run";
    pumpUntil(station, [&] { return !seen.results[port].empty(); });

    // Another logger comes: the port list is read again, the first one stays.
    bench.plugIn(bench.port(1));
    station.lookAtPorts();
    pumpUntil(station, [&] { return !seen.results[bench.port(1)].empty(); });
    EXPECT_EQ(seen.started[port], 1);
    EXPECT_EQ(seen.results[port], std::vector<int>{cEX_INFO_ONLY});
    EXPECT_EQ(station.status(), cEX_INFO_ONLY);
}

// Scripted runs on three ports of the bench with USB adapters: one adapter
// under two names (the first and its new name once plugged in again), and
// another one.
class StationWithAdapters : public StationTest {
protected:
    StationWithAdapters()
    {
        setup.startJob = jobs.starter();
        setup.request.sysfsRoot = adapters.root;
        adapters.plug("port0", "FT5XK3QZ");
        adapters.plug("port1", "FT5XK3QZ");
        adapters.plug("port2", "FT9QQ7AA");
    }

    test::ScriptedJobs jobs;
    test::AdapterTree adapters;
    const std::string first = bench.port(0), renamed = bench.port(1), other = bench.port(2);
};

// Unplugged during its module's restart and plugged in again, a logger comes
// back under a new name while its run still holds the old one: the run finds
// it there by its adapter, and the station starts no second run on it. Another
// adapter plugged in meanwhile gets its run as ever.
TEST_F(StationWithAdapters, ALoggerBackUnderANewNameWhileItsRunGoesOnGetsNoSecondRun)
{
    bench.plugIn(first);
    Station station(setup, seen);
    station.follow(bench.list(), bench.takeEvents());
    ASSERT_EQ(seen.started[first], 1);

    bench.unplug(first);
    station.lookAtPorts();
    bench.plugIn(renamed);
    bench.plugIn(other);
    station.lookAtPorts();
    EXPECT_EQ(seen.started[renamed], 0);
    EXPECT_EQ(seen.started[other], 1);

    jobs[0].post({cEV_DONE, 0});
    jobs[1].post({cEV_DONE, 0});
    pumpUntil(station, [&] { return station.active() == 0; });
    station.lookAtPorts();
    EXPECT_EQ(seen.started[renamed], 0) << "the logger stayed plugged in: it was updated once";
    EXPECT_EQ(seen.results[first], std::vector<int>{0});
}

// A logger one station left passing the line through is known to the other
// stations of the program, by its port and by its adapter, until it answers
// again or its port goes away.
TEST_F(StationWithAdapters, ALoggerLeftPassingThroughIsKnownToEveryStationUntilItAnswersOrIsUnplugged)
{
    setup.leftLines = std::make_shared<LeftLines>();
    const std::string& port = first;
    bench.plugIn(port);
    Station bench1(setup, seen);
    bench1.follow(bench.list(), bench.takeEvents());
    Seen seenByWindow;
    Station window(setup, seenByWindow);
    WorkerEvent left{cEV_FAILED, cEX_CANCELLED};
    left.lineLeftWithModule = true;
    jobs.last().post(left);
    pumpUntil(bench1, [&] { return bench1.active() == 0; });

    const auto knownAt = [&](const std::string& at) {
        EXPECT_TRUE(window.start(at));
        const bool known = jobs.last().request.lineLeftWithModule;
        window.cancelAll();
        pumpUntil(window, [&] { return window.active() == 0; });
        return known;
    };
    EXPECT_TRUE(knownAt(port));
    EXPECT_TRUE(knownAt(renamed)) << "the same adapter";
    EXPECT_FALSE(knownAt(other));

    // It answered: known no more.
    jobs.last().post({cEV_FAILED, cEX_CANCELLED});
    ASSERT_TRUE(window.start(port));
    WorkerEvent answered{cEV_CLASS, 26145};
    answered.subject = EventSubject::Logger;
    jobs.last().post(answered);
    jobs.last().post({cEV_FAILED, cEX_INFO_ONLY});
    pumpUntil(window, [&] { return window.active() == 0; });
    EXPECT_FALSE(knownAt(port));

    // Left again, then unplugged: known no more either.
    ASSERT_TRUE(window.start(port));
    jobs.last().post(left);
    pumpUntil(window, [&] { return window.active() == 0; });
    ASSERT_TRUE(knownAt(port));
    bench.unplug(port);
    bench1.lookAtPorts();
    EXPECT_FALSE(knownAt(port));
}

TEST_F(StationTest, CancellingOneRunLeavesTheOthersGoing)
{
    setup.request.readInfoOnly = true;
    Station station(setup, seen);
    for (int i = 0; i < 3; ++i) {
        bench.plugIn(bench.port(i), true);
        ASSERT_TRUE(station.start(bench.port(i)));
    }
    EXPECT_TRUE(station.cancel(bench.port(1)));
    EXPECT_FALSE(station.cancel(bench.port(7)));
    pumpUntil(station, [&] { return station.active() == 0; });
    EXPECT_EQ(seen.results[bench.port(0)], std::vector<int>{cEX_INFO_ONLY});
    EXPECT_EQ(seen.results[bench.port(1)], std::vector<int>{cEX_CANCELLED});
    EXPECT_EQ(seen.results[bench.port(2)], std::vector<int>{cEX_INFO_ONLY});
}

TEST_F(StationTest, EveryRunThatOpenedItsPortLeavesItsRecord)
{
    const UpdateHistory history(bench.folder() / "history.db");
    setup.records.history = &history;
    std::vector<std::string> warnings;
    setup.warn = [&warnings](const std::string& warning) { warnings.push_back(warning); };
    Station station(setup, seen);
    bench.plugIn(bench.port(0), true);
    ASSERT_TRUE(station.start(bench.port(0)));
    ASSERT_TRUE(station.start(bench.port(1))); // nothing there: no record
    pumpUntil(station, [&] { return station.active() == 0; });

    EXPECT_EQ(seen.results[bench.port(0)], std::vector<int>{0});
    const auto records = history.list();
    ASSERT_TRUE(records) << records.error().warning;
    ASSERT_EQ(records->size(), 1U);
    const RunRecord& record = records->front();
    EXPECT_EQ(record.port, bench.port(0));
    EXPECT_EQ(record.resultCode, 0);
    EXPECT_EQ(record.moduleVersionAfter, "1.10");
    EXPECT_EQ(seen.recorded, std::set<std::int64_t>{*record.id});
    EXPECT_TRUE(warnings.empty());
}

// A run that broke off while the module had the line leaves the logger
// passing everything through; the next run on the port says so once its
// repeat is not answered either.
TEST_F(StationTest, ALoggerLeftPassingThroughIsNamedWhenTheNextRunGetsNoAnswer)
{
    sim::SimOptions notReady;
    notReady.moduleFaults.por = sim::ModuleFaults::Por::NotReady;
    sim::LoggerSim logger(notReady);
    const std::string port = bench.port(0);
    fs::create_symlink(logger.portPath(), port);
    Station station(setup, seen);

    ASSERT_TRUE(station.start(port));
    pumpUntil(station, [&] { return seen.results[port].size() == 1; });
    ASSERT_EQ(seen.results[port], std::vector<int>{cEX_KE_POR});

    // The next run on it is not repeated without end: the logger that does
    // not answer is said to pass the line through still, at once.
    ASSERT_TRUE(station.start(port));
    pumpUntil(station, [&] { return seen.results[port].size() == 2; });
    EXPECT_EQ(seen.results[port].back(), cEX_NO_ANSWER);
    EXPECT_TRUE(seen.retries.empty());
    EXPECT_NE(seen.reasons[port].find("still passes the line through to the module"), std::string::npos)
        << seen.reasons[port];
}

// Ctrl+C while a logger plugged in again waits for its old run's end: the
// stop hands the old end over and starts nothing, and a logger plugged in
// while the station stops gets no run either.
TEST_F(StationTest, AStopStartsNothingNewNotEvenALoggerPluggedInAgain)
{
    const std::string port = bench.port(0);
    bench.plugIn(port);
    Station station(setup, seen);
    station.follow(bench.list(), bench.takeEvents());
    bench.unplug(port);
    station.lookAtPorts();
    bench.plugIn(port);
    station.lookAtPorts(); // the promise of a run once the old one's end is handed over

    EXPECT_TRUE(stopAndAwait(station));
    EXPECT_EQ(seen.started[port], 1);
    EXPECT_EQ(station.active(), 0U);
    bench.plugIn(bench.port(1));
    station.lookAtPorts();
    EXPECT_FALSE(station.start(bench.port(2)));
    EXPECT_EQ(seen.started.count(bench.port(1)), 0U);
    EXPECT_EQ(seen.started.count(bench.port(2)), 0U);
    EXPECT_FALSE(seen.refused[bench.port(2)].empty()) << "the front end is told why";
    EXPECT_EQ(station.active(), 0U);
}

// Stopping cancels every run, hands over each end and records it; destroying
// a station does the same.
TEST_F(StationTest, AStopOrTheStationsEndCancelsEveryRunAndRecordsTheCancel)
{
    const UpdateHistory history(bench.folder() / "history.db");
    setup.records.history = &history;
    for (const bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "stop" : "destructor");
        Seen watched;
        {
            Station station(setup, watched);
            for (int i = 0; i < 2; ++i) {
                bench.plugIn(bench.port(i), true);
                ASSERT_TRUE(station.start(bench.port(i)));
            }
            // Both past the start of programming: the module has part of the image.
            pumpUntil(station, [&] {
                const auto first = station.view(bench.port(0));
                const auto second = station.view(bench.port(1));
                return first && second && first->phase == RunPhase::Transferring
                    && second->phase == RunPhase::Transferring;
            });
            if (byStop) {
                EXPECT_TRUE(stopAndAwait(station));
            }
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(watched.results[bench.port(i)], std::vector<int>{cEX_CANCELLED});
            bench.unplug(bench.port(i));
        }
    }
    const auto records = history.list();
    ASSERT_TRUE(records) << records.error().warning;
    ASSERT_EQ(records->size(), 4U);
    for (const RunRecord& record : *records) {
        EXPECT_EQ(record.resultCode, cEX_CANCELLED) << record.port;
        EXPECT_EQ(record.resultText, "Process cancelled!") << record.port;
    }
}

// A stop after a hang-up: the run whose module is being programmed goes on to
// its end; the others are cancelled. A Cancel-all stop after it cancels that
// one too.
TEST_F(StationTest, AStopThatLetsProgrammingFinishCancelsOnlyTheRunsThatHaveNotBegun)
{
    test::ScriptedJobs jobs;
    setup.startJob = jobs.starter();
    Station station(setup, seen);
    ASSERT_TRUE(station.start("programming"));
    ASSERT_TRUE(station.start("identifying"));
    jobs[0].post({cEV_UPDATE, 0});
    jobs[0].post({cEV_PROGRAMMING, 0});
    while (station.pump(0ms)) { }
    EXPECT_FALSE(station.counting()) << "a transfer moves with its events";

    station.stop(StopMode::LetProgrammingFinish);
    while (station.pump(0ms)) { }
    EXPECT_FALSE(station.stopOver());
    EXPECT_FALSE(jobs[0].cancelled);
    EXPECT_TRUE(jobs[1].cancelled);
    jobs[0].post({cEV_SETTLE, 25});
    while (station.pump(0ms)) { }
    EXPECT_FALSE(jobs[0].cancelled) << "nor while the module restarts";
    EXPECT_EQ(station.active(), 1U);
    EXPECT_TRUE(station.counting()) << "the restart counts down by itself";

    EXPECT_TRUE(stopAndAwait(station));
    EXPECT_FALSE(station.counting());
    EXPECT_TRUE(jobs[0].cancelled);
    EXPECT_EQ(seen.results["identifying"], std::vector<int>{cEX_CANCELLED});
    EXPECT_EQ(seen.results["programming"], std::vector<int>{cEX_CANCELLED});
}

// A stop's deadline, on the station's clock: a clock of the test's that
// moves only when the test moves it, and jobs of the test's, which end at a
// Cancel or go on as the test says.
class StationStopTest : public ::testing::Test {
protected:
    StationSetup scripted()
    {
        StationSetup made;
        made.request.clock = &clock;
        made.startJob = jobs.starter();
        made.warn = [this](const std::string& warning) { warnings.push_back(warning); };
        return made;
    }

    void handOver()
    {
        while (station.pump(0ms)) { }
    }

    test::ManualClock clock;
    test::ScriptedJobs jobs;
    std::vector<std::string> warnings;
    Seen seen;
    const StationSetup setup = scripted();
    Station station{setup, seen};
};

// Every run ends at the Cancel: the stop is over as soon as their ends have
// been handed over, without a warning and without waiting for the deadline.
TEST_F(StationStopTest, AStopWhoseRunsEndInTimeIsOverWithoutAWarning)
{
    ASSERT_TRUE(station.start("first"));
    ASSERT_TRUE(station.start("second"));
    EXPECT_FALSE(station.stopOver()) << "no stop asked yet";

    station.stop();
    EXPECT_FALSE(station.stopOver()) << "the ends are not handed over yet";
    EXPECT_EQ(station.lookAgainIn(), Station::kTick);
    handOver();
    EXPECT_TRUE(station.stopOver());
    EXPECT_EQ(station.lookAgainIn(), 0ms);
    EXPECT_EQ(seen.results["first"], std::vector<int>{cEX_CANCELLED});
    EXPECT_EQ(seen.results["second"], std::vector<int>{cEX_CANCELLED});
    EXPECT_TRUE(warnings.empty());
}

// A run that goes on after its Cancel: the stop is over at its deadline and
// not a millisecond before, the run is named in one warning, and the run
// that ended is not.
TEST_F(StationStopTest, ARunThatDoesNotEndWithinTheBoundIsNamedAtTheDeadline)
{
    jobs.endOnCancel(false);
    ASSERT_TRUE(station.start("stuck"));
    jobs.endOnCancel(true);
    ASSERT_TRUE(station.start("quick"));

    station.stop();
    handOver();
    EXPECT_EQ(seen.results["quick"], std::vector<int>{cEX_CANCELLED});
    EXPECT_TRUE(jobs[0].cancelled);
    EXPECT_FALSE(station.stopOver());
    EXPECT_EQ(station.lookAgainIn(), Station::kTick) << "a tick at the most";
    clock.sleepMs(std::chrono::milliseconds(Station::kStopBound).count() - 1);
    EXPECT_FALSE(station.stopOver());
    EXPECT_EQ(station.lookAgainIn(), 1ms);
    EXPECT_TRUE(warnings.empty());
    clock.sleepMs(1);
    EXPECT_TRUE(station.stopOver());
    EXPECT_TRUE(station.stopOver());
    EXPECT_EQ(warnings, std::vector<std::string>{"These updates did not end within the stop's bound: stuck"});
    EXPECT_EQ(station.active(), 1U);
}

// A module being programmed is let finish within kFinishBound; a Cancel-all
// stop after it brings the deadline forward to kStopBound from then, but
// never puts it off.
TEST_F(StationStopTest, ACancelAllAfterLettingProgrammingFinishShortensTheDeadline)
{
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> cancelAllAfter; // none: no Cancel-all stop follows
        std::chrono::milliseconds over; // after the first stop
    };
    const std::chrono::milliseconds finish = Station::kFinishBound;
    const std::chrono::milliseconds cancel = Station::kStopBound;
    const Case cases[] = {
        {"programming let finish", std::nullopt, finish},
        {"cancelled soon after", 100s, 100s + cancel},
        {"cancelled late", finish - 10s, finish},
    };
    jobs.endOnCancel(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station programming(setup, seen);
        ASSERT_TRUE(programming.start("programming"));
        jobs.last().post({cEV_UPDATE, 0});
        jobs.last().post({cEV_PROGRAMMING, 0});
        while (programming.pump(0ms)) { }

        const std::uint32_t begun = clock.now;
        programming.stop(StopMode::LetProgrammingFinish);
        EXPECT_FALSE(jobs.last().cancelled);
        if (c.cancelAllAfter) {
            clock.sleepMs(c.cancelAllAfter->count());
            programming.stop(StopMode::CancelAll);
            EXPECT_TRUE(jobs.last().cancelled);
        }
        clock.sleepMs(c.over.count() - 1 - (clock.now - begun));
        EXPECT_FALSE(programming.stopOver());
        clock.sleepMs(1);
        EXPECT_TRUE(programming.stopOver());
    }
    EXPECT_EQ(warnings.size(), std::size(cases)) << "once for each station";
}

// The main window's station and the bench's, sharing their claims.
class SharedClaims : public StationTest {
protected:
    StationSetup sharing(const char* busyReason)
    {
        StationSetup shared = setup;
        shared.startJob = jobs.starter();
        shared.claims = claims;
        shared.busyReason = busyReason;
        return shared;
    }

    test::ScriptedJobs jobs;
    const std::shared_ptr<PortClaims> claims = std::make_shared<PortClaims>();
    Seen mainSeen;
    Seen benchSeen;
    Station mainStation{sharing("held by the main window"), mainSeen};
    Station benchStation{sharing("held by the bench"), benchSeen};
};

// A port one station updates is refused by the other with the holder's
// words, both ways, also under another name of the same device, and free
// again once the run has ended.
TEST_F(SharedClaims, APortOneStationUpdatesIsRefusedByTheOtherWithTheHoldersWords)
{
    const std::string port = bench.port(0);
    const std::string other = bench.port(1);
    fs::create_symlink(port, bench.folder() / "alias");
    std::ofstream(port).put('x'); // a device behind the name, for the alias to point at

    ASSERT_TRUE(mainStation.start(port));
    EXPECT_FALSE(benchStation.start(port));
    EXPECT_FALSE(benchStation.start((bench.folder() / "alias").string()));
    EXPECT_EQ(benchSeen.refused[port], "held by the main window");
    EXPECT_EQ(benchSeen.refused[(bench.folder() / "alias").string()], "held by the main window");
    ASSERT_TRUE(benchStation.start(other));
    EXPECT_FALSE(mainStation.start(other));
    EXPECT_EQ(mainSeen.refused[other], "held by the bench");

    jobs[0].post({cEV_FAILED, cEX_PORT_NOT_READY});
    pumpUntil(mainStation, [&] { return mainStation.active() == 0; });
    EXPECT_TRUE(benchStation.start(port)) << "free once the main window's run has ended";
}

// "ttyUSB0" and "/dev/ttyUSB0" name one device, as do a link and its target:
// a station's run under one name is refused to another under the other.
TEST_F(SharedClaims, TheNamesOfOneDeviceAreOnePort)
{
    const std::string device = bench.port(0);
    const std::string alias = (bench.folder() / "alias").string();
    std::ofstream(device).put('x');
    fs::create_symlink(device, alias);
    const struct {
        std::string first, second;
    } cases[] = {{"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0", "ttyUSB0"}, {alias, device}, {device, alias}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        ASSERT_TRUE(benchStation.start(c.first));
        EXPECT_FALSE(mainStation.start(c.second));
        EXPECT_EQ(mainSeen.refused[c.second], "held by the bench");
        benchStation.cancelAll();
        pumpUntil(benchStation, [&] { return benchStation.active() == 0; });
    }
}

// The port is resolved once, where its run starts: its job gets the name, the
// path, the device and the adapter of that moment. The link it was named by
// may go (a by-id link goes with an unplug) and sysfs may change: the run
// still holds its device, names the port as it was given, keeps the adapter of
// the start, and releases its claim under that device at its end.
TEST_F(StationWithAdapters, APortIsResolvedOnceWhereItsRunStarts)
{
    const auto claims = std::make_shared<PortClaims>();
    setup.claims = claims;
    const std::string device = bench.port(5);
    fs::create_directories(bench.folder() / "by-id");
    const std::string byId = (bench.folder() / "by-id" / "usb-FTDI_FT232R_USB_UART_FT5XK3QZ-if00-port0").string();
    std::ofstream(device).put('x');
    fs::create_symlink(device, byId);
    adapters.plug("port5", "FT5XK3QZ");
    Station station(setup, seen);
    Seen seenByWindow;
    Station window(setup, seenByWindow);

    ASSERT_TRUE(station.start(byId));
    const ResolvedPort& started = jobs.last().request.port;
    EXPECT_EQ(started.name, byId);
    EXPECT_EQ(started.path, byId);
    EXPECT_EQ(started.device, fs::canonical(device).string());
    EXPECT_EQ(started.adapter.serial, "FT5XK3QZ");

    fs::remove(byId);
    adapters.plug("port5", "FT9QQ7AA");
    EXPECT_FALSE(window.start(device)) << "the run holds its device";
    EXPECT_EQ(seenByWindow.refused[device], setup.busyReason);
    EXPECT_EQ(station.view(byId)->port, byId);
    EXPECT_EQ(station.view(byId)->adapter, "FT5XK3QZ");

    jobs.last().post({cEV_FAILED, cEX_PORT_IO, "gone"});
    pumpUntil(station, [&] { return station.active() == 0; });
    EXPECT_EQ(seen.results[byId], std::vector<int>{cEX_PORT_IO});
    EXPECT_TRUE(window.start(device)) << "released under its device";
}

// Heap in use; ASan's allocator does not report it, so there it reads 0.
std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Loggers plugged in and removed 2000 times on eight ports: mostly names with
// nothing behind them, every 25th a simulated logger whose run is cut off by
// the next unplug or has ended by then. The events are handed over at random
// moments, so a logger is often plugged in again before its old run's end
// was reported. Every plug gets exactly one run, and the station ends holding
// nothing: no run, no thread, no descriptor, no memory.
TEST_F(StationTest, EveryPlugGetsExactlyOneRunAndNothingIsLeftBehind)
{
    constexpr int kPlugs = 2000;
    constexpr int kPorts = 8;
    constexpr std::size_t kHeapSlack = 256 * 1024;
    setup.request.readInfoOnly = true;
    std::map<std::string, int> plugs;
    std::mt19937 draw(20261216);
    {
        Station station(setup, seen);
        station.follow(bench.list(), bench.takeEvents());
        // One round first, so that whatever is made once per process is made.
        for (int i = 0; i < kPorts; ++i) {
            bench.plugIn(bench.port(i));
            ++plugs[bench.port(i)];
            station.lookAtPorts();
        }
        pumpUntil(station, [&] { return station.active() == 0; });
        const test::Census before = test::takeCensus(bench.folder());
        const std::size_t heapBefore = heapInUse();

        for (int i = kPorts; i < kPlugs; ++i) {
            const std::string port = bench.port(static_cast<int>(draw() % kPorts));
            // The plug before got its run: the next unplug takes nothing from it.
            pumpUntil(station, [&] { return seen.started[port] == plugs[port]; });
            if (bench.plugged(port)) {
                bench.unplug(port);
                station.lookAtPorts();
            }
            bench.plugIn(port, i % 25 == 0);
            ++plugs[port];
            station.lookAtPorts();
            for (unsigned pumps = draw() % 4; pumps > 0; --pumps)
                station.pump(0ms);
        }
        for (int i = 0; i < kPorts; ++i) {
            const std::string port = bench.port(i);
            pumpUntil(station, [&] { return seen.started[port] == plugs[port]; });
            bench.unplug(port);
        }
        pumpUntil(station, [&] { return station.active() == 0; });

        EXPECT_EQ(seen.started, plugs);
        for (const auto& [port, results] : seen.results)
            EXPECT_EQ(static_cast<int>(results.size()), plugs[port]) << port;
        EXPECT_EQ(test::censusChange(before, test::settledCensus(bench.folder(), before)), "");
        EXPECT_LT(heapInUse(), heapBefore + kHeapSlack) << "the ended runs were not let go";
    }
}

} // namespace
} // namespace zel
