// zel-update-cli --history as listHistory() prints it: JSON and CSV name
// each value by its column, JSON keeps each value's kind (numbers as
// numbers, text as strings, a value the record does not have as null) and
// says its schema; CSV gives every value as text, with an empty field where
// the record has none; a text line gives the reason after the result and
// "-" for what the record lacks; a listing that finds nothing says so on
// standard error; a history that cannot be read is one warning and status 1.
// With --waiting the outbox: each record waiting or parked with the time and
// the server's reason.

#include "cli/history_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/history/run_samples.h"
#include "tests/support/readme_block.h"
#include "tests/support/other_connection.h"
#include "tests/support/terminal_bytes.h"

namespace zel::cli {
namespace {

namespace fs = std::filesystem;

// The CSV header line: scripts find the fields by these names, the columns'.
const std::string kCsvHeader
    = "id,start_time,end_time,port,adapter_serial,adapter_vendor,adapter_product,logger_class,logger_version,module_"
      "class,"
      "module_version,module_platform,module_print,image_class,image_version,image_date,image_sha256,"
      "module_class_after,module_version_after,result_code,result_text,result_reason,repeats,bytes_sent,transfer_"
      "seconds,uuid,"
      "bench,operator_login,operator,update_reason,clock_state,program_version,chain_position,previous_seal,seal,"
      "signed_at,bench_key,signature\n";

// Fixed, so that the expected JSON and CSV can hold it word for word.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A run that failed after the transfer, every field set; its reason holds a
// comma and quotes, as a module's own words may.
RunRecord failedRun()
{
    // Starts from the shared sample of a finished run and replaces three fields. The reason and
    // the bench both hold a comma, so each of them must be quoted in CSV.
    RunRecord r = test::finished(test::started("/dev/ttyUSB0", "2024-03-01T10:00:00.000Z"));
    r.resultReason = "The module says \"1.05\", not 1.10.";
    r.uuid = kUuid;
    r.bench = "bench 2, north";
    return r;
}

// A run whose program was killed right after it opened its port.
RunRecord killedRun()
{
    // Start time and port are all that is set. Every other field keeps its default, which is what
    // the expected listings show as null, as empty or, for the repeats, as 0.
    RunRecord r;
    r.startTime = "2024-03-01T11:00:00.000Z";
    r.port = "/dev/ttyUSB1";
    return r;
}

// What one call of listHistory() left: its return value and the full content of both streams.
struct Printed {
    int status;
    std::string out;
    std::string errors;
};

std::string contentOf(std::FILE* file)
{
    // The stream was just written to, so its position is at the end. C also demands a
    // repositioning between writing and reading on the same stream, and rewind() provides it.
    std::rewind(file);
    std::string content;
    char buffer[4096];
    // fread() returns fewer bytes for the last block and 0 at the end, which stops the loop; only
    // the bytes really read are appended.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        content.append(buffer, n);
    return content;
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier process with the same number may have left behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Stores the failed run, then the killed one (the newer, listed first).
    void storeBoth()
    {
        const UpdateHistory history(path);
        const auto failed = history.complete(failedRun());
        const auto killed = history.begin(killedRun());
        // Both results are checked before they are dereferenced, as they hold an id only on
        // success.
        ASSERT_TRUE(failed) << failed.error().warning;
        ASSERT_TRUE(killed) << killed.error().warning;
        failedId = *failed;
        killedId = *killed;
    }

    Printed printed(
        ListingFormat format, const RecordFilter& filter = {}, decltype(&listHistory) list = listHistory) const
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
        const int status = list(UpdateHistory(path), filter, format, out.get(), errors.get());
        return {status, contentOf(out.get()), contentOf(errors.get())};
    }

    // Process number and test name keep tests apart that run at the same time. `path` is built
    // from this member, so it must stay declared after it.
    fs::path folder = fs::temp_directory_path()
        / ("zel-listing-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path path = folder / "history.db";
    // The database assigns the ids; storeBoth() keeps them for the expected listings.
    std::int64_t failedId = 0;
    std::int64_t killedId = 0;
};

TEST_F(Listing, JsonNamesTheColumnsGivesNumbersAsNumbersAndMissingValuesAsNull)
{
    storeBoth();
    const Printed listed = printed(ListingFormat::Json);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    std::vector<nlohmann::json> objects;
    std::size_t from = 0;
    for (std::size_t end; (end = listed.out.find('\n', from)) != std::string::npos; from = end + 1)
        objects.push_back(nlohmann::json::parse(listed.out.substr(from, end - from)));
    ASSERT_EQ(objects.size(), 2U) << listed.out;

    const nlohmann::json killed = {{"schema", 3}, {"id", killedId}, {"start_time", "2024-03-01T11:00:00.000Z"},
        {"end_time", nullptr}, {"port", "/dev/ttyUSB1"}, {"adapter_serial", ""}, {"adapter_vendor", ""},
        {"adapter_product", ""}, {"logger_class", nullptr}, {"logger_version", nullptr}, {"module_class", nullptr},
        {"module_version", nullptr}, {"module_platform", nullptr}, {"module_print", nullptr}, {"image_class", nullptr},
        {"image_version", nullptr}, {"image_date", nullptr}, {"image_sha256", nullptr}, {"module_class_after", nullptr},
        {"module_version_after", nullptr}, {"result_code", nullptr}, {"result_text", "unfinished"},
        {"result_reason", nullptr}, {"repeats", 0}, {"bytes_sent", nullptr}, {"transfer_seconds", nullptr},
        {"uuid", ""}, {"bench", ""}, {"operator_login", ""}, {"operator", nullptr}, {"update_reason", nullptr},
        {"clock_state", nullptr}, {"program_version", ""}, {"chain_position", nullptr}, {"previous_seal", nullptr},
        {"seal", nullptr}, {"signed_at", nullptr}, {"bench_key", nullptr}, {"signature", nullptr}};
    const nlohmann::json failed = {{"schema", 3}, {"id", failedId}, {"start_time", "2024-03-01T10:00:00.000Z"},
        {"end_time", "2024-03-01T10:02:03.456Z"}, {"port", "/dev/ttyUSB0"}, {"adapter_serial", "FT5XK3QZ"},
        {"adapter_vendor", "0403"}, {"adapter_product", "6001"}, {"logger_class", 26145}, {"logger_version", "2.03"},
        {"module_class", 26153}, {"module_version", "1.05"}, {"module_platform", 7}, {"module_print", 3},
        {"image_class", 26153}, {"image_version", "1.10"}, {"image_date", "14.03.2024 09:30:00"},
        {"image_sha256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"module_class_after", 26153}, {"module_version_after", "1.10"}, {"result_code", 45},
        {"result_text", "Update was not successfull!"}, {"result_reason", "The module says \"1.05\", not 1.10."},
        {"repeats", 2}, {"bytes_sent", 505050}, {"transfer_seconds", 21.2}, {"uuid", kUuid},
        {"bench", "bench 2, north"}, {"operator_login", ""}, {"operator", nullptr}, {"update_reason", nullptr},
        {"clock_state", nullptr}, {"program_version", ""}, {"chain_position", nullptr}, {"previous_seal", nullptr},
        {"seal", nullptr}, {"signed_at", nullptr}, {"bench_key", nullptr}, {"signature", nullptr}};
    EXPECT_EQ(objects[0], killed);
    EXPECT_EQ(objects[1], failed);
    EXPECT_TRUE(objects[1].at("bytes_sent").is_number_integer());
    EXPECT_TRUE(objects[1].at("transfer_seconds").is_number_float());
}

// Scripts read these by their column names and fields: they stay as they are.
TEST_F(Listing, CsvAndTextGiveEveryValueAsText)
{
    storeBoth();
    const std::string failed = std::to_string(failedId);
    const std::string killed = std::to_string(killedId);
    const struct {
        ListingFormat format;
        std::string expected;
    } cases[] = {
        {ListingFormat::Csv,
            kCsvHeader + killed
                + ",2024-03-01T11:00:00.000Z,,/dev/ttyUSB1,,,,,,,,,,,,,,,,,unfinished,,0,,,,,,,,,,,,,,,\n" + failed
                + ",2024-03-01T10:00:00.000Z,2024-03-01T10:02:03.456Z,/dev/ttyUSB0,FT5XK3QZ,0403,6001,26145,2.03,"
                  "26153,1.05,7,3,26153,1.10,14.03.2024 09:30:00,"
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"
                  ",26153,1.10,45,Update was not successfull!,\"The module says \"\"1.05\"\", not 1.10.\",2,505050,"
                  "21.200000,"
                + kUuid + ",\"bench 2, north\",,,,,,,,,,,\n"},
        // The text names a record by its UUID's first 8 hex digits; one
        // without a UUID (the killed run's here) by its id.
        {ListingFormat::Text,
            killed + "  2024-03-01T11:00:00.000Z  /dev/ttyUSB1  -  logger -  module - -> -  unfinished\n"
                + "0f8fad5b  2024-03-01T10:00:00.000Z  /dev/ttyUSB0  FT5XK3QZ  logger 26145 V2.03  module "
                  "V1.05 -> V1.10  The module says \"1.05\", not 1.10. \u2014 Update was not successfull!\n"},
    };
    for (const auto& c : cases) {
        const Printed listed = printed(c.format);
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed.out, c.expected);
    }
}

// Standard output holds no record (CSV its header), and standard error
// says that nothing matched, naming the filters; the status stays 0.
TEST_F(Listing, AListingThatFindsNothingSaysSo)
{
    const struct {
        ListingFormat format;
        RecordFilter filter;
        std::string expected;
        std::string said;
    } cases[] = {
        {ListingFormat::Json, {}, "", "zel-update-cli: no update records in the update history\n"},
        {ListingFormat::Text, {}, "", "zel-update-cli: no update records in the update history\n"},
        {ListingFormat::Csv, {}, kCsvHeader, "zel-update-cli: no update records in the update history\n"},
        {ListingFormat::Text, {.port = "/dev/ttyUSB7", .since = "2024-03-02T00:00:00.000Z"}, "",
            "zel-update-cli: no update record in the update history matches --port /dev/ttyUSB7 --since "
            "2024-03-02T00:00:00.000Z\n"},
        {ListingFormat::Text, {.since = "2024-03-02T00:00:00.000Z", .until = "2024-03-03T00:00:00.000Z"}, "",
            "zel-update-cli: no update record in the update history matches --since 2024-03-02T00:00:00.000Z --until "
            "2024-03-03T00:00:00.000Z\n"},
        {ListingFormat::Json, {.adapter = "FT\x1b]0;x\x07", .bench = "north"}, "",
            "zel-update-cli: no update record in the update history matches --adapter FT\\x1B]0;x\\x07 --bench "
            "north\n"},
    };
    for (const auto& c : cases) {
        const Printed listed = printed(c.format, c.filter);
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed.out, c.expected);
        EXPECT_EQ(listed.errors, c.said);
        EXPECT_FALSE(fs::exists(path)) << "listing made the file";
    }
    storeBoth();
    const Printed found = printed(ListingFormat::Text, {.port = "/dev/ttyUSB1"});
    EXPECT_EQ(found.errors, "") << "a listing that finds a record says nothing more";
    EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 1) << found.out;
    // The run started at 10:00 is before 10:00:00.001, and the one at 11:00 is not.
    const Printed before = printed(ListingFormat::Text, {.until = "2024-03-01T10:00:00.001Z"});
    EXPECT_EQ(before.out.rfind("0f8fad5b  2024-03-01T10:00:00.000Z", 0), 0U) << before.out;
    EXPECT_EQ(std::count(before.out.begin(), before.out.end(), '\n'), 1) << before.out;
}

// The failed run parked by the server (its reason holds a comma and quotes),
// the killed one waiting, in the order they are sent: the older first.
TEST_F(Listing, TheOutboxGivesEachRecordWaitingOrParkedWithTheServersReason)
{
    const Printed empty = printed(ListingFormat::Text, {}, listOutbox);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.errors, "zel-update-cli: no update records waiting for the records server\n");
    storeBoth();
    const std::string reason = "new row for relation \"update_records\" violates check constraint \"bench_short\", "
                               "at last (SQLSTATE 23514)";
    ASSERT_TRUE(UpdateHistory(path).park({{failedId, reason}}));
    test::OtherConnection(path).exec(
        "UPDATE outbox SET parked_at = '2024-03-02T08:00:00.000Z' WHERE parked_at IS NOT NULL");

    const Printed text = printed(ListingFormat::Text, {}, listOutbox);
    EXPECT_EQ(text.status, 0) << text.errors;
    EXPECT_EQ(text.out,
        std::string("0f8fad5b")
            + "  2024-03-01T10:00:00.000Z  /dev/ttyUSB0  FT5XK3QZ  logger 26145 V2.03  module V1.05 -> V1.10  "
              "The module says \"1.05\", not 1.10. \u2014 Update was not successfull!  parked "
              "2024-03-02T08:00:00.000Z: "
            + reason + "\n" + std::to_string(killedId)
            + "  2024-03-01T11:00:00.000Z  /dev/ttyUSB1  -  logger -  module - -> -  unfinished  waiting\n");

    const Printed json = printed(ListingFormat::Json, {}, listOutbox);
    const auto parked = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')));
    EXPECT_EQ(parked.at("id"), failedId);
    EXPECT_EQ(parked.at("parked_at"), "2024-03-02T08:00:00.000Z");
    EXPECT_EQ(parked.at("parked_reason"), reason);
    const auto waiting = nlohmann::json::parse(json.out.substr(json.out.find('\n') + 1));
    EXPECT_EQ(waiting.at("parked_at"), nullptr);
    EXPECT_EQ(waiting.at("parked_reason"), nullptr);

    const Printed csv = printed(ListingFormat::Csv, {}, listOutbox);
    const std::string header = kCsvHeader.substr(0, kCsvHeader.size() - 1) + ",parked_at,parked_reason\n";
    EXPECT_EQ(csv.out.substr(0, header.size()), header);
    EXPECT_NE(csv.out.find(",2024-03-02T08:00:00.000Z,\"new row for relation \"\"update_records\"\" violates"),
        std::string::npos)
        << csv.out;
    EXPECT_EQ(csv.out.substr(csv.out.size() - 3), ",,\n") << "the waiting one has neither";
}

TEST_F(Listing, AHistoryThatCannotBeReadIsOneWarning)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the listing opens it.
    std::ofstream(path) << "measurements of last week\n";
    const Printed listed = printed(ListingFormat::Json);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    // Compared whole, which also proves that there is no second warning.
    EXPECT_EQ(listed.errors,
        "zel-update-cli: Update history not read: " + path.string() + " is not an SQLite database (left as it is).\n");
}

// README.md shows the text lines of three runs: one that succeeded, one
// cancelled while the image went to the module, one whose program was killed
// right after it opened its port.
TEST(HistoryText, TheReadmesExampleIsWhatTheProgramPrints)
{
    const auto run = [](std::int64_t id, const char* uuid, const char* port, const char* adapter, const char* start) {
        RunRecord r;
        r.id = id;
        r.uuid = uuid;
        r.port = port;
        r.adapter.serial = adapter;
        r.startTime = start;
        return r;
    };
    const auto identified = [](RunRecord r) {
        r.loggerClass = 26145;
        r.loggerVersion = "2.05";
        r.moduleVersion = "1.09";
        r.imageVersion = "1.10";
        return r;
    };
    RunRecord updated = identified(
        run(12, "0f8fad5b-d9cb-469f-a165-70867728950e", "/dev/ttyUSB0", "FT4XYZ12", "2026-12-16T09:02:14.120Z"));
    updated.outcome = RunOutcome::Succeeded;
    updated.resultCode = 0;
    updated.resultText = "Update WLAN ZEL5x0R2 V1.10 succesfully completed.";
    updated.moduleVersionAfter = "1.10";
    RunRecord cancelled = identified(
        run(11, "9b2e4c7a-3f1d-4e8b-9c2a-5d6e7f801234", "/dev/ttyUSB1", "FT4XYZ77", "2026-12-16T08:58:02.511Z"));
    cancelled.outcome = RunOutcome::Failed;
    cancelled.resultCode = 20;
    cancelled.resultText = "Process cancelled!";
    cancelled.resultReason = "The update was cancelled while the image went to the module. The module holds part "
                             "of the new image and cannot run until it is updated: update it again. The logger may "
                             "still pass the line through to the module: unplug it and plug it in again before the "
                             "next try.";
    const RunRecord killed
        = run(10, "c41d07e3-8a5b-4c6d-b7e8-f90a1b2c3d4e", "/dev/ttyUSB2", "FT4XYZ93", "2026-12-16T08:51:40.032Z");

    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    printRecords({updated, cancelled, killed}, ListingFormat::Text, false, out.get());
    const std::string example = test::readmeBlock(ZEL_README, "The text lines, newest first,");
    ASSERT_FALSE(example.empty()) << "README.md holds the example";
    EXPECT_EQ(contentOf(out.get()), example);
}

// Text that another program stored, or one of this program's with a line
// break in its reason: each field of the text listing is made text, as JSON
// escapes it, so every record is one line and nothing in it acts on the
// terminal of whoever lists.
TEST(TextListing, EveryRecordIsOneLineWhateverItsTextHolds)
{
    const std::string hostile = "\x1B[31mred\x1B]0;title\x07\r\nfake line\x80\xFF";
    RunRecord r = test::finished(test::started("/dev/ttyUSB0" + hostile, "2024-03-01T10:00:00.000Z"));
    r.bench = "north" + hostile;
    r.adapter.serial = "FT" + hostile;
    r.loggerVersion = "2.03" + hostile;
    r.resultText = "Update was not successfull!" + hostile;
    r.resultReason = "Two lines:\nthe second." + hostile;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    printRecords({r, r}, ListingFormat::Text, true, out.get());

    const std::string listed = contentOf(out.get());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
    EXPECT_EQ(test::terminalTrouble(listed), "") << listed;
    EXPECT_NE(listed.find("  north\\x1B[31mred\\x1B]0;title\\x07\\x0D\\x0Afake line\\x80\\xFF  "), std::string::npos)
        << "the bench, written as JSON would: " << listed;
}

} // namespace
} // namespace zel::cli
