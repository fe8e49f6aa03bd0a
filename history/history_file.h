#pragma once
// The update history's file, opened only when it is safe to: SQLite is
// handed only a regular file that carries SQLite's magic and our application
// id, so a file of anything else is never touched; a new history is built
// beside its place and put there in one step that never replaces a file,
// in folders made with mode 0700; a read-only file is only read; a history
// of an older schema is brought up to this program's when it is written
// (and only read as it is otherwise), one of a newer schema is left as it is.

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "history/sqlite_connection.h"

namespace zel {

// The schema of the files this program writes, kept in the file's PRAGMA
// user_version: 1 the first records, 2 with the outbox and the record's id
// and bench, 3 with records parked on the outbox (history/outbox.h), 4 with
// who ran each update and why, and the chain of seals with its checkpoints
// (history/chain_sql.h). A file
// of an older schema is brought up to this one when it is written; one of a
// newer schema is only read.
inline constexpr int kHistorySchemaVersion = 4;

enum class HistoryAccess {
    Read, // as it is
    Update, // to write, where a history exists
    Write, // to write, making the history where there is none
};

// The opened history, or none yet (reading or updating where no file
// exists), or why not.
using OpenedHistory = std::variant<std::optional<Connection>, Trouble>;

// Opens the history at `path`; to write, makes it (and its folders) where
// there is none, brings it up to this program's schema, and puts it in WAL
// mode.
OpenedHistory openHistory(
    const std::filesystem::path& path, std::chrono::milliseconds busyTimeout, HistoryAccess access);

// The record's columns that the file's runs table lacks: a file of an older
// schema, opened only to read.
std::set<std::string> missingRecordColumns(const Connection& connection);

// The columns of the file's outbox; none for a file of the first schema,
// which has no outbox.
std::set<std::string> outboxColumns(const Connection& connection);

} // namespace zel
