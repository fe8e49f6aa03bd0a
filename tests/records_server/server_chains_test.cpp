// Every bench's chain as the records server holds it (RecordsServer::chains),
// against a real PostgreSQL server: a bench's sealed history sent there
// comes back whole, checked against the key registered with its first
// sealed record; a key that differs later is never registered in its place;
// and every way of tampering with the server's rows is named, by the check
// of the server's chain, by the comparison with the bench's own history, or
// by both. A history whose tail was taken out locally is caught by what the
// server holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/record_chain.h"
#include "history/update_history.h"
#include "records_server/records_server.h"
#include "tests/history/chain_findings.h"
#include "tests/history/run_samples.h"
#include "tests/support/other_connection.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_dir.h"

namespace zel::server_chains {
namespace {

using test::NamedFindings;

constexpr int kRuns = 5;

std::string uuidOf(int n)
{
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", n);
    return uuid;
}

std::shared_ptr<const SigningKey> keyWith(std::uint8_t seed)
{
    return std::make_shared<const SigningKey>(std::array<std::uint8_t, kBenchKeyBytes>{seed, 4, 2});
}

class ServerChains : public ::testing::Test {
protected:
    void SetUp() override
    {
        storeRuns(history, 1, kRuns);
        send(history);
    }

    void storeRuns(const UpdateHistory& store, int from, int to)
    {
        for (int n = from; n <= to; ++n) {
            char start[32];
            std::snprintf(start, sizeof start, "2026-12-01T09:%02d:00.000Z", n);
            RunRecord record = test::started("/dev/ttyUSB0", start);
            record.uuid = uuidOf(n);
            record.bench = "north";
            const auto id = store.begin(record);
            ASSERT_TRUE(id) << id.error().warning;
            record.id = *id;
            ASSERT_TRUE(store.complete(test::finished(record)));
        }
    }

    // What waits in `store` goes to the server, as the sender sends it.
    void send(const UpdateHistory& store)
    {
        const auto records = store.list();
        ASSERT_TRUE(records) << records.error().warning;
        const auto trouble = server().send(*records);
        ASSERT_FALSE(trouble) << trouble->why;
    }

    RecordsServer server()
    {
        auto opened = RecordsServer::open(url, -1);
        if (auto* trouble = std::get_if<ServerTrouble>(&opened))
            throw std::runtime_error(trouble->why);
        return std::move(std::get<RecordsServer>(opened));
    }

    // North's chain as the server holds it.
    ServerChain north()
    {
        auto chains = server().chains();
        if (auto* trouble = std::get_if<ServerTrouble>(&chains))
            throw std::runtime_error(trouble->why);
        const auto& all = std::get<std::vector<ServerChain>>(chains);
        EXPECT_EQ(all.size(), 1U);
        return all.empty() ? ServerChain{} : all.front();
    }

    NamedFindings serverFindings(const ServerChain& chain)
    {
        return test::namedFindings(checkChain(chain.entries, chain.registeredKey.value_or(""), std::nullopt));
    }

    NamedFindings copyFindings(const ServerChain& chain)
    {
        const auto local = history.chain();
        EXPECT_TRUE(local) << local.error().warning;
        return local ? test::namedFindings(compareWithCopy(local->entries, chain.entries)) : NamedFindings{};
    }

    void onServer(const std::string& sql) { pg.admin(database, sql); }

    test::PgServer pg;
    std::string database = pg.newDatabase();
    std::string url = pg.socketUrl(database);
    test::TempDir dir;
    std::string path = dir.file("history.db");
    std::shared_ptr<const SigningKey> key = keyWith(1);
    UpdateHistory history{path, UpdateHistory::kDefaultBusyTimeout, key};
};

TEST_F(ServerChains, ABenchsSealedHistoryComesBackWholeUnderTheKeyRegisteredWithItsFirstRecord)
{
    EXPECT_EQ(pg.admin(database, "SELECT bench, bench_key FROM bench_keys"),
        std::vector<std::string>{"north|" + key->publicKey()});
    const ServerChain chain = north();
    EXPECT_EQ(chain.bench, "north");
    EXPECT_EQ(chain.registeredKey, key->publicKey());
    const ChainReport report = checkChain(chain.entries, key->publicKey(), std::nullopt);
    EXPECT_EQ(report.sealed, kRuns);
    EXPECT_TRUE(report.findings.empty());
    EXPECT_TRUE(copyFindings(chain).empty()) << "the server holds the history as it was sealed";
}

// The same bench's name with another key: its records are stored, the key
// registered first stays, and the records of the other key are named.
TEST_F(ServerChains, AKeyThatDiffersFromTheRegisteredOneIsNeverTakenInItsPlace)
{
    const auto other = keyWith(2);
    const UpdateHistory rekeyed{path, UpdateHistory::kDefaultBusyTimeout, other};
    storeRuns(rekeyed, kRuns + 1, kRuns + 2);
    send(rekeyed);
    EXPECT_EQ(pg.admin(database, "SELECT bench_key FROM bench_keys"), std::vector<std::string>{key->publicKey()});
    const ServerChain chain = north();
    EXPECT_EQ(chain.registeredKey, key->publicKey());
    EXPECT_EQ(serverFindings(chain),
        (NamedFindings{{uuidOf(kRuns + 1), {ChainFault::KeyUnknown}}, {uuidOf(kRuns + 2), {ChainFault::KeyUnknown}}}));
}

TEST_F(ServerChains, EveryWayOfTamperingWithTheServersRowsIsNamed)
{
    using F = ChainFault;
    const std::string where3 = " WHERE uuid = '" + uuidOf(3) + "'";
    const std::string forged = uuidOf(99);
    struct Case {
        const char* name;
        std::string sql;
        NamedFindings byTheServersChain;
        NamedFindings againstTheHistory;
    };
    const Case cases[] = {
        {"a failure made a success", "UPDATE update_records SET outcome = 'succeeded', result_code = 0" + where3,
            {{uuidOf(3), {F::Changed}}}, {{uuidOf(3), {F::DiffersFromServer}}}},
        {"a record's seal changed", "UPDATE update_records SET seal = upper(seal)" + where3,
            {{uuidOf(3), {F::SignatureWrong, F::Changed}}}, {{uuidOf(3), {F::DiffersFromServer}}}},
        {"a record deleted", "DELETE FROM update_records" + where3, {{uuidOf(4), {F::Missing}}},
            {{uuidOf(3), {F::MissingOnServer}}}},
        {"the newest record deleted", "DELETE FROM update_records WHERE uuid = '" + uuidOf(kRuns) + "'", {},
            {{uuidOf(kRuns), {F::MissingOnServer}}}},
        {"a forged row inserted",
            "INSERT INTO update_records (uuid, start_time, port, bench, outcome, result_code, chain_position,"
            " previous_seal, seal, signed_at, bench_key, signature) SELECT '"
                + forged
                + "', start_time, port, bench, 'succeeded', 0, 6, seal, md5(seal) || md5(seal), signed_at, bench_key,"
                  " repeat('0', 128) FROM update_records WHERE uuid = '"
                + uuidOf(kRuns) + "'",
            {{forged, {F::SignatureWrong, F::Changed}}}, {{forged, {F::MissingLocally}}}},
        {"an unsealed row inserted",
            "INSERT INTO update_records (uuid, start_time, port, bench, outcome) VALUES ('" + forged
                + "', '2026-12-01T09:30:00Z', '/dev/ttyUSB0', 'north', 'succeeded')",
            {{forged, {F::Unsealed}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onServer("CREATE TABLE kept AS SELECT * FROM update_records; " + c.sql);
        const ServerChain chain = north();
        EXPECT_EQ(serverFindings(chain), c.byTheServersChain);
        EXPECT_EQ(copyFindings(chain), c.againstTheHistory);
        onServer("DELETE FROM update_records; INSERT INTO update_records SELECT * FROM kept; DROP TABLE kept;");
    }
}

// Whoever can write the history file takes its newest records out (and
// whoever holds the bench's key signs a checkpoint of what is left): the
// server still holds them.
TEST_F(ServerChains, ATailTakenOutOfTheHistoryIsCaughtByWhatTheServerHolds)
{
    const std::string tail = "DELETE FROM runs WHERE uuid IN ('" + uuidOf(4) + "', '" + uuidOf(5) + "')";
    test::OtherConnection(path).exec(tail.c_str());
    EXPECT_EQ(copyFindings(north()),
        (NamedFindings{{uuidOf(4), {ChainFault::MissingLocally}}, {uuidOf(5), {ChainFault::MissingLocally}}}));
}

} // namespace
} // namespace zel::server_chains
