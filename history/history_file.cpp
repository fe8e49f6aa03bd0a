#include "history/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/chain_sql.h"
#include "history/outbox.h"
#include "history/private_folders.h"
#include "history/record_columns.h"
#include "history/record_uuid.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// PRAGMA application_id of our files ("ZELH"): the mark that a file is an
// update history of this program and not some other SQLite database.
constexpr std::uint32_t kApplicationId = 0x5A454C48;

// The schema of the first version, whose files have no outbox.
constexpr std::int64_t kFirstSchema = 1;

// The first 16 bytes of every SQLite database file.
constexpr char kSqliteMagic[16] = "SQLite format 3";

std::string errnoText(int error)
{
    return std::strerror(error);
}

// The tables of this program's schema, made where they do not exist, and
// the schema's mark.
std::string schemaSql()
{
    return historySchemaSql() + outboxSchemaSql() + chainSchemaSql()
        + "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion) + ";";
}

// Why a new history cannot be made, from why a step of making it failed.
Trouble cannotBeMade(const Trouble& trouble)
{
    return {"cannot be made: " + trouble.why, trouble.code, trouble.diskFull};
}

// Makes a new, empty history at `path` where there is no file: the database
// is built under a temporary name beside it and then put in place with a
// call that never replaces a file, so `path` never names a half-made
// history, and of two stores that make it at once, one wins and the other
// finds the winner's file.
std::optional<Trouble> createHistory(const fs::path& path)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (auto why = makePrivateFolders(folder))
        return Trouble{"cannot be made: " + *why};
    // Built by appending: GCC 12 at -O3 takes "." + name for an overlapping copy.
    std::string name = ".";
    name += path.filename().string();
    name += ".new-XXXXXX";
    std::string pattern = (folder / name).string();
    // Closed on exec: another run of this program may start a child process
    // (the DFU tool) while the descriptor is open.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Trouble{"cannot be made in its folder: " + errnoText(error), 0, error == ENOSPC || error == EDQUOT};
    }
    ::close(fd);
    const fs::path temporary = pattern;
    auto removeTemporary = [&temporary] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((temporary.string() + suffix).c_str());
    };

    std::optional<Trouble> trouble;
    {
        auto opened = openDb(temporary, SQLITE_OPEN_READWRITE);
        if (auto* failed = std::get_if<Trouble>(&opened)) {
            removeTemporary();
            return cannotBeMade(*failed);
        }
        const Connection connection(std::move(std::get<Db>(opened)), {});
        const std::string setup = "PRAGMA journal_mode = WAL; PRAGMA application_id = " + std::to_string(kApplicationId)
            + "; BEGIN; " + schemaSql() + " COMMIT;";
        trouble = connection.exec(setup.c_str());
    } // closing the only connection moves everything into the file itself
    if (trouble) {
        removeTemporary();
        return cannotBeMade(*trouble);
    }
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        const int linkError = errno;
        // A file system without hard links: a rename that never replaces.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0
            && errno != EEXIST) {
            removeTemporary();
            return Trouble{"cannot be made: " + errnoText(linkError)};
        }
    }
    removeTemporary();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
        | std::uint32_t{bytes[3]};
}

// Reads the file's 100-byte database header without SQLite: only a file that
// carries SQLite's magic and our application id is ever handed to SQLite.
std::optional<Trouble> checkHeader(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Trouble{"cannot be read: " + errnoText(errno)};
    unsigned char header[100];
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof header || std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0)
        return Trouble{"is not an SQLite database (left as it is)"};
    if (bigEndian32(header + 68) != kApplicationId)
        return Trouble{"is a database of another program, not an update history (left as it is)"};
    return std::nullopt;
}

// Gives every record that has none its id made at the bench.
std::optional<Trouble> giveRecordsTheirUuids(const Connection& connection)
{
    std::vector<std::int64_t> ids;
    {
        auto prepared = connection.prepare("SELECT id FROM runs WHERE uuid IS NULL");
        if (auto* trouble = std::get_if<Trouble>(&prepared))
            return *trouble;
        sqlite3_stmt* statement = std::get<Statement>(prepared).get();
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        if (rc != SQLITE_DONE)
            return connection.trouble(rc);
    }
    auto prepared = connection.prepare("UPDATE runs SET uuid = ?1 WHERE id = ?2");
    if (auto* trouble = std::get_if<Trouble>(&prepared))
        return *trouble;
    sqlite3_stmt* statement = std::get<Statement>(prepared).get();
    for (const std::int64_t id : ids) {
        sqlite3_reset(statement);
        bindValue(statement, 1, newRecordUuid());
        bindValue(statement, 2, id);
        if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
            return connection.trouble(rc);
    }
    return std::nullopt;
}

// The columns of `table`; none where there is no such table.
std::set<std::string> tableColumns(const Connection& connection, const std::string& table)
{
    std::set<std::string> columns;
    auto prepared = connection.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    if (std::holds_alternative<Trouble>(prepared))
        return columns;
    sqlite3_stmt* statement = std::get<Statement>(prepared).get();
    while (sqlite3_step(statement) == SQLITE_ROW)
        columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    return columns;
}

std::optional<Trouble> execEach(const Connection& connection, const std::vector<std::string>& statements)
{
    for (const auto& sql : statements) {
        if (auto trouble = connection.exec(sql.c_str()))
            return trouble;
    }
    return std::nullopt;
}

// The steps from schema `from` to this program's: the tables and the
// columns that are missing; for a file of the first schema, whose records
// were never sent, an id for each record and its place on the outbox.
std::optional<Trouble> upgrade(const Connection& connection, std::int64_t from)
{
    if (auto trouble = connection.exec(historySchemaSql().c_str()))
        return trouble;
    const std::set<std::string> missing = missingRecordColumns(connection);
    std::vector<std::string> added;
    for (const auto& column : recordColumns()) {
        if (missing.contains(column.name))
            added.push_back(addColumnSql(column));
    }
    if (auto trouble = execEach(connection, added))
        return trouble;
    if (const auto outbox = outboxColumns(connection); !outbox.empty()) {
        if (auto trouble = execEach(connection, addOutboxColumnsSql(outbox)))
            return trouble;
    }
    if (auto trouble = connection.exec(schemaSql().c_str()))
        return trouble;
    if (auto trouble = giveRecordsTheirUuids(connection))
        return trouble;
    if (from <= kFirstSchema)
        return connection.exec(queueEveryRecordSql().c_str());
    return std::nullopt;
}

// Brings a history of an older schema up to this program's, in one
// transaction: a step that fails leaves the file as it was.
std::optional<Trouble> migrate(const Connection& connection)
{
    if (auto trouble = connection.exec("BEGIN IMMEDIATE"))
        return trouble;
    // Read again inside the transaction: another program may have done it.
    auto version = connection.integer("PRAGMA user_version");
    if (auto* trouble = std::get_if<Trouble>(&version)) {
        connection.exec("ROLLBACK");
        return *trouble;
    }
    const std::int64_t from = std::get<std::int64_t>(version);
    if (from >= kHistorySchemaVersion)
        return connection.exec("ROLLBACK");
    if (auto trouble = upgrade(connection, from)) {
        connection.exec("ROLLBACK");
        return trouble;
    }
    if (auto trouble = connection.exec("COMMIT")) {
        connection.exec("ROLLBACK");
        return trouble;
    }
    return std::nullopt;
}

// A reader of a file in WAL mode shares its readers' index beside it (the
// -shm file), which SQLite must be able to make or write: a user who may
// only read the history and its folder cannot, and nobody can make it on a
// full disk (SQLite gives the index that cannot grow as an I/O error, its
// errno ENOSPC), where the last write failed and the last program closed
// the file with it.
bool cannotShare(const Trouble& trouble)
{
    const int rc = trouble.code & 0xFF;
    return rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN || trouble.diskFull;
}

// The file read as it stands, without the readers' index and its locks: a
// listing of a history the user may only read, or one on a full disk. A run
// that writes to it at that very moment may be left out.
std::variant<Connection, Trouble> openUnshared(const fs::path& path, std::chrono::milliseconds busyTimeout)
{
    std::string uri = "file:";
    for (const char c : path.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    auto opened = openDb(uri + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (auto* trouble = std::get_if<Trouble>(&opened))
        return *trouble;
    return Connection(std::move(std::get<Db>(opened)), busyTimeout);
}

} // namespace

OpenedHistory openHistory(const fs::path& path, std::chrono::milliseconds busyTimeout, HistoryAccess access)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Trouble{"cannot be opened: " + errnoText(errno)};
        if (access != HistoryAccess::Write)
            return std::optional<Connection>();
        if (auto trouble = createHistory(path))
            return *trouble;
        if (::stat(path.c_str(), &status) != 0)
            return Trouble{"cannot be opened: " + errnoText(errno)};
    }
    if (!S_ISREG(status.st_mode))
        return Trouble{"is not a file (left as it is)"};
    if (auto trouble = checkHeader(path))
        return *trouble;
    // Write bits are the owner's word even where the system would let us
    // write anyway (as root).
    const bool readOnly = ::access(path.c_str(), W_OK) != 0 || (status.st_mode & 0222) == 0;
    if (readOnly && access != HistoryAccess::Read)
        return Trouble{"is read-only"};

    auto opened = openDb(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (auto* trouble = std::get_if<Trouble>(&opened))
        return *trouble;
    Connection connection(std::move(std::get<Db>(opened)), busyTimeout);
    sqlite3_busy_timeout(connection.db(), static_cast<int>(busyTimeout.count()));

    auto version = connection.integer("PRAGMA user_version");
    if (auto* trouble = std::get_if<Trouble>(&version); trouble && access == HistoryAccess::Read && cannotShare(*trouble)) {
        auto unshared = openUnshared(path, busyTimeout);
        if (auto* failed = std::get_if<Trouble>(&unshared))
            return *failed;
        connection = std::move(std::get<Connection>(unshared));
        version = connection.integer("PRAGMA user_version");
    }
    if (auto* trouble = std::get_if<Trouble>(&version))
        return *trouble;
    const std::int64_t schema = std::get<std::int64_t>(version);
    if (schema > kHistorySchemaVersion)
        return Trouble{"was written by a newer version of this program (left as it is)"};
    if (schema == 0 && access == HistoryAccess::Read)
        return std::optional<Connection>(); // no table yet: no runs
    if (schema < kHistorySchemaVersion && access != HistoryAccess::Read) {
        if (auto trouble = migrate(connection))
            return *trouble;
    }
    if (access != HistoryAccess::Read) {
        // Ours are made in WAL mode; one that was switched back gets it again
        // when it can (it needs the file to itself for a moment).
        auto mode = connection.text("PRAGMA journal_mode");
        if (auto* name = std::get_if<std::string>(&mode); name && *name != "wal")
            connection.exec("PRAGMA journal_mode = WAL");
    }
    return std::optional<Connection>(std::move(connection));
}

std::set<std::string> missingRecordColumns(const Connection& connection)
{
    const std::set<std::string> present = tableColumns(connection, "runs");
    std::set<std::string> missing;
    for (const auto& column : recordColumns()) {
        if (!present.contains(column.name))
            missing.insert(column.name);
    }
    return missing;
}

std::set<std::string> outboxColumns(const Connection& connection)
{
    return tableColumns(connection, "outbox");
}

} // namespace zel
