// The records sender (records_server/record_sender.h) against a real PostgreSQL
// server: a run's record arrives within a second of its end; records that
// wait while the server is down go out once it is up, each once; a server
// stopped in the middle of a send loses nothing and stores nothing twice;
// four benches, each a process with its own history, write to one server;
// and the program's end waits no longer than it allows.

#include "records_server/record_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/run_history.h"
#include "link/failure_codes.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_server.h"
#include "tests/support/waiting_records.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PgServer;

// Each warning the sender gives, kept for the test.
class Warnings {
public:
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& warning) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(warning);
        };
    }
    std::vector<std::string> lines()
    {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class Sender : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    SenderSetup setup(Warnings& warnings) { return {url, &history, "north", warnings.sink()}; }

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
        const auto until = std::chrono::steady_clock::now() + limit;
        while (onServer() < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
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
    RecordSender sender(setup(warnings));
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
}

TEST_F(Sender, RecordsWaitWhileTheServerIsDownAndGoOutOnceWhenItIsUp)
{
    test::fillWithWaitingRecords(history.path(), 3, "north");
    server.stop();
    Warnings warnings;
    {
        RecordSender sender(setup(warnings));
        sender.wake();
        EXPECT_FALSE(sender.finish(10s));
    }
    ASSERT_EQ(warnings.lines().size(), 1U) << "one warning, not one per cue";
    EXPECT_NE(warnings.lines()[0].find("connection refused"), std::string::npos) << warnings.lines()[0];
    EXPECT_EQ(waitingHere(), 3U);

    server.start();
    for (int start = 0; start < 2; ++start) {
        RecordSender sender(setup(warnings));
        EXPECT_TRUE(sender.finish(10s));
    }
    EXPECT_EQ(onServer(), 3U);
    EXPECT_EQ(onServer("count(DISTINCT uuid)"), 3U);
    EXPECT_EQ(waitingHere(), 0U);
    EXPECT_EQ(warnings.lines().size(), 1U);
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
// gives the sender no more than it allows, and the records stay.
TEST_F(Sender, TheProgramsEndWaitsNoLongerThanItAllows)
{
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    url = "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " dbname=x user=bench";
    test::fillWithWaitingRecords(history.path(), 2, "north");

    Warnings warnings;
    RecordSender sender(setup(warnings));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender.finish(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(waitingHere(), 2U);
    EXPECT_TRUE(warnings.lines().empty()) << "the program ended, the server was not found wanting";
    ::close(silent);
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
