/*
 * Builds the SQL for the outbox table; nothing here runs a statement. Fixed statements are built
 * once, in function-local statics, and returned by reference, while those that depend on a file's
 * columns are built anew on each call. kParkingColumns feeds both the new table and the ALTER
 * TABLE steps, so the two cannot drift apart. The tally and the listing take the file's outbox
 * columns, so an older file gives result rows of the same shape.
 */
#include "history/outbox.h"

#include "history/record_columns.h"

namespace zel {
namespace {

// The columns that schema 3 added to the outbox, as ALTER TABLE adds them.
constexpr const char* kParkingColumns[] = {"parked_at TEXT", "parked_reason TEXT"};

// The column's name: what its definition begins with.
std::string nameOf(const char* definition)
{
    const std::string text = definition;
    // "parked_at TEXT" has its first space at index 9, which gives "parked_at"; a definition
    // without a space is kept whole.
    return text.substr(0, text.find(' '));
}

// `column` where the outbox has it, NULL where it is of an older schema.
std::string parkingColumn(const char* column, const std::set<std::string>& outboxColumns)
{
    // With an empty set this never names outbox, which outboxSource then leaves out of the FROM
    // clause.
    return outboxColumns.contains(column) ? std::string("outbox.") + column : std::string("NULL");
}

// The outbox joined to its records; a file of the first schema has no
// outbox, and every record of it waits.
std::string outboxSource(const std::set<std::string>& outboxColumns)
{
    return outboxColumns.empty() ? " FROM runs" : " FROM outbox JOIN runs ON runs.id = outbox.run_id";
}

} // namespace

const std::string& outboxSchemaSql()
{
    static const std::string sql = [] {
        std::string parking;
        for (const char* column : kParkingColumns)
            parking += std::string(",\n    ") + column;
        return "CREATE TABLE IF NOT EXISTS outbox (\n"
               "    run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,\n"
               "    owner TEXT"
            + parking + "\n);\n";
    }();
    return sql;
}

std::vector<std::string> addOutboxColumnsSql(const std::set<std::string>& present)
{
    std::vector<std::string> statements;
    for (const char* column : kParkingColumns) {
        if (!present.contains(nameOf(column)))
            statements.push_back(std::string("ALTER TABLE outbox ADD COLUMN ") + column);
    }
    return statements;
}

const std::string& queueRecordSql()
{
    // REPLACE deletes the old row first, so queueing a parked record again also unparks it: the
    // parking columns are not listed and become NULL.
    static const std::string sql = "INSERT OR REPLACE INTO outbox (run_id, owner) VALUES (?1, ?2)";
    return sql;
}

const std::string& queueEveryRecordSql()
{
    // IGNORE keeps a row that is already there, with its owner and parking.
    static const std::string sql = "INSERT OR IGNORE INTO outbox (run_id, owner) SELECT id, NULL FROM runs";
    return sql;
}

const std::string& waitingRecordsSql()
{
    // Passing the last id received as ?1 fetches the next batch, even when earlier records are
    // still on the outbox.
    static const std::string sql = "SELECT " + recordColumnNames()
        + ", owner FROM outbox JOIN runs ON runs.id = outbox.run_id"
          " WHERE run_id > ?1 AND parked_at IS NULL ORDER BY run_id LIMIT ?2";
    return sql;
}

const std::string& ownedRecordsSql()
{
    static const std::string sql = "SELECT run_id, owner FROM outbox WHERE owner IS NOT NULL";
    return sql;
}

const std::string& sentRecordSql()
{
    static const std::string sql = "DELETE FROM outbox WHERE run_id = ?1";
    return sql;
}

const std::string& parkRecordSql()
{
    static const std::string sql = "UPDATE outbox SET parked_at = ?2, parked_reason = ?3 WHERE run_id = ?1";
    return sql;
}

const std::string& unparkRecordsSql()
{
    static const std::string sql
        = "UPDATE outbox SET parked_at = NULL, parked_reason = NULL WHERE parked_at IS NOT NULL";
    return sql;
}

std::string outboxTallySql(const std::set<std::string>& outboxColumns)
{
    // Without the column this reads "NULL IS NOT NULL", which is 0, so every record counts as
    // waiting. A group with no records gives no row, not a zero.
    const std::string parked = parkingColumn("parked_at", outboxColumns) + " IS NOT NULL";
    return "SELECT " + parked + ", count(*)" + outboxSource(outboxColumns) + " GROUP BY 1";
}

std::string outboxRecordsSql(const std::set<std::string>& absent, const std::set<std::string>& outboxColumns)
{
    return "SELECT " + recordColumnsRead(absent) + ", " + parkingColumn("parked_at", outboxColumns) + ", "
        + parkingColumn("parked_reason", outboxColumns) + outboxSource(outboxColumns) + recordFilterSql(absent)
        + " ORDER BY runs.id";
}

} // namespace zel
