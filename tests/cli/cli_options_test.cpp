// zel-update-cli's options for the records server (cli/cli_options.h): the
// server and the bench's name go with updates and listings, the filters with
// --history, --fleet and --resend-parked stand apart; --since and --until
// take a UTC date or time and give it as records write a time, --until a
// bare date's end; --report takes a period of the local history; a port and a bench's
// name are text, a bench's name of 64 characters at the most.

#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::cli {
namespace {

TEST(CliOptions, TakesTheRecordsServerTheBenchsNameAndTheFilters)
{
    const auto update = parseOptions({"--port", "ttyUSB0", "--yes", "--records-url", "host=db", "--bench-name", "b2"});
    EXPECT_EQ(update.recordsUrl, "host=db");
    EXPECT_EQ(update.benchName, "b2");
    EXPECT_EQ(parseOptions({"--station", "--yes", "--records-url", ""}).recordsUrl, "") << "given, and empty: none";
    EXPECT_FALSE(parseOptions({"--station", "--yes"}).recordsUrl) << "not given: the environment, the file";

    const auto listing = parseOptions({"--history", "--records-url", "host=db", "--port", "ttyUSB0", "--adapter",
        "FT4XYZ12", "--bench", "north", "--since", "2026-12-01", "--csv"});
    EXPECT_EQ(listing.adapter, "FT4XYZ12");
    EXPECT_EQ(listing.bench, "north");
    EXPECT_EQ(listing.since, "2026-12-01T00:00:00.000Z");
    EXPECT_FALSE(listing.until);
    const auto report = parseOptions({"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report",
        "december.pdf", "--bench", "north", "--port", "ttyUSB0", "--adapter", "FT4XYZ12", "--history-db", "h.db"});
    EXPECT_EQ(report.until, "2027-01-01T00:00:00.000Z");
    EXPECT_EQ(report.report, "december.pdf");
    EXPECT_EQ(parseOptions({"--history", "--until", "2026-12-31T18:00", "--json"}).until, "2026-12-31T18:00:00.000Z");
    EXPECT_TRUE(parseOptions({"--fleet", "--json"}).fleet);
    EXPECT_TRUE(parseOptions({"--history", "--waiting", "--json", "--port", "ttyUSB0"}).waiting);
    EXPECT_TRUE(parseOptions({"--resend-parked", "--records-url", "host=db", "--history-db", "h.db"}).resendParked);

    // 64 characters of two bytes each: the length counts characters.
    std::string longest;
    for (int i = 0; i < 64; ++i)
        longest += "\u00FC";
    EXPECT_EQ(parseOptions({"--station", "--yes", "--bench-name", longest}).benchName, longest);

    const auto who = parseOptions({"--port", "ttyUSB0", "--yes", "--operator", "Ana Weber", "--reason", "WO-4711"});
    EXPECT_EQ(who.operatorName, "Ana Weber");
    EXPECT_EQ(who.reason, "WO-4711");
    EXPECT_FALSE(parseOptions({"--station", "--yes"}).operatorName);
    EXPECT_TRUE(parseOptions({"--history", "--verify", "--history-db", "h.db"}).verify);
    const CliOptions fleetVerify = parseOptions({"--fleet", "--verify", "--records-url", "host=db"});
    EXPECT_TRUE(fleetVerify.fleet && fleetVerify.verify);

    const auto certificate = parseOptions({"--certificate", "0F8FAD5B", "--output", "u.pdf", "--history-db", "h.db"});
    EXPECT_EQ(certificate.certificate, "0F8FAD5B");
    EXPECT_EQ(certificate.output, "u.pdf");
    EXPECT_EQ(parseOptions({"--certificate", "0f8fad5b-d9cb-469f-a165-70867728950e"}).certificate,
        "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(parseOptions({"--verify-certificate", "u.pdf"}).verifyCertificate, "u.pdf");
}

TEST(CliOptions, RefusesWhatDoesNotGoTogether)
{
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"--port", "ttyUSB0", "--yes", "--adapter", "FT1"}, "go with --history"},
        {{"--fleet", "--since", "2026-12-01"}, "go with --history"},
        {{"--fleet", "--port", "ttyUSB0"}, "--fleet excludes"},
        {{"--fleet", "--history"}, "--history excludes"},
        {{"--fleet", "--csv"}, "--csv goes with --history"},
        {{"--fleet", "--bench-name", "b"}, "--bench-name goes with"},
        {{"--history", "--bench-name", "b"}, "--bench-name goes with"},
        {{"--catalogue", "--records-url", "host=db"}, "go with --port"},
        {{"--port", "ttyUSB0", "--records-url"}, "needs a value"},
        // A port and a bench's name go into JSON objects and records, which take text only.
        {{"--port", "/dev/tty\xFF", "--yes", "--json"},
            "--port needs UTF-8 text without control characters, not /dev/tty\\xFF"},
        {{"--port", "ttyUSB0", "--yes", "--bench-name", "b\x1B[2J"}, "--bench-name needs UTF-8 text"},
        // It goes into every record and the records server's index on it.
        {{"--station", "--yes", "--bench-name", std::string(65, 'b')},
            "--bench-name takes at most 64 characters, not 65"},
        {{"--port", "ttyUSB0", "--yes", "--waiting"}, "--waiting goes with --history"},
        {{"--resend-parked", "--history"}, "--resend-parked excludes --history"},
        {{"--resend-parked", "--fleet"}, "--resend-parked excludes"},
        {{"--resend-parked", "--port", "ttyUSB0"}, "--resend-parked excludes --port"},
        {{"--resend-parked", "--bench-name", "b"}, "--bench-name goes with"},
        {{"--resend-parked", "--json"}, "--json goes with"},
        {{"--resend-parked", "--waiting"}, "--waiting goes with --history"},
        // Who and why go into every record an update leaves.
        {{"--history", "--operator", "Ana"}, "--operator and --reason go with --port or --station"},
        {{"--history", "--port", "ttyUSB0", "--reason", "WO-1"}, "--operator and --reason go with --port"},
        {{"--fleet", "--operator", "Ana"}, "--operator and --reason go with"},
        {{"--port", "ttyUSB0", "--yes", "--operator", " "}, "--operator needs a text that is not empty"},
        {{"--port", "ttyUSB0", "--yes", "--operator", "Ana\x1B[2J"}, "--operator needs UTF-8 text"},
        {{"--port", "ttyUSB0", "--yes", "--operator", std::string(101, 'a')}, "--operator takes at most 100"},
        {{"--port", "ttyUSB0", "--yes", "--reason", std::string(201, 'r')}, "--reason takes at most 200"},
        {{"--port", "ttyUSB0", "--yes", "--verify"}, "--verify goes with --history"},
        {{"--history", "--verify", "--json"}, "--history --verify checks the whole local history"},
        {{"--history", "--verify", "--port", "ttyUSB0"}, "--history --verify checks the whole local history"},
        {{"--fleet", "--verify", "--json"}, "--fleet --verify checks every bench's chain"},
        {{"--fleet", "--verify", "--port", "ttyUSB0"}, "--fleet excludes --port"},
        {{"--resend-parked", "--verify"}, "--verify goes with --history or --fleet"},
        {{"--certificate", "0f8fad5"}, "--certificate needs a record's id, 8 hex digits or more"},
        {{"--certificate", "0f8fad5g"}, "--certificate needs a record's id"},
        {{"--certificate", "-0f8fad5b"}, "--certificate needs a record's id"},
        {{"--certificate", "0f8fad5b", "--json"}, "--certificate takes only --output and --history-db"},
        {{"--certificate", "0f8fad5b", "--history"}, "--certificate takes only"},
        {{"--port", "ttyUSB0", "--yes", "--output", "u.pdf"}, "--output goes with --certificate"},
        {{"--verify-certificate", "u.pdf", "--history-db", "h.db"}, "--verify-certificate takes no other argument"},
        {{"--verify-certificate", "u.pdf", "--certificate", "0f8fad5b"}, "exclude each other"},
        {{"--port", "ttyUSB0", "--yes", "--until", "2026-12-31"}, "--until and --report go with --history"},
        {{"--report", "r.pdf", "--since", "2026-12-01", "--until", "2026-12-31"}, "go with --history"},
        {{"--history", "--until", "2026-12-31T25:00"}, "--until needs a date in UTC, such as 2026-12-31"},
        {{"--history", "--since", "2026-12-02", "--until", "2026-12-01"}, "--until needs a time after --since"},
        {{"--history", "--since", "2026-12-01T08:00", "--until", "2026-12-01T08:00"}, "--until needs a time after"},
        {{"--history", "--report", "r.pdf"}, "--report needs its period: --since DATE and --until DATE"},
        {{"--history", "--since", "2026-12-01", "--report", "r.pdf"}, "--report needs its period"},
        {{"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report", "r.pdf", "--json"},
            "--report is made of this bench's local history"},
        {{"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report", "r.pdf", "--records-url", "h"},
            "--report is made of this bench's local history"},
        {{"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report", "r.pdf", "--waiting"},
            "it excludes --waiting"},
        {{"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report", "r.pdf", "--output", "o.pdf"},
            "--output goes with --certificate"},
        {{"--history", "--verify", "--until", "2026-12-31"}, "--history --verify checks the whole local history"},
        {{"--history", "--since", "2026-12-01", "--until", "2026-12-31", "--report"}, "--report needs a value"},
    };
    for (const auto& c : cases) {
        try {
            parseOptions(c.args);
            ADD_FAILURE() << "taken: " << c.args.front() << " ... " << c.args.back();
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
        }
    }
}

// --since and --until take the same dates and times; a bare date is the
// start of its day for --since and its end for --until (the last day of a
// month, of a leap February, of a year), which the runs started before.
TEST(CliOptions, SinceAndUntilAreAUtcDateOrTimeAsRecordsWriteIt)
{
    using Parse = std::string (*)(const std::string&);
    const struct {
        Parse parse;
        const char* given;
        const char* time;
    } taken[] = {
        {sinceTime, "2026-12-01", "2026-12-01T00:00:00.000Z"},
        {sinceTime, "2026-12-01T08:30", "2026-12-01T08:30:00.000Z"},
        {sinceTime, "2026-12-01T08:30:15Z", "2026-12-01T08:30:15.000Z"},
        {sinceTime, "2024-02-29", "2024-02-29T00:00:00.000Z"},
        {untilTime, "2026-12-31", "2027-01-01T00:00:00.000Z"},
        {untilTime, "2024-02-28", "2024-02-29T00:00:00.000Z"},
        {untilTime, "2024-02-29Z", "2024-03-01T00:00:00.000Z"},
        {untilTime, "2026-12-31T18:00", "2026-12-31T18:00:00.000Z"},
        {untilTime, "2026-12-31T18:00:30Z", "2026-12-31T18:00:30.000Z"},
    };
    for (const auto& c : taken)
        EXPECT_EQ(c.parse(c.given), c.time) << c.given;
    for (const Parse parse : {sinceTime, untilTime}) {
        for (const char* refused : {"2026-02-29", "2026-13-01", "2026-12-00", "2026-12-32", "2026-12-01T24:00",
                 "2026-12-31T18", "2026-12-1", "yesterday", "2026-12-01 08:30", "2026-12-01T08:30+02:00", ""})
            EXPECT_THROW(parse(refused), std::invalid_argument) << refused;
    }
}

} // namespace
} // namespace zel::cli
