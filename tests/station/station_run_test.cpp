// What a front end draws of one run: the value the station makes of its
// events, and the words the core makes of that value. The run is fed the
// events a job would post; its clock is the test's.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/embedded_image.h"
#include "link/failure_codes.h"
#include "station/run_tally.h"
#include "station/run_texts.h"
#include "station/station_run.h"
#include "tests/support/manual_clock.h"

namespace zel {
namespace {

using Events = std::vector<WorkerEvent>;

// The subject tells a reading taken before the new image from one taken after the module's
// restart. With the same class, cEV_CLASS for kModule belongs to identifying, while for kAfter it
// moves a restarting run on to Verifying.
constexpr EventSubject kModule = EventSubject::Module;
constexpr EventSubject kAfter = EventSubject::ModuleAfterRestart;

// The expected texts below take the name WLAN ZEL5x0R2 and the version 1.10 from this header, so
// they hold only while the first embedded image is that one. The size is the base of the rate
// worked out further down. kChosen copies this value during static initialisation, so it has to
// stay defined after it.
const EventImage kImage{embeddedImages()[0].header, 484241, "ab"};

// Identified, module 1.09, image 1.10 chosen.
const Events kChosen{{cEV_START, 0}, {cEV_CLASS, 26153, {}, {}, kModule}, {cEV_VERSION, 0x0109, {}, {}, kModule},
    {cEV_UPDATE, 0, {}, kImage}};

// The left side is taken by value, so extending a shared sequence such as kChosen works on a copy
// and the constant stays as it is for the next case.
Events operator+(Events events, const Events& more)
{
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

// Feeds a StationRun by hand, with no job behind it, so that its value depends on nothing but the
// events given and the clock the test moves.
class RunValue : public ::testing::Test {
protected:
    RunValue()
    {
        // The run tells the time by the fixture's clock through this pointer. The clock stands
        // still unless a test moves it, so countdowns and rates come out the same on a slow
        // machine.
        request.port = "/dev/ttyUSB0";
        request.clock = &clock;
    }

    // Each call makes a run of its own, so no case of a table inherits a phase, percent or repeat
    // count from the one before. The view is returned by value and outlives the run it was taken
    // from.
    RunView after(const Events& events)
    {
        StationRun run(1, request, AdapterInfo{}, nullptr, nullptr);
        feed(run, events);
        return run.view();
    }

    // Events go in one by one in the order listed. The order carries meaning: the same cEV_FAILED
    // leaves an incomplete module after cEV_PROGRAMMING, but not after cEV_SETTLE.
    static void feed(StationRun& run, const Events& events)
    {
        for (const WorkerEvent& event : events)
            run.onEvent(event);
    }

    test::ManualClock clock;
    UpdateRequest request;
};

// One row: the events fed, then what the view must say after the last of them. The module text is
// the version read before, an arrow, and what is known of the version after.
struct ValueCase {
    const char* name;
    Events events;
    RunPhase phase;
    bool incomplete;
    int percent;
    const char* module;
};

// A version word holds the major number in its high byte and the minor in its low byte, shown as
// two decimal digits: 0x0109 reads 1.09 and 0x010A reads 1.10. After the arrow an ellipsis stands
// while the run is going, and a dash once it has ended without a version to name.
TEST_F(RunValue, ThePhaseThePercentAndTheModuleFollowTheEvents)
{
    const Events programmed = kChosen + Events{{cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40}};
    // The last progress is 99, yet the rows built on this expect 100: the step to 100 comes with
    // cEV_SETTLE, not from a progress event.
    const Events restarting = programmed + Events{{cEV_PROGRESS, 99}, {cEV_SETTLE, 25}};
    // A run is incomplete only if it ended between cEV_PROGRAMMING and cEV_SETTLE. Before that
    // span no byte has reached the module, after it the module has the whole image, and while the
    // run is still going nothing is decided. A repeat's cEV_START drops the percent and the
    // version read earlier, and a kept module counts as 100 % though nothing was sent.
    const ValueCase cases[] = {
        {"identifying", {{cEV_START, 0}}, RunPhase::Identifying, false, 0, ""},
        {"image chosen", kChosen, RunPhase::Transferring, false, 0, "1.09 \u2192 \u2026"},
        {"programming", programmed, RunPhase::Transferring, false, 40, "1.09 \u2192 \u2026"},
        {"the pass-through refused: no byte reached the module", kChosen + Events{{cEV_FAILED, cEX_LOGGER_NOT_READY}},
            RunPhase::Failed, false, 0, "1.09 \u2192 -"},
        {"broken off while programming", programmed + Events{{cEV_FAILED, cEX_KE_TIMEOUT}}, RunPhase::Failed, true, 40,
            "1.09 \u2192 1.10 incomplete"},
        {"cancelled while programming", programmed + Events{{cEV_FAILED, cEX_CANCELLED}}, RunPhase::Cancelled, true, 40,
            "1.09 \u2192 1.10 incomplete"},
        {"the transfer has ended: 100 %", restarting, RunPhase::Restarting, false, 100, "1.09 \u2192 \u2026"},
        {"cancelled while the module restarts: it has the whole image",
            restarting + Events{{cEV_FAILED, cEX_CANCELLED}}, RunPhase::Cancelled, false, 100, "1.09 \u2192 -"},
        {"verifying", restarting + Events{{cEV_CLASS, 26153, {}, {}, kAfter}}, RunPhase::Verifying, false, 100,
            "1.09 \u2192 \u2026"},
        {"verified", restarting + Events{{cEV_VERSION, 0x010A, {}, {}, kAfter}, {cEV_DONE, 0, {}, kImage}},
            RunPhase::Succeeded, false, 100, "1.09 \u2192 1.10"},
        {"a repeat identifies anew", programmed + Events{{cEV_RETRY, 0}, {cEV_START, 1}}, RunPhase::Identifying, false,
            0, ""},
        {"kept as it was", kChosen + Events{{cEV_DONE, 0, kAlreadyUpToDate, kImage}}, RunPhase::Succeeded, false, 100,
            "1.09, kept"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as every row fails at the same expectations.
        SCOPED_TRACE(c.name);
        const RunView run = after(c.events);
        EXPECT_EQ(run.phase, c.phase);
        EXPECT_EQ(run.incomplete(), c.incomplete);
        EXPECT_EQ(run.percent, c.percent);
        EXPECT_EQ(moduleText(run), c.module);
    }
}

// History reads the module after a run from its record, in the bench's words.
TEST_F(RunValue, ARecordSaysWhatTheModuleHoldsAfterTheRunAsTheBenchSaidIt)
{
    const Events programmed = kChosen + Events{{cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40}};
    const Events restarted = programmed + Events{{cEV_PROGRESS, 99}, {cEV_SETTLE, 25}};
    // The record's text has only the part after the arrow. A refused pass-through gives an empty
    // text here, where the live view shows a dash.
    const struct {
        const char* name;
        Events events;
        const char* after;
    } cases[] = {
        {"the pass-through refused", kChosen + Events{{cEV_FAILED, cEX_LOGGER_NOT_READY}}, ""},
        {"broken off while programming", programmed + Events{{cEV_FAILED, cEX_KE_TIMEOUT}}, "1.10 incomplete"},
        {"verified", restarted + Events{{cEV_VERSION, 0x010A, {}, {}, kAfter}, {cEV_DONE, 0, {}, kImage}}, "1.10"},
        // A module that runs the image already is not given it: no image is chosen.
        {"kept as it was",
            Events{{cEV_START, 0}, {cEV_CLASS, 26153, {}, {}, kModule}, {cEV_VERSION, 0x0109, {}, {}, kModule},
                {cEV_DONE, 0, kAlreadyUpToDate, kImage}},
            "1.09, kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run(1, request, AdapterInfo{}, nullptr, nullptr);
        feed(run, c.events);
        EXPECT_EQ(moduleAfterText(run.record()), c.after);
        // Ties the record's words to the live ones: "1.09 → 1.10 incomplete" ends with "1.10
        // incomplete". An empty text ends every string, so for the refused run the expectation
        // above is the one that decides.
        EXPECT_TRUE(moduleText(run.view()).ends_with(c.after)) << moduleText(run.view());
    }
}

// The bench and the records server number a record each their own way; its
// UUID is the name they share.
TEST(RecordName, IsTheUuidsFirstEightHexDigitsOrTheStoresIdWithoutOne)
{
    // A UUID that is there wins over the store's id and keeps its letter case. It is shortened
    // only if it begins with eight hex digits: "0f8fad5" has seven and "north-7" other letters, so
    // both stay whole. With neither UUID nor id the name is empty.
    const struct {
        const char* uuid;
        std::optional<std::int64_t> id;
        const char* name;
    } cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", 29, "0f8fad5b"},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", 29, "0F8FAD5B"},
        {"", 29, "29"}, // a record of the first schema
        {"", std::nullopt, ""},
        {"north-7", 3, "north-7"}, // another program's id: whole
        {"0f8fad5", 3, "0f8fad5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        RunRecord record;
        record.uuid = c.uuid;
        record.id = c.id;
        EXPECT_EQ(recordName(record), c.name);
    }
}

// The advice about the logger appears from the second repeat on, follows the reason of the latest
// cEV_RETRY, and goes once the logger has answered. After the end event the outcome is the result,
// with the job's plain reason in front if it gave one.
TEST_F(RunValue, TheOutcomeGivesThePlainReasonFirstAndTellsOfALoggerThatDoesNotAnswer)
{
    // The value of cEV_START is the number of the repeat, 0 for the first attempt. A cEV_RETRY
    // without a text stands for a logger that gave no answer at all.
    const Events oneRepeat{{cEV_START, 0}, {cEV_RETRY, 0}, {cEV_START, 1}};
    const Events twoRepeats = oneRepeat + Events{{cEV_RETRY, 0}, {cEV_START, 2}};
    // The repeat's reason as the job gives it for answers that came back but
    // made no valid answer (link/comm_thread.cpp).
    const std::string damaged = "The logger's answers arrived damaged: check its USB cable, plug it in firmly and "
                                "leave out any USB hub or extension cable.";
    const Events damagedTwice{
        {cEV_START, 0}, {cEV_RETRY, 0, damaged}, {cEV_START, 1}, {cEV_RETRY, 0, damaged}, {cEV_START, 2}};
    // Asked for with the request's own port name, so the expected text follows the wording the
    // core has for that port.
    const std::string portGone = failureText(cEX_PORT_IO, request.port.name);
    const struct {
        const char* name;
        Events events;
        std::string outcome;
    } cases[] = {
        {"going", kChosen, ""},
        {"one repeat is a hiccup", oneRepeat, ""},
        {"two repeats without an answer", twoRepeats,
            "The logger does not answer: check its USB cable, that it is switched on and that it is not measuring. "
            "The update repeats by itself."},
        {"two repeats of answers that arrived damaged", damagedTwice,
            "The logger's answers arrived damaged: check its USB cable, plug it in firmly and leave out any USB hub "
            "or extension cable. The update repeats by itself."},
        {"damaged, then no answer at all", damagedTwice + Events{{cEV_RETRY, 0}, {cEV_START, 3}},
            "The logger does not answer: check its USB cable, that it is switched on and that it is not measuring. "
            "The update repeats by itself."},
        {"it answers after all", twoRepeats + Events{{cEV_CLASS, 26153, {}, {}, kModule}, {cEV_UPDATE, 0, {}, kImage}},
            ""},
        {"ended with a reason", kChosen + Events{{cEV_FAILED, cEX_PORT_IO, "The port went."}},
            "The port went. \u2014 " + portGone},
        {"ended without one", kChosen + Events{{cEV_DONE, 0, {}, kImage}},
            "Update WLAN ZEL5x0R2 V1.10 succesfully completed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeText(after(c.events)), c.outcome);
    }
}

TEST_F(RunValue, RateAndCountdownAreShownOnlyWhileTheyMove)
{
    StationRun run(1, request, AdapterInfo{}, nullptr, nullptr);
    // The clock does not move during the feed, so the full 10 s that follow lie between the start
    // of programming and the first progress.
    feed(run, kChosen + Events{{cEV_PROGRAMMING, 0}});
    EXPECT_EQ(rateText(run.view()), "") << "nothing has gone yet";
    clock.sleepMs(10000);
    // Progress runs to 99 for the whole image, so 33 is exactly a third: 484241 / 3 is 161413
    // bytes, in 10 s 16141 B/s. The remaining 322827 bytes take 20 s at that rate. Counted out of
    // 100 it would be 15979 B/s.
    run.onEvent({cEV_PROGRESS, 33});
    // A third of 484241 bytes in 10 s, two thirds still to go.
    EXPECT_EQ(rateText(run.view()), "16141 B/s  0:20 left");
    EXPECT_EQ(restartText(run.view()), "");

    // The event's value is the length of the restart in seconds. From here the countdown takes the
    // place of the rate.
    run.onEvent({cEV_SETTLE, 25});
    EXPECT_EQ(rateText(run.view()), "");
    EXPECT_EQ(restartText(run.view()), "restarting 25 s");
    // 17.5 s are left of the 25, and a started second counts as a whole one: 18.
    clock.sleepMs(7500);
    EXPECT_EQ(restartText(run.view()), "restarting 18 s");
    // Now 37.5 s have passed, more than the 25 announced. The countdown stays at 0 instead of
    // going negative, and the run still counts as restarting until its next event.
    clock.sleepMs(30000);
    EXPECT_EQ(restartText(run.view()), "restarting 0 s");

    run.cancel(); // no job: nothing to ask
    EXPECT_FALSE(run.view().cancelAsked);
}

// The progress as the bench's cell, the live table and the status line show
// it, from the run's value alone.
TEST(ProgressText, ThePercentWithTheRateWhileTheImageGoesAndTheCountdownWhileTheModuleRestarts)
{
    // Sets just the fields the progress text depends on; the others keep their defaults. The rate
    // is bytes per second, then seconds left.
    const auto view = [](RunPhase phase, int percent, TransferRate rate, int secondsLeft) {
        RunView run;
        run.phase = phase;
        run.percent = percent;
        run.rate = rate;
        run.restartSecondsLeft = secondsLeft;
        return run;
    };
    // The phase decides what is shown, not which fields are filled: the broken-off run still
    // carries a rate, but shows its percent alone. The time left is minutes and seconds, so 754 s
    // read 12:34.
    const struct {
        const char* name;
        RunView run;
        const char* progress;
    } cases[] = {
        {"identifying", view(RunPhase::Identifying, 0, {}, 0), "0%"},
        {"before the first part has gone", view(RunPhase::Transferring, 0, {}, 0), "0%"},
        {"going", view(RunPhase::Transferring, 42, {5520, 51}, 0), "42%  5520 B/s  0:51 left"},
        {"minutes left", view(RunPhase::Transferring, 7, {1200, 754}, 0), "7%  1200 B/s  12:34 left"},
        {"the module restarts", view(RunPhase::Restarting, 100, {}, 17), "restarting 17 s"},
        {"verifying", view(RunPhase::Verifying, 100, {}, 0), "100%"},
        {"broken off", view(RunPhase::Failed, 37, {5520, 51}, 0), "37%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressText(c.run), c.progress);
    }
}

// Every front end and listing joins a result and its reason one way: the
// plain reason first, the designed text unchanged after it.
TEST(ReasonAndResult, ThePlainReasonComesFirstAndEitherStandsAlone)
{
    // The dash stands only between two texts that are both there; an empty side leaves no
    // separator behind.
    EXPECT_EQ(reasonAndResult("The port went.", "Aborted because error when reading/writing to serial port!"),
        "The port went. \u2014 Aborted because error when reading/writing to serial port!");
    EXPECT_EQ(reasonAndResult("", "Process cancelled!"), "Process cancelled!");
    EXPECT_EQ(reasonAndResult("The port went.", ""), "The port went.");
    EXPECT_EQ(reasonAndResult("", ""), "");
}

// How a run ended is decided once, from its end event: its record and the
// value the front ends draw say the same.
TEST_F(RunValue, TheRecordAndTheRunsValueTakeOneEnd)
{
    const Events programmed = kChosen + Events{{cEV_PROGRAMMING, 0}, {cEV_PROGRESS, 40}};
    // The codes are written as numbers, not by their cEX_ names, so a renumbering of the failure
    // codes shows up here.
    const struct {
        const char* name;
        Events events;
        int code;
        const char* text;
        const char* reason;
        bool kept;
        RunPhase phase;
    } cases[] = {
        {"success", programmed + Events{{cEV_DONE, 0, {}, kImage}}, 0,
            "Update WLAN ZEL5x0R2 V1.10 succesfully completed.", "", false, RunPhase::Succeeded},
        {"failure with its reason", programmed + Events{{cEV_FAILED, cEX_PORT_IO, "The port went."}}, 11,
            "Aborted because error when reading/writing to serial port!", "The port went.", false, RunPhase::Failed},
        {"failure without a code", kChosen + Events{{cEV_FAILED, cEX_OTHER, "The tool did not start."}}, 1,
            "Fatal Exception has occurred!", "The tool did not start.", false, RunPhase::Failed},
        {"cancelled", programmed + Events{{cEV_FAILED, cEX_CANCELLED, "Cancelled while the image went."}}, 20,
            "Process cancelled!", "Cancelled while the image went.", false, RunPhase::Cancelled},
        {"kept as it was", kChosen + Events{{cEV_DONE, 0, kAlreadyUpToDate, kImage}}, 0,
            "WLAN ZEL5x0R2 V1.10 already up to date.", "", true, RunPhase::Succeeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run(1, request, AdapterInfo{}, nullptr, nullptr);
        feed(run, c.events);
        const RunView view = run.view();
        // A reference into the run, valid only while the run of this round lives.
        const RunRecord& record = run.record();
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.result, c.code);
        EXPECT_EQ(view.resultText, c.text);
        EXPECT_EQ(view.reason, c.reason);
        EXPECT_EQ(view.keptCurrent, c.kept);
        // A record knows no cancelled outcome of its own: a cancelled run is recorded as Failed
        // and told apart by its code 20, while the view has the phase Cancelled for it.
        EXPECT_EQ(record.outcome, c.code == 0 ? RunOutcome::Succeeded : RunOutcome::Failed);
        EXPECT_EQ(record.resultCode, view.result);
        EXPECT_EQ(record.resultText, view.resultText);
        // The record may have no reason where the view has an empty one; both mean that none was
        // given.
        EXPECT_EQ(record.resultReason.value_or(""), view.reason);
    }
}

// The tally counts calls, not distinct runs, so one RunView counted again with another phase
// serves as several runs.
TEST(RunTallyText, CountsEachRunByHowItStandsAndNamesWhatThereIs)
{
    RunTally tally;
    // States without a run are left out of the text, except that an empty tally still says "0
    // updated".
    EXPECT_EQ(tally.text(), "0 updated");
    RunView run;
    // A fresh RunView has not ended, so it counts as running.
    tally.count(run);
    run.phase = RunPhase::Succeeded;
    tally.count(run);
    tally.count(run);
    run.phase = RunPhase::Cancelled;
    tally.count(run);
    EXPECT_EQ(tally.text(), "1 running, 2 updated, 1 cancelled");
    run.phase = RunPhase::Failed;
    tally.count(run);
    // Two updated, one cancelled and one failed make 4; the running one is not among them. In the
    // text below failed stands before cancelled, though it was counted later: the order is fixed.
    EXPECT_EQ(tally.ended(), 4);
    EXPECT_EQ(tally.text(), "1 running, 2 updated, 1 failed, 1 cancelled");
}

} // namespace
} // namespace zel
