// The update records that zel-update-cli leaves, as a process against the
// simulated logger: one per run that opened its port, completed with the
// run's result, "unfinished" when the process was killed; a history file that
// cannot be used costs one warning and never the update; what an older
// program stored is listed as text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/update_history.h"
#include "link/failure_codes.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/history/run_samples.h"
#include "tests/support/child_process.h"
#include "tests/support/other_connection.h"
#include "tests/support/small_disk.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path()
            / ("zel-history-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        db = (folder / "history.db").string();
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_TEST_UPDATE_RULES");
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    // Runs an update of `logger` with the test's history; its exit status.
    int update(const sim::LoggerSim& logger, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--port", logger.portPath(), "--yes", "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        ChildProcess cli(kCli, args);
        const int status = cli.wait(60000);
        // Kept in the fixture because the child process ends with this function. Each update
        // replaces the text of the one before.
        errors = cli.errors();
        return status;
    }

    // Lists through the program itself, one parsed object for each line, newest run first. `more`
    // adds filters such as --port.
    std::vector<nlohmann::json> records(std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--history", "--json", "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), 0) << cli.errors();
        std::vector<nlohmann::json> list;
        for (const auto& line : cli.lines())
            list.push_back(nlohmann::json::parse(line));
        return list;
    }

    // Stream buffer iterators copy every byte, white space included, which a comparison of
    // database files needs.
    static std::string bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
    std::string db;
    std::string errors;
};

TEST_F(History, ASuccessfulRunLeavesItsWholeRecord)
{
    sim::LoggerSim logger;
    ASSERT_EQ(update(logger), 0) << errors;
    const auto list = records();
    ASSERT_EQ(list.size(), 1U);
    const auto& r = list[0];
    EXPECT_EQ(r.at("port"), logger.portPath());
    EXPECT_EQ(r.at("adapter_serial"), "") << "a pseudo-terminal has no adapter";
    EXPECT_EQ(r.at("logger_class"), 26145);
    EXPECT_EQ(r.at("logger_version"), "2.05");
    EXPECT_EQ(r.at("module_version"), "1.09");
    EXPECT_EQ(r.at("image_version"), "1.10");
    EXPECT_EQ(r.at("image_sha256").get<std::string>().size(), 64U);
    EXPECT_EQ(r.at("module_version_after"), "1.10");
    EXPECT_EQ(r.at("result_code"), 0);
    EXPECT_EQ(r.at("result_text"), "Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    EXPECT_EQ(r.at("bytes_sent"), 484241);
    EXPECT_EQ(r.at("repeats"), 0);
    EXPECT_TRUE(r.at("end_time").is_string());
}

// Who ran the update and why go into its record with the evidence of the
// bench: the user's login name, the clock's state, the program's version.
TEST_F(History, ARecordNamesItsOperatorAndTheReasonForTheUpdate)
{
    sim::LoggerSim logger;
    ASSERT_EQ(update(logger, {"--operator", "Ana Weber", "--reason", "WO-4711 battery swap"}), 0) << errors;
    ASSERT_EQ(update(logger), 0) << errors;
    const auto list = records();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[1].at("operator"), "Ana Weber");
    EXPECT_EQ(list[1].at("update_reason"), "WO-4711 battery swap");
    EXPECT_EQ(list[0].at("operator"), nullptr) << "given for that run only";
    for (const auto& r : list) {
        EXPECT_FALSE(r.at("operator_login").get<std::string>().empty());
        EXPECT_EQ(r.at("program_version"), ZEL_PROGRAM_VERSION);
        EXPECT_TRUE(r.at("clock_state").is_null() || r.at("clock_state") == "synchronised"
            || r.at("clock_state") == "not synchronised");
    }
}

// The bench's settings require the operator and the reason: an update
// without one of them starts nothing (no record, the logger never asked),
// exits 2 and says which option gives it; with both it runs.
TEST_F(History, RequiredByTheSettingsNoUpdateStartsWithoutTheOperatorOrTheReason)
{
    const fs::path rules = folder / "update.conf";
    std::ofstream(rules) << "require operator\nrequire reason\n";
    ::setenv("ZEL_TEST_UPDATE_RULES", rules.c_str(), 1);
    struct Case {
        std::vector<std::string> given;
        const char* said;
    };
    sim::LoggerSim logger;
    for (const Case& c : {Case{{}, "no update starts without the operator's name: pass --operator NAME"},
             Case{{"--operator", "Ana Weber"}, "no update starts without a reason for it: pass --reason TEXT"},
             Case{{"--reason", "WO-4711"}, "no update starts without the operator's name: pass --operator NAME"}}) {
        EXPECT_EQ(update(logger, c.given), 2) << c.said;
        EXPECT_EQ(errors, std::string("zel-update-cli: ") + c.said + "\n");
    }
    EXPECT_FALSE(fs::exists(db)) << "nothing started, nothing recorded";
    EXPECT_TRUE(logger.framesFromClient().empty()) << "the logger was never asked";

    ASSERT_EQ(update(logger, {"--operator", "Ana Weber", "--reason", "WO-4711"}), 0) << errors;
    const auto list = records();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].at("operator"), "Ana Weber");
    EXPECT_EQ(list[0].at("update_reason"), "WO-4711");
}

// --history --verify: a whole chain is one line and status 0; a record
// changed afterwards is named, status 1.
TEST_F(History, VerifyingTheChainNamesARecordChangedAfterwards)
{
    sim::LoggerSim logger;
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(update(logger, {"--read-info-only"}), cEX_INFO_ONLY) << errors;
    const auto verify = [this](int expected) {
        ChildProcess cli(kCli, {"--history", "--verify", "--history-db", db});
        EXPECT_EQ(cli.wait(), expected) << cli.errors();
        return cli.lines();
    };
    const auto whole = verify(0);
    ASSERT_EQ(whole.size(), 1U);
    EXPECT_TRUE(whole[0].starts_with("Update history verified: 3 records sealed")) << whole[0];
    EXPECT_NE(whole[0].find("bench key "), std::string::npos);
    EXPECT_NE(whole[0].find("last checkpoint 20"), std::string::npos) << "the exit's checkpoint, in UTC";

    const std::string uuid = records()[1].at("uuid");
    test::OtherConnection(db).exec("UPDATE runs SET result_code = 0, operator = 'someone else' WHERE id = 2");
    const auto broken = verify(1);
    ASSERT_EQ(broken.size(), 1U);
    EXPECT_EQ(broken[0], "record " + uuid + " (2 in the chain): changed");
}

// A record an older program stored with bytes as they came, a module's or a
// tool's, control characters too: the listing gives them as text, which
// JSON takes.
TEST_F(History, TextAnOlderProgramStoredIsListedAsValidJson)
{
    ASSERT_TRUE(UpdateHistory(db).complete(test::finished(test::started("/dev/ttyUSB0", "2026-12-01T08:00:00.000Z"))));
    test::OtherConnection(db).exec("UPDATE runs SET result_reason = CAST(x'80FFC0AF0D0A1B5B324A' AS TEXT),"
                                   " result_text = CAST(x'4E494E41EDA080' AS TEXT)");
    const auto list = records();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].at("result_reason"), "\\x80\\xFF\\xC0\\xAF\\x0D\\x0A\\x1B[2J");
    EXPECT_EQ(list[0].at("result_text"), "NINA\\xED\\xA0\\x80");
}

TEST_F(History, FailuresAndCancelsAreRecordedWithTheirResult)
{
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3;
    sim::LoggerSim refused(refusing);
    EXPECT_EQ(update(refused), 41);

    sim::LoggerSim cancelled;
    {
        ChildProcess cli(kCli, {"--port", cancelled.portPath(), "--yes", "--history-db", db});
        while (auto line = cli.nextLine(30000)) {
            if (line->find("Progress ") != std::string::npos)
                break;
        }
        cli.interrupt();
        EXPECT_EQ(cli.wait(), 20);
    }
    const auto list = records();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].at("result_code"), 20) << "newest first";
    EXPECT_EQ(list[0].at("result_text"), "Process cancelled!");
    EXPECT_EQ(list[1].at("result_code"), 41);
    EXPECT_EQ(records({"--port", refused.portPath()}).size(), 1U) << "listed by port";
}

TEST_F(History, AKilledRunStaysUnfinished)
{
    sim::LoggerSim logger;
    {
        ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes", "--history-db", db});
        while (auto line = cli.nextLine(30000)) {
            if (line->find("Progress ") != std::string::npos)
                break;
        }
        cli.signal(SIGKILL);
        cli.wait();
    }
    const auto list = records();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].at("result_text"), "unfinished");
    EXPECT_TRUE(list[0].at("end_time").is_null());
}

TEST_F(History, TheJsonResultNamesTheRecord)
{
    sim::LoggerSim logger;
    ChildProcess cli(kCli, {"--port", logger.portPath(), "--yes", "--json", "--history-db", db});
    ASSERT_EQ(cli.wait(60000), 0);
    const auto result = nlohmann::json::parse(cli.lines().back());
    ASSERT_TRUE(result.at("record").is_number());
    // The number in the result event is the id under which --history lists the same run, so a
    // script can go from one to the other.
    EXPECT_EQ(result.at("record"), records()[0].at("id"));
}

TEST_F(History, AHistoryThatCannotBeUsedWarnsOnceAndNeverStopsTheUpdate)
{
    const struct {
        const char* name;
        // Null stands for a real history, made by a first update and then set read-only.
        const char* content;
        bool readOnly;
    } cases[] = {
        {"not a database", "measurements of last week\n", false},
        {"read-only", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the case before; in the first round there is none, which is no
        // error.
        fs::remove(db);
        if (c.content != nullptr) {
            std::ofstream(db) << c.content;
        } else {
            sim::LoggerSim first;
            ASSERT_EQ(update(first), 0); // a good history...
            ::chmod(db.c_str(), 0444); // ...that may no longer be written
        }
        // Taken once the case is set up and before the update under test, so that any write by
        // that update shows.
        const std::string before = bytesOf(db);
        sim::LoggerSim logger;
        EXPECT_EQ(update(logger), 0) << "the update's own status";
        EXPECT_NE(errors.find("warning"), std::string::npos) << errors;
        // First and last occurrence at the same place mean a single one. If there were none, both
        // would be npos and equal too, so the check before this one is needed.
        EXPECT_EQ(errors.find("warning"), errors.rfind("warning")) << "one warning: " << errors;
        EXPECT_EQ(bytesOf(db), before) << "the file is untouched";
        ::chmod(db.c_str(), 0644);
    }
}

// A disk that filled up loses the run's record, which the technician is told
// in plain words, and the update goes on; the records the file held before
// are still listed.
TEST_F(History, AFullDiskLosesTheRunsRecordInPlainWordsAndTheHistoryStillLists)
{
    const test::SmallDisk disk(folder / "disk");
    if (disk.whyNot())
        GTEST_SKIP() << *disk.whyNot();
    db = (disk.where() / "history.db").string();
    sim::LoggerSim first;
    ASSERT_EQ(update(first, {"--read-info-only"}), cEX_INFO_ONLY) << errors;
    disk.fill();

    sim::LoggerSim logger;
    EXPECT_EQ(update(logger, {"--read-info-only"}), cEX_INFO_ONLY) << "the update's own status";
    EXPECT_NE(errors.find("zel-update-cli: warning: Update record lost: the disk holding " + db
                  + " is full, so this run's record was not written and is lost. Free space on that disk; the "
                    "update itself goes on.\n"),
        std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("warning"), errors.rfind("warning")) << "one warning: " << errors;

    for (const bool waiting : {false, true}) {
        std::vector<std::string> args{"--history", "--history-db", db};
        if (waiting)
            args.push_back("--waiting");
        ChildProcess cli(kCli, args);
        EXPECT_EQ(cli.wait(), 0) << cli.errors();
        ASSERT_EQ(cli.lines().size(), 1U) << cli.errors();
        EXPECT_NE(cli.lines()[0].find("Only read update info!"), std::string::npos) << cli.lines()[0];
    }
}

TEST_F(History, CsvHasAHeaderAndARowPerRun)
{
    sim::LoggerSim logger;
    ASSERT_EQ(update(logger), 0);
    ChildProcess cli(kCli, {"--history", "--csv", "--history-db", db});
    ASSERT_EQ(cli.wait(), 0);
    ASSERT_EQ(cli.lines().size(), 2U);
    EXPECT_EQ(cli.lines()[0].rfind("id,start_time,end_time,port,", 0), 0U) << cli.lines()[0];
    EXPECT_NE(cli.lines()[1].find(",Update WLAN ZEL5x0R2 V1.10 succesfully completed.,"), std::string::npos)
        << cli.lines()[1];
}

// The CSV carries what the JSON carries of who ran the update and why and of
// the record's seal, column for column.
TEST_F(History, CsvCarriesTheRecordsAccountAndSeal)
{
    sim::LoggerSim logger;
    ASSERT_EQ(update(logger, {"--operator", "Ana Weber", "--reason", "WO-4711 battery swap"}), 0) << errors;
    const auto record = records().at(0);
    ChildProcess cli(kCli, {"--history", "--csv", "--history-db", db});
    ASSERT_EQ(cli.wait(), 0);
    ASSERT_EQ(cli.lines().size(), 2U);
    const auto fieldsOf = [](const std::string& line) {
        std::vector<std::string> fields{""};
        for (const char c : line) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        return fields;
    };
    const auto header = fieldsOf(cli.lines()[0]);
    const auto row = fieldsOf(cli.lines()[1]);
    ASSERT_EQ(header.size(), row.size()) << cli.lines()[1];
    for (const char* name : {"operator_login", "operator", "update_reason", "clock_state", "program_version",
             "chain_position", "previous_seal", "seal", "signed_at", "bench_key", "signature"}) {
        const auto at = std::find(header.begin(), header.end(), name);
        ASSERT_NE(at, header.end()) << name;
        const auto& value = record.at(name);
        const std::string expected = value.is_null() ? "" : value.is_string() ? value.get<std::string>() : value.dump();
        EXPECT_EQ(row[static_cast<std::size_t>(at - header.begin())], expected) << name;
        EXPECT_TRUE(!value.is_null() || std::string(name) == "clock_state") << name << " is in the record";
    }
}

// A technician may list a history that only someone else may write: the
// file and its folder read-only to them, so SQLite can make no readers' index
// beside it. As root (whom no permission stops) the listing runs as nobody.
TEST_F(History, AHistoryTheUserMayOnlyReadLists)
{
    sim::LoggerSim logger;
    ASSERT_EQ(update(logger, {"--read-info-only"}), cEX_INFO_ONLY) << errors;
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const bool root = ::geteuid() == 0;
    // The records, and those of them waiting for a records server.
    for (const bool waiting : {false, true}) {
        std::vector<std::string> args{"--history", "--history-db", db};
        if (waiting)
            args.push_back("--waiting");
        if (root)
            args.insert(args.begin(), {"-u", "nobody", "--", kCli});
        ChildProcess cli(root ? "/usr/sbin/runuser" : kCli, args);
        EXPECT_EQ(cli.wait(), 0) << cli.errors();
        ASSERT_EQ(cli.lines().size(), 1U) << cli.errors();
        EXPECT_NE(cli.lines()[0].find("Only read update info!"), std::string::npos) << cli.lines()[0];
        EXPECT_EQ(cli.lines()[0].ends_with("  waiting"), waiting) << cli.lines()[0];
    }
}

} // namespace
} // namespace zel
