// The machine-readable events of zel-update-cli: every object carries time,
// port, event name, code, value and the report text, the identification
// events their decoded fields, the image events the image, and a run closes
// with its result.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "catalogue/embedded_image.h"
#include "cli/json_events.h"
#include "link/failure_codes.h"
#include "station/station_run.h"
#include "tests/support/manual_clock.h"
#include "tests/support/readme_block.h"

namespace zel::cli {
namespace {

using nlohmann::json;

// 2026-12-16 09:02:14.120 UTC
const WallClock::time_point kWhen{std::chrono::milliseconds(1797411734120LL)};

// An event's object, with the report the station made of it.
json objectOf(const WorkerEvent& event, const std::string& port, WallClock::time_point when)
{
    return eventJson(event, describeEvent(event, port), port, when);
}

TEST(JsonEvents, TimeIsUtcWithMilliseconds)
{
    EXPECT_EQ(objectOf({cEV_PROGRESS, 1, {}}, "p", kWhen).at("time"), "2026-12-16T09:02:14.120Z");
    EXPECT_EQ(objectOf({cEV_PROGRESS, 1, {}}, "p", WallClock::time_point{std::chrono::milliseconds(5)}).at("time"),
        "1970-01-01T00:00:00.005Z");
}

TEST(JsonEvents, EveryEventCarriesTheCommonFields)
{
    const json object = objectOf({cEV_PROGRESS, 42, {}}, "/dev/ttyUSB0", kWhen);
    EXPECT_EQ(object,
        (json{{"schema", 1}, {"time", "2026-12-16T09:02:14.120Z"}, {"port", "/dev/ttyUSB0"}, {"event", "progress"},
            {"code", 1}, {"value", 42}, {"text", "Progress 42%"}}));
}

TEST(JsonEvents, IdentificationEventsAddTheirDecodedFields)
{
    const struct {
        WorkerEvent event;
        json decoded;
    } cases[] = {
        {{cEV_CLASS, 26145, {}}, {{"class", 26145}, {"class_name", "ZEL520Rx"}}},
        {{cEV_CLASS, 12345, {}}, {{"class", 12345}, {"class_name", "?"}}},
        {{cEV_UPDATE_CLASS, 26153, {}}, {{"update_class", 26153}, {"class_name", "WLAN ZEL5x0R2"}}},
        {{cEV_VERSION, 0x010A, {}}, {{"version", "1.10"}}},
        {{cEV_VERSION, 0x0205, {}}, {{"version", "2.05"}}},
        {{cEV_PLATFORM, 18, {}}, {{"platform", 18}, {"platform_name", "NINA"}}},
        {{cEV_PRINT, 31, {}}, {{"print", 31}, {"print_name", "NINA W1 UART"}}},
    };
    for (const auto& c : cases) {
        const json object = objectOf(c.event, "p", kWhen);
        for (const auto& [key, value] : c.decoded.items())
            EXPECT_EQ(object.at(key), value) << object.dump();
    }
}

TEST(JsonEvents, IdentificationEventsSayWhomTheyDescribe)
{
    const struct {
        EventSubject subject;
        const char* name;
    } cases[] = {{EventSubject::Logger, "logger"}, {EventSubject::Module, "module"},
        {EventSubject::ModuleAfterRestart, "module_after"}};
    for (const auto& c : cases)
        EXPECT_EQ(objectOf({cEV_CLASS, 26153, {}, {}, c.subject}, "p", kWhen).at("subject"), c.name);
    EXPECT_FALSE(objectOf({cEV_PROGRESS, 5, {}}, "p", kWhen).contains("subject"));
}

TEST(JsonEvents, ImageEventsCarryTheImage)
{
    const TBl3FileHeader& header = embeddedImages()[0].header;
    const json image{{"class", 26153}, {"class_name", "WLAN ZEL5x0R2"}, {"version", "1.10"}, {"platform", 18},
        {"platform_name", "NINA"}, {"print", 31}, {"print_name", "NINA W1 UART"}, {"date", "01.07.2021 11:50:27"},
        {"bootloader", 4}, {"bootloader_version", 0}};
    const json checked = objectOf({cEV_CHECK, 1, {}, EventImage{header}}, "p", kWhen);
    EXPECT_EQ(checked.at("image"), image);

    // The image being programmed also names its stored bytes.
    const json update = objectOf({cEV_UPDATE, 0, {}, EventImage{header, 484241, "ab12"}}, "p", kWhen);
    EXPECT_EQ(update.at("text"), "Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0");
    json programmed = image;
    programmed["stored_size"] = 484241;
    programmed["sha256"] = "ab12";
    EXPECT_EQ(update.at("image"), programmed);
}

// The run's value once `end` ended it, with its record's id, as the run
// printer hands it over: the result object takes the run's decided end.
RunView endedRun(const std::string& port, const WorkerEvent& end, std::optional<std::int64_t> recordId)
{
    test::ManualClock clock;
    UpdateRequest request;
    request.port = port;
    request.clock = &clock;
    StationRun run(1, request, AdapterInfo{}, nullptr, nullptr);
    run.onEvent({cEV_START, 0});
    run.onEvent(end);
    RunView view = run.view();
    view.recordId = recordId;
    return view;
}

TEST(JsonEvents, FailureCarriesItsReasonAndTheResultClosesTheRun)
{
    const WorkerEvent failed{cEV_FAILED, cEX_PORT_NOT_READY, "There is no port /dev/ttyUSB7."};
    const json event = objectOf(failed, "/dev/ttyUSB7", kWhen);
    EXPECT_EQ(event.at("reason"), "There is no port /dev/ttyUSB7.");
    EXPECT_EQ(event.at("text"), "Aborted because serial port \"/dev/ttyUSB7\" is not ready!");

    const json result = resultJson(endedRun("/dev/ttyUSB7", failed, 12), kWhen);
    EXPECT_EQ(result.at("port"), "/dev/ttyUSB7");
    EXPECT_EQ(result.at("schema"), 1);
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("code"), 10);
    EXPECT_EQ(result.at("record"), 12);
    const json done
        = resultJson(endedRun("p", {cEV_DONE, 0, {}, EventImage{embeddedImages()[0].header}}, std::nullopt), kWhen);
    EXPECT_EQ(done.at("code"), 0);
    EXPECT_EQ(done.at("text"), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    EXPECT_TRUE(done.at("record").is_null());
}

// A failure without a code of its own (a DFU tool that could not start, a
// temporary file that could not be written) must never read as a success.
TEST(JsonEvents, AFailureWithoutACodeClosesWithTheGeneralFailureNotZero)
{
    const WorkerEvent failed{cEV_FAILED, cEX_OTHER, "The DFU tool could not be started."};
    EXPECT_EQ(objectOf(failed, "p", kWhen).at("value"), cEX_OTHER);
    const json result = resultJson(endedRun("p", failed, 3), kWhen);
    EXPECT_EQ(result.at("code"), kGeneralFailureResult);
    EXPECT_EQ(result.at("text"), "Fatal Exception has occurred!");
}

// README.md shows three objects of a run: the logger's class and version,
// and the closing result.
TEST(JsonEvents, TheReadmesExampleIsWhatTheProgramWrites)
{
    const auto at
        = [](long long milliseconds) { return WallClock::time_point{std::chrono::milliseconds(milliseconds)}; };
    const std::string port = "/dev/ttyUSB0";
    const WorkerEvent done{cEV_DONE, 0, {}, EventImage{embeddedImages()[0].header}};
    const std::string written
        = objectOf({cEV_CLASS, 26145, {}, {}, EventSubject::Logger}, port, at(1797414623039LL)).dump() + "\n"
        + objectOf({cEV_VERSION, 0x0205, {}, {}, EventSubject::Logger}, port, at(1797414623039LL)).dump() + "\n"
        + resultJson(endedRun(port, done, 12), at(1797414624472LL)).dump() + "\n";
    const std::string example = test::readmeBlock(ZEL_README, "| `record` | `result` |", "json");
    ASSERT_FALSE(example.empty()) << "README.md holds the example";
    EXPECT_EQ(written, example);
}

} // namespace
} // namespace zel::cli
