#pragma once
// The update history's SQLite connection: the database and statement
// handles, closed and finalised by their owners, the values of a record's
// columns bound to a statement and read from its rows, and SQLite's result
// codes told as the plain words that follow the history file's name in a
// warning.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "history/column_value.h"

namespace zel {

// Why a step failed, as the words that follow the file's name, and SQLite's
// result code where it came from SQLite (0 otherwise).
struct Trouble {
    std::string why;
    int code = 0;
    bool diskFull = false; // the disk (or the user's quota) holding the file is full
};

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// What an SQLite result code means for the history file.
Trouble sqliteTrouble(sqlite3* db, int rc, std::chrono::milliseconds busyTimeout);

// Binds `value` to the statement's parameter `index` (from 1); none binds NULL.
void bindValue(sqlite3_stmt* statement, int index, const ColumnValue& value);

// The value in column `index` (from 0) of the statement's current row, read
// as `kind`; none where it is NULL. Text comes made text (catalogue/wire_text.h):
// SQLite keeps whatever bytes a program stored, and an older one of ours
// stored a module's or a tool's bytes as they came.
ColumnValue columnValue(sqlite3_stmt* statement, int index, ValueKind kind);

class Connection {
public:
    Connection(Db db, std::chrono::milliseconds busyTimeout)
        : db_(std::move(db))
        , busyTimeout_(busyTimeout)
    {
    }

    sqlite3* db() const { return db_.get(); }

    // Runs statements without results; a Trouble when one fails.
    std::optional<Trouble> exec(const char* sql) const;

    std::variant<Statement, Trouble> prepare(const std::string& sql) const;

    // The integer a one-row query gives (PRAGMA user_version, ...).
    std::variant<std::int64_t, Trouble> integer(const char* sql) const;

    std::variant<std::string, Trouble> text(const char* sql) const;

    Trouble trouble(int rc) const { return sqliteTrouble(db_.get(), rc, busyTimeout_); }

private:
    // The first row of a one-row query, ready to be read.
    std::variant<Statement, Trouble> firstRow(const char* sql) const;

    Db db_;
    std::chrono::milliseconds busyTimeout_;
};

// Opens the database at `path` with SQLite's open `flags`, its result codes
// extended.
std::variant<Db, Trouble> openDb(const std::filesystem::path& path, int flags);

} // namespace zel
