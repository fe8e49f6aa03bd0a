// The update history file (history/update_history.h): records stored at the
// start and the end of a run, listed newest first; several writers at once,
// in threads and in processes; and files it must leave alone: not a history,
// read-only, or locked by another writer for longer than the busy time-out.

#include "history/history_file.h"
#include "history/run_record.h"
#include "history/update_history.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <cctype>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/history/record_print.h"
#include "tests/history/run_samples.h"
#include "tests/support/other_connection.h"
#include "tests/support/scoped_variable.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The busy time-out for tests in which a call is meant to fail, short so that they end soon. The
// lock test expects this value in the warning as "0.1 s", so the two must change together.
constexpr auto kShortWait = 100ms;

using test::finished;
using test::OtherConnection;
using test::started;

// A random UUID as records write it: "0f8fad5b-d9cb-469f-a165-70867728950e".
bool isUuid(const std::string& text)
{
    // In the shape an x stands for a lower-case hex digit and a y for one of 8, 9, a or b; the
    // dashes and the 4 stand for themselves. That is the form of a version 4 UUID.
    const std::string shape = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast keeps a negative char away from isxdigit(), for which it would be undefined.
        // isupper() needs none, as it is reached only by a character that has already passed as a
        // hex digit.
        const bool fits = shape[i] == 'x' ? std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i])
            : shape[i] == 'y'             ? std::string("89ab").find(text[i]) != std::string::npos
                                          : text[i] == shape[i];
        if (!fits)
            return false;
    }
    return true;
}

std::string bytesOf(const fs::path& file)
{
    // Binary mode, so that the comparisons before and after a call are of the exact bytes. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::binary) << content;
}

// Everything under `folder`: each file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // A map sorted by relative path, so that two snapshots compare equal whatever order the
    // directory iterator gives the entries in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries[entry.path().lexically_relative(folder).string()]
            = entry.is_directory() ? "<folder>" : bytesOf(entry.path());
    return entries;
}

// Gives a test a folder of its own, emptied before and removed after it. SetUp() does not make the
// history file: `path` names a file that is absent until the test writes it, so the first store
// also covers the making of the file.
class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Some tests leave the file read-only, so the owner gets write access back before the
        // folder goes. Other tests leave no file at this path; the error code takes that case,
        // where the plain overload would throw.
        fs::permissions(dir / "history.db", fs::perms::owner_read | fs::perms::owner_write, ignored);
        fs::remove_all(dir);
    }

    // A run stored whole, through begin() and complete().
    std::int64_t storeRun(const UpdateHistory& history, RunRecord record)
    {
        const auto id = history.begin(record);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot
        // stand in a function that returns one. The text after << is evaluated only when the check
        // fails, so error() is not asked of a result that holds a value.
        EXPECT_TRUE(id) << id.error().warning;
        if (!id)
            return -1;
        // The id must be set before complete(): with it the row that begin() stored is finished,
        // without it complete() adds a second record.
        record.id = *id;
        const auto completed = history.complete(finished(record));
        EXPECT_TRUE(completed) << completed.error().warning;
        return *id;
    }

    // Without a port the listing is not filtered. A failed listing is reported here and then given
    // as an empty one, so the caller's own comparison can still run.
    std::vector<RunRecord> listOf(const UpdateHistory& history, const std::optional<std::string>& port = {})
    {
        const auto records = history.list({.port = port});
        EXPECT_TRUE(records) << records.error().warning;
        return records ? *records : std::vector<RunRecord>{};
    }

    // One folder per test and process; a parameterised test's name has a "/".
    static std::string folderName()
    {
        // In process 4711 the test "IsLeftAsItIsWithAWarning/Text" gets the folder
        // "zel-history-4711-IsLeftAsItIsWithAWarning-Text". Left in, the '/' would make it a
        // folder within another.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return "zel-history-" + std::to_string(::getpid()) + "-" + name;
    }

    // Worked out once, when the fixture is made: a forked child goes on using its parent's folder
    // although its own process id differs. `dir` must stay declared before `path`, because members
    // are initialised in the order of their declaration and `path` is built from `dir`.
    fs::path dir = fs::temp_directory_path() / folderName();
    fs::path path = dir / "history.db";
};

TEST_F(History, ARunIsStoredUnfinishedAtItsStartAndWholeAtItsEnd)
{
    const UpdateHistory history(path);
    // The port holds quotes and a blank, which must come back unchanged; SQL put together from
    // unquoted text would break on them.
    RunRecord record = started("/dev/serial/by-id/usb-FTDI_'bench 2'", "2024-03-01T10:00:00.000Z");
    const auto id = history.begin(record);
    ASSERT_TRUE(id) << id.error().warning;
    record.id = *id;

    const auto unfinished = listOf(history);
    ASSERT_EQ(unfinished.size(), 1U);
    EXPECT_EQ(unfinished[0], record);
    EXPECT_FALSE(unfinished[0].finished());
    // going() gives the ids of the runs whose program is still at work on them. Here that is this
    // process, between its begin() and its complete().
    const auto going = history.going();
    ASSERT_TRUE(going) << going.error().warning;
    EXPECT_EQ(*going, std::set<std::int64_t>{*id}) << "this program's run goes on";

    const RunRecord whole = finished(record);
    const auto completed = history.complete(whole);
    ASSERT_TRUE(completed) << completed.error().warning;
    // The same id shows that complete() finished the row begin() had stored, and the listing of a
    // single record confirms it.
    EXPECT_EQ(*completed, *id);
    EXPECT_EQ(listOf(history), std::vector<RunRecord>{whole});
    const auto ended = history.going();
    ASSERT_TRUE(ended) << ended.error().warning;
    EXPECT_TRUE(ended->empty()) << "its run has ended";
}

TEST_F(History, ARecordWhoseBeginFailedIsAddedByComplete)
{
    const UpdateHistory history(path);
    const RunRecord whole = finished(started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z"));
    const auto id = history.complete(whole);
    ASSERT_TRUE(id) << id.error().warning;
    // The record handed in has no id, as after a failed begin(). complete() gives it one, which
    // the listing carries, so the expected copy must have it too.
    RunRecord expected = whole;
    expected.id = *id;
    EXPECT_EQ(listOf(history), std::vector<RunRecord>{expected});
}

TEST_F(History, ItsFolderIsMadePrivateAndNothingElseIsLeftThere)
{
    const fs::path deep = dir / "data" / "zel-update" / "history.db";
    const UpdateHistory history(deep);
    // An absent history lists as empty and not as a failure, and the reading must leave the disk
    // untouched: making the folders is left to the first store.
    EXPECT_TRUE(listOf(history).empty());
    EXPECT_FALSE(fs::exists(dir / "data")) << "reading an absent history made it";

    storeRun(history, started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z"));
    for (const fs::path& folder : {dir / "data", dir / "data" / "zel-update"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    // In WAL mode SQLite keeps "-wal" and "-shm" files beside an open database and removes them
    // when its last connection closes. The single name shows that they are gone after a store,
    // although the history object still exists.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(deep.parent_path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"history.db"});
}

TEST_F(History, ListsNewestFirstAndByPort)
{
    const UpdateHistory history(path);
    const std::int64_t a = storeRun(history, started("ttyUSB0", "2024-03-01T10:00:00.000Z"));
    const std::int64_t b = storeRun(history, started("ttyUSB1", "2024-03-01T09:00:00.000Z"));
    const std::int64_t c = storeRun(history, started("ttyUSB0", "2024-03-02T08:00:00.000Z"));
    const std::int64_t d = storeRun(history, started("ttyUSB1", "2024-03-01T10:00:00.000Z")); // same start as a

    // A record without an id shows up as -1 in the comparison instead of throwing.
    const auto idsOf = [](const std::vector<RunRecord>& records) {
        std::vector<std::int64_t> ids;
        for (const auto& r : records)
            ids.push_back(r.id.value_or(-1));
        return ids;
    };
    // The order follows the start time, not the order of storing: c is from the next day, b
    // started an hour before the rest. a and d started at the same moment; the one stored later,
    // d, comes first.
    EXPECT_EQ(idsOf(listOf(history)), (std::vector<std::int64_t>{c, d, a, b}));
    EXPECT_EQ(idsOf(listOf(history, "ttyUSB1")), (std::vector<std::int64_t>{d, b}));
    EXPECT_TRUE(listOf(history, "ttyUSB7").empty());
}

// A port is named for a listing as for a run: a bare name is the device in
// /dev, a name with a '/' a path, a relative one from the folder the program
// runs in. A run's record keeps the device's path, so that its port finds it
// however it was named; a record an older program kept with the name as it
// was given is found by that name too.
TEST_F(History, APortIsNamedAsForARunAndFindsItsRecordsHoweverItWasNamed)
{
    const UpdateHistory history(path);
    // Takes the record from RunRecorder, as a run does, rather than from the samples, so that the
    // device's path in it is worked out by the program and not by this test.
    const auto recorded = [](const std::string& port) {
        UpdateRequest request;
        request.port = port;
        return RunRecorder(request, {}).record();
    };
    const RunRecord good1 = recorded("bench/good1");
    EXPECT_EQ(good1.port, "bench/good1") << "a record keeps the port as the technician named it";
    const std::int64_t bench = storeRun(history, good1);
    const std::int64_t good2 = storeRun(history, recorded((fs::current_path() / "bench/good2").string()));
    const std::int64_t usb = storeRun(history, recorded("ttyUSB0"));
    const std::int64_t usb3 = storeRun(history, recorded("/dev/ttyUSB3"));

    const auto idsFor = [&](const std::string& port) {
        std::vector<std::int64_t> ids;
        for (const auto& r : listOf(history, port))
            ids.push_back(r.id.value_or(-1));
        return ids;
    };
    const std::vector<std::int64_t> none;
    // Four spellings of one device: relative, with a leading "./", by way of "..", and absolute.
    // They must lead to the same record, so the name is brought to one form before it is compared.
    for (const std::string& port : {std::string("bench/good1"), std::string("./bench/good1"),
             std::string("bench/../bench/good1"), (fs::current_path() / "bench/good1").string()})
        EXPECT_EQ(idsFor(port), std::vector<std::int64_t>{bench}) << port;
    EXPECT_EQ(idsFor("bench/good2"), std::vector<std::int64_t>{good2}) << "recorded by its absolute path";
    EXPECT_EQ(idsFor("ttyUSB0"), std::vector<std::int64_t>{usb});
    EXPECT_EQ(idsFor("/dev/ttyUSB0"), std::vector<std::int64_t>{usb});
    EXPECT_EQ(idsFor("ttyUSB3"), std::vector<std::int64_t>{usb3});
    EXPECT_EQ(idsFor("good1"), none) << "a bare name is the device in /dev";
}

// An older program stored a module's or a tool's bytes as they came: they
// are read back as text, for a listing, the window and the sender alike.
TEST_F(History, TextAnOlderProgramStoredIsReadBackAsText)
{
    const UpdateHistory history(path);
    storeRun(history, started("ttyUSB0", "2024-03-01T10:00:00.000Z"));
    // Written past the history's own code, since that is how such bytes get into a file: SQLite's
    // CAST to TEXT does not check them. In the first value FF and 1B must come back spelled out as
    // \xFF and \x1B, and the rest as plain text. In the second, C0 AF is not valid UTF-8 and is
    // spelled out, while C3 A9 is a valid character and stays.
    OtherConnection(path).exec("UPDATE runs SET result_reason = CAST(x'4E494E41FF1B5B324A' AS TEXT),"
                               " adapter_serial = CAST(x'C0AFC3A9' AS TEXT)");
    const auto listed = listOf(history);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].resultReason, "NINA\\xFF\\x1B[2J");
    EXPECT_EQ(listed[0].adapter.serial, "\\xC0\\xAF\xC3\xA9");
    const auto waiting = history.waiting(0, 10);
    ASSERT_TRUE(waiting) << waiting.error().warning;
    EXPECT_EQ(waiting->records, listed);
}

TEST_F(History, ARunWhoseProgramWasKilledStaysUnfinished)
{
    // Two pipes keep the processes in step: `ready` carries the id from the child to the parent,
    // and `hold` keeps the child waiting in a read, as nothing is written to it.
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    RunRecord record = started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit() or by the signal and not return from the test: it would
    // otherwise run the fixture's TearDown() and remove the folder its parent is still using.
    if (child == 0) {
        // Stores the start of its run, says so, and waits for the end that
        // never comes.
        const auto id = UpdateHistory(path).begin(record);
        // A failed begin() is sent as -1, so that the parent does not wait in vain; it is the
        // check that the id is above 0 further down that reports it.
        const std::int64_t value = id ? *id : -1;
        if (::write(ready[1], &value, sizeof value) != sizeof value)
            ::_exit(1);
        char never = 0;
        [[maybe_unused]] const auto got = ::read(hold[0], &never, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    std::int64_t id = -1;
    // Waits until the child has stored its start. The parent has closed its own writing end before
    // this, so a child that dies early gives an end of file here instead of a read that blocks for
    // good.
    ASSERT_EQ(::read(ready[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
    const auto goingOn = UpdateHistory(path).going();
    ASSERT_TRUE(goingOn) << goingOn.error().warning;
    EXPECT_EQ(*goingOn, std::set<std::int64_t>{id}) << "its program still writes it";
    // SIGKILL cannot be caught, so the child has no chance to finish or tidy its record: the
    // history has to find out by itself that the program is gone.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // The wait is needed before the history is asked again: until the child has really ended, its
    // run could still count as going on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::close(ready[0]);
    ::close(hold[1]);

    ASSERT_GT(id, 0) << "the child could not store its start";
    record.id = id;
    const UpdateHistory history(path);
    EXPECT_EQ(listOf(history), std::vector<RunRecord>{record});
    // The same row that going() named while the child lived is now handed to the sender, still
    // without an end.
    const auto waiting = history.waiting(0, 10);
    ASSERT_TRUE(waiting) << waiting.error().warning;
    EXPECT_EQ(waiting->records, std::vector<RunRecord>{record}) << "its program is gone: it goes out unfinished";
    const auto goneNow = history.going();
    ASSERT_TRUE(goneNow) << goneNow.error().warning;
    EXPECT_TRUE(goneNow->empty()) << "its program is gone: its run no longer goes on";

    // A later run on the same port gets a row of its own and does not finish or replace the one
    // that was cut off.
    const std::int64_t next = storeRun(history, started("/dev/ttyUSB0", "2024-03-01T11:00:00.000Z"));
    const auto records = listOf(history);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].id, next);
    EXPECT_TRUE(records[0].finished());
    EXPECT_EQ(records[1], record);
}

// A history as the first version of this program wrote it: its runs table,
// its indexes and its marks, to the letter. Every later version reads and
// writes such a file as it is.
void makeVersionOneHistory(const fs::path& path)
{
    // The journal mode is set before BEGIN because SQLite cannot switch to WAL within a
    // transaction. user_version is the mark by which the file's version is told, so it must stay 1
    // here even when the program's own tables move on.
    OtherConnection(path).exec(R"sql(
PRAGMA journal_mode = WAL;
PRAGMA application_id = 1514490952;
BEGIN;
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    start_time TEXT NOT NULL,
    end_time TEXT,
    port TEXT NOT NULL,
    adapter_serial TEXT NOT NULL DEFAULT '',
    adapter_vendor TEXT NOT NULL DEFAULT '',
    adapter_product TEXT NOT NULL DEFAULT '',
    logger_class INTEGER,
    logger_version TEXT,
    module_class INTEGER,
    module_version TEXT,
    module_platform INTEGER,
    module_print INTEGER,
    image_class INTEGER,
    image_version TEXT,
    image_date TEXT,
    image_sha256 TEXT,
    module_class_after INTEGER,
    module_version_after TEXT,
    outcome TEXT CHECK (outcome IN ('succeeded', 'failed')),
    result_code INTEGER,
    result_text TEXT,
    result_reason TEXT,
    repeats INTEGER NOT NULL DEFAULT 0,
    bytes_sent INTEGER,
    transfer_seconds REAL
);
CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_time);
CREATE INDEX IF NOT EXISTS runs_by_port ON runs (port, start_time);
PRAGMA user_version = 1;
COMMIT;
)sql");
}

TEST_F(History, ReadsAndWritesAHistoryOfTheFirstVersion)
{
    makeVersionOneHistory(path);
    // The INSERT names no columns, so its 26 values must keep the order of the columns in
    // makeVersionOneHistory(). They must also match what started() and finished() fill in, since
    // the row is compared with such a record below: a change to the samples needs the same change
    // here.
    OtherConnection(path).exec(
        "INSERT INTO runs VALUES (7, '2024-03-01T10:00:00.000Z', '2024-03-01T10:02:03.456Z', 'ttyUSB0', "
        "'FT5XK3QZ', '0403', '6001', 26145, '2.03', 26153, '1.05', 7, 3, 26153, '1.10', '14.03.2024 09:30:00', "
        "'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0', 26153, '1.10', 'failed', 45, "
        "'Update was not successfull!', 'The module still runs 1.05.', 2, 505050, 21.2)");
    RunRecord old = finished(started("ttyUSB0", "2024-03-01T10:00:00.000Z"));
    old.id = 7;

    const UpdateHistory history(path);
    EXPECT_EQ(listOf(history), std::vector<RunRecord>{old}) << "read as it is";
    // Up to here the file was only read. This store is the first write, and with it the file is
    // brought up to date, which gives the old row its uuid.
    const std::int64_t added = storeRun(history, started("ttyUSB1", "2024-03-02T10:00:00.000Z"));
    EXPECT_GT(added, 7);
    const auto records = listOf(history);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_TRUE(isUuid(records[1].uuid)) << "given its id at the bench as the file was brought up to date";
    // The uuid is made afresh and cannot be foretold, so its form is checked first and the value
    // then copied into the expected record; the comparison that follows covers the other fields.
    // The old record is at index 1 because its run started a day before the new one.
    old.uuid = records[1].uuid;
    EXPECT_EQ(records[1], old);
    const auto waiting = history.waiting(0, 10);
    ASSERT_TRUE(waiting) << waiting.error().warning;
    EXPECT_EQ(waiting->records.size(), 2U) << "an old record was never sent: it waits for the records server";
}

TEST_F(History, AReadOnlyFileOfTheFirstVersionIsReadAsItIs)
{
    makeVersionOneHistory(path);
    // Names just the columns that need a value besides the id; the rest stay null or take their
    // defaults, and must read back as the fields of a RunRecord that were never set.
    OtherConnection(path).exec("INSERT INTO runs (id, start_time, port) VALUES (3, '2024-03-01T10:00:00.000Z', 'x')");
    // Without write access the file cannot be brought up to date, so the reading must manage with
    // a runs table that has no uuid or bench column and without an outbox.
    fs::permissions(path, fs::perms::owner_read);
    const std::string before = bytesOf(path);
    RunRecord old;
    old.id = 3;
    old.startTime = "2024-03-01T10:00:00.000Z";
    old.port = "x";
    EXPECT_EQ(listOf(UpdateHistory(path)), std::vector<RunRecord>{old});
    EXPECT_EQ(listOf(UpdateHistory(path), "x"), std::vector<RunRecord>{old});
    EXPECT_EQ(bytesOf(path), before);
}

// What SQLite knows of a file's tables and marks, but for the text of the
// CREATE TABLE statements: ALTER TABLE adds a column to a table of an older
// file where a new file has it from the start, the same column all the same.
std::vector<std::string> tablesOf(const fs::path& file)
{
    // Each fact begins with the query it came from, so a failed comparison of two files shows
    // which table or mark differs.
    std::vector<std::string> facts;
    OtherConnection connection(file);
    for (const char* sql : {"SELECT type, name, tbl_name FROM sqlite_master ORDER BY name",
             "SELECT * FROM pragma_table_info('runs')", "SELECT * FROM pragma_table_info('outbox')",
             "SELECT * FROM pragma_foreign_key_list('outbox')", "SELECT sql FROM sqlite_master WHERE type = 'index'",
             "PRAGMA user_version", "PRAGMA application_id", "PRAGMA journal_mode"}) {
        for (const auto& row : connection.rows(sql))
            facts.push_back(std::string(sql) + ": " + row);
    }
    return facts;
}

// A history as the second version of this program left a file of the first
// one: its runs table given the record's id and bench, and its outbox.
void makeVersionTwoHistory(const fs::path& path)
{
    // The outbox is made empty even where the runs table has rows. In a file of this version a run
    // without an outbox row has been sent, whereas in a file of the first version nothing has:
    // tests that use both expect different records to wait.
    makeVersionOneHistory(path);
    OtherConnection(path).exec(R"sql(
BEGIN;
ALTER TABLE runs ADD COLUMN uuid TEXT;
ALTER TABLE runs ADD COLUMN bench TEXT NOT NULL DEFAULT '';
CREATE TABLE IF NOT EXISTS outbox (
    run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,
    owner TEXT
);
PRAGMA user_version = 2;
COMMIT;
)sql");
}

TEST_F(History, AFileOfAnOlderVersionIsBroughtUpToTheTablesOfANewOne)
{
    // The file at `path` is made new by the program and serves as the model for the two older
    // ones.
    storeRun(UpdateHistory(path), started("ttyUSB0", "2024-03-01T10:00:00.000Z"));
    for (const auto make : {makeVersionOneHistory, makeVersionTwoHistory}) {
        const fs::path older = dir / (make == makeVersionOneHistory ? "first.db" : "second.db");
        SCOPED_TRACE(older.filename().string());
        make(older);
        // It is the store that brings the older file up to date; afterwards it must match the new
        // file in tables, indexes, marks and journal mode.
        storeRun(UpdateHistory(older), started("ttyUSB0", "2024-03-01T10:00:00.000Z"));
        EXPECT_EQ(tablesOf(older), tablesOf(path));
    }
    // Ties the model itself to the current version. As the older files were found equal to it,
    // this covers them too.
    EXPECT_EQ(OtherConnection(path).rows("PRAGMA user_version"),
        std::vector<std::string>{std::to_string(kHistorySchemaVersion)});
}

TEST_F(History, ARecordWaitsForTheServerOnceItsRunHasEnded)
{
    const UpdateHistory history(path);
    // A failed tally gives -1, so that it cannot pass for an outbox with nothing in it.
    const auto waitingNow = [&history] {
        const auto tally = history.outboxTally();
        return tally ? tally->waiting : -1;
    };
    EXPECT_EQ(waitingNow(), 0) << "a bench without a history has nothing waiting";
    RunRecord record = started("ttyUSB0", "2024-03-01T10:00:00.000Z");
    record.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    record.bench = "bench 'north'";
    const auto id = history.begin(record);
    ASSERT_TRUE(id) << id.error().warning;
    record.id = *id;
    EXPECT_EQ(waitingNow(), 1) << "it waits from its start";
    // waiting() takes the id to start after and the greatest number of records. The row is on the
    // outbox but its run is not over, so no record is given; readUpTo still moves on to its id, or
    // a sender that pages by readUpTo would ask for the same piece again and again.
    const auto running = history.waiting(0, 10);
    ASSERT_TRUE(running) << running.error().warning;
    EXPECT_TRUE(running->records.empty()) << "its run goes on in this program";
    EXPECT_EQ(running->readUpTo, *id) << "passed over, not stuck on";

    ASSERT_TRUE(history.complete(finished(record)));
    const auto ended = history.waiting(0, 10);
    ASSERT_TRUE(ended) << ended.error().warning;
    EXPECT_EQ(ended->records, std::vector<RunRecord>{finished(record)});

    // Takes the record off the outbox but leaves its run in the history, as the listing at the end
    // shows.
    const auto sent = history.markSent({*id});
    ASSERT_TRUE(sent) << sent.error().warning;
    EXPECT_TRUE(history.waiting(0, 10)->records.empty());
    EXPECT_EQ(waitingNow(), 0);
    EXPECT_EQ(listOf(history), std::vector<RunRecord>{finished(record)}) << "it stays in the history";
}

TEST_F(History, TheOutboxIsReadInOrderAPieceAtATime)
{
    const UpdateHistory history(path);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(storeRun(history, started("ttyUSB0", "2024-03-01T10:00:0" + std::to_string(i) + ".000Z")));
    // Five records read two at a time: the first and second, the third and fourth, then the fifth
    // alone. The last piece starts after the final record: it is empty, and readUpTo stays where
    // it was asked from, which tells a reader that the end is reached.
    const struct {
        std::int64_t after;
        std::vector<std::int64_t> sent;
        std::int64_t readUpTo;
    } pieces[] = {{0, {ids[0], ids[1]}, ids[1]}, {ids[1], {ids[2], ids[3]}, ids[3]}, {ids[3], {ids[4]}, ids[4]},
        {ids[4], {}, ids[4]}};
    for (const auto& piece : pieces) {
        const auto page = history.waiting(piece.after, 2);
        ASSERT_TRUE(page) << page.error().warning;
        std::vector<std::int64_t> got;
        for (const auto& record : page->records)
            got.push_back(record.id.value_or(-1));
        EXPECT_EQ(got, piece.sent) << "after " << piece.after;
        EXPECT_EQ(page->readUpTo, piece.readUpTo) << "after " << piece.after;
    }
}

// Gives the ids in the order of the records, so that a comparison checks the order as well; a
// record without an id shows as -1.
std::vector<std::int64_t> idsOf(const std::vector<RunRecord>& records)
{
    std::vector<std::int64_t> ids;
    for (const auto& record : records)
        ids.push_back(record.id.value_or(-1));
    return ids;
}

std::vector<std::int64_t> waitingIds(const UpdateHistory& history)
{
    // The limit of 100 is above what these tests store, so a single page holds the whole of what
    // waits.
    const auto page = history.waiting(0, 100);
    EXPECT_TRUE(page) << page.error().warning;
    return page ? idsOf(page->records) : std::vector<std::int64_t>{};
}

// A failure is reported here and then read as an empty outbox. An empty filter lists the parked
// entries and those of runs that go on as well, which waitingIds() leaves out.
std::vector<OutboxEntry> outboxOf(const UpdateHistory& history, const RecordFilter& filter = {})
{
    const auto entries = history.outbox(filter);
    EXPECT_TRUE(entries) << entries.error().warning;
    return entries ? *entries : std::vector<OutboxEntry>{};
}

// What the outbox's tally counts: waiting, parked.
using Counts = std::pair<std::int64_t, std::int64_t>;

// Counts of -1 and -1 stand for a tally that failed, so they match no real expectation.
Counts tallyOf(const UpdateHistory& history)
{
    const auto tally = history.outboxTally();
    EXPECT_TRUE(tally);
    return tally ? Counts(tally->waiting, tally->parked) : Counts(-1, -1);
}

// A record the server refused stays on the outbox with the server's reason
// and the time, passed over by the sender, until it is unparked: then it
// waits in its place again. The record of a run that goes on waits too,
// though the sender passes it over until the run's end.
TEST_F(History, AParkedRecordStaysOnTheOutboxWithItsReasonUntilItIsUnparked)
{
    const UpdateHistory history(path);
    std::vector<std::int64_t> ids;
    for (const char* port : {"ttyUSB0", "ttyUSB1", "ttyUSB0"})
        ids.push_back(storeRun(history, started(port, "2024-03-01T10:00:00.000Z")));
    // Begun and not completed, so this fourth run goes on in this process until the end of the
    // test.
    const auto running = history.begin(started("ttyUSB2", "2024-03-01T11:00:00.000Z"));
    ASSERT_TRUE(running) << running.error().warning;
    const std::string reason = "new row for relation \"update_records\" violates check constraint \"bench_short\""
                               " (SQLSTATE 23514)";

    // The time of the parking is not known beforehand, so it is enclosed between two readings of
    // the clock. They can be compared as text because the form is fixed, with the year first and
    // the smallest unit last.
    const std::string before = isoUtcText(std::chrono::system_clock::now());
    const auto parked = history.park({{ids[1], reason}});
    const std::string after = isoUtcText(std::chrono::system_clock::now());
    ASSERT_TRUE(parked) << parked.error().warning;
    EXPECT_EQ(*parked, 1U);
    EXPECT_EQ(waitingIds(history), (std::vector<std::int64_t>{ids[0], ids[2]})) << "passed over, the rest go on";
    // Four records are on the outbox and one is parked, so three wait. The tally counts the run
    // that goes on as waiting, while waitingIds() just before gave two, since the sender passes
    // that run over.
    EXPECT_EQ(tallyOf(history), Counts(3, 1));

    const auto entries = outboxOf(history);
    ASSERT_EQ(entries.size(), 4U);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].record.id, i < ids.size() ? ids[i] : *running) << "in the order they are sent";
    EXPECT_FALSE(entries[0].parked());
    EXPECT_EQ(entries[1].parkedReason, reason);
    ASSERT_TRUE(entries[1].parked());
    EXPECT_GE(*entries[1].parkedAt, before);
    EXPECT_LE(*entries[1].parkedAt, after);
    EXPECT_FALSE(entries[3].record.finished()) << "the run that goes on";
    // The filter by port applies to parked entries too: the one record of ttyUSB1 is the parked
    // one.
    EXPECT_EQ(outboxOf(history, {.port = "ttyUSB1"}), std::vector<OutboxEntry>{entries[1]});

    const auto unparked = history.unpark();
    ASSERT_TRUE(unparked) << unparked.error().warning;
    EXPECT_EQ(*unparked, 1U);
    // The result is the number of records released by this call, so a second call finds nothing to
    // release and is no failure.
    EXPECT_EQ(*history.unpark(), 0U) << "nothing is parked any more";
    EXPECT_EQ(waitingIds(history), ids) << "back in its place";
    EXPECT_EQ(tallyOf(history), Counts(4, 0));
    EXPECT_FALSE(outboxOf(history)[1].parkedReason);

    // Three of the four records are marked as sent; the run that goes on stays on the outbox,
    // which leaves one waiting.
    ASSERT_TRUE(history.markSent(ids));
    EXPECT_EQ(tallyOf(history), Counts(1, 0));
    EXPECT_EQ(outboxOf(history).size(), 1U);
}

// A file of an older version that is only read lists its outbox as it is:
// every record of a file of the first version waits (it was never sent);
// one of the second version has nothing parked. Written, it parks.
TEST_F(History, AnOlderFileListsItsOutboxAsItIsAndParksOnceWritten)
{
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        // The ids expected to wait, in order. The last must be 5 in both cases, because 5 is the
        // record parked below and the expectation then drops the last element.
        std::vector<std::int64_t> waiting;
    } cases[] = {
        {"first version", makeVersionOneHistory, {3, 5}},
        {"second version", makeVersionTwoHistory, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        c.make(path);
        OtherConnection(path).exec("INSERT INTO runs (id, start_time, port) VALUES (3, '2024-03-01T10:00:00.000Z', "
                                   "'x'), (5, '2024-03-02T10:00:00.000Z', 'y')");
        if (c.make == makeVersionTwoHistory)
            OtherConnection(path).exec("INSERT INTO outbox VALUES (5, NULL)"); // 3 went to the server
        // Read-only, so the outbox has to be worked out from the old tables as they are: with no
        // outbox table, every run counts as waiting; with one but no parking in it, nothing counts
        // as parked.
        fs::permissions(path, fs::perms::owner_read);
        const std::string bytes = bytesOf(path);

        const UpdateHistory history(path);
        std::vector<std::int64_t> listed;
        for (const auto& entry : outboxOf(history)) {
            listed.push_back(entry.record.id.value_or(-1));
            EXPECT_FALSE(entry.parked());
        }
        EXPECT_EQ(listed, c.waiting);
        const auto ofPortY = outboxOf(history, {.port = "y"});
        ASSERT_EQ(ofPortY.size(), 1U);
        EXPECT_EQ(ofPortY[0].record.id, 5);
        EXPECT_EQ(tallyOf(history), Counts(std::ssize(c.waiting), 0));
        EXPECT_EQ(bytesOf(path), bytes) << "read as it is";

        // Write access is needed from here on, since parking first has to bring the file up to the
        // current tables.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(history.park({{5, "value too long for type character varying(64) (SQLSTATE 22001)"}}));
        // With 5 parked, {3, 5} becomes {3} for the first version and {5} becomes an empty list
        // for the second; the tally moves by one from waiting to parked in both.
        EXPECT_EQ(waitingIds(history), std::vector<std::int64_t>(c.waiting.begin(), c.waiting.end() - 1));
        EXPECT_EQ(tallyOf(history), Counts(std::ssize(c.waiting) - 1, 1));
    }
}

// Also bounds the start times made in writeRuns(): the seconds are 10 + i, so 25 runs give 10 to
// 34. Up to 50 would still fit below 60; beyond that the times would no longer be valid.
constexpr int kRunsPerWriter = 25;

// Stores kRunsPerWriter runs on `port`; gives how many of its calls failed.
int writeRuns(const fs::path& path, const std::string& port)
{
    // The object is made inside the function, so two writers share nothing but the file.
    const UpdateHistory history(path);
    int failures = 0;
    for (int i = 0; i < kRunsPerWriter; ++i) {
        RunRecord record = started(port, "2024-03-01T10:00:" + std::to_string(10 + i) + ".000Z");
        const auto id = history.begin(record);
        failures += id ? 0 : 1;
        // A failed begin() leaves the id unset, and complete() then adds the record whole. A run
        // can count as two failures, one for each call, so a writer reports at most 50.
        record.id = id ? std::optional<std::int64_t>(*id) : std::nullopt;
        failures += history.complete(finished(record)) ? 0 : 1;
    }
    return failures;
}

// Checks in three ways that no run was lost, doubled or mixed up: the total (two ports give 2 * 25
// = 50), as many distinct ids as records, and the full number for each port. Each record must also
// have its end.
void expectEveryRunOf(const std::vector<RunRecord>& records, const std::vector<std::string>& ports)
{
    ASSERT_EQ(records.size(), ports.size() * kRunsPerWriter);
    std::set<std::int64_t> ids;
    for (const auto& record : records) {
        ids.insert(record.id.value_or(-1));
        EXPECT_TRUE(record.finished());
    }
    EXPECT_EQ(ids.size(), records.size());
    for (const auto& port : ports)
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const RunRecord& r) { return r.port == port; }),
            kRunsPerWriter);
}

TEST_F(History, TwoThreadsWriteAtOnce)
{
    // Neither thread goes on until both have arrived, so their writes overlap instead of one being
    // done before the other has started.
    std::latch go(2);
    // Starts at -1, so that a thread that set no result is not taken for one without failures.
    // Each thread writes its own element, and the values are read after the joins, so no lock is
    // needed.
    int failures[2] = {-1, -1};
    const std::vector<std::string> ports{"ttyUSB0", "ttyUSB1"};
    std::vector<std::thread> writers;
    // `w` is captured by value: the loop changes it while the threads run, and each must keep its
    // own number.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            go.arrive_and_wait();
            failures[w] = writeRuns(path, ports[static_cast<std::size_t>(w)]);
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    expectEveryRunOf(listOf(UpdateHistory(path)), ports);
}

TEST_F(History, TwoProcessesWriteAtOnce)
{
    // The gate holds the child until the parent sends a byte, so that both begin their writing at
    // about the same time.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // The fork comes before either process has opened the history, because an SQLite connection
    // must not be carried across a fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char go = 0;
        // The child reports through its exit code: 100 when the gate gave no byte, otherwise its
        // number of failed calls, held to 99 so that the two cannot be confused. Zero means that
        // each call succeeded.
        if (::read(gate[0], &go, 1) != 1)
            ::_exit(100);
        ::_exit(std::min(writeRuns(path, "ttyUSB1"), 99));
    }
    ::close(gate[0]);
    ASSERT_EQ(::write(gate[1], "g", 1), 1); // both start on a history that does not exist yet
    ::close(gate[1]);
    EXPECT_EQ(writeRuns(path, "ttyUSB0"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed calls in the child";
    expectEveryRunOf(listOf(UpdateHistory(path)), {"ttyUSB0", "ttyUSB1"});
}

// One kind of file that is not a usable history. `name` becomes part of the test's name and so may
// hold only letters, digits and underscores; `make` puts the file at the given path; `why` is a
// piece of the warning that must tell this kind from others.
struct BadFile {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why; // in the warning
};

// GoogleTest finds this by the type of its argument and uses it to print the parameter; without it
// the parameter would be shown as raw bytes.
void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryBadFile : public History, public ::testing::WithParamInterface<BadFile> { };

// Nothing of the folder changes: not the file, and no file appears beside
// it. The object still works once the file is gone.
TEST_P(HistoryBadFile, IsLeftAsItIsWithAWarning)
{
    GetParam().make(path);
    // Taken after the file is made and before the history object exists, so that a change by the
    // constructor would be noticed as well.
    const auto before = snapshot(dir);
    const UpdateHistory history(path, kShortWait);
    const RunRecord record = started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z");

    std::vector<std::string> warnings;
    const auto begun = history.begin(record);
    ASSERT_FALSE(begun);
    warnings.push_back(begun.error().warning);
    const auto completed = history.complete(finished(record));
    ASSERT_FALSE(completed);
    warnings.push_back(completed.error().warning);
    const auto listed = history.list();
    ASSERT_FALSE(listed);
    warnings.push_back(listed.error().warning);
    EXPECT_FALSE(history.outboxTally()) << "nothing is counted as waiting";
    // Whichever call was refused, the warning must name the file and give the reason, and stay on
    // a single line.
    for (const std::string& warning : warnings) {
        EXPECT_NE(warning.find(path.string()), std::string::npos) << warning;
        EXPECT_NE(warning.find(GetParam().why), std::string::npos) << warning;
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    }
    EXPECT_EQ(snapshot(dir), before);

    // remove_all rather than remove, as the bad file may be a folder. The store that follows uses
    // the same history object, which must look at the file again and not remember the earlier
    // refusal.
    fs::remove_all(path);
    EXPECT_GT(storeRun(history, record), 0);
}

void makeOurHistoryOfANewerVersion(const fs::path& path)
{
    // Begins as a real history of this program, so that the version mark alone is the cause of the
    // refusal. One above kHistorySchemaVersion stays newer when that constant grows.
    ASSERT_TRUE(UpdateHistory(path).begin(started("ttyUSB0", "2024-03-01T10:00:00.000Z")));
    OtherConnection(path).exec(("PRAGMA user_version = " + std::to_string(kHistorySchemaVersion + 1)).c_str());
}

// Runs the test above once for each kind of file, with the last lambda naming the run after it.
// The magic text is passed with its length of 16 because it ends in a zero byte, which a string
// made from the bare literal would lose.
INSTANTIATE_TEST_SUITE_P(Files, HistoryBadFile,
    ::testing::Values(
        BadFile{"Text", [](const fs::path& p) { writeFile(p, "10:02 ttyUSB0 WLAN ZEL5x0R2 1.10 done\n"); },
            "is not an SQLite database"},
        BadFile{"RandomBytes",
            [](const fs::path& p) {
                // A fixed seed makes the bytes the same on each run, so that they cannot happen to
                // look like something else one day.
                std::mt19937 bytes(520);
                std::string content(8192, '\0');
                for (char& c : content)
                    c = static_cast<char>(bytes());
                writeFile(p, content);
            },
            "is not an SQLite database"},
        BadFile{"Empty", [](const fs::path& p) { writeFile(p, ""); }, "is not an SQLite database"},
        BadFile{"OnlyTheMagic", [](const fs::path& p) { writeFile(p, std::string("SQLite format 3\0", 16)); },
            "is not an SQLite database"},
        BadFile{"AnotherProgramsDatabase",
            [](const fs::path& p) {
                // A sound SQLite database, but with a table of its own and without the application
                // mark of a history: that the file opens is not enough for it to be written to.
                OtherConnection(p).exec("CREATE TABLE notes (text); INSERT INTO notes VALUES ('x')");
            },
            "is a database of another program"},
        BadFile{"ANewerVersionsHistory", makeOurHistoryOfANewerVersion, "newer version"},
        BadFile{"AFolder", [](const fs::path& p) { fs::create_directory(p); }, "is not a file"}),
    [](const ::testing::TestParamInfo<BadFile>& test) { return std::string(test.param.name); });

TEST_F(History, AReadOnlyFileIsReadButNotWritten)
{
    const RunRecord record = started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z");
    const std::int64_t stored = storeRun(UpdateHistory(path), record);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = bytesOf(path);

    const UpdateHistory history(path, kShortWait);
    const auto begun = history.begin(record);
    ASSERT_FALSE(begun);
    // The warning must name the missing write access as the cause, and not a lock or a damaged
    // file.
    EXPECT_NE(begun.error().warning.find(path.string() + " is read-only"), std::string::npos) << begun.error().warning;
    EXPECT_FALSE(history.complete(finished(record)));
    const auto records = listOf(history);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].id, stored);
    EXPECT_EQ(bytesOf(path), before);

    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // The same object writes again once access is back; the greater id shows that the new run was
    // added behind the stored one.
    EXPECT_GT(storeRun(history, record), stored);
}

// Another writer holds its transaction open: the store waits the busy time-out,
// gives up with a warning and leaves the file as it is; once the other writer
// is done, the record whose begin failed goes in with complete().
TEST_F(History, AFileLockedLongerThanTheBusyTimeOutIsLeftAsItIs)
{
    const std::int64_t stored = storeRun(UpdateHistory(path), started("/dev/ttyUSB0", "2024-03-01T09:00:00.000Z"));
    const UpdateHistory history(path, kShortWait);
    const RunRecord record = started("/dev/ttyUSB1", "2024-03-01T10:00:00.000Z");
    {
        OtherConnection other(path);
        // BEGIN IMMEDIATE takes the write lock at once, and the open transaction keeps it until
        // the ROLLBACK below. The inserted row is not committed, so the listing must not show it.
        other.exec("BEGIN IMMEDIATE; INSERT INTO runs (start_time, port) VALUES ('2024-03-01T09:30:00.000Z', 'x')");
        const std::string before = bytesOf(path);

        // The steady clock is used because changes to the system time do not move it. Only the
        // lower bound is checked: how much longer than the time-out a call takes depends on the
        // load of the machine.
        const auto asked = std::chrono::steady_clock::now();
        const auto begun = history.begin(record);
        const auto waited = std::chrono::steady_clock::now() - asked;
        ASSERT_FALSE(begun);
        EXPECT_NE(begun.error().warning.find(path.string() + " is locked by another program for longer than 0.1 s"),
            std::string::npos)
            << begun.error().warning;
        EXPECT_GE(waited, kShortWait);
        EXPECT_FALSE(history.complete(finished(record)));

        const auto records = listOf(history); // readers are not held up
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].id, stored);
        EXPECT_EQ(bytesOf(path), before);
        // Gives up the lock and the uncommitted row with it, so the history has one record before
        // complete() adds the second.
        other.exec("ROLLBACK");
    }
    const auto added = history.complete(finished(record));
    ASSERT_TRUE(added) << added.error().warning;
    const auto records = listOf(history);
    ASSERT_EQ(records.size(), 2U);
    // The added run started at 10:00 and the stored one at 09:00, so the added one is listed
    // first.
    EXPECT_EQ(records[0].id, *added);
    EXPECT_TRUE(records[0].finished());
}

TEST(HistoryPath, FollowsXdgDataHomeElseTheHomeFolder)
{
    const test::ScopedVariable home("HOME", "/home/tech");
    const test::ScopedVariable xdg("XDG_DATA_HOME", std::nullopt);
    // An empty or a relative XDG_DATA_HOME counts as unset and leads to .local/share in the home
    // folder; an absolute one is used as the base in its place. Either way "zel-update/history.db"
    // is appended.
    const struct {
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {"/srv/bench-data", "/srv/bench-data/zel-update/history.db"},
        {std::nullopt, "/home/tech/.local/share/zel-update/history.db"},
        {"", "/home/tech/.local/share/zel-update/history.db"},
        {"relative/data", "/home/tech/.local/share/zel-update/history.db"}, // must be absolute to count
    };
    for (const auto& c : cases) {
        // Set anew for each case, with nullopt taking the variable away, so that unset and empty
        // are tested as two different states.
        xdg.set(c.xdg);
        EXPECT_EQ(defaultHistoryPath(), c.expected) << "XDG_DATA_HOME=" << c.xdg.value_or("(unset)");
    }
}

} // namespace
} // namespace zel
