// The records sender's benchmark: a bench that was cut off from its records
// server holds 10,000 waiting records in its local history; once the server
// can be reached, how long until all of them are on it, and how much of the
// bench's CPU the sending takes. The server is a real PostgreSQL server from
// Debian's packages, started for the benchmark in a temporary folder.
//
// Targets: every record on the server in under 10 s; under 5 ms of the
// bench's CPU (user + system time of this process, which runs the sender;
// the server's processes are not counted) per record. Exits non-zero when a
// target is missed or a record did not arrive.
//
// With --refused the server refuses every eighth record for what it holds
// (a CHECK constraint on the port), so that every piece of the outbox holds
// records it refuses and goes again one record at a time: then the refused
// ones must be parked and every other one on the server, in the same time.
//
// With --seal no server is started: it stores RECORDS runs (each begun and
// completed, as a run stores its record) in a history without a key and in
// one with the bench's key, in turns, and takes the difference of the CPU
// time per record as the sealing's; then it reads the sealed chain and checks
// it, and makes the period report of every record, which checks the chain
// again and draws a table of them all. Targets: sealing under 1 ms of CPU
// per record, reading and checking the chain of 10,000 records under 2 s,
// their period report under 5 s (the window's History waits for it).
//
//   records_bench [RECORDS] [--refused | --seal]

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "documents/period_report.h"
#include "history/record_chain.h"
#include "history/record_uuid.h"
#include "records_server/record_sender.h"
#include "tests/history/run_samples.h"
#include "tests/support/pg_server.h"
#include "tests/support/waiting_records.h"

namespace {

namespace fs = std::filesystem;

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of this process so far, to the nanosecond.
double preciseCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// CPU seconds of storing one run in `history`, begun and completed.
double storingSeconds(const zel::UpdateHistory& history, int n)
{
    zel::RunRecord record = zel::test::started("/dev/ttyUSB" + std::to_string(n % 8), "2026-12-01T08:00:00.000Z");
    record.uuid = zel::newRecordUuid();
    record.bench = "bench-1";
    const double before = preciseCpuSeconds();
    const auto id = history.begin(record);
    record.id = id ? std::optional(*id) : std::nullopt;
    history.complete(zel::test::finished(record));
    return preciseCpuSeconds() - before;
}

int sealing(int records)
{
    constexpr double kSealTargetMs = 1.0;
    constexpr double kCheckTarget = 2.0;
    constexpr double kReportTarget = 5.0;
    const fs::path folder = fs::temp_directory_path() / ("zel-seal-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto key = std::make_shared<const zel::SigningKey>(std::array<std::uint8_t, zel::kBenchKeyBytes>{1, 2, 3});
    const zel::UpdateHistory plain(folder / "plain.db");
    const zel::UpdateHistory sealed(folder / "sealed.db", zel::UpdateHistory::kDefaultBusyTimeout, key);
    // Taken in turns, so that whatever else the machine does falls on both alike.
    double plainSeconds = 0;
    double sealedSeconds = 0;
    for (int n = 0; n < records; ++n) {
        plainSeconds += storingSeconds(plain, n);
        sealedSeconds += storingSeconds(sealed, n);
    }
    const double sealMs = (sealedSeconds - plainSeconds) * 1000.0 / records;

    const auto start = std::chrono::steady_clock::now();
    const auto chain = sealed.chain();
    const auto report = chain ? zel::checkChain(chain->entries, key->publicKey(), chain->exit) : zel::ChainReport{};
    const double checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto reportStart = std::chrono::steady_clock::now();
    const std::size_t reported = zel::documents::writePeriodReport(sealed,
        {.since = "2026-12-01T00:00:00.000Z", .until = "2026-12-02T00:00:00.000Z"}, folder / "report.pdf",
        "records_bench");
    const double reportSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - reportStart).count();
    fs::remove_all(folder);

    std::printf("storing a record: %.3f ms CPU unsealed, %.3f ms sealed: sealing %.3f ms (target under %.0f ms)\n",
        plainSeconds * 1000.0 / records, sealedSeconds * 1000.0 / records, sealMs, kSealTargetMs);
    std::printf("reading and checking a chain of %lld records: %.2f s (target under %.0f s), %zu findings\n",
        static_cast<long long>(report.sealed), checkSeconds, kCheckTarget, report.findings.size());
    std::printf("the period report of %zu records: %.2f s (target under %.0f s)\n", reported, reportSeconds,
        kReportTarget);
    const bool met = report.sealed == records && report.findings.empty() && sealMs < kSealTargetMs
        && checkSeconds < kCheckTarget && reported == static_cast<std::size_t>(records) && reportSeconds < kReportTarget;
    if (!met)
        std::printf("TARGET MISSED\n");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::stoi(argv[1]) : 10000;
    if (argc > 2 && std::string(argv[2]) == "--seal")
        return sealing(records);
    const bool refusing = argc > 2 && std::string(argv[2]) == "--refused";
    // Every eighth record waits on this port (tests/support/waiting_records.h).
    const int refused = refusing ? records / 8 : 0;
    constexpr double kWallTarget = 10.0;
    constexpr double kCpuTargetMs = 5.0;

    zel::test::PgServer server;
    const std::string database = server.newDatabase();
    const fs::path folder = fs::temp_directory_path() / ("zel-records-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const zel::UpdateHistory history(folder / "history.db");
    zel::test::fillWithWaitingRecords(history.path(), records, "bench-1");
    if (refusing) {
        zel::RecordsServer::open(server.socketUrl(database), -1); // makes the tables
        server.admin(database, "ALTER TABLE update_records ADD CONSTRAINT not_port_7 CHECK (port <> '/dev/ttyUSB7')");
    }

    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool allSent = false;
    {
        zel::RecordSender sender({server.socketUrl(database), &history, "bench-1",
            [](const std::string& warning) { std::fprintf(stderr, "%s\n", warning.c_str()); }});
        allSent = sender.finish(std::chrono::seconds(120));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000.0 / records;
    const auto onServer = std::stoi(server.admin(database, "SELECT count(DISTINCT uuid) FROM update_records")[0]);
    const auto tally = history.outboxTally();
    const std::int64_t parked = tally ? tally->parked : -1;
    fs::remove_all(folder);

    std::printf("records sent: %d of %d waiting, %.2f s (target under %.0f s), %.0f records/s\n", onServer, records,
        wall, kWallTarget, records / wall);
    if (refusing)
        std::printf("records refused and parked: %lld of %d\n", static_cast<long long>(parked), refused);
    std::printf("bench CPU per record: %.3f ms (target under %.0f ms)\n", cpuMs, kCpuTargetMs);
    const bool met
        = allSent && onServer == records - refused && parked == refused && wall < kWallTarget && cpuMs < kCpuTargetMs;
    if (!met)
        std::printf("TARGET MISSED\n");
    return met ? 0 : 1;
}
