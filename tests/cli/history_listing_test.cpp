// zel-update-cli --history as listHistory() prints it: JSON keeps each
// value's kind (numbers as numbers, text as strings, a value the record does
// not have as null); CSV and text give every value as text, with an empty
// field where the record has none; a history that cannot be read is one
// warning and status 1.

#include "cli/history_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/history/run_samples.h"

namespace zel::cli {
namespace {

namespace fs = std::filesystem;

// The CSV header line: scripts find the fields by these names.
const std::string kCsvHeader
    = "id,start,end,port,adapter_serial,adapter_vendor,adapter_product,logger_class,logger_version,module_class,"
      "module_version,module_platform,module_print,image_class,image_version,image_date,image_sha256,"
      "module_class_after,module_version_after,result_code,result,reason,repeats,bytes_sent,transfer_seconds,uuid,"
      "bench\n";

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

// Gives each test a folder of its own and the path of a history in it. The database does not exist
// until storeBoth() or the test makes it, which the test of an empty history relies on.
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

    // Opens the history anew by its path and lists it with an empty filter, so it reads what was
    // stored and not what storeBoth() had in memory.
    Printed printed(ListingFormat format) const
    {
        // tmpfile() removes its file when it is closed, and the deleter closes it on every way
        // out. The contents are copied into the result before that happens.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
        const int status = listHistory(UpdateHistory(path), {}, format, out.get(), errors.get());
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

TEST_F(Listing, JsonGivesNumbersAsNumbersAndMissingValuesAsNull)
{
    storeBoth();
    const Printed listed = printed(ListingFormat::Json);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    std::vector<nlohmann::json> objects;
    std::size_t from = 0;
    // Each object has to end with a line break: text after the last break would not be parsed and
    // would be missing from the count below.
    for (std::size_t end; (end = listed.out.find('\n', from)) != std::string::npos; from = end + 1)
        objects.push_back(nlohmann::json::parse(listed.out.substr(from, end - from)));
    ASSERT_EQ(objects.size(), 2U) << listed.out;

    // Text that defaults to empty, such as adapter_serial, uuid and bench, is "" here, while
    // values that were never learned are null. The result is "unfinished" although its code is
    // null.
    const nlohmann::json killed = {{"id", killedId}, {"start", "2024-03-01T11:00:00.000Z"}, {"end", nullptr},
        {"port", "/dev/ttyUSB1"}, {"adapter_serial", ""}, {"adapter_vendor", ""}, {"adapter_product", ""},
        {"logger_class", nullptr}, {"logger_version", nullptr}, {"module_class", nullptr}, {"module_version", nullptr},
        {"module_platform", nullptr}, {"module_print", nullptr}, {"image_class", nullptr}, {"image_version", nullptr},
        {"image_date", nullptr}, {"image_sha256", nullptr}, {"module_class_after", nullptr},
        {"module_version_after", nullptr}, {"result_code", nullptr}, {"result", "unfinished"}, {"reason", nullptr},
        {"repeats", 0}, {"bytes_sent", nullptr}, {"transfer_seconds", nullptr}, {"uuid", ""}, {"bench", ""}};
    const nlohmann::json failed = {{"id", failedId}, {"start", "2024-03-01T10:00:00.000Z"},
        {"end", "2024-03-01T10:02:03.456Z"}, {"port", "/dev/ttyUSB0"}, {"adapter_serial", "FT5XK3QZ"},
        {"adapter_vendor", "0403"}, {"adapter_product", "6001"}, {"logger_class", 26145}, {"logger_version", "2.03"},
        {"module_class", 26153}, {"module_version", "1.05"}, {"module_platform", 7}, {"module_print", 3},
        {"image_class", 26153}, {"image_version", "1.10"}, {"image_date", "14.03.2024 09:30:00"},
        {"image_sha256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"module_class_after", 26153}, {"module_version_after", "1.10"}, {"result_code", 45},
        {"result", "Update was not successfull!"}, {"reason", "The module says \"1.05\", not 1.10."}, {"repeats", 2},
        {"bytes_sent", 505050}, {"transfer_seconds", 21.2}, {"uuid", kUuid}, {"bench", "bench 2, north"}};
    // Objects are equal only with the same members, so an added or dropped field fails too. The
    // killed run comes first because it is the newer one.
    EXPECT_EQ(objects[0], killed);
    EXPECT_EQ(objects[1], failed);
    // The comparison above takes 505050 and 505050.0 as equal, so the kind of number needs a check
    // of its own.
    EXPECT_TRUE(objects[1].at("bytes_sent").is_number_integer());
    EXPECT_TRUE(objects[1].at("transfer_seconds").is_number_float());
}

// Scripts read these by their column names and fields: they stay as they are.
TEST_F(Listing, CsvAndTextGiveEveryValueAsText)
{
    storeBoth();
    const std::string failed = std::to_string(failedId);
    const std::string killed = std::to_string(killedId);
    // Empty fields keep their commas, so both CSV rows have the header's 27 fields. The reason is
    // quoted and its inner quotes doubled; the result, with no comma or quote, is left bare. 21.2
    // seconds, short in JSON, becomes 21.200000 here. In the text form a missing adapter serial is
    // "-" and a missing version leaves a bare "V".
    const struct {
        ListingFormat format;
        std::string expected;
    } cases[] = {
        {ListingFormat::Csv,
            kCsvHeader + killed + ",2024-03-01T11:00:00.000Z,,/dev/ttyUSB1,,,,,,,,,,,,,,,,,unfinished,,0,,,,\n" + failed
                + ",2024-03-01T10:00:00.000Z,2024-03-01T10:02:03.456Z,/dev/ttyUSB0,FT5XK3QZ,0403,6001,26145,2.03,"
                  "26153,1.05,7,3,26153,1.10,14.03.2024 09:30:00,"
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"
                  ",26153,1.10,45,Update was not successfull!,\"The module says \"\"1.05\"\", not 1.10.\",2,505050,"
                  "21.200000,"
                + kUuid + ",\"bench 2, north\"\n"},
        {ListingFormat::Text,
            killed + "  2024-03-01T11:00:00.000Z  /dev/ttyUSB1  -  logger  V  module V -> V  unfinished\n" + failed
                + "  2024-03-01T10:00:00.000Z  /dev/ttyUSB0  FT5XK3QZ  logger 26145 V2.03  module V1.05 -> V1.10  "
                  "Update was not successfull!\n"},
    };
    for (const auto& c : cases) {
        const Printed listed = printed(c.format);
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed.out, c.expected);
    }
}

// A missing file counts as a history without runs: status 0 and no warning. CSV still gives its
// header, so a script finds the columns even when there are no rows.
TEST_F(Listing, AnEmptyHistoryListsNoRuns)
{
    const struct {
        ListingFormat format;
        std::string expected;
    } cases[] = {
        {ListingFormat::Json, ""},
        {ListingFormat::Text, ""},
        {ListingFormat::Csv, kCsvHeader},
    };
    for (const auto& c : cases) {
        const Printed listed = printed(c.format);
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_EQ(listed.out, c.expected);
        EXPECT_FALSE(fs::exists(path)) << "listing made the file";
    }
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

} // namespace
} // namespace zel::cli
