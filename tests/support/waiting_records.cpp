/*
 * Fills a history database through the program's own SQL and column list, so the rows have the
 * form the program itself writes. For each record one prepared statement inserts the row and a
 * second one queues it by its row id, all inside a single transaction. Any trouble on the way
 * becomes an exception that ends the filling.
 */
#include "tests/support/waiting_records.h"

#include <stdexcept>

#include "history/history_file.h"
#include "history/outbox.h"
#include "history/record_columns.h"
#include "history/record_uuid.h"
#include "history/update_history.h"
#include "tests/history/run_samples.h"

namespace zel::test {
namespace {

void check(const std::optional<Trouble>& trouble)
{
    if (trouble)
        throw std::runtime_error("filling the history: " + trouble->why);
}

Statement prepared(const Connection& connection, const std::string& sql)
{
    auto statement = connection.prepare(sql);
    if (auto* trouble = std::get_if<Trouble>(&statement))
        check(*trouble);
    // Reached only with a statement in the variant, since check() throws when it is given a
    // trouble.
    return std::move(std::get<Statement>(statement));
}

void step(const Connection& connection, sqlite3_stmt* statement)
{
    if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
        check(connection.trouble(rc));
    // A statement must be reset before values can be bound for the next row; the old bindings stay
    // until they are overwritten.
    sqlite3_reset(statement);
}

} // namespace

void fillWithWaitingRecords(const std::filesystem::path& history, int count, const std::string& bench)
{
    auto opened = openHistory(history, UpdateHistory::kDefaultBusyTimeout, HistoryAccess::Write);
    if (auto* trouble = std::get_if<Trouble>(&opened))
        check(*trouble);
    const Connection& connection = *std::get<std::optional<Connection>>(opened);
    const Statement insert = prepared(connection, insertRecordSql());
    const Statement queue = prepared(connection, queueRecordSql());
    // Without an explicit transaction SQLite would commit every insert on its own, which is slow
    // for many records.
    check(connection.exec("BEGIN"));
    for (int i = 0; i < count; ++i) {
        RunRecord record = finished(started("/dev/ttyUSB" + std::to_string(i % 8), "2026-12-01T08:00:00.000Z"));
        record.uuid = newRecordUuid();
        record.bench = bench;
        // SQLite counts parameters from 1. The index moves on only for written columns, so their
        // order must match the placeholders of insertRecordSql().
        int index = 1;
        for (const auto& column : recordColumns()) {
            if (column.written)
                bindValue(insert.get(), index++, column.stored(record));
        }
        step(connection, insert.get());
        // Must follow the insert's step directly: another insert on this connection would change
        // the last row id.
        bindValue(queue.get(), 1, std::int64_t{sqlite3_last_insert_rowid(connection.db())});
        bindValue(queue.get(), 2, ColumnValue());
        step(connection, queue.get());
    }
    check(connection.exec("COMMIT"));
}

} // namespace zel::test
