// Everything zel-update-cli writes as JSON holds to the schemas in docs/:
// the events of a run on several ports at once against simulated loggers (a
// success, a failure, a cancel), and the records that the local history, its
// outbox (--waiting), the records server and its fleet overview list,
// against a real PostgreSQL server. Debian's JSON Schema validator (python3-jsonschema, draft 2020-12)
// checks them as a child process. Objects under the old field names, or of
// another schema version, must be refused, so the schemas are known to bite.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/embedded_image.h"
#include "cli/fleet_report.h"
#include "cli/history_listing.h"
#include "cli/json_events.h"
#include "history/record_uuid.h"
#include "history/update_history.h"
#include "link/failure_codes.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/history/run_samples.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_server.h"
#include "tests/support/server_records.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ChildProcess;

const std::string kValidator = ZEL_JSON_SCHEMA_VALIDATOR;
const std::string kSchemas = ZEL_JSON_SCHEMAS;
constexpr const char* kEvents = "events.schema.json";
constexpr const char* kRecords = "records.schema.json";

std::string joined(const std::vector<std::string>& lines, const char* separator)
{
    std::string text;
    for (const auto& line : lines)
        text.append(text.empty() ? "" : separator).append(line);
    return text;
}

// What a listing function prints, one line each.
template <typename Print> std::vector<std::string> printedLines(Print print)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    print(out.get());
    std::rewind(out.get());
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(out.get())) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

class JsonSchemas : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The validator's word on `objects` (one JSON text each) against the
    // schema `schema` of docs/: its exit status, and each complaint as
    // "$[index]: message".
    struct Verdict {
        int status;
        std::string complaints;
    };
    Verdict validate(const std::vector<std::string>& objects, const std::string& schema)
    {
        const fs::path instance = folder / "instance.json";
        const fs::path wrapper = folder / "every-object.schema.json";
        std::ofstream(instance) << "[" << joined(objects, ",\n") << "]\n";
        const json each{{"$schema", "https://json-schema.org/draft/2020-12/schema"}, {"type", "array"}, {"minItems", 1},
            {"items", {{"$ref", "file://" + kSchemas + "/" + schema}}}};
        std::ofstream(wrapper) << each.dump() << "\n";
        ChildProcess validator(
            kValidator, {"-F", "{error.json_path}: {error.message}\n", "-i", instance.string(), wrapper.string()});
        const int status = validator.wait(60000);
        return {status, validator.errors() + joined(validator.lines(), "\n")};
    }

    // The program with the test's history and records server; its output lines.
    std::vector<std::string> listed(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--history-db", db});
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(30000), 0) << cli.errors();
        return cli.lines();
    }

    fs::path folder = fs::temp_directory_path()
        / ("zel-json-schema-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string db = (folder / "history.db").string();
};

// The kinds of the objects: each event's name, each fleet object's kind.
std::set<std::string> valuesOf(const std::vector<std::string>& objects, const char* key)
{
    std::set<std::string> values;
    for (const auto& object : objects) {
        const json parsed = json::parse(object);
        if (parsed.contains(key))
            values.insert(parsed.at(key).get<std::string>());
    }
    return values;
}

TEST_F(JsonSchemas, EverythingARunAndTheListingsWriteHoldsToTheSchemas)
{
    test::PgServer server;
    const std::string url = server.socketUrl(server.newDatabase());
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3; // the logger refuses the module query
    sim::SimOptions silent;
    silent.answers.silent = true; // repeated until cancelled
    sim::LoggerSim good;
    sim::LoggerSim refused(refusing);
    sim::LoggerSim cancelled(silent);

    std::vector<std::string> events;
    {
        ChildProcess cli(kCli,
            {"--port", good.portPath(), "--port", refused.portPath(), "--port", cancelled.portPath(), "--yes", "--json",
                "--history-db", db, "--records-url", url});
        std::set<std::string> ended;
        bool repeated = false;
        while (ended.size() < 2 || !repeated) {
            const auto line = cli.nextLine(30000);
            ASSERT_TRUE(line) << "the runs did not get that far: " << cli.errors();
            const json object = json::parse(*line);
            if (object.at("event") == "result")
                ended.insert(object.at("port").get<std::string>());
            repeated = repeated || (object.at("event") == "retry" && object.at("port") == cancelled.portPath());
        }
        cli.interrupt();
        EXPECT_EQ(cli.wait(30000), cEX_LOGGER_NOT_READY) << cli.errors();
        events = cli.lines();
    }
    const std::set<std::string> names = valuesOf(events, "event");
    for (const char* name : {"start", "class", "version", "update_class", "platform", "print", "check", "update",
             "text", "progress", "programming", "settle", "done", "failed", "retry", "result"})
        EXPECT_TRUE(names.contains(name)) << name << " is among the events checked";
    const Verdict run = validate(events, kEvents);
    EXPECT_EQ(run.status, 0) << run.complaints;

    // Beside the run's three records: one of a run that goes on (here and on
    // the server), and on the server a failure of a logger whose adapter has
    // a serial number.
    RunRecord unfinished = test::started("/dev/ttyUSB5", "2026-12-01T08:00:00.000Z");
    unfinished.uuid = newRecordUuid();
    ASSERT_TRUE(UpdateHistory(db).begin(unfinished));
    RunRecord failed = test::finished(test::started("/dev/ttyUSB0", "2026-12-01T09:00:00.000Z"));
    failed.uuid = newRecordUuid();
    failed.bench = "north";
    test::storeOnServer(url, {failed, unfinished});

    const auto local = listed({"--history", "--json"});
    EXPECT_EQ(local.size(), 4U);
    const auto onServer = listed({"--history", "--json", "--records-url", url});
    EXPECT_EQ(onServer.size(), 5U);
    const auto fleet = listed({"--fleet", "--json", "--records-url", url});
    EXPECT_EQ(valuesOf(fleet, "kind"), (std::set<std::string>{"logger", "image"}));
    // What waits for the server: the run that goes on, and a record parked.
    RunRecord parked = test::finished(test::started("/dev/ttyUSB6", "2026-12-01T10:00:00.000Z"));
    parked.uuid = newRecordUuid();
    const auto parkedId = UpdateHistory(db).complete(parked);
    ASSERT_TRUE(parkedId);
    ASSERT_TRUE(UpdateHistory(db).park({{*parkedId, "value too long for type character varying(8) (SQLSTATE 22001)"}}));
    const auto waiting = listed({"--history", "--waiting", "--json"});
    EXPECT_EQ(waiting.size(), 2U);
    for (const auto* listing : {&local, &onServer, &fleet, &waiting}) {
        const Verdict verdict = validate(*listing, kRecords);
        EXPECT_EQ(verdict.status, 0) << verdict.complaints << "\nin\n" << joined(*listing, "\n");
    }
}

// Each object once as the program writes it, which holds, and once changed,
// which each schema refuses.
struct Refused {
    const char* name;
    nlohmann::json object;
};

TEST_F(JsonSchemas, AnObjectOutsideItsSchemaIsRefused)
{
    const cli::WallClock::time_point when{};
    const auto objectOf = [when](const WorkerEvent& event) {
        return cli::eventJson(event, describeEvent(event, "/dev/ttyUSB0"), "/dev/ttyUSB0", when);
    };
    const json progress = objectOf({cEV_PROGRESS, 42, {}});
    const json loggerClass = objectOf({cEV_CLASS, 26145, {}, {}, EventSubject::Logger});
    RunView ended;
    ended.port = "p";
    ended.phase = RunPhase::Succeeded;
    ended.result = 0;
    ended.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
    ended.recordId = 3;
    const json done = cli::resultJson(ended, when);

    RunRecord record = test::finished(test::started("/dev/ttyUSB0", "2026-12-01T09:00:00.000Z"));
    record.id = 7;
    record.uuid = newRecordUuid();
    const json listed = json::parse(printedLines([&record](std::FILE* out) {
        cli::printRecords({record}, cli::ListingFormat::Json, false, out);
    }).at(0));
    Fleet fleet;
    fleet.loggers = {{"FTA", "/dev/ttyUSB0", "1.10", 45, "Update was not successfull!", "The module still runs 1.05.",
        "north", "2026-12-01T09:00:00.000Z"}};
    fleet.images = {{26153, "1.10", std::string(64, 'a'), 3, 1, {{45, std::nullopt, 2}}}};
    const auto fleetLines = printedLines([&fleet](std::FILE* out) { cli::printFleet(fleet, true, out); });
    const json logger = json::parse(fleetLines.at(0));
    const json image = json::parse(fleetLines.at(1));

    const auto with = [](json object, const char* key, const json& value) {
        object[key] = value;
        return object;
    };
    const auto without = [](json object, const char* key) {
        object.erase(key);
        return object;
    };
    // Named as schema 1 named them, and without the version.
    const auto beforeRenaming = [&without](json object) {
        for (const auto& [now, before] : {std::pair{"start_time", "start"}, {"end_time", "end"},
                 {"result_text", "result"}, {"result_reason", "reason"}}) {
            if (object.contains(now))
                object[before] = object[now];
            object.erase(now);
        }
        return without(object, "schema");
    };
    const struct {
        const char* schema;
        std::vector<json> written;
        std::vector<Refused> refused;
    } cases[] = {
        {kEvents, {progress, loggerClass, done},
            {
                {"no schema version", without(progress, "schema")},
                {"another schema version", with(progress, "schema", 2)},
                {"a class without its subject", without(loggerClass, "subject")},
                {"a record's id on an event", with(progress, "record", 3)},
                {"a time without milliseconds", with(progress, "time", "2026-12-16T09:02:14Z")},
                {"a result without its record", without(done, "record")},
            }},
        {kRecords, {listed, logger, image},
            {
                {"a record of the old names", beforeRenaming(listed)},
                {"a record without its reason", without(listed, "result_reason")},
                {"a version of one minor digit", with(listed, "module_version", "1.9")},
                {"a logger without its port", without(logger, "port")},
                {"a logger of the old names", beforeRenaming(logger)},
                {"failures named otherwise than by code", with(image, "failures", {{"timeout", 1}})},
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        std::vector<std::string> objects;
        for (const auto& object : c.written)
            objects.push_back(object.dump());
        const Verdict written = validate(objects, c.schema);
        EXPECT_EQ(written.status, 0) << written.complaints;
        objects.clear();
        for (const auto& refused : c.refused)
            objects.push_back(refused.object.dump());
        const Verdict verdict = validate(objects, c.schema);
        EXPECT_NE(verdict.status, 0);
        for (std::size_t i = 0; i < c.refused.size(); ++i)
            EXPECT_NE(verdict.complaints.find("$[" + std::to_string(i) + "]"), std::string::npos)
                << c.refused[i].name << " is refused: " << verdict.complaints;
    }
}

} // namespace
} // namespace zel
