// zel-update-cli --history --since --until --report as a process: the
// report of a period of a history that holds a real update against the
// simulated logger and sealed records spread over several days, read with
// poppler's pdftotext, pdfinfo and pdfdetach. It holds the period's records
// and no other, attaches them as --history --json gives them, names the
// chain's check as --history --verify words it (a broken chain too), says
// so where the period has no record, and goes on over pages with "page i
// of n" where the records need them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/signing_key.h"
#include "history/update_history.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/history/run_samples.h"
#include "tests/support/other_connection.h"
#include "tests/support/ran_program.h"
#include "tests/support/temp_dir.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::fileBytes;
using test::Ran;
using test::ranProgram;

// `text` with every run of white space one space: a PDF's lines break
// where its columns are narrow.
std::string flowing(const std::string& text)
{
    std::istringstream words(text);
    std::string word;
    std::string joined;
    while (words >> word)
        joined.append(joined.empty() ? "" : " ").append(word);
    return joined;
}

std::size_t occurrences(const std::string& text, const std::string& wanted)
{
    std::size_t count = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++count;
    return count;
}

class Report : public ::testing::Test {
protected:
    // A real update, which makes the bench's key, then sealed records with
    // that key at the edges of December 2026 and inside it.
    void SetUp() override
    {
        sim::LoggerSim logger;
        const Ran update = ranProgram(kCli,
            {"--port", logger.portPath(), "--yes", "--history-db", db, "--operator", "Ana Weber", "--reason",
                "WO-4711 battery swap"});
        ASSERT_EQ(update.status, 0) << update.errors;
        const auto key = SigningKey::open(defaultBenchKeyPath());
        ASSERT_TRUE(key) << key.error().warning;
        history = std::make_unique<UpdateHistory>(
            db, UpdateHistory::kDefaultBusyTimeout, std::make_shared<const SigningKey>(*key));
        for (const char* start : {"2026-11-30T23:59:59.999Z", "2026-12-01T00:00:00.000Z", "2026-12-15T12:00:00.000Z",
                 "2026-12-31T23:59:59.999Z", "2027-01-01T00:00:00.000Z"})
            store(start, "north");
    }

    // A sealed record started at `start` on `bench`; its name is d1 and a number.
    std::string store(const std::string& start, const std::string& bench)
    {
        char uuid[48];
        std::snprintf(uuid, sizeof uuid, "d1%06d-0000-4000-8000-000000000000", ++stored);
        RunRecord record = test::started("/dev/ttyUSB0", start);
        record.uuid = uuid;
        record.bench = bench;
        record.account = {"tech", "Ben Ito", "WO-" + std::to_string(stored), "synchronised", "1.0"};
        const auto id = history->begin(record);
        EXPECT_TRUE(id) << id.error().warning;
        record.id = *id;
        EXPECT_TRUE(history->complete(test::finished(record)));
        return std::string(uuid).substr(0, 8);
    }

    Ran report(const std::string& since, const std::string& until, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{
            "--history", "--since", since, "--until", until, "--report", pdf.string(), "--history-db", db};
        args.insert(args.end(), more.begin(), more.end());
        return ranProgram(kCli, args);
    }

    // The text of the report's pages, `first` to `last` (0: to its end).
    std::string pages(int first = 1, int last = 0) const
    {
        std::vector<std::string> args{"-f", std::to_string(first)};
        if (last > 0)
            args.insert(args.end(), {"-l", std::to_string(last)});
        args.insert(args.end(), {"-layout", pdf.string(), "-"});
        const Ran text = ranProgram("/usr/bin/pdftotext", args);
        EXPECT_EQ(text.status, 0) << text.errors;
        return text.out;
    }

    // The attached records.json, parsed.
    json attachedRecords() const
    {
        const Ran listed = ranProgram("/usr/bin/pdfdetach", {"-list", pdf.string()});
        EXPECT_NE(listed.out.find("records.json"), std::string::npos) << listed.out;
        const fs::path saved = folder / "records.json";
        const Ran detached = ranProgram("/usr/bin/pdfdetach", {"-savefile", "records.json", "-o", saved, pdf.string()});
        EXPECT_EQ(detached.status, 0) << detached.errors;
        return json::parse(fileBytes(saved), nullptr, false);
    }

    Ran verified() const { return ranProgram(kCli, {"--history", "--verify", "--history-db", db}); }

    test::TempDir temp{"zel-report"};
    const fs::path folder = temp.path();
    const std::string db = temp.file("history.db");
    const fs::path pdf = folder / "december.pdf";
    std::unique_ptr<UpdateHistory> history;
    int stored = 0;
};

TEST_F(Report, HoldsThePeriodsRecordsAndNoOthersAsTheListingGivesThem)
{
    std::ofstream(pdf) << "last month's report";
    const Ran made = report("2026-12-01", "2026-12-31");
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.out,
        "Report of 3 update records from 2026-12-01T00:00:00.000Z to 2027-01-01T00:00:00.000Z written to "
            + pdf.string() + "\n");

    const std::string text = pages();
    const std::string first = flowing(pages(1, 1));
    const Ran whole = verified();
    ASSERT_EQ(whole.status, 0) << whole.errors;
    for (const std::string& wanted : {std::string("2026-12-01T00:00:00.000Z"), std::string("2027-01-01T00:00:00.000Z"),
             std::string("Update records 3"), std::string("Benches north"), flowing(whole.out),
             std::string("records.json")})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << " not on the first page:\n" << first;
    for (const char* inside : {"d1000002", "d1000003", "d1000004"})
        EXPECT_EQ(occurrences(text, inside), 1U) << inside << "\n" << text;
    for (const char* outside : {"d1000001", "d1000005"})
        EXPECT_EQ(text.find(outside), std::string::npos) << outside << "\n" << text;
    EXPECT_NE(text.find("page 1 of 1"), std::string::npos) << text;

    // records.json: the objects --history --json prints for the same period.
    const json attached = attachedRecords();
    ASSERT_TRUE(attached.is_array()) << attached;
    const Ran listed = ranProgram(
        kCli, {"--history", "--json", "--since", "2026-12-01", "--until", "2026-12-31", "--history-db", db});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    std::istringstream lines(listed.out);
    std::vector<json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(json::parse(line));
    std::reverse(objects.begin(), objects.end()); // the listing is newest first, the report oldest first
    EXPECT_EQ(attached, json(objects));
    std::vector<std::string> uuids;
    for (const auto& object : attached)
        uuids.push_back(object.at("uuid").get<std::string>().substr(0, 8));
    EXPECT_EQ(uuids, (std::vector<std::string>{"d1000002", "d1000003", "d1000004"}));
}

// The real update's record, in the period of its day, with its operator
// and reason; another bench's record of that day narrowed away by --bench.
TEST_F(Report, ARealUpdateIsReportedAndTheOtherFiltersNarrowThePeriod)
{
    const Ran all = ranProgram(kCli, {"--history", "--json", "--history-db", db});
    const json update = json::parse(all.out.substr(0, all.out.find('\n')));
    const std::string day = update.at("start_time").get<std::string>().substr(0, 10);
    store(day + "T00:00:00.000Z", "south");
    const Ran made = report(day, day, {"--bench", update.at("bench")});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.out.rfind("Report of 1 update record from " + day + "T00:00:00.000Z to ", 0), 0U) << made.out;
    const std::string text = flowing(pages());
    for (const std::string& wanted : {update.at("uuid").get<std::string>().substr(0, 8), std::string("Ana Weber"),
             std::string("WO-4711 battery swap"), std::string("1.09 \u2192 1.10"),
             update.at("seal").get<std::string>().substr(0, 12), "bench " + update.at("bench").get<std::string>()})
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted << " not in the report:\n" << text;
    EXPECT_EQ(text.find("d1000006"), std::string::npos) << "the other bench's record:\n" << text;
    EXPECT_EQ(attachedRecords().size(), 1U);
}

// One record's result changed in the file afterwards: the first page says
// which, in the words of --history --verify, and so does its row.
TEST_F(Report, ABrokenChainIsNamedOnTheFirstPage)
{
    test::OtherConnection(db).exec(
        "UPDATE runs SET result_code = 0, result_text = 'Update succesfully completed.' WHERE uuid LIKE 'd1000003%'");
    const Ran broken = verified();
    ASSERT_EQ(broken.status, 1);
    ASSERT_NE(broken.out.find("d1000003"), std::string::npos) << broken.out;
    ASSERT_EQ(report("2026-12-01", "2026-12-31").status, 0);
    const std::string first = flowing(pages(1, 1));
    EXPECT_NE(first.find(flowing(broken.out)), std::string::npos) << broken.out << "\nnot on:\n" << first;
    EXPECT_EQ(first.find("Update history verified"), std::string::npos) << first;
    EXPECT_EQ(occurrences(first, "not as it was sealed"), 1U) << "the changed record's row says so:\n" << first;
}

// A period without records is a report that says so; a file that cannot be
// written is one line on standard error and status 1.
TEST_F(Report, AnEmptyPeriodSaysSoAndAFileThatCannotBeWrittenIsRefused)
{
    const Ran made = report("2025-06-01", "2025-06-30T18:00");
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.out,
        "Report of 0 update records from 2025-06-01T00:00:00.000Z to 2025-06-30T18:00:00.000Z written to "
            + pdf.string() + "\n");
    const std::string text = flowing(pages());
    EXPECT_NE(text.find("No update record of this history was started in this period."), std::string::npos) << text;
    EXPECT_NE(text.find("Update records 0"), std::string::npos) << text;
    EXPECT_NE(text.find("page 1 of 1"), std::string::npos) << text;
    EXPECT_EQ(attachedRecords(), json::array());

    const std::string nowhere = (folder / "no folder" / "r.pdf").string();
    const Ran refused = ranProgram(kCli,
        {"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report", nowhere, "--history-db", db});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.errors.rfind("zel-update-cli: report not written: ", 0), 0U) << refused.errors;
    EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;
}

// More records than a page holds: the table goes on over pages, its header
// row on each, every record once, each page counted.
TEST_F(Report, ManyRecordsGoOnOverPagesEachCounted)
{
    constexpr int kMany = 70;
    std::set<std::string> names;
    for (int n = 0; n < kMany; ++n) {
        char start[32];
        std::snprintf(start, sizeof start, "2026-12-20T%02d:%02d:00.000Z", n / 60, n % 60);
        names.insert(store(start, "north"));
    }
    ASSERT_EQ(report("2026-12-20", "2026-12-20").status, 0);
    const Ran info = ranProgram("/usr/bin/pdfinfo", {pdf.string()});
    const auto at = info.out.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.out;
    const int count = std::stoi(info.out.substr(at + 6));
    EXPECT_GT(count, 1) << info.out;
    const std::string text = pages();
    for (int page = 1; page <= count; ++page)
        EXPECT_EQ(occurrences(text, "page " + std::to_string(page) + " of " + std::to_string(count)), 1U) << page;
    EXPECT_EQ(occurrences(text, "Result and reason"), static_cast<std::size_t>(count)) << text;
    for (const auto& name : names)
        EXPECT_EQ(occurrences(text, name), 1U) << name;
    EXPECT_EQ(attachedRecords().size(), static_cast<std::size_t>(kMany));
}

} // namespace
} // namespace zel
