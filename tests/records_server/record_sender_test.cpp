// The records sender (records_server/record_sender.h) against a real PostgreSQL
// server: a run's record arrives within a second of its end; records that
// wait while the server is down go out once it is up, each once; a server
// stopped in the middle of a send loses nothing and stores nothing twice;
// four benches, each a process with its own history, write to one server;
// the program's end waits no longer than it allows, with one warning for a
// server that does not answer and none for records cut short on their way;
// and the news says how many records wait while the server is down, and once
// how many went out.

#include "records_server/record_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/signing_key.h"
#include "history/record_uuid.h"
#include "history/run_history.h"
#include "link/failure_codes.h"
#include "records_server/records_address.h"
#include "records_server/records_server.h"
#include "tests/history/record_print.h"
#include "tests/history/run_samples.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_server.h"
#include "tests/support/server_records.h"
#include "tests/support/silent_server.h"
#include "tests/support/waiting_records.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PgServer;

// Each warning or news the sender gives, kept for the test.
template <typename Told> class Kept {
public:
    std::function<void(const Told&)> sink()
    {
        return [this](const Told& told) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(told);
        };
    }
    std::vector<Told> lines()
    {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<Told> lines_;
};
using Warnings = Kept<std::string>;
using News = Kept<RecordsNews>;

// A trouble line with the server's reason as "<why>": the reason is the
// connection's to word, the rest of the line the sender's.
std::string withoutWhy(const std::string& line)
{
    const auto from = line.find(": ");
    const auto to = line.find("; ", from == std::string::npos ? 0 : from);
    if (from == std::string::npos || to == std::string::npos)
        return line;
    return line.substr(0, from + 2) + "<why>" + line.substr(to);
}

std::vector<std::string> withoutWhy(const std::vector<std::string>& lines)
{
    std::vector<std::string> cut;
    for (const auto& line : lines)
        cut.push_back(withoutWhy(line));
    return cut;
}

// A news as a test compares it: kind, count, line and brief.
std::string told(const RecordsNews& news)
{
    return std::string(news.kind == RecordsNews::Kind::Sent ? "sent " : "waiting ")
        + (news.count ? std::to_string(*news.count) : "?") + ": " + withoutWhy(news.line) + " [" + news.brief + "]";
}

std::vector<std::string> told(News& news)
{
    std::vector<std::string> lines;
    for (const auto& one : news.lines())
        lines.push_back(told(one));
    return lines;
}

// Waits (at most `limit`) until `reached` holds.
template <typename Reached> bool waitFor(Reached reached, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Sender : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    SenderSetup setup(Warnings& warnings, News* news = nullptr)
    {
        return {url, &history, "north", warnings.sink(), news ? news->sink() : nullptr};
    }

    // `records` an earlier program left waiting, and the server is down.
    void waitingWhileDown(int records)
    {
        test::fillWithWaitingRecords(history.path(), records, "north");
        server.stop();
    }

    // The news that `count` waiting records went out.
    std::string sentNews(int count) const
    {
        return "sent " + std::to_string(count) + ": " + std::to_string(count)
            + " waiting update records sent to the records server " + shownAddress(url) + ". []";
    }

    // The trouble of a server that cannot be reached, in the sender's words.
    std::string notSent(const std::string& waiting) const
    {
        return "Update records not sent to the records server " + shownAddress(url) + ": <why>; " + waiting
            + " once the records server can be reached again.";
    }

    std::size_t onServer(const char* what = "count(*)")
    {
        try {
            return std::stoul(server.admin(database, std::string("SELECT ") + what + " FROM update_records")[0]);
        } catch (const std::exception&) {
            return 0; // no table yet
        }
    }

    std::size_t waitingHere()
    {
        const auto page = history.waiting(0, 1000000);
        EXPECT_TRUE(page) << page.error().warning;
        return page ? page->records.size() : 0;
    }

    // Waits (at most `limit`) until the server holds `count` records.
    bool serverReaches(std::size_t count, std::chrono::milliseconds limit)
    {
        return waitFor([&] { return onServer() >= count; }, limit);
    }

    PgServer server;
    std::string database = server.newDatabase();
    std::string url = server.socketUrl(database);
    fs::path folder = fs::temp_directory_path()
        / ("zel-sender-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    UpdateHistory history{folder / "history.db"};
};

TEST_F(Sender, ARunsRecordArrivesWithinASecondOfItsEnd)
{
    Warnings warnings;
    News news;
    RecordSender sender(setup(warnings, &news));
    const BenchRecords records{&history, "north", [&sender] { sender.wake(); }};
    UpdateRequest request;
    request.port = "/dev/ttyUSB0";
    RunHistory run(&records, request, {}, nullptr);
    run.onEvent({cEV_START, 0, {}, {}});
    run.onEvent({cEV_CLASS, 26145, {}, {}, EventSubject::Logger});
    ASSERT_TRUE(serverReaches(0, 1s));
    EXPECT_EQ(onServer(), 0U) << "an unfinished run waits for its end";

    const auto ended = std::chrono::steady_clock::now();
    run.onEvent({cEV_FAILED, cEX_NO_UPDATE, {}, {}});
    ASSERT_TRUE(serverReaches(1, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 1s);
    EXPECT_EQ(server.admin(database, "SELECT uuid, bench, port, result_code FROM update_records"),
        std::vector<std::string>{run.record().uuid + "|north|/dev/ttyUSB0|" + std::to_string(cEX_NO_UPDATE)});
    EXPECT_TRUE(sender.finish());
    EXPECT_EQ(waitingHere(), 0U);
    EXPECT_TRUE(warnings.lines().empty());
    EXPECT_EQ(told(news), std::vector<std::string>{}) << "a record that goes out at its run's end is no news";
}

TEST_F(Sender, RecordsWaitWhileTheServerIsDownAndGoOutOnceWhenItIsUp)
{
    waitingWhileDown(3);
    Warnings warnings;
    News down;
    {
        RecordSender sender(setup(warnings, &down));
        ASSERT_TRUE(waitFor([&] { return !down.lines().empty(); }, 10s));
        sender.wake();
        EXPECT_FALSE(sender.finish(10s));
    }
    const std::string trouble = notSent("3 records wait in the local history and go out");
    EXPECT_EQ(withoutWhy(warnings.lines()), std::vector<std::string>{trouble}) << "one warning, not one per cue";
    EXPECT_NE(warnings.lines()[0].find(": connection refused"), std::string::npos) << warnings.lines()[0];
    EXPECT_EQ(told(down), std::vector<std::string>(2, "waiting 3: " + trouble + " [\u26A0 3 unsent]"))
        << "news after each try";
    EXPECT_EQ(waitingHere(), 3U);

    server.start();
    std::vector<std::vector<std::string>> up;
    for (int start = 0; start < 2; ++start) {
        News news;
        RecordSender sender(setup(warnings, &news));
        EXPECT_TRUE(sender.finish(10s));
        up.push_back(told(news));
    }
    EXPECT_EQ(up[0], std::vector<std::string>{sentNews(3)});
    EXPECT_EQ(up[1], std::vector<std::string>{}) << "nothing waited";
    EXPECT_EQ(onServer(), 3U);
    EXPECT_EQ(onServer("count(DISTINCT uuid)"), 3U);
    EXPECT_EQ(waitingHere(), 0U);
    EXPECT_EQ(warnings.lines().size(), 1U);
}

// One sender while the server goes down and comes back: each try that fails
// says how many wait now, the warning comes once, and the records that
// waited go out with one news; a record that goes out at its end after that
// is none.
TEST_F(Sender, TheNewsFollowsTheServerDownAndUpAgain)
{
    waitingWhileDown(1);
    Warnings warnings;
    News news;
    RecordSender sender(setup(warnings, &news));
    const auto toldSoFar
        = [&news](std::size_t count) { return waitFor([&] { return news.lines().size() >= count; }, 10s); };
    const auto addRecord = [this, &sender] {
        RunRecord record = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:02:14.120Z"));
        record.uuid = newRecordUuid();
        ASSERT_TRUE(history.complete(record));
        sender.wake();
    };
    ASSERT_TRUE(toldSoFar(1));
    addRecord();
    ASSERT_TRUE(toldSoFar(2));
    server.start();
    addRecord();
    ASSERT_TRUE(toldSoFar(3));
    addRecord();
    ASSERT_TRUE(serverReaches(4, 10s));
    EXPECT_TRUE(sender.finish(10s));

    const std::string one = notSent("1 record waits in the local history and goes out");
    const std::string two = notSent("2 records wait in the local history and go out");
    EXPECT_EQ(told(news),
        (std::vector<std::string>{
            "waiting 1: " + one + " [\u26A0 1 unsent]", "waiting 2: " + two + " [\u26A0 2 unsent]", sentNews(3)}));
    EXPECT_EQ(withoutWhy(warnings.lines()), std::vector<std::string>{one});
    EXPECT_EQ(waitingHere(), 0U);
}

// A program that goes on running (a window left open all day) offers the
// records that waited again by itself: once the server is back they go out
// without a new run's cue, and the news says so.
TEST_F(Sender, RecordsThatWaitedGoOutByThemselvesOnceTheServerIsBack)
{
    waitingWhileDown(2);
    Warnings warnings;
    News news;
    SenderSetup made = setup(warnings, &news);
    made.limits.retry = 50ms;
    RecordSender sender(std::move(made));
    ASSERT_TRUE(waitFor([&news] { return !news.lines().empty(); }, 10s));
    server.start();
    ASSERT_TRUE(serverReaches(2, 10s)) << "no cue came: the retry sent it";
    ASSERT_TRUE(waitFor([&news] { return news.lines().size() >= 2; }, 10s));
    EXPECT_EQ(told(news).back(), sentNews(2));
    EXPECT_EQ(waitingHere(), 0U);
    EXPECT_EQ(warnings.lines().size(), 1U) << "the trouble told once, not at every retry";
}

// A bench whose role may use the server's tables but not change them, and
// whose server still has tables of schema 1: its sealed record waits, with
// one warning that gives the administrator's statement, and goes out whole
// once the administrator ran it, as it was sealed.
TEST_F(Sender, ASealedRecordWaitsForColumnsTheRoleMayNotAddAndGoesOutWholeOnceTheyAreThere)
{
    test::storeOnServer(url, {});
    test::makeSchema1Tables(server, database);
    server.admin("postgres", "CREATE ROLE writer LOGIN");
    server.admin(database,
        "GRANT SELECT, INSERT, UPDATE ON update_records TO writer; GRANT SELECT ON update_records_schema TO writer;"
        " GRANT SELECT, INSERT ON bench_keys TO writer");
    const std::string writer = server.socketUrl(database, "writer");
    const UpdateHistory sealing{history.path(), UpdateHistory::kDefaultBusyTimeout,
        std::make_shared<const SigningKey>(std::array<std::uint8_t, kBenchKeyBytes>{7, 1, 3})};
    RunRecord record = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:02:14.120Z"));
    record.uuid = newRecordUuid();
    record.account = {"tech7", "Zo\u00eb", "WO-4711", "synchronised", "2.1.0"};
    ASSERT_TRUE(sealing.complete(record));
    Warnings warnings;
    const SenderSetup sending{writer, &sealing, "north", warnings.sink()};

    EXPECT_FALSE(RecordSender(sending).finish(10s));
    ASSERT_EQ(warnings.lines().size(), 1U);
    EXPECT_NE(warnings.lines()[0].find("Update records not sent to the records server " + shownAddress(writer)
                  + ": the records' table update_records lacks the columns operator_login,"),
        std::string::npos)
        << warnings.lines()[0];
    EXPECT_NE(warnings.lines()[0].find(
                  "a database administrator adds them with: ALTER TABLE update_records ADD COLUMN IF NOT EXISTS"),
        std::string::npos)
        << warnings.lines()[0];
    EXPECT_EQ(waitingHere(), 1U);

    server.admin(database, test::schema2ColumnsSql());
    EXPECT_TRUE(RecordSender(sending).finish(10s));
    EXPECT_EQ(waitingHere(), 0U);
    const auto kept = sealing.list();
    ASSERT_TRUE(kept && kept->size() == 1U);
    ASSERT_TRUE(kept->front().seal.seal) << "the history sealed it";
    auto opened = RecordsServer::open(writer, -1);
    ASSERT_TRUE(std::holds_alternative<RecordsServer>(opened)) << std::get<ServerTrouble>(opened).why;
    auto onTheServer = std::get<RecordsServer>(opened).list({});
    ASSERT_TRUE(std::holds_alternative<std::vector<RunRecord>>(onTheServer));
    ASSERT_EQ(std::get<std::vector<RunRecord>>(onTheServer).size(), 1U);
    RunRecord expected = kept->front();
    expected.id = std::get<std::vector<RunRecord>>(onTheServer)[0].id;
    EXPECT_EQ(std::get<std::vector<RunRecord>>(onTheServer)[0], expected)
        << "as it was sealed: without a bench, which the sender gives only to a record that is not sealed";
}

TEST_F(Sender, AServerStoppedDuringASendLosesNothingAndStoresNothingTwice)
{
    constexpr std::size_t kRecords = 4000;
    test::fillWithWaitingRecords(history.path(), kRecords, "north");
    Warnings warnings;
    std::size_t atStop = 0;
    {
        RecordSender sender(setup(warnings));
        ASSERT_TRUE(serverReaches(1, 30s));
        server.stop(); // ends the session in the middle of a piece
        atStop = onServer();
        EXPECT_FALSE(sender.finish(10s));
    }
    // Only what the server confirmed has left the outbox.
    EXPECT_LT(atStop, kRecords) << "the server stopped after the send, not during it";
    server.start();
    EXPECT_EQ(waitingHere() + onServer(), kRecords);
    ASSERT_EQ(warnings.lines().size(), 1U);
    EXPECT_NE(warnings.lines()[0].find("the server closed the connection"), std::string::npos) << warnings.lines()[0];

    RecordSender sender(setup(warnings));
    EXPECT_TRUE(sender.finish(60s));
    EXPECT_EQ(onServer(), kRecords);
    EXPECT_EQ(onServer("count(DISTINCT uuid)"), kRecords);
    EXPECT_EQ(waitingHere(), 0U);
}

// A server that takes the connection and never answers: the program's end
// gives the sender no more than its exit wait, the records stay, and one
// warning, not one per record, says that the server did not answer.
TEST_F(Sender, AServerThatNeverAnswersCostsTheProgramsEndItsExitWaitAndOneWarning)
{
    const test::SilentServer silent;
    url = silent.url();
    test::fillWithWaitingRecords(history.path(), 2, "north");

    Warnings warnings;
    SenderSetup ending = setup(warnings);
    ending.limits.exit = 400ms;
    RecordSender sender(ending);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender.finish());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(waitingHere(), 2U);
    EXPECT_EQ(withoutWhy(warnings.lines()),
        std::vector<std::string>{notSent("2 records wait in the local history and go out")});
    ASSERT_EQ(warnings.lines().size(), 1U);
    EXPECT_NE(warnings.lines()[0].find(": no answer within 0."), std::string::npos) << warnings.lines()[0];
}

// The program's end cuts a long send short while the server answers each
// statement at once: what is left goes out the next time, and that is no
// trouble of the server's to warn about.
TEST_F(Sender, RecordsStillGoingOutAtTheProgramsEndAreNoTrouble)
{
    constexpr std::size_t kRecords = 10000;
    test::fillWithWaitingRecords(history.path(), kRecords, "north");
    Warnings warnings;
    SenderSetup ending = setup(warnings);
    ending.limits.exit = 300ms;
    RecordSender sender(ending);
    ASSERT_TRUE(serverReaches(1, 30s));
    EXPECT_FALSE(sender.finish());
    EXPECT_GT(waitingHere(), 0U) << "the end came after every record had gone";
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines()[0];
}

TEST_F(Sender, FourBenchesWriteToOneServerEachRecordOnce)
{
    constexpr int kBenches = 4;
    constexpr int kRuns = 100;
    std::vector<std::unique_ptr<test::ChildProcess>> benches;
    for (int bench = 0; bench < kBenches; ++bench)
        benches.push_back(std::make_unique<test::ChildProcess>(ZEL_RECORDS_WRITER,
            std::vector<std::string>{(folder / ("bench-" + std::to_string(bench) + ".db")).string(), url,
                "bench-" + std::to_string(bench), std::to_string(kRuns)}));
    for (auto& bench : benches)
        EXPECT_EQ(bench->wait(120000), 0) << bench->errors();
    EXPECT_EQ(onServer(), std::size_t{kBenches * kRuns});
    EXPECT_EQ(onServer("count(DISTINCT uuid)"), std::size_t{kBenches * kRuns});
    EXPECT_EQ(server.admin(database, "SELECT bench, count(*) FROM update_records GROUP BY bench ORDER BY bench"),
        (std::vector<std::string>{"bench-0|100", "bench-1|100", "bench-2|100", "bench-3|100"}));
}

} // namespace
} // namespace zel
