// A program's session: its records open at their first use, its stations
// leave their records in its history and share its port claims, and its stop
// is every station's, with one deadline on its clock. Jobs of the test's
// (tests/support/scripted_jobs.h) and a clock the test moves; no records
// server.

#include "station/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "link/failure_codes.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_jobs.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using namespace std::chrono_literals;

const WorkerEvent kLoggerFound{cEV_CLASS, 26145, {}, {}, EventSubject::Logger};

// What a front end saw of a station: the starts it refused, by port.
class Refusals final : public StationObserver {
public:
    void runStarted(const RunView&) override { }
    void runEvent(const RunView&, const WorkerEvent&, const EventReport&) override { }
    void runRefused(const std::string& port, const std::string& reason) override { refused[port] = reason; }

    std::map<std::string, std::string> refused;
};

class SessionTest : public ::testing::Test {
protected:
    SessionSetup setup()
    {
        SessionSetup made;
        made.records.historyPath = historyPath;
        made.records.urlOption = std::string(); // no records server, whatever the environment says
        made.records.recordsConfig = "/nonexistent/records.conf";
        made.records.bench = "north";
        made.records.warn = [this](const std::string& warning) { warnings.push_back(warning); };
        made.clock = &clock;
        made.updateRules = rulesPath; // none unless a test writes it
        return made;
    }

    // A station of `session` whose runs are the test's jobs.
    Station& open(Session& session, const std::string& busyReason)
    {
        StationSetup station;
        station.startJob = jobs.starter();
        station.busyReason = busyReason;
        return session.openStation(std::move(station), seen);
    }

    static void handOver(Station& station)
    {
        while (station.pump(0ms)) { }
    }

    test::TempDir folder;
    const std::filesystem::path historyPath = folder.file("history.db");
    const std::filesystem::path rulesPath = folder.file("update.conf");
    test::ManualClock clock;
    test::ScriptedJobs jobs;
    std::vector<std::string> warnings;
    Refusals seen;
};

TEST_F(SessionTest, ASessionThatRunsNothingOpensNoHistory)
{
    {
        const Session session(setup());
    }
    EXPECT_FALSE(std::filesystem::exists(historyPath));
}

// The main window's station and the bench's: a port one holds is refused by
// the other with the holder's words, and each run's record is in the
// session's history under the bench's name.
TEST_F(SessionTest, ItsStationsShareItsClaimsAndLeaveTheirRecordsInItsHistory)
{
    Session session(setup());
    Station& window = open(session, "the window holds it");
    Station& bench = open(session, "the bench holds it");
    ASSERT_TRUE(window.start("/dev/ttyUSB0"));
    EXPECT_FALSE(bench.start("/dev/ttyUSB0"));
    EXPECT_EQ(seen.refused["/dev/ttyUSB0"], "the window holds it");

    jobs[0].post(kLoggerFound);
    jobs[0].post({cEV_FAILED, cEX_CANCELLED});
    handOver(window);
    ASSERT_TRUE(bench.start("/dev/ttyUSB0")) << "free again once the run has ended";
    jobs[1].post(kLoggerFound);
    session.closeStation(bench); // its end cancels the run and records it

    const auto records = session.history().list();
    ASSERT_TRUE(records) << records.error().warning;
    ASSERT_EQ(records->size(), 2U);
    for (const RunRecord& record : *records)
        EXPECT_EQ(record.bench, "north");
}

// What a front end sets as its technician gives it goes into the record of
// every run that starts after, in place of the setup's.
TEST_F(SessionTest, EachRunsRecordNamesThePurposeAsItStoodWhenTheRunStarted)
{
    SessionSetup made = setup();
    made.records.purpose = [] { return RunPurpose{"from the options", std::nullopt}; };
    Session session(std::move(made));
    Station& station = open(session, "busy");
    const auto runOn = [&](const std::string& port) {
        ASSERT_TRUE(station.start(port));
        jobs[jobs.size() - 1].post(kLoggerFound);
        jobs[jobs.size() - 1].post({cEV_FAILED, cEX_CANCELLED});
        handOver(station);
    };
    runOn("/dev/ttyUSB0");
    session.setPurpose({"Ana Weber", "WO-4711"});
    runOn("/dev/ttyUSB1");

    const auto records = session.history().list();
    ASSERT_TRUE(records) << records.error().warning;
    ASSERT_EQ(records->size(), 2U);
    EXPECT_EQ(records->at(1).account.operatorName, "from the options");
    EXPECT_EQ(records->at(0).account.operatorName, "Ana Weber");
    EXPECT_EQ(records->at(0).account.reason, "WO-4711");
}

// With the operator required by the bench's settings, a start without one
// makes no run and no record, and says why; once given, the run starts. The
// settings' warnings go where the records' go.
TEST_F(SessionTest, NoRunStartsWithoutWhatTheSettingsRequire)
{
    std::ofstream(rulesPath) << "require operator\nrequire badge\n";
    Session session(setup());
    Station& station = open(session, "busy");
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("\"require badge\""), std::string::npos) << warnings[0];

    EXPECT_FALSE(station.start("/dev/ttyUSB0"));
    EXPECT_EQ(seen.refused["/dev/ttyUSB0"], missingForUpdate({true, false}, {}));
    EXPECT_EQ(jobs.size(), 0U);
    session.setPurpose({"Ana Weber", std::nullopt});
    EXPECT_TRUE(station.start("/dev/ttyUSB0"));
    EXPECT_EQ(session.missingForUpdate(), std::nullopt);
}

// The session's stop is every station's: over once each one's is, a run that
// does not end named when the deadline on the session's clock has passed, to
// whoever listens to the session then.
TEST_F(SessionTest, ItsStopIsEveryStationsWithOneDeadlineOnItsClock)
{
    Session session(setup());
    Station& quick = open(session, "quick");
    Station& stuck = open(session, "stuck");
    ASSERT_TRUE(quick.start("quick"));
    jobs.endOnCancel(false);
    ASSERT_TRUE(stuck.start("stuck"));
    std::vector<std::string> heard;
    session.listen([&heard](const std::string& warning) { heard.push_back(warning); }, {});

    session.stop();
    handOver(quick);
    handOver(stuck);
    EXPECT_TRUE(quick.stopOver());
    EXPECT_FALSE(session.stopOver());
    EXPECT_EQ(session.lookAgainIn(), Station::kTick);
    clock.sleepMs(std::chrono::milliseconds(Station::kStopBound).count());
    EXPECT_TRUE(session.stopOver());
    EXPECT_EQ(session.lookAgainIn(), 0ms);
    EXPECT_EQ(heard, std::vector<std::string>{"These updates did not end within the stop's bound: stuck"});
    EXPECT_TRUE(warnings.empty()) << "told to the listener of the moment";
}

} // namespace
} // namespace zel
