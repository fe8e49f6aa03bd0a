#include "history/outbox.h"

#include "history/record_columns.h"

namespace zel {

const std::string& outboxSchemaSql()
{
    static const std::string sql = "CREATE TABLE IF NOT EXISTS outbox (\n"
                                   "    run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,\n"
                                   "    owner TEXT\n"
                                   ");\n";
    return sql;
}

const std::string& queueRecordSql()
{
    static const std::string sql = "INSERT OR REPLACE INTO outbox (run_id, owner) VALUES (?1, ?2)";
    return sql;
}

const std::string& queueEveryRecordSql()
{
    static const std::string sql = "INSERT OR IGNORE INTO outbox (run_id, owner) SELECT id, NULL FROM runs";
    return sql;
}

const std::string& waitingRecordsSql()
{
    static const std::string sql = "SELECT " + recordColumnNames()
        + ", owner FROM outbox JOIN runs ON runs.id = outbox.run_id WHERE run_id > ?1 ORDER BY run_id LIMIT ?2";
    return sql;
}

const std::string& outboxCountSql()
{
    static const std::string sql = "SELECT count(*) FROM outbox";
    return sql;
}

const std::string& sentRecordSql()
{
    static const std::string sql = "DELETE FROM outbox WHERE run_id = ?1";
    return sql;
}

} // namespace zel
