// The records server (records_server/records_server.h) against a real PostgreSQL
// server: its tables made on first use with their schema version, or by an
// administrator with the SQL in README.md; every record kept once by its
// uuid; text with quotes and semicolons stored as it is, control characters
// another program wrote listed as text; every bench's records listed through
// the filters; the fleet overview; a COMMIT the server turns into a rollback
// taken for the failure it is; the records of a piece the server refuses for
// what they hold told apart from the rest, which it keeps; every failure
// told in plain words, never with the password; and TLS with the server's
// certificate checked against the host's name, or a bench without a root
// certificate told so.

#include "records_server/records_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/record_uuid.h"
#include "records_server/records_address.h"
#include "records_server/server_schema.h"
#include "tests/history/record_print.h"
#include "tests/history/run_samples.h"
#include "tests/support/pg_server.h"
#include "tests/support/readme_block.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/server_records.h"

namespace zel {
namespace {

using test::finished;
using test::PgServer;
using test::sealedCopy;
using test::started;

// A finished record of `bench`, its own uuid.
RunRecord benchRecord(const std::string& bench, const std::string& port, const std::string& start)
{
    RunRecord record = finished(started(port, start));
    record.bench = bench;
    record.uuid = newRecordUuid();
    return record;
}

class RecordsServerTest : public ::testing::Test {
protected:
    RecordsServer open(const std::string& address)
    {
        auto opened = RecordsServer::open(address, -1);
        if (auto* trouble = std::get_if<ServerTrouble>(&opened))
            throw std::runtime_error(trouble->why);
        return std::move(std::get<RecordsServer>(opened));
    }

    std::vector<RunRecord> listed(RecordsServer& records, const RecordFilter& filter = {})
    {
        auto list = records.list(filter);
        if (auto* trouble = std::get_if<ServerTrouble>(&list))
            ADD_FAILURE() << trouble->why;
        return std::get<std::vector<RunRecord>>(list);
    }

    void send(RecordsServer& records, const std::vector<RunRecord>& sent)
    {
        const auto trouble = records.send(sent);
        ASSERT_FALSE(trouble) << trouble->why;
    }

    std::size_t rowCount() { return std::stoul(server.admin(database, "SELECT count(*) FROM update_records")[0]); }

    PgServer server;
    std::string database = server.newDatabase();
    std::string url = server.socketUrl(database);
};

TEST_F(RecordsServerTest, MakesItsTablesOnFirstUseWithTheirSchemaVersion)
{
    EXPECT_TRUE(
        server.admin(database, "SELECT to_regclass('update_records') IS NULL") == std::vector<std::string>{"t"});
    open(url);
    EXPECT_EQ(server.admin(database, "SELECT version FROM update_records_schema"), std::vector<std::string>{"1"});
    EXPECT_EQ(server.admin(database, "SELECT count(*) FROM pg_indexes WHERE tablename = 'update_records'"),
        std::vector<std::string>{"5"})
        << "the primary key, the uuid's and three for the listings";
    open(url); // and uses them as they are the next time
    EXPECT_EQ(server.admin(database, "SELECT count(*) FROM update_records_schema"), std::vector<std::string>{"1"});
}

TEST_F(RecordsServerTest, KeepsEveryRecordOnceAndItsFinishedVersionOverAnUnfinishedOne)
{
    RecordsServer records = open(url);
    RunRecord unfinished = started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z");
    unfinished.bench = "bench-1";
    unfinished.uuid = newRecordUuid();
    const RunRecord whole = finished(unfinished);

    send(records, {unfinished});
    send(records, {unfinished}); // again, as after an answer that was lost
    ASSERT_EQ(rowCount(), 1U);
    EXPECT_FALSE(listed(records)[0].finished());

    send(records, {whole}); // the run's end, once the program that wrote it was wrongly taken for gone
    send(records, {unfinished});
    const auto list = listed(records);
    ASSERT_EQ(list.size(), 1U);
    RunRecord expected = whole;
    expected.id = list[0].id;
    EXPECT_EQ(list[0], expected);
}

// A run that a killed program left unfinished is sealed later as it stands:
// its sealed copy takes the unsealed one's place, finished or not, unless
// the server holds the run's end already. A sealed record stays as it is.
TEST_F(RecordsServerTest, ASealedCopyTakesAnUnsealedOnesPlaceAndASealedRecordIsNeverReplaced)
{
    RecordsServer records = open(url);
    const std::string seal(64, 'a');
    const std::string otherSeal(64, 'b');
    RunRecord running = started("/dev/ttyUSB0", "2026-12-01T09:00:00.000Z");
    running.bench = "north";
    const RunRecord whole = finished(running);
    const struct {
        const char* name;
        RunRecord held;
        RunRecord sent;
        bool replaced;
    } cases[] = {
        {"sealed unfinished over unsealed unfinished", running, sealedCopy(running, seal), true},
        {"sealed finished over unsealed unfinished", running, sealedCopy(whole, seal), true},
        {"sealed finished over unsealed finished", whole, sealedCopy(whole, seal), true},
        {"unsealed finished over unsealed unfinished", running, whole, true},
        {"sealed unfinished over unsealed finished: the end stays", whole, sealedCopy(running, seal), false},
        {"unsealed finished over sealed unfinished", sealedCopy(running, seal), whole, false},
        {"sealed finished over sealed unfinished", sealedCopy(running, seal), sealedCopy(whole, otherSeal), false},
        {"another seal over a sealed one", sealedCopy(whole, seal), sealedCopy(whole, otherSeal), false},
    };
    for (const auto& c : cases) {
        RunRecord held = c.held;
        RunRecord sent = c.sent;
        held.uuid = sent.uuid = newRecordUuid();
        send(records, {held});
        send(records, {sent});
        const auto list = listed(records, {.port = "/dev/ttyUSB0"});
        ASSERT_FALSE(list.empty()) << c.name;
        const auto kept
            = std::find_if(list.begin(), list.end(), [&](const RunRecord& r) { return r.uuid == sent.uuid; });
        ASSERT_NE(kept, list.end()) << c.name;
        RunRecord expected = c.replaced ? sent : held;
        expected.id = kept->id;
        EXPECT_EQ(*kept, expected) << c.name;
    }
    EXPECT_EQ(rowCount(), std::size(cases));
}

TEST_F(RecordsServerTest, StoresTextAsItIsAndListsControlCharactersOthersWroteAsText)
{
    RecordsServer records = open(url);
    RunRecord odd = benchRecord(
        "bench 'B'; DROP TABLE update_records; --", "/dev/serial/by-id/usb-FTDI_'a\";b'", "2024-02-29T23:59:59.042Z");
    odd.adapter.serial = "FT\"5'X;K";
    odd.resultText = "It's \"done\"; really?";
    odd.resultReason = "$1 ; '); SELECT 1; --\\n\\\\";
    odd.imageDate = "14.03.2024 09:30:00";
    odd.transferSeconds = 0.1 + 0.2; // not a short decimal: every digit must arrive
    send(records, {odd});

    const auto list = listed(records);
    ASSERT_EQ(list.size(), 1U);
    odd.id = list[0].id;
    EXPECT_EQ(list[0], odd);

    // Another program wrote control characters into the row.
    server.admin(database, "UPDATE update_records SET result_reason = 'a' || chr(9) || chr(27) || '[2J'");
    EXPECT_EQ(listed(records)[0].resultReason, "a\\x09\\x1B[2J");
}

// A database of encoding SQL_ASCII converts nothing: another program may
// have left any bytes in it. The bench still lists them, as text, and its
// own records go in as the UTF-8 they are.
TEST_F(RecordsServerTest, ADatabaseOfAnyBytesListsThemAsTextAndTakesTheBenchsUtf8)
{
    server.admin("postgres",
        "CREATE DATABASE any_bytes OWNER bench ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'"
        " TEMPLATE template0");
    RecordsServer records = open(server.socketUrl("any_bytes"));
    send(records, {benchRecord("\u5317 north", "/dev/ttyUSB0", "2024-03-01T10:00:00.000Z")});
    server.admin("any_bytes",
        "INSERT INTO update_records (uuid, start_time, port, bench) VALUES (gen_random_uuid(), "
        "'2024-03-01T09:00:00Z', '/dev/ttyUSB1', convert_from('\\x6e6f727468ff'::bytea, 'SQL_ASCII'))");

    const auto list = listed(records);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].bench, "\u5317 north");
    EXPECT_EQ(list[1].bench, "north\\xFF");
}

TEST_F(RecordsServerTest, ListsEveryBenchsRecordsThroughTheFilters)
{
    RecordsServer records = open(url);
    RunRecord a = benchRecord("north", "/dev/ttyUSB0", "2026-11-30T23:59:59.999Z");
    RunRecord b = benchRecord("north", "/dev/ttyUSB1", "2026-12-01T00:00:00.000Z");
    RunRecord c = benchRecord("south", "/dev/ttyUSB0", "2026-12-02T08:00:00.000Z");
    b.adapter.serial = "FT4XYZ77";
    send(records, {a, b, c});

    const struct {
        const char* name;
        RecordFilter filter;
        std::vector<std::string> starts; // newest first
    } cases[] = {
        {"none", {}, {c.startTime, b.startTime, a.startTime}},
        {"port", {.port = "/dev/ttyUSB0"}, {c.startTime, a.startTime}},
        {"adapter", {.adapter = "FT4XYZ77"}, {b.startTime}},
        {"bench", {.bench = "north"}, {b.startTime, a.startTime}},
        {"since, to the millisecond", {.since = "2026-12-01T00:00:00.000Z"}, {c.startTime, b.startTime}},
        {"all at once", {.port = "/dev/ttyUSB0", .bench = "south", .since = "2026-12-01T00:00:00.000Z"}, {c.startTime}},
        {"until, before it", {.until = "2026-12-01T00:00:00.000Z"}, {a.startTime}},
        {"a period", {.since = "2026-12-01T00:00:00.000Z", .until = "2026-12-02T08:00:00.000Z"}, {b.startTime}},
        {"nothing matches", {.bench = "east"}, {}},
    };
    for (const auto& c2 : cases) {
        std::vector<std::string> starts;
        for (const auto& record : listed(records, c2.filter))
            starts.push_back(record.startTime);
        EXPECT_EQ(starts, c2.starts) << c2.name;
    }
}

// A record without the module's versions and without an image, as a run that
// lost its logger before it was identified leaves it.
RunRecord lostRecord(const std::string& bench, const std::string& port, const std::string& start, int code)
{
    RunRecord record = benchRecord(bench, port, start);
    record.moduleVersion.reset();
    record.moduleVersionAfter.reset();
    record.imageVersion.reset();
    record.resultCode = code;
    record.resultText = "no answer";
    return record;
}

TEST_F(RecordsServerTest, TheFleetGivesEachLoggersLatestStateAndEachImagesRuns)
{
    RecordsServer records = open(url);
    // Logger A: updated at bench north, then a run at south that lost the
    // logger before it was identified; logger B failed twice on the image.
    RunRecord updated = benchRecord("north", "/dev/ttyUSB0", "2026-12-01T09:00:00.000Z");
    updated.adapter.serial = "FTA";
    updated.outcome = RunOutcome::Succeeded;
    updated.resultCode = 0;
    updated.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
    updated.resultReason.reset();
    RunRecord lost = lostRecord("south", "/dev/ttyUSB3", "2026-12-02T09:00:00.000Z", 30);
    lost.adapter.serial = "FTA";
    RunRecord failedOnce = benchRecord("south", "/dev/ttyUSB1", "2026-12-01T10:00:00.000Z");
    failedOnce.adapter.serial = "FTB";
    RunRecord failedTwice = failedOnce;
    failedTwice.uuid = newRecordUuid();
    failedTwice.startTime = "2026-12-01T11:00:00.000Z";
    failedTwice.resultCode = 100;
    failedTwice.moduleVersionAfter.reset();
    // Ports without an adapter's serial number: one at south, whose latest
    // run found no version, and one of the same path at north.
    RunRecord southEarlier = lostRecord("south", "/tmp/logger.tty", "2026-12-01T08:00:00.000Z", 30);
    southEarlier.adapter.serial = "";
    southEarlier.moduleVersion = "1.03";
    RunRecord southLatest = lostRecord("south", "/tmp/logger.tty", "2026-12-01T12:00:00.000Z", 30);
    southLatest.adapter.serial = "";
    RunRecord north = lostRecord("north", "/tmp/logger.tty", "2026-12-01T13:00:00.000Z", 41);
    north.adapter.serial = "";
    north.moduleVersion = "1.07";
    north.resultReason = "The logger refused the command because it is busy.";
    send(records, {updated, lost, failedOnce, failedTwice, southEarlier, southLatest, north});

    auto answer = records.fleet();
    ASSERT_TRUE(std::holds_alternative<Fleet>(answer)) << std::get<ServerTrouble>(answer).why;
    const Fleet& fleet = std::get<Fleet>(answer);
    ASSERT_EQ(fleet.loggers.size(), 4U) << "a port without an adapter names its logger by bench and port";
    EXPECT_EQ(fleet.loggers[0].adapter, "FTA");
    EXPECT_EQ(fleet.loggers[0].port, "/dev/ttyUSB3") << "the port of its latest run";
    EXPECT_EQ(fleet.loggers[0].moduleVersion, "1.10") << "the latest version known, from the run before";
    EXPECT_EQ(fleet.loggers[0].resultCode, 30);
    EXPECT_EQ(fleet.loggers[0].bench, "south");
    EXPECT_EQ(fleet.loggers[0].lastRun, "2026-12-02T09:00:00.000Z");
    EXPECT_EQ(fleet.loggers[1].adapter, "FTB");
    EXPECT_EQ(fleet.loggers[1].moduleVersion, "1.05") << "as found: the run read no version after";
    EXPECT_EQ(fleet.loggers[1].resultCode, 100);
    EXPECT_EQ(fleet.loggers[1].reason, failedTwice.resultReason);

    const struct {
        const FleetLogger& logger;
        const char* bench;
        const char* version;
        std::int64_t code;
        const char* lastRun;
        std::optional<std::string> reason;
    } unnamed[] = {
        {fleet.loggers[2], "north", "1.07", 41, "2026-12-01T13:00:00.000Z", north.resultReason},
        {fleet.loggers[3], "south", "1.03", 30, "2026-12-01T12:00:00.000Z", southLatest.resultReason},
    };
    for (const auto& u : unnamed) {
        SCOPED_TRACE(u.bench);
        EXPECT_EQ(u.logger.adapter, "");
        EXPECT_EQ(u.logger.port, "/tmp/logger.tty");
        EXPECT_EQ(u.logger.bench, u.bench);
        EXPECT_EQ(u.logger.moduleVersion, u.version) << "known from the runs of its own bench and port only";
        EXPECT_EQ(u.logger.resultCode, u.code);
        EXPECT_EQ(u.logger.lastRun, u.lastRun);
        EXPECT_EQ(u.logger.reason, u.reason);
    }

    ASSERT_EQ(fleet.images.size(), 1U);
    const FleetImage& image = fleet.images[0];
    EXPECT_EQ(image.version, "1.10");
    EXPECT_EQ(image.imageClass, 26153);
    EXPECT_EQ(image.sha256, updated.imageSha256);
    EXPECT_EQ(image.runs, 3);
    EXPECT_EQ(image.successes, 1);
    EXPECT_EQ(image.failures,
        (std::vector<FleetFailure>{{45, failedOnce.resultReason, 1}, {100, failedTwice.resultReason, 1}}))
        << "each code with the reason its records give";
}

TEST_F(RecordsServerTest, TablesOfANewerSchemaAreLeftAlone)
{
    open(url);
    server.admin(database, "INSERT INTO update_records_schema VALUES (3)");
    auto opened = RecordsServer::open(url, -1);
    ASSERT_TRUE(std::holds_alternative<ServerTrouble>(opened));
    EXPECT_NE(std::get<ServerTrouble>(opened).why.find("newer than this program's"), std::string::npos)
        << std::get<ServerTrouble>(opened).why;
}

TEST_F(RecordsServerTest, ARoleThatMayNotMakeTablesUsesTheOnesMadeWithTheSqlInTheReadme)
{
    const std::string schema = test::readmeBlock(ZEL_README, "The tables, for a database administrator", "sql");
    EXPECT_EQ(schema, serverSchemaSql()) << "README.md shows the program's own SQL";
    server.admin("postgres", "CREATE ROLE writer LOGIN");
    const std::string writer = server.socketUrl(database, "writer");
    server.admin(database, "REVOKE CREATE ON SCHEMA public FROM PUBLIC");

    auto refused = RecordsServer::open(writer, -1);
    ASSERT_TRUE(std::holds_alternative<ServerTrouble>(refused));
    EXPECT_NE(std::get<ServerTrouble>(refused).why.find("this role may not make them"), std::string::npos)
        << std::get<ServerTrouble>(refused).why;

    server.admin(database, schema);
    std::string grants = test::readmeBlock(ZEL_README, "grants each bench's role", "sql");
    for (auto at = grants.find("bench_role"); at != std::string::npos; at = grants.find("bench_role"))
        grants.replace(at, 10, "writer");
    server.admin(database, grants);
    RecordsServer records = open(writer);
    RunRecord record = benchRecord("north", "/dev/ttyUSB0", "2026-12-01T09:00:00.000Z");
    send(records, {record});
    send(records, {record});
    EXPECT_EQ(listed(records).size(), 1U);
}

// A table made before the server kept who ran an update and the record's
// seal gets those columns the first time a bench that has them opens it. A
// record sealed at the bench comes back from it as it went, and an older
// bench, whose INSERT names fewer columns, still stores its records.
TEST_F(RecordsServerTest, ATableOfSchema1GetsTheColumnsItLacksAndKeepsASealedRecordWhole)
{
    open(url);
    test::makeSchema1Tables(server, database);
    RecordsServer records = open(url);
    EXPECT_EQ(server.admin(database, "SELECT version FROM update_records_schema ORDER BY version"),
        (std::vector<std::string>{"1"}))
        << "added columns change no version: older benches go on sending";

    RunRecord sealed = sealedCopy(benchRecord("north", "/dev/ttyUSB0", "2026-12-01T09:00:00.000Z"),
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    send(records, {sealed});
    server.admin(database,
        "INSERT INTO update_records (uuid, start_time, port, bench, outcome) VALUES (gen_random_uuid(),"
        " '2026-11-30T08:00:00Z', '/dev/ttyUSB1', 'older', 'succeeded')");

    const auto list = listed(records);
    ASSERT_EQ(list.size(), 2U);
    sealed.id = list[0].id;
    EXPECT_EQ(list[0], sealed);
    EXPECT_EQ(server.admin(database,
                  "SELECT signed_at = '2026-12-01T09:00:02.345Z'::timestamptz, previous_seal, seal, bench_key,"
                  " signature FROM update_records WHERE seal IS NOT NULL"),
        std::vector<std::string>{"t|" + *sealed.seal.previousSeal + "|" + *sealed.seal.seal + "|"
            + *sealed.seal.benchKey + "|" + *sealed.seal.signature});
    EXPECT_EQ(list[1].bench, "older");
    EXPECT_EQ(list[1].account, RunAccount{});
    EXPECT_EQ(list[1].seal, RecordSeal{});
}

// A role that may use the tables but not change them cannot add what a
// table of schema 1 lacks: its records wait, and the trouble gives the
// statement the administrator runs, which README.md shows.
TEST_F(RecordsServerTest, ARoleThatMayNotChangeATableOfSchema1GetsTheStatementInTheReadme)
{
    open(url);
    test::makeSchema1Tables(server, database);
    server.admin("postgres", "CREATE ROLE writer LOGIN");
    std::string grants = test::readmeBlock(ZEL_README, "grants each bench's role", "sql");
    for (auto at = grants.find("bench_role"); at != std::string::npos; at = grants.find("bench_role"))
        grants.replace(at, 10, "writer");
    server.admin(database, grants);
    const std::string writer = server.socketUrl(database, "writer");

    const std::string statement = test::readmeBlock(ZEL_README, "adds the columns with", "sql");
    EXPECT_EQ(statement, test::schema2ColumnsSql()) << "README.md shows the program's own SQL";

    auto refused = RecordsServer::open(writer, -1);
    ASSERT_TRUE(std::holds_alternative<ServerTrouble>(refused));
    const std::string why = std::get<ServerTrouble>(refused).why;
    EXPECT_NE(why.find("lacks the columns operator_login, operator, update_reason, clock_state, program_version,"
                       " chain_position, previous_seal, seal, signed_at, bench_key, signature and this role may not"
                       " add them"),
        std::string::npos)
        << why;
    EXPECT_NE(why.find("ALTER TABLE update_records ADD COLUMN IF NOT EXISTS operator_login text NOT NULL DEFAULT '',"
                       " ADD COLUMN IF NOT EXISTS operator text,"),
        std::string::npos)
        << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;

    server.admin(database, statement);
    RecordsServer records = open(writer);
    const RunRecord sealed
        = sealedCopy(benchRecord("north", "/dev/ttyUSB0", "2026-12-01T09:00:00.000Z"), std::string(64, 'c'));
    send(records, {sealed});
    ASSERT_EQ(listed(records).size(), 1U);
    EXPECT_EQ(listed(records)[0].seal, sealed.seal);
}

// Tables an older program made lack bench_keys: the role that owns them
// makes it; a role that may not leaves its records waiting, told the
// statement that README.md's tables end with.
TEST_F(RecordsServerTest, TablesWithoutTheBenchKeysGetThemFromTheirOwnerOrTheStatementInTheReadme)
{
    open(url);
    server.admin(database, "DROP TABLE bench_keys");
    server.admin("postgres", "CREATE ROLE writer LOGIN");
    std::string grants = test::readmeBlock(ZEL_README, "grants each bench's role", "sql");
    grants.replace(grants.find("GRANT SELECT, INSERT ON bench_keys"), std::string::npos, "");
    for (auto at = grants.find("bench_role"); at != std::string::npos; at = grants.find("bench_role"))
        grants.replace(at, 10, "writer");
    server.admin(database, grants);
    auto refused = RecordsServer::open(server.socketUrl(database, "writer"), -1);
    ASSERT_TRUE(std::holds_alternative<ServerTrouble>(refused));
    const std::string why = std::get<ServerTrouble>(refused).why;
    EXPECT_NE(why.find("the records' table bench_keys does not exist and this role may not make it; a database"
                       " administrator makes it with: CREATE TABLE IF NOT EXISTS bench_keys ( bench text PRIMARY KEY,"),
        std::string::npos)
        << why;
    EXPECT_NE(serverSchemaSql().find(benchKeysSql()), std::string::npos) << "README.md's tables end with it";

    open(url);
    EXPECT_EQ(server.admin(database, "SELECT to_regclass('bench_keys') IS NOT NULL"), std::vector<std::string>{"t"});
}

// Benches that found no tables and waited while another made them would
// hear from the server that they exist already: they hear nothing of it.
// What the server says when it stores a record still reaches them.
TEST_F(RecordsServerTest, BenchesThatWaitedForAnotherToMakeTheTablesHearNothingOfIt)
{
    std::vector<std::string> lines;
    std::mutex linesMutex;
    ServerNotices notices([&](const std::string& line) {
        const std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    auto holder = ServerConnection::open(url, -1);
    ASSERT_TRUE(std::holds_alternative<ServerConnection>(holder));
    auto& lock = std::get<ServerConnection>(holder);
    ASSERT_TRUE(std::holds_alternative<ServerRows>(lock.query("BEGIN; SELECT pg_advisory_xact_lock(5733960)")));

    const auto bench
        = [&] { return std::holds_alternative<RecordsServer>(RecordsServer::open(url, -1, {}, &notices)); };
    auto first = std::async(std::launch::async, bench);
    auto second = std::async(std::launch::async, bench);
    const std::string waiting = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted";
    while (server.admin(database, waiting) != std::vector<std::string>{"2"})
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(lock.commit());
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(lines, std::vector<std::string>{});

    server.admin(database,
        "CREATE FUNCTION say() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE 'record checked';"
        " RETURN NEW; END $$; CREATE TRIGGER checked BEFORE INSERT ON update_records FOR EACH ROW EXECUTE"
        " FUNCTION say()");
    auto opened = RecordsServer::open(url, -1, {}, &notices);
    ASSERT_TRUE(std::holds_alternative<RecordsServer>(opened));
    EXPECT_FALSE(
        std::get<RecordsServer>(opened).send({benchRecord("north", "/dev/ttyUSB0", "2026-12-01T09:00:00.000Z")}));
    EXPECT_EQ(
        lines, std::vector<std::string>{"The records server " + shownAddress(url) + " says: NOTICE: record checked"});
}

// The server answers the COMMIT of a transaction in which a statement failed
// with the status ROLLBACK and no error: what the transaction was to keep is
// gone, and a sender that took that for success would drop its records.
TEST_F(RecordsServerTest, ACommitTheServerTurnsIntoARollbackIsATrouble)
{
    open(url);
    auto opened = ServerConnection::open(url, -1);
    ASSERT_TRUE(std::holds_alternative<ServerConnection>(opened));
    auto& connection = std::get<ServerConnection>(opened);
    const auto attempt = [&connection](const std::string& statement) {
        EXPECT_TRUE(std::holds_alternative<ServerRows>(connection.query("BEGIN")));
        connection.query(statement);
        return connection.commit();
    };

    const auto rolledBack
        = attempt("INSERT INTO update_records (start_time, port, uuid) VALUES (now(), 'p', 'no uuid')");
    ASSERT_TRUE(rolledBack) << "the COMMIT was taken for one";
    EXPECT_NE(rolledBack->why.find("rolled the transaction back"), std::string::npos) << rolledBack->why;
    EXPECT_EQ(rowCount(), 0U);

    const auto committed
        = attempt("INSERT INTO update_records (start_time, port, uuid) VALUES (now(), 'p', gen_random_uuid())");
    EXPECT_FALSE(committed) << committed->why;
    EXPECT_EQ(rowCount(), 1U);
}

// A piece the server refuses for what some of its records hold: those are
// told with the server's reason, every other one is kept, also where the
// constraint is one the server checks only at the COMMIT. A trouble that
// concerns every record keeps none. Text of any bytes goes as text.
TEST_F(RecordsServerTest, TellsTheRecordsItRefusedForWhatTheyHoldAndKeepsTheOthers)
{
    RecordsServer records = open(url);
    server.admin(database,
        "ALTER TABLE update_records ADD CONSTRAINT no_bad_port CHECK (port <> '/dev/bad');"
        "ALTER TABLE update_records ADD CONSTRAINT one_run_a_time UNIQUE (port, start_time)"
        " DEFERRABLE INITIALLY DEFERRED");
    const RunRecord before = benchRecord("north", "/dev/ttyUSB9", "2026-12-01T08:00:00.000Z");
    send(records, {before});

    std::vector<RunRecord> piece;
    for (const char* port : {"/dev/ttyUSB0", "/dev/bad", "/dev/ttyUSB1", "/dev/ttyUSB9", "/dev/bad"})
        piece.push_back(benchRecord("north", port, "2026-12-01T08:00:00.000Z"));
    piece[2].port = std::string("tty\xFF\0\x1B[2J", 9); // no text: made text on its way
    auto delivered = records.deliver(piece);
    ASSERT_TRUE(std::holds_alternative<std::vector<RecordRefused>>(delivered))
        << std::get<ServerTrouble>(delivered).why;
    const auto& refused = std::get<std::vector<RecordRefused>>(delivered);
    ASSERT_EQ(refused.size(), 3U);
    const std::string check = "new row for relation \"update_records\" violates check constraint \"no_bad_port\"";
    EXPECT_EQ(refused[0].index, 1U);
    EXPECT_EQ(refused[0].reason, check + " (SQLSTATE 23514)");
    EXPECT_EQ(refused[1].index, 3U) << "the same port and start as a record the server holds, found at its insert";
    EXPECT_EQ(refused[1].reason, "duplicate key value violates unique constraint \"one_run_a_time\" (SQLSTATE 23505)");
    EXPECT_EQ(refused[2].index, 4U);
    EXPECT_EQ(server.admin(database, "SELECT port FROM update_records ORDER BY id"),
        (std::vector<std::string>{"/dev/ttyUSB9", "/dev/ttyUSB0", "tty\\xFF\\x00\\x1B[2J"}));

    // Refused only by the COMMIT of the piece.
    auto atCommit = records.deliver({benchRecord("north", "/dev/ttyUSB9", "2026-12-01T08:00:00.000Z"),
        benchRecord("north", "/dev/ttyUSB3", "2026-12-01T08:00:00.000Z")});
    ASSERT_TRUE(std::holds_alternative<std::vector<RecordRefused>>(atCommit)) << std::get<ServerTrouble>(atCommit).why;
    ASSERT_EQ(std::get<std::vector<RecordRefused>>(atCommit).size(), 1U);
    EXPECT_EQ(std::get<std::vector<RecordRefused>>(atCommit)[0].index, 0U);
    EXPECT_EQ(rowCount(), 4U);

    // No privilege, no table: troubles of every record.
    const struct {
        const char* sql;
        const char* state;
    } everyRecord[] = {{"REVOKE INSERT ON update_records FROM bench", "42501"},
        {"GRANT INSERT ON update_records TO bench; ALTER TABLE update_records RENAME TO records_gone", "42P01"}};
    for (const auto& trouble : everyRecord) {
        server.admin(database, trouble.sql);
        auto refusedAll = records.deliver({benchRecord("north", "/dev/ttyUSB2", "2026-12-01T09:00:00.000Z")});
        ASSERT_TRUE(std::holds_alternative<ServerTrouble>(refusedAll)) << trouble.sql;
        EXPECT_EQ(std::get<ServerTrouble>(refusedAll).state, trouble.state);
    }
    EXPECT_EQ(server.admin(database, "SELECT count(*) FROM records_gone"), std::vector<std::string>{"4"});
}

TEST_F(RecordsServerTest, TellsWhyInPlainWordsAndNeverThePassword)
{
    const std::string secret = "Zq7'pw;x";
    const std::string escaped = "Zq7%27pw%3Bx"; // as a URI writes it
    const std::string tcp = "postgresql://bench:" + escaped + "@127.0.0.1:" + std::to_string(server.port()) + "/";
    const struct {
        const char* name;
        std::string url;
        const char* why;
    } cases[] = {
        {"wrong password", tcp + database, "authentication failed"},
        {"no such database", server.tcpUrl("nosuch"), "no such database"},
        {"connection refused", "postgresql://bench:" + escaped + "@127.0.0.1:1/" + database, "connection refused"},
        {"no such host", "postgresql://bench:" + escaped + "@nosuchhost.invalid/" + database, "no such host"},
        {"TLS required", tcp + database + "?sslmode=require", "TLS required"},
        {"not a connection string", "host=db password=" + secret + " nonsense", "not a connection string"},
    };
    for (const auto& c : cases) {
        auto opened = RecordsServer::open(c.url, -1);
        ASSERT_TRUE(std::holds_alternative<ServerTrouble>(opened)) << c.name;
        const std::string why = std::get<ServerTrouble>(opened).why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.find(secret), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.find(escaped), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name << ": " << why;
    }
}

// An empty home of the test's own while it lasts, however the test ends.
struct HomeFolder {
    const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("zel-tls-home-" + std::to_string(::getpid()));
    const test::ScopedVariable home{"HOME", path.string()};

    HomeFolder() { std::filesystem::create_directories(path); }
    ~HomeFolder() { std::filesystem::remove_all(path); }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;
};

// A server with TLS on. The program hands libpq the host's address beside its
// name, and sslmode=verify-full still checks the server's certificate
// against the name; a bench without the root certificate to check it with is
// told just that, not that the server's certificate is wrong.
TEST(RecordsServerTls, ChecksTheCertificateByTheHostsNameAndSaysWhenTheBenchHasNoRootCertificate)
{
    PgServer server(PgServer::Tls::On);
    const std::string database = server.newDatabase();
    // libpq looks for the root certificate in ~/.postgresql: a home without one.
    const HomeFolder home;
    const std::string address = "port=" + std::to_string(server.port()) + " dbname=" + database
        + " user=bench password=" + PgServer::kBenchPassword + " ";
    const std::string root = " sslrootcert=" + server.certificate();
    const struct {
        const char* name;
        std::string options;
        const char* why; // none: it connects, with TLS
    } cases[] = {
        {"verify-full, the certificate's name", "host=localhost sslmode=verify-full" + root, nullptr},
        {"verify-ca", "host=localhost sslmode=verify-ca" + root, nullptr},
        {"verify-full, an address the certificate does not name", "host=127.0.0.1 sslmode=verify-full" + root,
            "the server's TLS certificate was not accepted"},
        {"verify-ca, no root certificate on the bench", "host=localhost sslmode=verify-ca",
            "the bench has no root certificate to check the server's TLS certificate with (libpq looks for"
            " ~/.postgresql/root.crt, or the file that sslrootcert= names)"},
        {"verify-full, sslrootcert naming no file",
            "host=localhost sslmode=verify-full sslrootcert=" + (home.path / "root.crt").string(),
            "the bench has no root certificate"},
    };
    for (const auto& c : cases) {
        auto opened = ServerConnection::open(address + c.options, -1);
        if (c.why) {
            ASSERT_TRUE(std::holds_alternative<ServerTrouble>(opened)) << c.name;
            EXPECT_EQ(std::get<ServerTrouble>(opened).why.find(c.why), 0U)
                << c.name << ": " << std::get<ServerTrouble>(opened).why;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ServerConnection>(opened))
            << c.name << ": " << std::get<ServerTrouble>(opened).why;
        auto tls = std::get<ServerConnection>(opened).query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
        ASSERT_TRUE(std::holds_alternative<ServerRows>(tls)) << c.name << ": " << std::get<ServerTrouble>(tls).why;
        EXPECT_EQ(std::get<ServerRows>(tls).value(0, 0), "t") << c.name;
    }
}

} // namespace
} // namespace zel
