/*
 * Wraps SQLite's C interface so that handles free themselves and failures come back as Trouble
 * values. A Connection takes over the Db that openDb gives; its integer and text build on
 * firstRow, which builds on prepare. Failed result codes pass through sqliteTrouble for their
 * wording. That reads the connection's latest error, so it must run before anything else is done
 * on the connection.
 */
#include "history/sqlite_connection.h"

#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "catalogue/wire_text.h"

namespace zel {
namespace {

// %g drops trailing zeros: 2500 ms gives "2.5 s" and 5000 ms gives "5 s".
std::string secondsText(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

Trouble plainTrouble(sqlite3* db, int rc, std::chrono::milliseconds busyTimeout)
{
    // The low byte is the primary code, and extended codes add detail above it:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {"is locked by another program for longer than " + secondsText(busyTimeout)};
    case SQLITE_READONLY:
        return {"is read-only"};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {"is damaged (" + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")"};
    default:
        return {"cannot be used: " + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
    }
}

// SQLite says SQLITE_FULL where it finds the disk full itself, and gives a
// write that the system refused for want of space (or of the user's quota)
// as an I/O error with the system's errno.
bool diskFull(sqlite3* db, int rc)
{
    if ((rc & 0xFF) == SQLITE_FULL)
        return true;
    if ((rc & 0xFF) != SQLITE_IOERR || db == nullptr)
        return false;
    // The system's errno tells something only after an I/O error, hence the early returns above.
    const int error = sqlite3_system_errno(db);
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

Trouble sqliteTrouble(sqlite3* db, int rc, std::chrono::milliseconds busyTimeout)
{
    // Asked first, because plainTrouble would word a full disk as a general failure and leave the
    // diskFull flag unset.
    if (diskFull(db, rc))
        return {"cannot grow: the disk is full", rc, true};
    Trouble trouble = plainTrouble(db, rc, busyTimeout);
    // Keeps the whole code, extended bits included, not just the byte that chose the words.
    trouble.code = rc;
    return trouble;
}

void bindValue(sqlite3_stmt* statement, int index, const ColumnValue& value)
{
    // The held type picks the bind call at compile time, and whatever is not none, integer or real
    // is taken as text. SQLITE_TRANSIENT makes SQLite copy the text, so `value` may be a temporary
    // that is gone before the statement is stepped.
    std::visit(
        [statement, index](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<Held, std::int64_t>)
                sqlite3_bind_int64(statement, index, held);
            else if constexpr (std::is_same_v<Held, double>)
                sqlite3_bind_double(statement, index, held);
            else
                sqlite3_bind_text(statement, index, held.c_str(), static_cast<int>(held.size()), SQLITE_TRANSIENT);
        },
        value);
}

ColumnValue columnValue(sqlite3_stmt* statement, int index, ValueKind kind)
{
    // Must come before the reads below: SQLite reads a NULL as 0 or 0.0, which would pass for a
    // real value.
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return {};
    switch (kind) {
    case ValueKind::Integer:
        return std::int64_t{sqlite3_column_int64(statement, index)};
    case ValueKind::Real:
        return sqlite3_column_double(statement, index);
    case ValueKind::Text:
        break;
    }
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its length.
    const auto* text = sqlite3_column_text(statement, index);
    if (!text)
        return {};
    return wireText(std::string_view(
        reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, index))));
}

std::optional<Trouble> Connection::exec(const char* sql) const
{
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqliteTrouble(db_.get(), rc, busyTimeout_);
    return std::nullopt;
}

std::variant<Statement, Trouble> Connection::prepare(const std::string& sql) const
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    // Owned before the result is checked, so each way out finalises it.
    Statement statement(raw);
    if (rc != SQLITE_OK)
        return sqliteTrouble(db_.get(), rc, busyTimeout_);
    return statement;
}

std::variant<Statement, Trouble> Connection::firstRow(const char* sql) const
{
    auto prepared = prepare(sql);
    if (auto* trouble = std::get_if<Trouble>(&prepared))
        return *trouble;
    const int rc = sqlite3_step(std::get<Statement>(prepared).get());
    // A query without rows ends in SQLITE_DONE and is a Trouble too, so use this only for queries
    // that must give a row.
    if (rc != SQLITE_ROW)
        return sqliteTrouble(db_.get(), rc, busyTimeout_);
    return prepared;
}

std::variant<std::int64_t, Trouble> Connection::integer(const char* sql) const
{
    auto row = firstRow(sql);
    if (auto* trouble = std::get_if<Trouble>(&row))
        return *trouble;
    return sqlite3_column_int64(std::get<Statement>(row).get(), 0);
}

std::variant<std::string, Trouble> Connection::text(const char* sql) const
{
    auto row = firstRow(sql);
    if (auto* trouble = std::get_if<Trouble>(&row))
        return *trouble;
    // The pointer is valid only while the statement lives, so the text is copied before `row`
    // goes. NULL becomes an empty text.
    const auto* value = sqlite3_column_text(std::get<Statement>(row).get(), 0);
    return std::string(value ? reinterpret_cast<const char*>(value) : "");
}

std::variant<Db, Trouble> openDb(const std::filesystem::path& path, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails. Owning it first closes it in that
    // case, yet keeps it open while sqliteTrouble reads its message.
    Db db(raw);
    if (rc != SQLITE_OK)
        return sqliteTrouble(raw, rc, {});
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

} // namespace zel
