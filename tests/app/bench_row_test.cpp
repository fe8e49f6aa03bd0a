// What a line of the bench shows of its port's run, from the run's state in
// the core, and what it keeps once the run has left the station.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/bench_row.h"
#include "app/bench_table.h"
#include "catalogue/embedded_image.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "station/run_texts.h"
#include "station/station_run.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_jobs.h"

namespace zel {
namespace {

constexpr EventSubject kLogger = EventSubject::Logger;
constexpr EventSubject kModule = EventSubject::Module;
constexpr EventSubject kAfter = EventSubject::ModuleAfterRestart;
const std::string kPort = "/dev/ttyUSB0";
const std::string kSuccess = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";

EventImage image()
{
    return {embeddedImages()[0].header, 484241, "ab"};
}

// A logger and its module found, the image chosen.
std::vector<WorkerEvent> identified()
{
    return {{cEV_START, 0}, {cEV_CLASS, 26145, {}, {}, kLogger}, {cEV_VERSION, 0x0205, {}, {}, kLogger},
        {cEV_CLASS, 26153, {}, {}, kModule}, {cEV_VERSION, 0x0109, {}, {}, kModule}};
}

std::vector<WorkerEvent> operator+(std::vector<WorkerEvent> events, const std::vector<WorkerEvent>& more)
{
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

class Row : public ::testing::Test {
protected:
    Row()
    {
        row.port = kPort;
        startRun();
    }

    // A run starts on the port, and the row shows it. The job's own events
    // (its start, its end after a Cancel) go nowhere: the test posts the run's.
    void startRun()
    {
        UpdateRequest request;
        request.port = kPort;
        request.clock = &clock;
        run = std::make_unique<StationRun>(1, request, AdapterInfo{}, nullptr, nullptr);
        run->start(jobs.starter(), unread, {}, -1);
        row.startRun(run->view());
    }

    void post(const std::vector<WorkerEvent>& events)
    {
        for (const WorkerEvent& event : events) {
            run->onEvent(event);
            row.run = run->view();
        }
    }

    test::ManualClock clock;
    test::ScriptedJobs jobs;
    std::shared_ptr<EventQueue> unread = std::make_shared<EventQueue>();
    std::unique_ptr<StationRun> run;
    BenchRow row;
};

struct RowCase {
    const char* name;
    std::vector<WorkerEvent> events;
    RowState state;
    const char* word;
    const char* module;
    std::string result;
};

TEST_F(Row, ShowsItsRunsStateInAWordTheModuleBeforeAndAfterAndTheResultWithItsReason)
{
    const WorkerEvent update{cEV_UPDATE, 0, {}, image()};
    const std::vector<WorkerEvent> programmed
        = identified() + std::vector<WorkerEvent>{update, {cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 99}, {cEV_SETTLE, 25}};
    const RowCase cases[] = {
        {"started", {{cEV_START, 0}}, RowState::Working, "identifying", "", ""},
        {"identified", identified(), RowState::Working, "identifying", "1.09 \u2192 \u2026", ""},
        {"transferring", identified() + std::vector<WorkerEvent>{update, {cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40}},
            RowState::Working, "transferring", "1.09 \u2192 \u2026", ""},
        {"restarting", programmed, RowState::Working, "module restarting", "1.09 \u2192 \u2026", ""},
        {"verifying", programmed + std::vector<WorkerEvent>{{cEV_CLASS, 26153, {}, {}, kAfter}}, RowState::Working,
            "verifying", "1.09 \u2192 \u2026", ""},
        {"updated",
            programmed
                + std::vector<WorkerEvent>{{cEV_CLASS, 26153, {}, {}, kAfter}, {cEV_VERSION, 0x010A, {}, {}, kAfter},
                    {cEV_DONE, 0, {}, image()}},
            RowState::Succeeded, "done", "1.09 \u2192 1.10", kSuccess},
        {"refused before programming", identified() + std::vector<WorkerEvent>{{cEV_FAILED, cEX_LOGGER_NOT_READY}},
            RowState::Failed, "failed", "1.09 \u2192 -", failureText(cEX_LOGGER_NOT_READY, kPort)},
        // The image was chosen, but the logger refused the pass-through: not
        // a byte reached the module.
        {"pass-through refused", identified() + std::vector<WorkerEvent>{update, {cEV_FAILED, cEX_LOGGER_NOT_READY}},
            RowState::Failed, "failed", "1.09 \u2192 -", failureText(cEX_LOGGER_NOT_READY, kPort)},
        {"cut off while programming",
            identified()
                + std::vector<WorkerEvent>{update, {cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40},
                    {cEV_FAILED, cEX_PORT_IO, "The port went."}},
            RowState::Failed, "failed", "1.09 \u2192 1.10 incomplete",
            "The port went. \u2014 " + failureText(cEX_PORT_IO, kPort)},
        {"cancelled while programming",
            identified()
                + std::vector<WorkerEvent>{update, {cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40},
                    {cEV_FAILED, cEX_CANCELLED}},
            RowState::Cancelled, "cancelled", "1.09 \u2192 1.10 incomplete", "Process cancelled!"},
        // The module had the whole image and restarted: it is not left with part of one.
        {"cancelled while restarting", programmed + std::vector<WorkerEvent>{{cEV_FAILED, cEX_CANCELLED}},
            RowState::Cancelled, "cancelled", "1.09 \u2192 -", "Process cancelled!"},
        {"port not opened", {{cEV_START, 0}, {cEV_FAILED, cEX_PORT_NOT_READY, "No such port."}}, RowState::Failed,
            "failed", "", "No such port. \u2014 " + failureText(cEX_PORT_NOT_READY, kPort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startRun();
        post(c.events);
        EXPECT_EQ(row.state(), c.state);
        EXPECT_EQ(row.stateText(), c.word);
        EXPECT_EQ(row.moduleText(), c.module);
        EXPECT_EQ(row.resultLine(), c.result);
        EXPECT_EQ(row.going(), !run->ended());
        EXPECT_EQ(row.moduleIncomplete(), std::string(c.module).ends_with(" incomplete"));
        EXPECT_TRUE(stateLabel(row).endsWith(QString::fromUtf8(c.word))) << "a symbol, then the word";
    }
}

TEST_F(Row, TheBarShowsBytesPerSecondAndTimeLeftThenTheRestartsCountdownAndIsFullOnceUpdated)
{
    post(identified() + std::vector<WorkerEvent>{{cEV_UPDATE, 0, {}, image()}, {cEV_PROGRAMMING, 0}});
    EXPECT_EQ(row.progressText(), "") << "no rate before the first part has gone";
    clock.sleepMs(10000);
    post({{cEV_PROGRESS, 33}});
    // A third of 484241 bytes in 10 s, two thirds still to go.
    EXPECT_EQ(row.progressValue(), 33);
    EXPECT_EQ(row.progressText(), "16141 B/s  0:20 left");
    EXPECT_EQ(loggerText(*row.run), "26145 V2.05");

    post({{cEV_PROGRESS, 99}, {cEV_SETTLE, 25}});
    EXPECT_EQ(row.progressValue(), 100) << "the module has the whole image";
    EXPECT_EQ(row.progressText(), "restarting 25 s");
    clock.sleepMs(8000);
    row.run = run->view(); // as the station sends it anew every second
    EXPECT_EQ(row.progressText(), "restarting 17 s");
    post({{cEV_VERSION, 0x010A, {}, {}, kAfter}, {cEV_DONE, 0, {}, image()}});
    EXPECT_EQ(row.progressValue(), 100);
    EXPECT_EQ(row.progressText(), "");
}

TEST_F(Row, CancelAskedShowsEndingUntilTheRunHasEnded)
{
    post(identified());
    run->cancel();
    row.run = run->view();
    EXPECT_EQ(row.state(), RowState::Ending);
    EXPECT_EQ(row.stateText(), "ending");
    post({{cEV_FAILED, cEX_CANCELLED}});
    EXPECT_EQ(row.state(), RowState::Cancelled);
    EXPECT_EQ(row.stateText(), "cancelled");
}

TEST_F(Row, ALoggerPluggedInAnewStartsTheLineAfreshOnceItsOldRunHasEnded)
{
    post(identified());
    row.plugged = false;
    row.plugIn(); // plugged in again while the old run still ends
    EXPECT_TRUE(row.going());
    EXPECT_EQ(loggerText(*row.run), "26145 V2.05") << "the old run's line stays until it has ended";

    post({{cEV_FAILED, cEX_PORT_IO}});
    row.plugged = false;
    EXPECT_EQ(row.state(), RowState::Failed) << "the result stays shown when the logger goes";
    EXPECT_FALSE(row.startable());
    row.plugIn();
    EXPECT_EQ(row.state(), RowState::Ready);
    EXPECT_FALSE(row.run);
    EXPECT_EQ(row.resultLine(), "");
    EXPECT_TRUE(row.startable());
    row.plugged = false;
    EXPECT_EQ(row.state(), RowState::Unplugged);
}

TEST_F(Row, AStartThatMadeNoRunSaysWhyOverTheLastResult)
{
    post(identified() + std::vector<WorkerEvent>{{cEV_FAILED, cEX_LOGGER_NOT_READY}});
    row.notStarted = "Held elsewhere.";
    EXPECT_EQ(row.state(), RowState::NotStarted);
    EXPECT_EQ(row.resultLine(), "Held elsewhere.");
    startRun();
    EXPECT_EQ(row.state(), RowState::Working);
    EXPECT_EQ(row.resultLine(), "");
}

TEST(StateColour, EveryStateHasAColourAndThoseThatDifferInMeaningDifferInColour)
{
    EXPECT_NE(stateColour(RowState::Succeeded), stateColour(RowState::Failed));
    EXPECT_NE(stateColour(RowState::Working), stateColour(RowState::Succeeded));
    EXPECT_NE(stateColour(RowState::Working), stateColour(RowState::Failed));
    EXPECT_NE(stateColour(RowState::Ending), stateColour(RowState::Failed));
    EXPECT_NE(stateColour(RowState::Ready), stateColour(RowState::Working));
}

} // namespace
} // namespace zel
