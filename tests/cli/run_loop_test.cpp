// The command line's run loop. Station mode against three simulated loggers
// on pseudo-terminals, with a port list and device events that the test
// controls: one logger refuses the module query (error bit), one is unplugged
// during its transfer and plugged in again, one is plugged in after the
// start. Each port is a link in a folder of the test's, so that a logger
// plugged in again comes back under the same name, as it does on a USB hub
// (tests/support/logger_hub.h). And a stop whose run does not end, on a clock
// the test moves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_loop.h"
#include "link/failure_codes.h"
#include "link/job_run.h"
#include "tests/support/fast_clock.h"
#include "tests/support/logger_hub.h"
#include "tests/support/manual_clock.h"
#include "tests/support/pipe_port_source.h"
#include "tests/support/scripted_jobs.h"
#include "tests/support/temp_dir.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::cli {
namespace {

using namespace std::chrono_literals;

// The station's standard output, read line by line as it is written.
class Output {
public:
    Output()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            ADD_FAILURE() << "no pipe";
        reader_ = fds[0];
        file_ = ::fdopen(fds[1], "w");
        thread_ = std::thread([this] { read(); });
    }
    ~Output()
    {
        std::fclose(file_);
        thread_.join();
        ::close(reader_);
    }

    std::FILE* file() const { return file_; }

    std::vector<nlohmann::json> objects() const
    {
        std::lock_guard lock(mutex_);
        return objects_;
    }

    bool seen(const std::string& port, const std::string& event) const
    {
        for (const auto& object : objects()) {
            if (object.at("port") == port && object.at("event") == event)
                return true;
        }
        return false;
    }

private:
    void read()
    {
        std::string pending;
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader_, chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::lock_guard lock(mutex_);
                objects_.push_back(nlohmann::json::parse(pending.substr(0, end)));
            }
        }
    }

    int reader_ = -1;
    std::FILE* file_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> objects_;
    std::thread thread_;
};

// The session of the test's program: its records in a history of the
// test's, no records server.
struct TestSession {
    explicit TestSession(Clock& clock)
        : session({{folder.file("history.db"), std::string(), "/nonexistent/records.conf"}, &clock})
    {
    }

    test::TempDir folder;
    Session session;
};

template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 1200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The results each port's runs ended with, in order.
std::map<std::string, std::vector<int>> resultsByPort(const std::vector<nlohmann::json>& objects)
{
    std::map<std::string, std::vector<int>> results;
    for (const auto& object : objects) {
        if (object.at("event") == "result")
            results[object.at("port")].push_back(object.at("code"));
    }
    return results;
}

TEST(RunLoop, UpdatesEveryLoggerAsItComesAndGoes)
{
    test::LoggerHub hub("zel-station");
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3;
    const std::string refused = hub.plugIn("refusing", refusing);
    const std::string unplugged = hub.plugIn("unplugged");

    Output output;
    ProgressBar progress(output.file());
    // Ticks run five times faster, so that the line that went dead with its
    // logger runs out of its reply time in two seconds.
    test::FastClock clock(5);
    TestSession program(clock);
    auto events = std::make_unique<test::PipeSource>();
    const int announce = events->writer();
    SignalFlag interruption;
    RunLoopSetup setup{{}, RunOutput{output.file(), &progress, true, true}, &interruption};
    int status = -1;
    std::thread station([&] {
        status = runStation(
            std::move(setup), program.session, [&hub] { return hub.ports(); }, std::move(events));
    });

    // Unplugged during its transfer, then plugged in again: a second run.
    ASSERT_TRUE(eventually([&] { return output.seen(unplugged, "progress"); }));
    hub.unplug(unplugged);
    ASSERT_EQ(::write(announce, "r", 1), 1);
    ASSERT_TRUE(eventually([&] { return output.seen(unplugged, "result"); }));
    hub.plugIn("unplugged");
    // One plugged in after the start.
    const std::string later = hub.plugIn("later");
    ASSERT_EQ(::write(announce, "a", 1), 1);

    ASSERT_TRUE(eventually([&] {
        const auto results = resultsByPort(output.objects());
        return results.count(refused) == 1 && results.count(later) == 1 && results.count(unplugged) == 1
            && results.at(unplugged).size() == 2;
    }));
    interruption.raise();
    station.join();

    const auto results = resultsByPort(output.objects());
    EXPECT_EQ(results.at(refused), std::vector<int>{cEX_LOGGER_NOT_READY});
    EXPECT_EQ(results.at(later), std::vector<int>{0});
    ASSERT_EQ(results.at(unplugged).size(), 2U);
    EXPECT_NE(results.at(unplugged)[0], 0) << "the unplugged logger's run failed";
    EXPECT_EQ(results.at(unplugged)[1], 0) << "plugged in again, it was updated";
    EXPECT_NE(status, 0);
    EXPECT_TRUE(status == cEX_LOGGER_NOT_READY || status == results.at(unplugged)[0]) << status;
}

TEST(RunLoop, CtrlCCancelsEveryRunAndWaitsForIt)
{
    test::LoggerHub hub("zel-station");
    // At the line's rate, so that both runs still send their image when
    // Ctrl+C comes, however slowly the test runs (the sanitizers' builds).
    sim::SimOptions paced;
    paced.paced = true;
    const std::string first = hub.plugIn("first", paced);
    const std::string second = hub.plugIn("second", paced);
    Output output;
    ProgressBar progress(output.file());
    test::FastClock clock;
    TestSession program(clock);
    SignalFlag interruption;
    RunLoopSetup setup{{}, RunOutput{output.file(), &progress, true, true}, &interruption};
    std::FILE* notes = std::tmpfile();
    setup.notes = notes;
    int status = -1;
    std::thread station([&] {
        status = runStation(
            std::move(setup), program.session, [&hub] { return hub.ports(); }, nullptr);
    });
    ASSERT_TRUE(eventually([&] { return output.seen(first, "progress") && output.seen(second, "progress"); }));
    interruption.raise();
    station.join();

    EXPECT_EQ(status, cEX_CANCELLED);
    // The output is read on a thread of its own: the last lines may still be on their way.
    ASSERT_TRUE(eventually([&] { return output.seen(first, "result") && output.seen(second, "result"); }));
    const auto results = resultsByPort(output.objects());
    EXPECT_EQ(results.at(first), std::vector<int>{cEX_CANCELLED});
    EXPECT_EQ(results.at(second), std::vector<int>{cEX_CANCELLED});

    // What the station waited for, then how the bench ended.
    std::rewind(notes);
    std::string said;
    for (int c; (c = std::fgetc(notes)) != EOF;)
        said += static_cast<char>(c);
    std::fclose(notes);
    const auto ports = hub.ports();
    EXPECT_NE(
        said.find("waiting for loggers to be plugged in, Ctrl+C ends; logger ports now: " + ports[0] + ", " + ports[1]),
        std::string::npos)
        << said;
    // Both were cancelled alike: one line names them both, and the reason once.
    EXPECT_NE(said.find("zel-update-cli: 0 updated, 2 cancelled\n  " + first + ", " + second
                  + " cancelled: The update was cancelled"),
        std::string::npos)
        << said;
}

// A run that goes on after Ctrl+C, as a DFU tool that does not take its
// cancel would: the loop ends at the stop's deadline on the station's clock
// (the test's, moved past 90 s at once, so nothing waits for them), names the
// run in a warning, and the program ends with the cancel's status.
TEST(RunLoop, ARunThatGoesOnAfterCtrlCEndsTheLoopAtTheStopsDeadline)
{
    test::ManualClock clock;
    TestSession program(clock);
    test::ScriptedJobs jobs;
    jobs.endOnCancel(false);
    Output output;
    ProgressBar progress(output.file());
    SignalFlag interruption;
    std::mutex mutex;
    std::vector<std::string> warnings;
    RunLoopSetup setup{{}, RunOutput{output.file(), &progress, true, true}, &interruption};
    setup.station.startJob = jobs.starter();
    setup.station.warn = [&](const std::string& warning) {
        const std::lock_guard lock(mutex);
        warnings.push_back(warning);
    };
    std::FILE* notes = std::tmpfile();
    setup.notes = notes;
    std::atomic<bool> ended{false};
    int status = -1;
    std::thread loop([&] {
        status = runPorts(std::move(setup), program.session, {"stuck"});
        ended = true;
    });
    ASSERT_TRUE(eventually([&] { return jobs.size() == 1; }));
    interruption.raise();
    ASSERT_TRUE(eventually([&] { return jobs[0].cancelled.load(); }));

    clock.sleepMs(std::chrono::milliseconds(Station::kStopBound).count() - 1);
    // The loop looks again a tick after its last look at the most.
    std::this_thread::sleep_for(Station::kTick + 200ms);
    EXPECT_FALSE(ended) << "not before the deadline";
    clock.sleepMs(1);
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    loop.join();

    EXPECT_EQ(status, cEX_CANCELLED);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(warnings, std::vector<std::string>{"These updates did not end within the stop's bound: stuck"});
    }
    EXPECT_FALSE(output.seen("stuck", "result"));
    std::fclose(notes);
}

} // namespace
} // namespace zel::cli
