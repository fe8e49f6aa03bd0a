// The record of a run (history/run_record.h), folded from scripted event
// sequences in the order a run posts them (module/ke_comm_thread.cpp,
// link/job_run.h). The request's clock moves only where the script says, so
// the transfer time is exact; the wall clock gives fixed start and end times.

#include "history/run_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/failure_codes.h"
#include "tests/history/record_print.h"
#include "tests/support/manual_clock.h"

namespace zel {
namespace {

using namespace std::chrono;

// The chosen image's stored bytes: one million bytes, and their SHA-256.
constexpr std::int64_t kStoredSize = 1000000;
constexpr const char* kChosenSha = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

constexpr std::uint16_t kLogger = 26145;
constexpr std::uint16_t kModule = 26153;
constexpr const char* kPort = "/dev/ttyUSB3";

const TBl3FileHeader kOtherPlatform{kModule, 1, 5, 6, 3, "01.02.2023 10:00:00", 4, 1};
const TBl3FileHeader kChosen{kModule, 1, 10, 7, 3, "14.03.2024 09:30:00", 4, 1};
const TBl3FileHeader kFileOnly{kModule, 2, 0, 7, 3, "", 4, 1};

const AdapterInfo kAdapter{"FT5XK3QZ", "0403", "6001"};

const system_clock::time_point kStart = sys_days{2024y / February / 29} + 23h + 59min + 59s + 42ms;
const system_clock::time_point kEnd = sys_days{2024y / March / 1} + 1min + 2s + 500ms;
constexpr const char* kStartText = "2024-02-29T23:59:59.042Z";
constexpr const char* kEndText = "2024-03-01T00:01:02.500Z";

// One event of a script, after the request's clock has moved `afterMs`.
struct Step {
    WorkerEvent event;
    std::uint32_t afterMs = 0;
};
using Script = std::vector<Step>;

Script operator+(Script first, const Script& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

Step ev(int code, std::int32_t value, std::uint32_t afterMs = 0)
{
    return {{code, value, {}, {}}, afterMs};
}

// An identification event and whom it describes.
Step about(EventSubject subject, int code, std::int32_t value, std::uint32_t afterMs = 0)
{
    return {{code, value, {}, {}, subject}, afterMs};
}

// A candidate names its header only; the image being programmed comes with
// its stored size and fingerprint (none for a header read from a text).
Step imageEvent(int code, std::int32_t value, const TBl3FileHeader& image)
{
    const bool stored = code != cEV_CHECK && image == kChosen;
    return {{code, value, {}, EventImage{image, stored ? kStoredSize : 0, stored ? kChosenSha : ""}}, 0};
}

Step failed(std::int32_t code, std::string reason = {})
{
    return {{cEV_FAILED, code, std::move(reason), {}}, 0};
}

Script logger(std::uint16_t version = 0x0203)
{
    return {ev(cEV_START, 0), about(EventSubject::Logger, cEV_CLASS, kLogger),
        about(EventSubject::Logger, cEV_VERSION, version)};
}

// Update class, platform and print, then the running firmware as
// reportRunningFirmware posts it.
Script module(std::uint16_t platform = 7)
{
    constexpr EventSubject m = EventSubject::Module;
    return {about(m, cEV_UPDATE_CLASS, kModule), about(m, cEV_PLATFORM, platform), about(m, cEV_PRINT, 3),
        about(m, cEV_CLASS, kModule), about(m, cEV_VERSION, 0x0105), about(m, cEV_PRINT, 3),
        about(m, cEV_PLATFORM, platform)};
}

Script choice(const TBl3FileHeader& image = kChosen)
{
    return {
        imageEvent(cEV_CHECK, 1, kOtherPlatform), imageEvent(cEV_CHECK, 2, image), imageEvent(cEV_UPDATE, 5, image)};
}

// Progress 0, 50 and 99 percent, the last 42.75 s after the image was
// chosen; a transfer that breaks off stops at 50 %, 21.2 s after it.
Script transfer(bool complete = true)
{
    Script steps{ev(cEV_TEXT, 1), ev(cEV_PROGRESS, 0, 1200), ev(cEV_PROGRESS, 50, 20000)};
    if (complete)
        steps.push_back(ev(cEV_PROGRESS, 99, 21550));
    return steps;
}

// The identity after the restart, after the module's 25 s to settle.
Script after(std::uint16_t version = 0x010A)
{
    return {ev(cEV_SETTLE, 25), about(EventSubject::ModuleAfterRestart, cEV_CLASS, kModule, 25000),
        about(EventSubject::ModuleAfterRestart, cEV_VERSION, version)};
}

Step done()
{
    return imageEvent(cEV_DONE, 5, kChosen);
}

// What every record of these scripts holds.
RunRecord ending(RunOutcome outcome, std::int32_t code, std::string text)
{
    RunRecord r;
    r.startTime = kStartText;
    r.endTime = kEndText;
    r.port = kPort;
    r.adapter = kAdapter;
    r.outcome = outcome;
    r.resultCode = code;
    r.resultText = std::move(text);
    return r;
}

void identified(RunRecord& r)
{
    r.loggerClass = kLogger;
    r.loggerVersion = "2.03";
    r.moduleClass = kModule;
    r.moduleVersion = "1.05";
    r.modulePlatform = 7;
    r.modulePrint = 3;
}

void chose(RunRecord& r)
{
    r.imageClass = kModule;
    r.imageVersion = "1.10";
    r.imageDate = "14.03.2024 09:30:00";
    r.imageSha256 = kChosenSha;
}

class Recorder : public ::testing::Test {
protected:
    Recorder()
    {
        request.port = kPort;
        request.clock = &clock;
    }

    // Plays the script; fold() must say "ended" exactly at the end event.
    RunRecord play(const Script& script)
    {
        std::deque<system_clock::time_point> wallTimes{kStart, kEnd};
        RunRecorder recorder(request, kAdapter, [&wallTimes] {
            const auto now = wallTimes.front();
            if (wallTimes.size() > 1)
                wallTimes.pop_front();
            return now;
        });
        for (std::size_t i = 0; i < script.size(); ++i) {
            clock.sleepMs(script[i].afterMs);
            const bool ended = recorder.fold(script[i].event);
            EXPECT_EQ(ended, i + 1 == script.size()) << "event " << i << " (code " << script[i].event.code << ")";
        }
        return recorder.record();
    }

    test::ManualClock clock; // starts just before the tick count wraps
    UpdateRequest request;
};

TEST_F(Recorder, ASuccessfulRunFillsEveryField)
{
    const RunRecord record = play(logger() + module() + choice() + transfer() + after() + Script{done()});

    RunRecord expected = ending(RunOutcome::Succeeded, 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    identified(expected);
    chose(expected);
    expected.moduleClassAfter = kModule;
    expected.moduleVersionAfter = "1.10"; // the image's version, as the module reports it after the restart
    expected.bytesSent = 1000000; // 99 % is every stored byte
    expected.transferSeconds = 42.75; // up to the last progress, not the settling after it
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(record.finished());
}

TEST_F(Recorder, TheRecordBeforeTheEndIsUnfinished)
{
    std::deque<system_clock::time_point> wallTimes{kStart};
    RunRecorder recorder(request, kAdapter, [&wallTimes] { return wallTimes.front(); });
    EXPECT_EQ(recorder.record().startTime, kStartText);
    EXPECT_EQ(recorder.record().port, kPort);
    EXPECT_EQ(recorder.record().adapter, kAdapter);
    for (const Step& step : logger() + module() + choice())
        EXPECT_FALSE(recorder.fold(step.event));
    EXPECT_FALSE(recorder.record().finished());
    EXPECT_FALSE(recorder.record().endTime);
    EXPECT_FALSE(recorder.record().resultCode);
    EXPECT_EQ(recorder.record().imageSha256, kChosenSha);
    EXPECT_EQ(recorder.record().bytesSent, 0);
}

struct FailureCase {
    const char* name;
    Script script;
    std::int32_t code;
    const char* text;
    std::function<void(RunRecord&)> fill; // what else the record holds
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderFailure : public Recorder, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(RecorderFailure, KeepsTheCodeTheTextAndWhatTheRunGotTo)
{
    const FailureCase& c = GetParam();
    RunRecord expected = ending(RunOutcome::Failed, c.code, c.text);
    if (c.fill)
        c.fill(expected);
    EXPECT_EQ(play(c.script), expected);
}

const std::string kBusy = "The port is held by minicom (process 4711): close it, then start again.";

INSTANTIATE_TEST_SUITE_P(Runs, RecorderFailure,
    ::testing::Values(
        FailureCase{"PortNotReady", {ev(cEV_START, 0), failed(cEX_PORT_NOT_READY, kBusy)}, cEX_PORT_NOT_READY,
            "Aborted because serial port \"/dev/ttyUSB3\" is not ready!", [](RunRecord& r) { r.resultReason = kBusy; }},
        FailureCase{"LoggerNotUpdatable", logger(0x0105) + Script{failed(cEX_NO_UPDATE)}, cEX_NO_UPDATE,
            "Aborted because no update is available for this logger!",
            [](RunRecord& r) {
                r.loggerClass = kLogger;
                r.loggerVersion = "1.05";
            }},
        FailureCase{"TransferBrokeOff",
            logger() + module() + choice() + transfer(false) + Script{failed(cEX_KE_TIMEOUT)}, cEX_KE_TIMEOUT,
            "cEX_KE_TIMEOUT",
            [](RunRecord& r) {
                identified(r);
                chose(r);
                r.bytesSent = 505050; // 50 % of 1000000 stored bytes, 99 % being all
                r.transferSeconds = 21.2;
            }},
        FailureCase{"OtherFirmwareAfterTheRestart",
            logger() + module() + choice() + transfer() + after(0x0105) + Script{failed(cEX_UPDATE_FAILED)},
            cEX_UPDATE_FAILED, "Update was not successfull!",
            [](RunRecord& r) {
                identified(r);
                chose(r);
                r.moduleClassAfter = kModule;
                r.moduleVersionAfter = "1.05";
                r.bytesSent = 1000000;
                r.transferSeconds = 42.75;
            }},
        // A header read from a text has no stored bytes: no hash, no bytes.
        FailureCase{"ImageWithoutStoredBytes", logger() + module() + choice(kFileOnly) + Script{failed(cEX_NO_IMAGE)},
            cEX_NO_IMAGE, "There is no update available or the logger has another update ID!",
            [](RunRecord& r) {
                identified(r);
                r.imageClass = kModule;
                r.imageVersion = "2.00";
                r.imageDate = "";
                r.transferSeconds = 0.0;
            }},
        // The module reports no firmware of its own: platform and print only.
        FailureCase{"UnknownModuleReadInfoOnly",
            logger()
                + Script{about(EventSubject::Module, cEV_UPDATE_CLASS, kModule),
                    about(EventSubject::Module, cEV_PLATFORM, 7), about(EventSubject::Module, cEV_PRINT, 3),
                    about(EventSubject::Module, cEV_UNKNOWN_MODULE, 0), imageEvent(cEV_CHECK, 2, kChosen),
                    failed(cEX_INFO_ONLY)},
            cEX_INFO_ONLY, "Only read update info!",
            [](RunRecord& r) {
                r.loggerClass = kLogger;
                r.loggerVersion = "2.03";
                r.modulePlatform = 7;
                r.modulePrint = 3;
            }},
        // A failure without a code of its own never reads as a success.
        FailureCase{"WithoutACode", {ev(cEV_START, 0), failed(cEX_OTHER, "std::bad_alloc")}, kGeneralFailureResult,
            "Fatal Exception has occurred!", [](RunRecord& r) { r.resultReason = "std::bad_alloc"; }}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

// Two jobs the logger did not answer, the second one before it identified
// anything; the third job runs through. Its values, its transfer time.
TEST_F(Recorder, ARepeatedRunKeepsTheLastAttemptsValuesAndCountsTheRepeats)
{
    const Script firstJob = logger(0x0201) + module(5) + Script{ev(cEV_RETRY, 5)};
    const Script secondJob = {ev(cEV_START, 1, 1500), ev(cEV_RETRY, 5)};
    Script lastJob = logger() + module() + choice() + transfer() + after() + Script{done()};
    lastJob.front() = ev(cEV_START, 2, 1500);

    RunRecord expected = ending(RunOutcome::Succeeded, 0, "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    identified(expected);
    chose(expected);
    expected.moduleClassAfter = kModule;
    expected.moduleVersionAfter = "1.10";
    expected.bytesSent = 1000000;
    expected.transferSeconds = 42.75;
    expected.repeats = 2;
    EXPECT_EQ(play(firstJob + secondJob + lastJob), expected);
}

TEST_F(Recorder, ARecordKeepsItsBenchIdAndAccountThroughTheRepeats)
{
    RunRecorder recorder(request, kAdapter);
    const RunAccount account{"tech", "Ana Weber", "WO-4711", "synchronised", "1.0"};
    recorder.setOrigin("bench 'north'", "0f8fad5b-d9cb-469f-a165-70867728950e", account);
    Script again = logger();
    again.front() = ev(cEV_START, 1, 1500);
    for (const Step& step : logger() + Script{ev(cEV_RETRY, 5)} + again)
        recorder.fold(step.event);
    EXPECT_EQ(recorder.record().repeats, 1);
    EXPECT_EQ(recorder.record().bench, "bench 'north'");
    EXPECT_EQ(recorder.record().uuid, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(recorder.record().account, account);
}

TEST_F(Recorder, AnEarlierAttemptsModuleIsNotKeptWhenTheLastOneEndsBeforeIt)
{
    const Script firstJob = logger(0x0201) + module(5) + choice() + Script{ev(cEV_PROGRESS, 30, 900), ev(cEV_RETRY, 5)};
    const Script lastJob = {ev(cEV_START, 1, 1500), about(EventSubject::Logger, cEV_CLASS, kLogger),
        about(EventSubject::Logger, cEV_VERSION, 0x0203), failed(cEX_CANCELLED)};

    RunRecord expected = ending(RunOutcome::Failed, cEX_CANCELLED, "Process cancelled!");
    expected.loggerClass = kLogger;
    expected.loggerVersion = "2.03";
    expected.repeats = 1;
    EXPECT_EQ(play(firstJob + lastJob), expected);
}

TEST_F(Recorder, ARunThatGaveUpAfterItsRepeats)
{
    const std::string reason = "The logger did not answer, also after 3 automatic repeats: check its USB cable.";
    Script script;
    for (int repeats = 0; repeats < 3; ++repeats)
        script = script + Script{ev(cEV_START, repeats, 1500), ev(cEV_RETRY, 5)};
    script = script + Script{ev(cEV_START, 3, 1500), failed(cEX_NO_ANSWER, reason)};

    RunRecord expected = ending(RunOutcome::Failed, cEX_NO_ANSWER,
        "Aborted because the logger did not answer, also after the automatic repeats!");
    expected.resultReason = reason;
    expected.repeats = 3;
    EXPECT_EQ(play(script), expected);
}

TEST_F(Recorder, EventsAfterTheEndChangeNothing)
{
    std::deque<system_clock::time_point> wallTimes{kStart, kEnd, kEnd + 1h};
    RunRecorder recorder(request, kAdapter, [&wallTimes] {
        const auto now = wallTimes.front();
        wallTimes.pop_front();
        return now;
    });
    for (const Step& step : logger() + Script{failed(cEX_NO_UPDATE)})
        recorder.fold(step.event);
    const RunRecord ended = recorder.record();
    for (const Step& step : Script{ev(cEV_START, 1), ev(cEV_CLASS, 1), done()})
        EXPECT_FALSE(recorder.fold(step.event));
    EXPECT_EQ(recorder.record(), ended);
}

TEST(RecordTexts, TimesAreUtcWithMilliseconds)
{
    const struct {
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{} - 1ms, "1969-12-31T23:59:59.999Z"},
        {kStart, kStartText},
        {sys_days{2041y / January / 1} + 999us, "2041-01-01T00:00:00.000Z"},
        {sys_days{2041y / January / 1} + 1ms + 999us, "2041-01-01T00:00:00.001Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isoUtcText(c.time), c.text);
}

} // namespace
} // namespace zel
