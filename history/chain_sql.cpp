/*
 * Holds the SQL that seals the runs into a chain, adds checkpoints and reads both back. A run's
 * link lies in its own row of runs, checkpoints in a table apart. Each text is built once, at its
 * first call, and the reference returned stays good until the program ends.
 */
#include "history/chain_sql.h"

#include "history/record_columns.h"

namespace zel {
namespace {

// The seal's columns, in the order the statements name them.
constexpr const char* kLinkColumns = "chain_position, previous_seal, seal, signed_at, bench_key, signature";

std::string qualifiedRecordColumns()
{
    std::string columns;
    for (const auto& column : recordColumns()) {
        // The join with outbox would make a bare name that both tables have ambiguous; columns a
        // and b give "runs.a, runs.b".
        columns += columns.empty() ? "runs." : ", runs.";
        columns += column.name;
    }
    return columns;
}

} // namespace

const std::string& chainSchemaSql()
{
    // The runs table must exist first, or the indexes fail. The partial index holds just the rows
    // unsealedUnfinishedSql looks for.
    static const std::string sql = "CREATE TABLE IF NOT EXISTS checkpoints (\n"
                                   "    count INTEGER NOT NULL,\n"
                                   "    last_seal TEXT NOT NULL,\n"
                                   "    time TEXT NOT NULL,\n"
                                   "    bench_key TEXT NOT NULL,\n"
                                   "    signature TEXT NOT NULL\n"
                                   ");\n"
                                   "CREATE INDEX IF NOT EXISTS runs_by_chain ON runs (chain_position);\n"
                                   "CREATE INDEX IF NOT EXISTS runs_unsealed ON runs (id)"
                                   " WHERE outcome IS NULL AND seal IS NULL;\n";
    return sql;
}

const std::string& lastLinkSql()
{
    static const std::string sql = [] {
        std::string text = "SELECT ";
        text += kLinkColumns;
        text += " FROM runs WHERE chain_position IS NOT NULL ORDER BY chain_position DESC LIMIT 1";
        return text;
    }();
    return sql;
}

const std::string& sealRecordSql()
{
    static const std::string sql = "UPDATE runs SET chain_position = ?1, previous_seal = ?2, seal = ?3, "
                                   "signed_at = ?4, bench_key = ?5, signature = ?6 WHERE id = ?7";
    return sql;
}

const std::string& unsealedUnfinishedSql()
{
    static const std::string sql = [] {
        std::string text = "SELECT ";
        text += qualifiedRecordColumns();
        // LEFT JOIN keeps a run without an outbox row, its owner then null; ?1 is the run to leave
        // out.
        text += ", outbox.owner FROM runs LEFT JOIN outbox ON outbox.run_id = runs.id"
                " WHERE runs.outcome IS NULL AND runs.seal IS NULL AND runs.id != ?1 ORDER BY runs.id";
        return text;
    }();
    return sql;
}

const std::string& addCheckpointSql()
{
    static const std::string sql
        = "INSERT INTO checkpoints (count, last_seal, time, bench_key, signature) VALUES (?1, ?2, ?3, ?4, ?5)";
    return sql;
}

const std::string& lastCheckpointSql()
{
    static const std::string sql
        = "SELECT count, last_seal, time, bench_key, signature FROM checkpoints ORDER BY rowid DESC LIMIT 1";
    return sql;
}

const std::string& chainRecordsSql()
{
    static const std::string sql = [] {
        std::string text = "SELECT ";
        text += recordColumnNames();
        // Finished runs older than the first sealed one come first, then the chain by position,
        // then the other unsealed ones. With 2 and 3 sealed and 1 and 4 finished but unsealed, the
        // order is 1, 2, 3, 4. With no seal at all, min(id) is null, so every run falls to ELSE
        // and goes by id.
        text += " FROM runs WHERE seal IS NOT NULL OR outcome IS NOT NULL ORDER BY CASE"
                " WHEN seal IS NOT NULL THEN 1"
                " WHEN id < (SELECT min(id) FROM runs WHERE seal IS NOT NULL) THEN 0"
                " ELSE 2 END, chain_position, id";
        return text;
    }();
    return sql;
}

} // namespace zel
