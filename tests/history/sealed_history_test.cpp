// The history's chain of sealed records: each completed record sealed as it
// is stored, a run left unfinished by a program that is gone sealed as it
// stands, a checkpoint at the exit, and every way of tampering with the file
// named by the chain's check.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/record_chain.h"
#include "tests/history/chain_findings.h"
#include "history/record_columns.h"
#include "history/record_content.h"
#include "history/update_history.h"
#include "tests/history/run_samples.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_dir.h"

namespace zel::test {
namespace {

// Runs UpdateHistory on real files in temporary directories: begin() stores a run, complete()
// stores its end and seals it, signCheckpoint() signs how far the chain has come, and chain()
// reads it all back for checkChain. Tampering goes past the history, as plain SQL over a second
// connection to the same file. The fixture's path joins the two sides: rows() and exec() open
// whatever file it names at that moment, so a test that works on another file must set it first.
constexpr int kSealedRecords = 20;

std::shared_ptr<const SigningKey> keyOf(std::uint8_t seed)
{
    return std::make_shared<const SigningKey>(std::array<std::uint8_t, kBenchKeyBytes>{seed, 1, 2});
}

// The SQL in the tests spells these names out, such as 'run-5'; with another form here its WHERE
// clauses would match no row.
std::string uuidOf(int n)
{
    return "run-" + std::to_string(n);
}

// A run as it starts, without an outcome. n is the minute and also ends the WO- text: 5 gives
// 08:05 and WO-4705. It must stay below 60 for a real time.
RunRecord runNumber(int n)
{
    char start[32];
    std::snprintf(start, sizeof start, "2026-11-02T08:%02d:00.000Z", n);
    RunRecord record = started("/dev/ttyUSB0", start);
    record.uuid = uuidOf(n);
    record.bench = "bench north";
    record.account = {"tech", "Ana Weber", "WO-" + std::to_string(4700 + n), "synchronised", "1.0"};
    return record;
}

// The members are public because the tampering functions reach them through a SealedHistory
// reference, which the derived test classes could not do with protected ones. Their order counts:
// history is built from path and key, and is destroyed before dir.
class SealedHistory : public ::testing::Test {
public:
    // A run stored through begin() and complete().
    void storeRun(const UpdateHistory& store, RunRecord record)
    {
        const auto id = store.begin(record);
        ASSERT_TRUE(id) << id.error().warning;
        record.id = *id;
        const auto completed = store.complete(finished(record));
        ASSERT_TRUE(completed) << completed.error().warning;
    }

    void storeRuns(const UpdateHistory& store, int from, int to)
    {
        // A failed ASSERT leaves storeRun only, so the loop still goes on to the next run.
        for (int n = from; n <= to; ++n)
            storeRun(store, runNumber(n));
    }

    ChainReport check(const UpdateHistory& store, const std::string& benchKey)
    {
        const auto chain = store.chain();
        // EXPECT, since ASSERT needs a function that returns void. A chain that cannot be read
        // gives an empty report, without findings, but the test has failed by then.
        EXPECT_TRUE(chain) << chain.error().warning;
        return chain ? checkChain(chain->entries, benchKey, chain->exit) : ChainReport{};
    }

    std::vector<std::string> rows(const std::string& sql) { return OtherConnection(path).rows(sql.c_str()); }
    void exec(const std::string& sql) { OtherConnection(path).exec(sql.c_str()); }

    TempDir dir;
    std::string path = dir.file("history.db");
    std::shared_ptr<const SigningKey> key = keyOf(1);
    UpdateHistory history{path, UpdateHistory::kDefaultBusyTimeout, key};
};

TEST_F(SealedHistory, EachCompletedRecordIsSealedAfterTheOneBefore)
{
    storeRuns(history, 1, 3);
    ASSERT_TRUE(history.signCheckpoint());
    EXPECT_EQ(rows("SELECT chain_position, uuid, bench_key FROM runs ORDER BY id"),
        (std::vector<std::string>{"1|run-1|" + key->publicKey(), "2|run-2|" + key->publicKey(),
            "3|run-3|" + key->publicKey()}));
    const auto chain = history.chain();
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->entries.size(), 3U);
    EXPECT_EQ(chain->entries[0].link->previousSeal, kChainStart);
    EXPECT_EQ(chain->entries[1].link->previousSeal, chain->entries[0].link->seal);
    ASSERT_TRUE(chain->exit);
    EXPECT_EQ(chain->exit->count, 3);
    EXPECT_EQ(chain->exit->lastSeal, chain->entries[2].link->seal);

    const ChainReport report = check(history, key->publicKey());
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(report.sealed, 3);
    EXPECT_EQ(report.lastCheckpoint, chain->exit->time);
}

TEST_F(SealedHistory, WhatIsSealedIsTheRecordAsStoredWithoutItsLocalId)
{
    storeRun(history, runNumber(1));
    const auto listed = history.list();
    ASSERT_TRUE(listed && listed->size() == 1U);
    const RunRecord& stored = listed->front();
    // The seal is worked out again from the record as list() read it back, so content that changed
    // on its way through the file would show. As the first record it follows kChainStart.
    EXPECT_EQ(*stored.seal.seal, sealOf(kChainStart, canonicalContent(stored)));
    RunRecord elsewhere = stored;
    elsewhere.id = 4711; // the records server's own id
    elsewhere.seal = {};
    EXPECT_EQ(canonicalContent(elsewhere), canonicalContent(stored));
}

TEST_F(SealedHistory, ARunLeftUnfinishedByAProgramThatIsGoneIsSealedAsItStandsByTheNextRun)
{
    storeRun(history, runNumber(1));
    const auto left = history.begin(runNumber(2));
    ASSERT_TRUE(left);
    // The row named this running program as its owner; the new text names none, so run 2 counts as
    // left behind.
    exec("UPDATE outbox SET owner = 'a program that is gone' WHERE run_id = " + std::to_string(*left));
    exec("DELETE FROM outbox WHERE run_id = 1");
    const auto going = history.begin(runNumber(3)); // this program's: it still goes
    ASSERT_TRUE(going);
    storeRun(history, runNumber(4));

    // SQLite sorts NULL first, so run 3, still going and unsealed, leads. Run 2 holds place 2
    // although it has no outcome, and run 4, completed later, follows with 3.
    EXPECT_EQ(rows("SELECT uuid, outcome IS NULL, chain_position FROM runs ORDER BY chain_position, id"),
        (std::vector<std::string>{"run-3|1|NULL", "run-1|0|1", "run-2|1|2", "run-4|0|3"}));
    EXPECT_EQ(rows("SELECT run_id FROM outbox ORDER BY run_id"),
        (std::vector<std::string>{std::to_string(*left), std::to_string(*going), "4"}))
        << "the unfinished record goes to the records server again, with its seal";
    EXPECT_TRUE(check(history, key->publicKey()).findings.empty());
}

TEST_F(SealedHistory, WithoutAKeyRecordsAreStoredUnsealedAndTheCheckSaysSo)
{
    // A second history on the same file, without a key. The runs thus fall into three groups: 1
    // and 2 before the first seal, 3 and 4 sealed, and 5 unsealed after the chain began, which
    // alone is a fault.
    const UpdateHistory unsealed(path);
    storeRuns(unsealed, 1, 2);
    storeRuns(history, 3, 4);
    storeRuns(unsealed, 5, 5);
    const ChainReport report = check(history, key->publicKey());
    EXPECT_EQ(report.beforeChain, 2) << "written before the bench sealed its records";
    EXPECT_EQ(report.sealed, 2);
    ASSERT_EQ(report.findings.size(), 1U);
    EXPECT_EQ(report.findings[0].record, uuidOf(5));
    EXPECT_EQ(report.findings[0].faults, std::vector<ChainFault>{ChainFault::Unsealed});
}


// The columns of a run, but its id, as an INSERT ... SELECT copies them.
std::string copiedColumns()
{
    std::string columns;
    for (const auto& column : recordColumns()) {
        // The id stays out, so a copied row gets one of its own, the highest, by which forge finds
        // it again.
        if (column.written)
            columns += (columns.empty() ? "" : ", ") + std::string(column.name);
    }
    return columns;
}

TEST_F(SealedHistory, EveryWayOfTamperingWithTheFileIsNamed)
{
    using F = ChainFault;
    const std::string where5 = " WHERE uuid = 'run-5'";
    struct Case {
        const char* name;
        std::function<void(SealedHistory&)> tamper;
        NamedFindings expected;
        // When set, every finding must be KeyUnknown alone, and expected is not looked at.
        std::shared_ptr<const SigningKey> checkedWith = nullptr; // none: the bench's own
    };
    const auto forge = [](SealedHistory& t) {
        const std::string columns = copiedColumns();
        t.exec("INSERT INTO runs (" + columns + ") SELECT " + columns + " FROM runs WHERE uuid = 'run-7'");
        // The copy keeps run 7's bench_key, so the key is known. The random seal does not fit the
        // content (Changed), the zeros do not sign it (SignatureWrong), and place 8 is already run
        // 8's (Inserted).
        t.exec("UPDATE runs SET uuid = 'forged', result_code = 0, outcome = 'succeeded', chain_position = 8,"
               " seal = lower(hex(randomblob(32))), signature = '"
            + std::string(128, '0') + "' WHERE id = (SELECT max(id) FROM runs)");
    };
    // Altered content gives Changed alone, as the signature still fits the stored seal.
    // upper(seal) writes the same digits in capitals: seals count as text, so that is enough for
    // both faults.
    const Case cases[] = {
        {"a text changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET result_text = 'fine'" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"a failure made a success",
            [&](SealedHistory& t) { t.exec("UPDATE runs SET outcome = 'succeeded', result_code = 0" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"a number changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET bytes_sent = 1" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"a real number changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET transfer_seconds = 9.5" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"the operator changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET operator = 'Bo'" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"a value taken away", [&](SealedHistory& t) { t.exec("UPDATE runs SET update_reason = NULL" + where5); },
            {{uuidOf(5), {F::Changed}}}},
        {"the seal changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET seal = upper(seal)" + where5); },
            {{uuidOf(5), {F::SignatureWrong, F::Changed}}}},
        {"the checkpoint's time changed",
            [&](SealedHistory& t) { t.exec("UPDATE runs SET signed_at = '2030-01-01T00:00:00.000Z'" + where5); },
            {{uuidOf(5), {F::SignatureWrong}}}},
        {"the signature changed",
            [&](SealedHistory& t) {
                // Moves the first character to the end, as abcd becomes bcda: length and
                // characters stay, only their order is wrong.
                t.exec("UPDATE runs SET signature = substr(signature, 2) || substr(signature, 1, 1)" + where5);
            },
            {{uuidOf(5), {F::SignatureWrong}}}},
        {"the key changed", [&](SealedHistory& t) { t.exec("UPDATE runs SET bench_key = 'ab'" + where5); },
            {{uuidOf(5), {F::KeyUnknown}}}},
        {"the first deleted", [](SealedHistory& t) { t.exec("DELETE FROM runs WHERE uuid = 'run-1'"); },
            {{uuidOf(2), {F::Missing}}}},
        {"a middle one deleted", [](SealedHistory& t) { t.exec("DELETE FROM runs WHERE uuid = 'run-10'"); },
            {{uuidOf(11), {F::Missing}}}},
        {"the last deleted", [](SealedHistory& t) { t.exec("DELETE FROM runs WHERE uuid = 'run-20'"); },
            {{"after the last record", {F::Missing}}}},
        {"a copy put in",
            [](SealedHistory& t) {
                const std::string columns = copiedColumns();
                // The copy's seal and signature are run 3's own and still fit; what gives it away
                // is the second claim to place 3.
                t.exec("INSERT INTO runs (" + columns + ") SELECT " + columns + " FROM runs WHERE uuid = 'run-3'");
            },
            {{uuidOf(3), {F::Inserted}}}},
        {"a forged one put in", forge, {{"forged", {F::SignatureWrong, F::Changed, F::Inserted}}}},
        {"two given each other's place",
            [](SealedHistory& t) {
                // Run 6 now holds place 5 and is therefore expected first. The position is signed,
                // so both signatures fail as well.
                t.exec("UPDATE runs SET chain_position = CASE uuid WHEN 'run-5' THEN 6 ELSE 5 END"
                       " WHERE uuid IN ('run-5', 'run-6')");
            },
            {{uuidOf(6), {F::SignatureWrong, F::OutOfOrder}}, {uuidOf(5), {F::SignatureWrong, F::OutOfOrder}}}},
        {"the key replaced", [](SealedHistory&) {}, {}, keyOf(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        // From here exec() changes this case's file; the fixture's own history stays on the file
        // it opened.
        path = caseDir.file("history.db");
        const UpdateHistory sealed(path, UpdateHistory::kDefaultBusyTimeout, key);
        storeRuns(sealed, 1, kSealedRecords);
        // Without the signed count of twenty, deleting run 20 would leave a shorter chain with no
        // gap to see.
        ASSERT_TRUE(sealed.signCheckpoint());
        ASSERT_TRUE(check(sealed, key->publicKey()).findings.empty()) << "untouched, the history checks clean";
        c.tamper(*this);
        const ChainReport report = check(sealed, (c.checkedWith ? c.checkedWith : key)->publicKey());
        if (c.checkedWith) {
            ASSERT_EQ(report.findings.size(), static_cast<std::size_t>(kSealedRecords + 1));
            for (const auto& finding : report.findings)
                EXPECT_EQ(finding.faults, std::vector<ChainFault>{F::KeyUnknown}) << finding.record;
        } else {
            EXPECT_EQ(namedFindings(report), c.expected);
        }
    }
}

} // namespace
} // namespace zel::test
