// The stations of both windows with scripted jobs: a run stopped when the
// main window closes or the desktop session ends, each leaving a cancelled
// record; a port busy in one window refused in the other, both ways, with the
// holder's words; the bench's restart countdown moving between events.

#include <QComboBox>
#include <QTest>

#include <string>

#include "app/bench_table.h"
#include "link/failure_codes.h"
#include "station/station.h"
#include "tests/app/app_fixture.h"
#include "tests/app/two_ports.h"
#include "tests/app/wait_until.h"
#include "tests/support/fast_clock.h"

namespace zel::test {
namespace {


class StoppedRuns : public AppTest {
protected:
    // A run on kPort whose port opened: its record is stored.
    void startRun()
    {
        createWindows();
        showAndIdle();
        control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(kPort));
        window->btnProgClick();
        waitForStart();
        post({kLoggerFound});
    }

    ::testing::AssertionResult recordedCancelled() const
    {
        const auto saved = records();
        if (saved.size() != 1)
            return ::testing::AssertionFailure() << saved.size() << " records";
        if (saved[0].resultCode != cEX_CANCELLED || saved[0].resultText != "Process cancelled!")
            return ::testing::AssertionFailure() << "result " << saved[0].resultCode.value_or(-1);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(StoppedRuns, ClosingTheWindowDuringARunCancelsItAndItsRecordSaysSo)
{
    startRun();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts->questions.back(), kCloseQuestion);
    EXPECT_FALSE(window->isVisible()) << "the window closes at once";
    window.reset(); // the program's end: once the run's end is recorded
    EXPECT_TRUE(jobs[0].cancelled);
    EXPECT_TRUE(recordedCancelled());
}

TEST_F(StoppedRuns, TheSessionsEndAsksWhileARunGoesThenWaitsForItsCancelledEnd)
{
    startRun();
    prompts->questions.clear();
    prompts->answer = false;
    EXPECT_FALSE(window->endSession([] { return true; })) << "the technician keeps the session";
    EXPECT_EQ(prompts->questions, QStringList{kCloseQuestion});
    EXPECT_TRUE(runningState());
    EXPECT_FALSE(jobs[0].cancelled);

    prompts->answer = true;
    EXPECT_TRUE(window->endSession([] { return true; }));
    EXPECT_TRUE(idleState()) << "its end has been drawn";
    EXPECT_FALSE(message().isVisible()) << "nobody is left to click a message away";
    EXPECT_TRUE(recordedCancelled());
}

TEST_F(StoppedRuns, TheSessionsEndWithoutLeaveToAskStillStopsTheRun)
{
    startRun();
    prompts->questions.clear();
    EXPECT_TRUE(window->endSession([] { return false; }));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_TRUE(recordedCancelled());
}

// A run that goes on after its Cancel, as a DFU tool that does not take it
// would: the stop is over at its deadline on the window's clock and not
// before, the report names the run, and the program may end.
TEST_F(StoppedRuns, AStopIsOverAtItsDeadlineWhileARunGoesOnAfterItsCancel)
{
    using namespace std::chrono_literals;
    jobs.endOnCancel(false);
    startRun();
    bool stopped = false;
    window->stopAll([&stopped] { stopped = true; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return jobs[0].cancelled.load(); }));

    clock.pass(Station::kStopBound - 1ms);
    // The station's thread looks again a tick after its last look at the most.
    QTest::qWait(static_cast<int>((Station::kTick + 200ms).count()));
    EXPECT_FALSE(stopped) << "not before the deadline";
    clock.pass(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&stopped] { return stopped; }));
    EXPECT_TRUE(reportTexts().contains(
        QStringLiteral("These updates did not end within the stop's bound: %1").arg(QString::fromStdString(kPort))))
        << reportTexts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(runningState()) << "its end was never drawn";
}

TEST_F(StoppedRuns, TheSessionsEndWithoutRunsAsksNothing)
{
    createWindows();
    bool asked = false;
    EXPECT_TRUE(window->endSession([&asked] { return asked = true; }));
    EXPECT_FALSE(asked) << "not even whether it may ask";
    EXPECT_TRUE(prompts->questions.isEmpty());
}

// The bench on kPort and kOtherPort, beside the main window.
class BusyPorts : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        benchPorts = {kPort, kOtherPort};
        createWindows();
        showAndIdle();
        window->showBench();
        ASSERT_TRUE(QTest::qWaitFor([this] { return bench().row(kOtherPort) != nullptr; }));
    }

    TfrmBench& bench() const { return *window->bench(); }
    std::string state(const std::string& port) const { return bench().row(port)->stateText(); }

    void update(const std::string& port)
    {
        control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(port));
        window->btnProgClick();
    }
};

TEST_F(BusyPorts, TheBenchRefusesAPortTheMainWindowUpdates)
{
    update(kPort);
    waitForStart();
    bench().btnStartAllClick();
    ASSERT_SOON_EQ(state(kPort), "not started");
    EXPECT_EQ(bench().row(kPort)->resultLine(), kPortInMainWindow);
    ASSERT_SOON_EQ(state(kOtherPort), "identifying");
    EXPECT_TRUE(runningState()) << "the main window's run goes on";
    EXPECT_EQ(jobs.size(), 2U);
}

TEST_F(BusyPorts, TheMainWindowRefusesAPortTheBenchUpdatesAndStaysIdle)
{
    bench().startPort(kPort);
    ASSERT_SOON_EQ(state(kPort), "identifying");
    update(kPort);
    ASSERT_SOON_EQ(window->statusText(), QString::fromUtf8(kPortInBench));
    EXPECT_TRUE(idleState());
    EXPECT_TRUE(message().isVisible());
    EXPECT_EQ(message().text(), QString::fromUtf8(kPortInBench));
    EXPECT_EQ(jobs.size(), 1U) << "only the bench's run";

    // Once the bench's run has ended, the port is the main window's to take.
    jobs[0].post({cEV_FAILED, cEX_CANCELLED});
    ASSERT_SOON_EQ(state(kPort), "cancelled");
    update(kPort);
    ASSERT_SOON(window->statusText().startsWith("Start at serial port"));
    EXPECT_TRUE(runningState());
    EXPECT_EQ(jobs.size(), 2U);
}

class BenchCountdown : public AppTest {
protected:
    FastClock fastTicks{10}; // ten seconds of the countdown in one
};

// A module's restart counts down on its line without an event: the bench's
// station sends the restarting run's value anew every second.
TEST_F(BenchCountdown, MovesBetweenEvents)
{
    benchPorts = {kPort};
    createWindows({}, &fastTicks);
    window->showBench();
    TfrmBench& bench = *window->bench();
    ASSERT_TRUE(QTest::qWaitFor([&bench] { return bench.row(kPort) != nullptr; }));
    bench.startPort(kPort);
    ASSERT_TRUE(QTest::qWaitFor([this] { return jobs.size() == 1; }));
    jobs[0].post({cEV_PROGRAMMING, 0});
    jobs[0].post({cEV_SETTLE, 25});
    const auto progress = [&bench] { return bench.table().text(0, BenchTable::Progress); };
    ASSERT_SOON(progress().startsWith("restarting 2"));
    ASSERT_SOON_EQ(progress(), QStringLiteral("restarting 0 s"));
    EXPECT_EQ(bench.row(kPort)->stateText(), "module restarting");
}

} // namespace
} // namespace zel::test
