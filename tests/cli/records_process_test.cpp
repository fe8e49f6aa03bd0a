// zel-update-cli with a records server, as a process against the simulated
// logger and a real PostgreSQL server: the run's report lines stay exactly as
// they are and its record reaches the server within a second of its end; a
// server that is down or refuses the password costs one plain warning on
// standard error, never the update and never the password; waiting records
// go out once at the next start, a listing too, which says so in one line;
// every bench's records are listed through the filters (one that finds
// nothing says so), and the fleet overview sums them up, the reasons beside
// the failures; a module that names itself with bytes that are no text
// reaches every output as text, and no byte of what the server or a history
// holds acts on the terminal; a record the server refuses for what it holds
// is parked, told once and listed with the server's reason, while the
// records behind it reach the server, and --resend-parked sends it once the
// administrator has mended the server; --fleet --verify names what was
// changed, taken out or put in on the server, what the history lacks that
// the server holds and the other way round, and a bench whose key changed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/record_uuid.h"
#include "history/update_history.h"
#include "link/failure_codes.h"
#include "records_server/records_address.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/history/run_samples.h"
#include "tests/support/child_process.h"
#include "tests/support/other_connection.h"
#include "tests/support/pg_server.h"
#include "tests/support/readme_block.h"
#include "tests/support/server_records.h"
#include "tests/support/report_line.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/terminal_bytes.h"
#include "tests/support/utf8_text.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PgServer;

const std::string kLoggerSim = ZEL_LOGGER_SIM;

// The report lines without their time stamps, the simulated logger's port
// (another pseudo-terminal each time) as "<port>".
std::vector<std::string> textsOf(const ChildProcess& cli, const std::string& port)
{
    std::vector<std::string> texts;
    for (const auto& line : cli.lines()) {
        std::string text = line.substr(test::kStampLength);
        if (const auto at = text.find(port); at != std::string::npos)
            text.replace(at, port.size(), "<port>");
        texts.push_back(text);
    }
    return texts;
}

// A module's name: its bytes as logger-sim's --module-name-hex takes them,
// and the text the updater makes of them.
struct ModuleName {
    std::string hex;
    std::string text;
};

// The bytes `first` to `last`, then `control`: each alone no text, each
// written "\xNN".
ModuleName nameOfBytes(int first, int last, int control)
{
    ModuleName name;
    const auto add = [&name](int byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        name.hex += hex;
        name.text += std::string("\\x") + hex;
    };
    for (int byte = first; byte <= last; ++byte)
        add(byte);
    add(control);
    return name;
}

// Text that would act on a terminal: escape sequences that recolour,
// retitle and clear it, a carriage return and a line break that make a line
// of their own look like the program's, and a bell; then bytes 0x80 to 0xFF
// that are no UTF-8, which a history keeps but the records server, talked to
// in UTF-8, never gives. Made text, each reads as it is written here.
const std::string kControls = "\x1B[31mred\x1B]0;title\x07\r\nzel-update-cli: all sent\x1B[2J";
const std::string kControlsText = "\\x1B[31mred\\x1B]0;title\\x07\\x0D\\x0Azel-update-cli: all sent\\x1B[2J";
const std::string kHostile = kControls + "\x80\xFF";
const std::string kHostileText = kControlsText + "\\x80\\xFF";

// `bytes` as an SQL string constant, each byte that is not printable ASCII
// written as a hexadecimal escape.
std::string sqlBytes(const std::string& bytes)
{
    std::string sql = "E'";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        sql += byte >= 0x20 && byte < 0x7F && c != '\'' && c != '\\' ? std::string(1, c) : escaped;
    }
    return sql + "'";
}

// All that a program wrote to a stream, its lines joined again.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    return text;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class RecordsCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_RECORDS_URL");
        fs::remove_all(folder);
    }

    struct Ran {
        int status;
        std::vector<std::string> texts; // standard output without the time stamps
        std::string errors;
    };

    Ran update(std::vector<std::string> more)
    {
        sim::LoggerSim logger;
        std::vector<std::string> args{"--port", logger.portPath(), "--yes", "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        ChildProcess cli(kCli, args);
        const int status = cli.wait(60000);
        return {status, textsOf(cli, logger.portPath()), cli.errors()};
    }

    // An update of a logger-sim program whose module names itself with the
    // bytes `nameHex`; the output's lines as they came.
    Ran updateNamed(const std::string& nameHex, std::vector<std::string> more)
    {
        const std::string link = (folder / "logger.tty").string();
        ChildProcess logger(kLoggerSim, {"--link", link, "--module-name-hex", nameHex});
        EXPECT_TRUE(logger.nextLine(10000)) << "logger-sim did not start: " << logger.errors();
        std::vector<std::string> args{"--port", link, "--yes", "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        ChildProcess update(kCli, args);
        const int status = update.wait(60000);
        logger.interrupt();
        EXPECT_EQ(logger.wait(), 0);
        return {status, update.lines(), update.errors()};
    }

    // The program with the test's own history: it sends what waits there.
    Ran cli(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--history-db", db});
        ChildProcess process(kCli, args);
        const int status = process.wait(30000);
        return {status, process.lines(), process.errors()};
    }

    std::vector<std::string> onServer(const std::string& what)
    {
        return server.admin(database, "SELECT " + what + " FROM update_records");
    }

    PgServer server;
    std::string database = server.newDatabase();
    std::string url = server.socketUrl(database);
    fs::path folder = fs::temp_directory_path()
        / ("zel-records-cli-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string db = (folder / "history.db").string();
};

TEST_F(RecordsCli, TheRunsRecordReachesTheServerWithinASecondAndItsLinesStayAsTheyAre)
{
    const Ran alone = update({});
    fs::remove(db);
    const Ran sending = update({"--records-url", url, "--bench-name", "bench 'north'; 2"});
    ASSERT_EQ(sending.status, 0) << sending.errors;
    EXPECT_EQ(sending.texts, alone.texts);
    EXPECT_EQ(sending.errors, "");

    ChildProcess local(kCli, {"--history", "--json", "--history-db", db});
    ASSERT_EQ(local.wait(), 0) << local.errors();
    ASSERT_EQ(local.lines().size(), 1U);
    const auto record = nlohmann::json::parse(local.lines()[0]);
    EXPECT_EQ(onServer("uuid, bench, result_code, received - end_time < interval '1 second'"),
        std::vector<std::string>{record.at("uuid").get<std::string>() + "|bench 'north'; 2|0|t"});
    EXPECT_EQ(record.at("bench"), "bench 'north'; 2");
}

// A module that names itself in its POR with the bytes 0x80 to 0xFF and a
// control character: the report lines, the JSON objects, the history file
// and the server's rows all hold text, the name's bytes written "\xNN", and
// the updates succeed. A POR carries at most 90 bytes of name: the report
// lines take the lower half, --json the upper.
TEST_F(RecordsCli, AModuleNameOfAnyBytesReachesEveryOutputAsText)
{
    const ModuleName lower = nameOfBytes(0x80, 0xBF, 0x1B);
    const ModuleName upper = nameOfBytes(0xC0, 0xFF, 0x07);
    const Ran report = updateNamed(lower.hex, {"--records-url", url});
    ASSERT_EQ(report.status, 0) << report.errors;
    const Ran objects = updateNamed(upper.hex, {"--records-url", url, "--json"});
    ASSERT_EQ(objects.status, 0) << objects.errors;
    EXPECT_EQ(report.errors + objects.errors, "") << "no record was refused";

    const std::string information = "CL26153 PF18 PR31 V1 B4 [";
    std::vector<std::string> reported;
    for (const auto& line : report.texts)
        reported.push_back(line.substr(test::kStampLength));
    EXPECT_NE(std::find(reported.begin(), reported.end(), information + lower.text + "]"), reported.end());
    std::vector<std::string> texts;
    for (const auto& line : objects.texts)
        texts.push_back(nlohmann::json::parse(line).at("text"));
    EXPECT_NE(std::find(texts.begin(), texts.end(), information + upper.text + "]"), texts.end());

    for (const auto& output : {report.texts, objects.texts, test::OtherConnection(db).rows("SELECT * FROM runs")}) {
        for (const auto& line : output)
            EXPECT_TRUE(test::isUtf8(line)) << line;
    }
    EXPECT_EQ(onServer("count(*)"), std::vector<std::string>{"2"}) << "the server took both records";
}

TEST_F(RecordsCli, RecordsWaitWhileTheServerIsDownAndGoOutOnceAtTheNextStart)
{
    ::setenv("ZEL_RECORDS_URL", url.c_str(), 1);
    server.stop();
    const Ran down = update({});
    EXPECT_EQ(down.status, 0) << "the update's own status";
    EXPECT_EQ(down.texts.back(), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    const std::string toServer = "to the records server " + shownAddress(url);
    EXPECT_EQ(down.errors.find("zel-update-cli: warning: Update records not sent " + toServer + ": "), 0U)
        << down.errors;
    EXPECT_NE(down.errors.find("connection refused"), std::string::npos) << down.errors;
    EXPECT_NE(down.errors.find("; 1 record waits in the local history and goes out once the records server can be reached again.\n"),
        std::string::npos)
        << down.errors;
    EXPECT_EQ(std::count(down.errors.begin(), down.errors.end(), '\n'), 1) << down.errors;

    server.start();
    std::vector<std::string> said;
    for (int start = 0; start < 2; ++start) {
        const Ran listing = cli({"--history"});
        EXPECT_EQ(listing.status, 0) << listing.errors;
        said.push_back(listing.errors);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"zel-update-cli: 1 waiting update record sent " + toServer + ".\n", ""}))
        << "the start that sends them says so, once";
    EXPECT_EQ(onServer("count(*)"), std::vector<std::string>{"1"}) << "sent at the next start, once";
}

TEST_F(RecordsCli, AWrongPasswordIsToldPlainlyAndNeverShownNorKept)
{
    const std::string password = "Wr0ng-s3cret";
    const std::string wrong = server.tcpUrl(database, password);
    const Ran ran = update({"--records-url", wrong});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.texts.back(), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    EXPECT_NE(ran.errors.find("authentication failed"), std::string::npos) << ran.errors;
    EXPECT_NE(ran.errors.find("host=127.0.0.1"), std::string::npos) << "the server is named: " << ran.errors;

    const Ran listing = cli({"--history", "--records-url", wrong});
    EXPECT_EQ(listing.status, 1);
    EXPECT_NE(listing.errors.find("authentication failed"), std::string::npos) << listing.errors;
    for (const std::string& output : {ran.errors, listing.errors, bytesOf(db), bytesOf(db + "-wal")}) {
        EXPECT_EQ(output.find(password), std::string::npos) << output;
    }
    for (const auto& line : ran.texts)
        EXPECT_EQ(line.find(password), std::string::npos) << line;
}

// A record the server refuses for what it holds, the cause of the refusal,
// and how an administrator mends the server.
struct RefusedRecord {
    const char* cause;
    const char* encoding; // of the server's database
    std::string setup; // the administrator's SQL, once the tables are made
    std::function<void(RunRecord&)> make; // the record as the bench's history holds it
    const char* state; // the server's SQLSTATE; none: made text, the server takes it
    std::string mend; // the administrator's SQL; empty: the server still refuses the record
};

// Text no compression makes shorter: an index row holds it as it is.
std::string randomText(std::size_t length)
{
    std::string text;
    while (text.size() < length)
        text += newRecordUuid();
    return text.substr(0, length);
}

// The refused record first, then the clean ones behind it, all waiting in
// the bench's history as a bench cut off from its server holds them: the
// clean ones reach the server, the refused one is parked, told once and
// listed with the server's reason, and --resend-parked sends it once the
// administrator has mended the server; what the server still refuses is
// parked again.
TEST_F(RecordsCli, ARecordTheServerRefusesIsParkedWithItsReasonAndTheOthersReachTheServer)
{
    const RefusedRecord cases[] = {
        {"a bench name and a port of bytes that are not UTF-8, left by an older program", "UTF8", "",
            [](RunRecord& r) {
                r.bench = "north\xFF\xFE";
                r.port = "/dev/tty\xC3\x28\x1B";
            },
            nullptr, ""},
        {"a bench name longer than the server's index on it allows, left by an older program", "UTF8", "",
            [](RunRecord& r) { r.bench = randomText(3000); }, "54000",
            "DROP INDEX update_records_by_bench; "
            "CREATE INDEX update_records_by_bench ON update_records (left(bench, 64), start_time)"},
        {"a CHECK constraint an administrator added", "UTF8",
            "ALTER TABLE update_records ADD CONSTRAINT bench_known CHECK (bench IN ('north', 'south'))",
            [](RunRecord& r) { r.bench = "east"; }, "23514", "ALTER TABLE update_records DROP CONSTRAINT bench_known"},
        {"a column an administrator narrowed", "UTF8", "ALTER TABLE update_records ALTER COLUMN port TYPE varchar(32)",
            [](RunRecord& r) { r.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"; }, "22001",
            "ALTER TABLE update_records ALTER COLUMN port TYPE text"},
        {"text the server's database cannot hold in its encoding", "LATIN1", "",
            [](RunRecord& r) { r.bench = "\u5317 north"; }, "22P05", ""},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string name = "refused" + std::to_string(++number);
        server.admin("postgres",
            "CREATE DATABASE " + name + " OWNER bench ENCODING '" + c.encoding
                + "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
        const std::string address = server.socketUrl(name);
        test::storeOnServer(address, {}); // the tables, made as a bench makes them
        if (!c.setup.empty())
            server.admin(name, c.setup);
        db = (folder / (name + ".db")).string();
        const UpdateHistory history(db);
        std::vector<std::string> uuids;
        std::string refusedPort;
        for (int i = 0; i < 4; ++i) {
            RunRecord record = test::finished(
                test::started("/dev/ttyUSB" + std::to_string(i), "2026-12-01T0" + std::to_string(i) + ":00:00.000Z"));
            record.uuid = newRecordUuid();
            record.bench = "north";
            if (i == 0)
                c.make(record);
            if (i == 0)
                refusedPort = record.port;
            uuids.push_back(record.uuid);
            ASSERT_TRUE(history.complete(record));
        }
        const auto onTheServer = [&]() { return server.admin(name, "SELECT uuid FROM update_records ORDER BY id"); };
        const auto sentLine = [&address](const std::string& records) {
            return "zel-update-cli: " + records + " sent to the records server " + shownAddress(address) + ".\n";
        };

        const Ran first = cli({"--history", "--waiting", "--json", "--records-url", address});
        ASSERT_EQ(first.status, 0) << first.errors;
        if (!c.state) {
            EXPECT_EQ(first.errors,
                sentLine("4 waiting update records")
                    + "zel-update-cli: no update records waiting for the records server\n");
            EXPECT_EQ(first.texts, std::vector<std::string>{}) << "nothing waits";
            EXPECT_EQ(onTheServer(), uuids);
            EXPECT_EQ(server.admin(name, "SELECT bench, port FROM update_records ORDER BY id")[0],
                "north\\xFF\\xFE|/dev/tty\\xC3(\\x1B");
            continue;
        }
        EXPECT_EQ(onTheServer(), std::vector<std::string>(uuids.begin() + 1, uuids.end())) << "the others went on";
        EXPECT_EQ(first.errors.find("zel-update-cli: warning: Update record 1 (" + refusedPort
                      + ", started 2026-12-01T00:00:00.000Z) refused by the records server host="),
            0U)
            << first.errors;
        for (const std::string& part : {std::string("(SQLSTATE ") + c.state + ")",
                 std::string("it stays in the local history, parked, and is not sent again by itself"),
                 std::string("zel-update-cli --history --waiting lists it, zel-update-cli --resend-parked sends it")})
            EXPECT_NE(first.errors.find(part), std::string::npos) << first.errors;
        EXPECT_EQ(first.errors.substr(first.errors.find('\n') + 1), sentLine("3 waiting update records"));
        ASSERT_EQ(first.texts.size(), 1U) << "only the refused record is left";
        const auto parked = nlohmann::json::parse(first.texts[0]);
        EXPECT_EQ(parked.at("uuid"), uuids[0]);
        EXPECT_TRUE(parked.at("parked_at").is_string());
        const std::string reason = parked.at("parked_reason");
        EXPECT_NE(first.errors.find(": " + reason + "; it stays"), std::string::npos)
            << "the reason told is the one kept: " << first.errors;
        if (std::string(c.state) == "23514") {
            // README shows this line, of a record and a server of its own.
            std::string told = first.errors.substr(0, first.errors.find('\n') + 1);
            const auto swap = [&told](const std::string& from, const std::string& to) {
                told.replace(told.find(from), from.size(), to);
            };
            swap("record 1 (/dev/ttyUSB0, started 2026-12-01T00:00:00.000Z)",
                "record 12 (/dev/ttyUSB0, started 2026-12-16T09:02:14.120Z)");
            swap(shownAddress(address), "host=records.example dbname=zel user=bench");
            EXPECT_EQ(told, test::readmeBlock(ZEL_README, "it is told once, when it is parked:"));
        }

        const Ran again = cli({"--history", "--waiting", "--records-url", address});
        EXPECT_EQ(again.errors, "") << "told once, and not sent again by itself";
        ASSERT_EQ(again.texts.size(), 1U);
        EXPECT_EQ(again.texts[0].substr(again.texts[0].size() - reason.size()), reason);
        EXPECT_NE(
            again.texts[0].find("  parked " + parked.at("parked_at").get<std::string>() + ": "), std::string::npos)
            << again.texts[0];
        EXPECT_EQ(onTheServer().size(), 3U);

        if (!c.mend.empty())
            server.admin(name, c.mend);
        const Ran resent = cli({"--resend-parked", "--records-url", address});
        const bool mended = !c.mend.empty();
        EXPECT_EQ(resent.status, mended ? 0 : 1) << resent.errors;
        EXPECT_EQ(resent.texts,
            std::vector<std::string>{"Parked update records sent again: 1. Left on the outbox: 0 "
                                     "waiting, "
                + std::string(mended ? "0" : "1") + " parked."});
        if (mended) {
            EXPECT_EQ(resent.errors, sentLine("1 waiting update record"));
            EXPECT_EQ(resent.texts[0] + "\n",
                test::readmeBlock(
                    ZEL_README, "its exit status is 0 when nothing is left waiting or parked, otherwise 1:"));
            EXPECT_EQ(onTheServer(), (std::vector<std::string>{uuids[1], uuids[2], uuids[3], uuids[0]}));
            continue;
        }
        EXPECT_NE(resent.errors.find(reason), std::string::npos) << "parked again, with its reason: " << resent.errors;
        EXPECT_EQ(onTheServer().size(), 3U);
    }
}

TEST_F(RecordsCli, ListsEveryBenchsRecordsThroughTheFiltersAndSumsUpTheFleet)
{
    const auto record = [](const std::string& bench, const std::string& adapter, const std::string& start, int code) {
        RunRecord r = test::finished(test::started("/dev/ttyUSB0", start));
        r.bench = bench;
        r.uuid = newRecordUuid();
        r.adapter.serial = adapter;
        r.resultCode = code;
        r.outcome = code == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
        if (code == 0) {
            r.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
            r.resultReason.reset();
        }
        return r;
    };
    const std::vector<RunRecord> records{record("north", "FTA", "2026-12-01T09:00:00.000Z", 45),
        record("north", "FTA", "2026-12-02T09:00:00.000Z", 0), record("south", "FTB", "2026-12-03T09:00:00.000Z", 100)};
    test::storeOnServer(url, records);

    const Ran north = cli({"--history", "--records-url", url, "--bench", "north", "--json"});
    ASSERT_EQ(north.status, 0) << north.errors;
    ASSERT_EQ(north.texts.size(), 2U);
    EXPECT_EQ(nlohmann::json::parse(north.texts[0]).at("uuid"), records[1].uuid) << "newest first";
    EXPECT_EQ(nlohmann::json::parse(north.texts[1]).at("uuid"), records[0].uuid);

    const Ran since = cli({"--history", "--records-url", url, "--since", "2026-12-02", "--adapter", "FTA"});
    ASSERT_EQ(since.status, 0) << since.errors;
    ASSERT_EQ(since.texts.size(), 1U);
    // Named by its UUID, as the bench's own listing names it, not by the server's id.
    EXPECT_EQ(since.texts[0].rfind(
                  records[1].uuid.substr(0, 8) + "  2026-12-02T09:00:00.000Z  north  /dev/ttyUSB0  FTA  ", 0),
        0U)
        << since.texts[0];

    const Ran csv = cli({"--history", "--records-url", url, "--csv", "--port", "/dev/ttyUSB0"});
    ASSERT_EQ(csv.status, 0) << csv.errors;
    EXPECT_EQ(csv.texts.size(), 4U) << "a header and three records";

    const Ran nothing = cli({"--history", "--records-url", url, "--bench", "east"});
    EXPECT_EQ(nothing.status, 0) << nothing.errors;
    EXPECT_TRUE(nothing.texts.empty());
    EXPECT_EQ(nothing.errors, "zel-update-cli: no update record on the records server matches --bench east\n");

    const Ran fleet = cli({"--fleet", "--records-url", url});
    ASSERT_EQ(fleet.status, 0) << fleet.errors;
    const std::vector<std::string> expected{
        "logger (adapter or port) module   bench                    latest run                 result",
        "FTA                      1.10     north                    2026-12-02T09:00:00.000Z   0 Update WLAN ZEL5x0R2 "
        "V1.10 succesfully completed.",
        "FTB                      1.10     south                    2026-12-03T09:00:00.000Z   100 The module still "
        "runs 1.05. \u2014 Update was not successfull!",
        "",
        "image            sha256             runs  successes  failures by code",
        "26153 V1.10      cdc76e5c9914          3          1  45: 1   The module still runs 1.05.",
        "                                                     100: 1  The module still runs 1.05.",
    };
    EXPECT_EQ(fleet.texts, expected);

    const Ran objects = cli({"--fleet", "--json", "--records-url", url});
    ASSERT_EQ(objects.status, 0) << objects.errors;
    ASSERT_EQ(objects.texts.size(), 3U);
    const auto logger = nlohmann::json::parse(objects.texts[1]);
    EXPECT_EQ(logger.at("kind"), "logger");
    EXPECT_EQ(logger.at("result_text"), "Update was not successfull!");
    EXPECT_EQ(logger.at("result_reason"), "The module still runs 1.05.");
    EXPECT_EQ(logger.at("start_time"), "2026-12-03T09:00:00.000Z");
    const auto image = nlohmann::json::parse(objects.texts[2]);
    EXPECT_EQ(image.at("kind"), "image");
    EXPECT_EQ(image.at("failures"), nlohmann::json({{"45", 1}, {"100", 1}}));
    EXPECT_EQ(image.at("failure_reasons").at("100"), "The module still runs 1.05.") << "as the records say";
}

// Hostile text in records of the server (another program wrote them), in
// records of the local history (this program stored them) and in what the
// server says (a trigger's notice, then its exception): the listings, the
// fleet and the warnings hold it as text, one record a line, and the
// server's notice is told once however many records it concerned. No byte
// below 0x20 but the line breaks, and nothing that is no UTF-8, reaches the
// terminal.
TEST_F(RecordsCli, NoByteOfTheServersTextOrTheStoredRecordsActsOnTheTerminal)
{
    test::storeOnServer(url, {}); // which makes the tables
    const std::string text = sqlBytes(kControls);
    server.admin(database,
        "INSERT INTO update_records (start_time, port, adapter_serial, bench, logger_version, module_version_after,"
        " image_class, image_version, image_sha256, outcome, result_code, result_text, result_reason, uuid)"
        " VALUES ('2026-12-01T08:00:00Z', "
            + text + ", " + text + ", " + text + ", " + text + ", " + text + ", 26153, " + text + ", " + text
            + ", 'failed', 45, " + text + ", " + text + ", gen_random_uuid())");
    const auto trigger = [&](const char* level) {
        server.admin(database,
            std::string("CREATE OR REPLACE FUNCTION say() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE ") + level
                + " '%', " + text + "; RETURN NEW; END $$");
    };
    trigger("NOTICE");
    server.admin(database, "CREATE TRIGGER saying BEFORE INSERT ON update_records FOR EACH ROW EXECUTE FUNCTION say()");
    const auto store = [&] {
        RunRecord record = test::finished(test::started("/dev/ttyUSB0" + kHostile, "2026-12-02T09:00:00.000Z"));
        record.uuid = newRecordUuid();
        record.bench = "north" + kHostile;
        record.adapter.serial = "FT" + kHostile;
        record.resultText = "Update was not successfull!" + kHostile;
        record.resultReason = "Two lines:\nthe second." + kHostile;
        ASSERT_TRUE(UpdateHistory(db).complete(record));
    };
    for (int record = 0; record < 3; ++record)
        store();
    const auto expectText = [](const Ran& ran, std::size_t lines) {
        EXPECT_EQ(ran.status, 0) << ran.errors;
        const std::string out = joined(ran.texts);
        EXPECT_EQ(test::terminalTrouble(out), "") << out;
        EXPECT_EQ(test::terminalTrouble(ran.errors), "") << ran.errors;
        EXPECT_EQ(ran.texts.size(), lines) << out;
        EXPECT_NE(out.find(kHostileText), std::string::npos) << out;
    };

    // The three records go out first, each noticed by the trigger.
    const Ran listed = cli({"--history", "--records-url", url});
    expectText(listed, 4);
    const std::string notice
        = "zel-update-cli: warning: The records server " + shownAddress(url) + " says: NOTICE: " + kControlsText;
    const auto said = listed.errors.find(notice + "\n");
    EXPECT_NE(said, std::string::npos) << listed.errors;
    EXPECT_EQ(listed.errors.find(" says: ", said + notice.size()), std::string::npos) << "once: " << listed.errors;
    expectText(cli({"--history", "--records-url", ""}), 3);
    const Ran fleet = cli({"--fleet", "--records-url", url});
    // A heading and the two loggers, a blank line, a heading and the two
    // images: the one the other program wrote, the one the bench's three ran.
    constexpr std::size_t kFleetLines = 7;
    expectText(fleet, kFleetLines);

    // The trigger refuses the next record with its words, of which the
    // warning keeps the first line.
    trigger("EXCEPTION");
    store();
    const Ran refused = cli({"--fleet", "--records-url", url});
    expectText(refused, kFleetLines);
    EXPECT_NE(refused.errors.find(kControlsText.substr(0, kControlsText.find("\\x0D"))), std::string::npos)
        << refused.errors;
}

// --fleet --verify: a whole fleet is one line a bench (an older program's
// bench, whose records are unsealed, named as such) and status 0; then
// the server's newest row deleted, a row changed there, the history's oldest
// record taken out, and a run sealed with another key under the same bench's
// name: each named, a line a record, status 1.
TEST_F(RecordsCli, VerifyingTheFleetNamesWhatTheServerAndTheHistoryDoNotHoldAsSealed)
{
    const std::vector<std::string> north{"--read-info-only", "--records-url", url, "--bench-name", "north"};
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(update(north).status, cEX_INFO_ONLY);
    const auto uuids = server.admin(database, "SELECT uuid FROM update_records ORDER BY chain_position");
    ASSERT_EQ(uuids.size(), 3U);
    const auto verified = [this](int expected) {
        const Ran ran = cli({"--fleet", "--verify", "--records-url", url});
        EXPECT_EQ(ran.status, expected) << ran.errors;
        return ran.texts;
    };
    const std::string older = "INSERT INTO update_records (uuid, start_time, port, bench, outcome) VALUES"
                              " (gen_random_uuid(), '2026-11-30T08:00:00Z', '/dev/ttyUSB1', 'older', 'succeeded')";
    server.admin(database, older);
    const auto whole = verified(0);
    ASSERT_EQ(whole.size(), 2U);
    EXPECT_EQ(whole[1], "bench older: 1 record, none sealed (stored by a program that did not seal its records)")
        << "an older program's records are no broken chain";
    server.admin(database, "DELETE FROM update_records WHERE bench = 'older'");

    server.admin(database, "CREATE TABLE kept_keys AS SELECT * FROM bench_keys; DELETE FROM bench_keys");
    EXPECT_EQ(verified(0), std::vector<std::string>{whole[0] + " (not registered on the server)"})
        << "records sent before the server registered keys: checked against the key of the first";
    server.admin(database, "INSERT INTO bench_keys SELECT * FROM kept_keys");
    const std::string wholeStart = "bench north: 3 records sealed, whole, key ";
    ASSERT_TRUE(whole[0].starts_with(wholeStart)) << whole[0];
    const std::string key = whole[0].substr(wholeStart.size());
    EXPECT_EQ(key.size(), 19U) << "a key's fingerprint: " << key;
    const auto record = [](const std::string& uuid, int place, const std::string& what) {
        return "bench north: record " + uuid + " (" + std::to_string(place) + " in the chain): " + what;
    };

    server.admin(database, "DELETE FROM update_records WHERE uuid = '" + uuids[2] + "'");
    EXPECT_EQ(verified(1),
        (std::vector<std::string>{"bench north: 2 records sealed, whole, key " + key,
            record(uuids[2], 3, "missing on the server")}))
        << "a chain whose newest record is gone looks whole: the bench's history tells";

    server.admin(database, "UPDATE update_records SET result_code = 0 WHERE uuid = '" + uuids[1] + "'");
    test::OtherConnection(db).exec("DELETE FROM runs WHERE chain_position = 1");
    EXPECT_EQ(verified(1),
        (std::vector<std::string>{record(uuids[1], 2, "changed"), record(uuids[0], 1, "missing locally"),
            record(uuids[1], 2,
                "differs from the server's copy \u2014 its seal is the same, its content or checkpoint not"),
            record(uuids[2], 3, "missing on the server")}));

    const test::ScopedVariable otherKey("XDG_DATA_HOME", (folder / "another bench").string());
    ASSERT_EQ(update(north).status, cEX_INFO_ONLY);
    const auto lines = verified(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("bench north: key changed: registered " + key + ", records signed with "))
        << lines[0];
    EXPECT_NE(lines[0].substr(lines[0].size() - key.size()), key) << "the other key's fingerprint";
    const auto rekeyed = server.admin(database, "SELECT uuid FROM update_records WHERE chain_position = 4");
    ASSERT_EQ(rekeyed.size(), 1U);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
        (std::vector<std::string>{record(uuids[1], 2, "changed"),
            record(rekeyed[0], 4, "key unknown, missing \u2014 record 3 of the chain missing before it"),
            record(uuids[0], 1, "missing locally"),
            record(uuids[1], 2,
                "differs from the server's copy \u2014 its seal is the same, its content or checkpoint not"),
            record(uuids[2], 3, "missing on the server")}));
}

} // namespace
} // namespace zel
