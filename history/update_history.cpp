#include "history/update_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace zel {
namespace {

namespace fs = std::filesystem;

// PRAGMA application_id of our files ("ZELH"): the mark that a file is an
// update history of this program and not some other SQLite database.
constexpr std::uint32_t kApplicationId = 0x5A454C48;

// The first 16 bytes of every SQLite database file.
constexpr char kSqliteMagic[16] = "SQLite format 3";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    start_time TEXT NOT NULL,
    end_time TEXT,
    port TEXT NOT NULL,
    adapter_serial TEXT NOT NULL DEFAULT '',
    adapter_vendor TEXT NOT NULL DEFAULT '',
    adapter_product TEXT NOT NULL DEFAULT '',
    logger_class INTEGER,
    logger_version TEXT,
    module_class INTEGER,
    module_version TEXT,
    module_platform INTEGER,
    module_print INTEGER,
    image_class INTEGER,
    image_version TEXT,
    image_date TEXT,
    image_sha256 TEXT,
    module_class_after INTEGER,
    module_version_after TEXT,
    outcome TEXT CHECK (outcome IN ('succeeded', 'failed')),
    result_code INTEGER,
    result_text TEXT,
    result_reason TEXT,
    repeats INTEGER NOT NULL DEFAULT 0,
    bytes_sent INTEGER,
    transfer_seconds REAL
);
CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_time);
CREATE INDEX IF NOT EXISTS runs_by_port ON runs (port, start_time);
)sql";

// The record's columns, in the order bindRecord() binds and readRecord()
// reads them (the id comes first when read, last in an update).
constexpr std::array<const char*, 25> kColumns{"start_time", "end_time", "port", "adapter_serial", "adapter_vendor",
    "adapter_product", "logger_class", "logger_version", "module_class", "module_version", "module_platform",
    "module_print", "image_class", "image_version", "image_date", "image_sha256", "module_class_after",
    "module_version_after", "outcome", "result_code", "result_text", "result_reason", "repeats", "bytes_sent",
    "transfer_seconds"};

std::string columnList(const char* separator, const char* suffix)
{
    std::string text;
    for (const char* column : kColumns) {
        if (!text.empty())
            text += separator;
        text += column;
        text += suffix;
    }
    return text;
}

const std::string& insertSql()
{
    static const std::string sql = [] {
        std::string marks;
        for (std::size_t i = 0; i < kColumns.size(); ++i)
            marks += i ? ", ?" : "?";
        return "INSERT INTO runs (" + columnList(", ", "") + ") VALUES (" + marks + ")";
    }();
    return sql;
}

const std::string& updateSql()
{
    static const std::string sql = "UPDATE runs SET " + columnList(", ", " = ?") + " WHERE id = ?";
    return sql;
}

std::string selectSql(bool byPort)
{
    return "SELECT id, " + columnList(", ", "") + " FROM runs" + (byPort ? " WHERE port = ?" : "")
        + " ORDER BY start_time DESC, id DESC";
}

// Why a step failed, as the words that follow the file's name.
struct Trouble {
    std::string why;
};

std::string secondsText(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// ---------------------------------------------------------------- SQLite ----

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// What an SQLite result code means for the history file.
Trouble sqliteTrouble(sqlite3* db, int rc, std::chrono::milliseconds busyTimeout)
{
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {"is locked by another program for longer than " + secondsText(busyTimeout)};
    case SQLITE_READONLY:
        return {"is read-only"};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {"is damaged (" + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")"};
    case SQLITE_FULL:
        return {"cannot grow: the disk is full"};
    default:
        return {"cannot be used: " + std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
    }
}

class Connection {
public:
    Connection(Db db, std::chrono::milliseconds busyTimeout)
        : db_(std::move(db))
        , busyTimeout_(busyTimeout)
    {
    }

    sqlite3* db() const { return db_.get(); }

    // Runs statements without results; a Trouble when one fails.
    std::optional<Trouble> exec(const char* sql) const
    {
        const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return sqliteTrouble(db_.get(), rc, busyTimeout_);
        return std::nullopt;
    }

    std::variant<Statement, Trouble> prepare(const std::string& sql) const
    {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        Statement statement(raw);
        if (rc != SQLITE_OK)
            return sqliteTrouble(db_.get(), rc, busyTimeout_);
        return statement;
    }

    // The first row of a one-row query, ready to be read.
    std::variant<Statement, Trouble> firstRow(const char* sql) const
    {
        auto prepared = prepare(sql);
        if (auto* trouble = std::get_if<Trouble>(&prepared))
            return *trouble;
        const int rc = sqlite3_step(std::get<Statement>(prepared).get());
        if (rc != SQLITE_ROW)
            return sqliteTrouble(db_.get(), rc, busyTimeout_);
        return prepared;
    }

    // The integer a one-row query gives (PRAGMA user_version, ...).
    std::variant<std::int64_t, Trouble> integer(const char* sql) const
    {
        auto row = firstRow(sql);
        if (auto* trouble = std::get_if<Trouble>(&row))
            return *trouble;
        return sqlite3_column_int64(std::get<Statement>(row).get(), 0);
    }

    std::variant<std::string, Trouble> text(const char* sql) const
    {
        auto row = firstRow(sql);
        if (auto* trouble = std::get_if<Trouble>(&row))
            return *trouble;
        const auto* value = sqlite3_column_text(std::get<Statement>(row).get(), 0);
        return std::string(value ? reinterpret_cast<const char*>(value) : "");
    }

    Trouble trouble(int rc) const { return sqliteTrouble(db_.get(), rc, busyTimeout_); }

private:
    Db db_;
    std::chrono::milliseconds busyTimeout_;
};

std::variant<Db, Trouble> openDb(const fs::path& path, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        return sqliteTrouble(raw, rc, {});
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

// ------------------------------------------------------------ the record ----

void bindText(sqlite3_stmt* statement, int& index, const std::optional<std::string>& value)
{
    if (value)
        sqlite3_bind_text(statement, index++, value->c_str(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index++);
}

template <typename Number> void bindInteger(sqlite3_stmt* statement, int& index, const std::optional<Number>& value)
{
    if (value)
        sqlite3_bind_int64(statement, index++, static_cast<sqlite3_int64>(*value));
    else
        sqlite3_bind_null(statement, index++);
}

const char* outcomeText(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded:
        return "succeeded";
    case RunOutcome::Failed:
        return "failed";
    case RunOutcome::Unfinished:
        break;
    }
    return nullptr;
}

RunOutcome outcomeOf(const std::optional<std::string>& text)
{
    if (text == "succeeded")
        return RunOutcome::Succeeded;
    if (text == "failed")
        return RunOutcome::Failed;
    return RunOutcome::Unfinished;
}

// Binds the record's columns from parameter 1 on; gives the next index.
int bindRecord(sqlite3_stmt* statement, const RunRecord& r)
{
    int i = 1;
    const char* outcome = outcomeText(r.outcome);
    bindText(statement, i, r.startTime);
    bindText(statement, i, r.endTime);
    bindText(statement, i, r.port);
    bindText(statement, i, r.adapter.serial);
    bindText(statement, i, r.adapter.vendorId);
    bindText(statement, i, r.adapter.productId);
    bindInteger(statement, i, r.loggerClass);
    bindText(statement, i, r.loggerVersion);
    bindInteger(statement, i, r.moduleClass);
    bindText(statement, i, r.moduleVersion);
    bindInteger(statement, i, r.modulePlatform);
    bindInteger(statement, i, r.modulePrint);
    bindInteger(statement, i, r.imageClass);
    bindText(statement, i, r.imageVersion);
    bindText(statement, i, r.imageDate);
    bindText(statement, i, r.imageSha256);
    bindInteger(statement, i, r.moduleClassAfter);
    bindText(statement, i, r.moduleVersionAfter);
    bindText(statement, i, outcome ? std::optional<std::string>(outcome) : std::nullopt);
    bindInteger(statement, i, r.resultCode);
    bindText(statement, i, r.resultText);
    bindText(statement, i, r.resultReason);
    bindInteger(statement, i, std::optional<int>(r.repeats));
    bindInteger(statement, i, r.bytesSent);
    if (r.transferSeconds)
        sqlite3_bind_double(statement, i++, *r.transferSeconds);
    else
        sqlite3_bind_null(statement, i++);
    return i;
}

class RowReader {
public:
    explicit RowReader(sqlite3_stmt* statement)
        : statement_(statement)
    {
    }

    bool isNull() const { return sqlite3_column_type(statement_, index_) == SQLITE_NULL; }

    std::optional<std::string> text()
    {
        const int at = index_++;
        const auto* value = sqlite3_column_text(statement_, at);
        if (!value)
            return std::nullopt;
        return std::string(
            reinterpret_cast<const char*>(value), static_cast<std::size_t>(sqlite3_column_bytes(statement_, at)));
    }

    std::string plainText() { return text().value_or(std::string()); }

    template <typename Number> std::optional<Number> integer()
    {
        if (isNull()) {
            ++index_;
            return std::nullopt;
        }
        return static_cast<Number>(sqlite3_column_int64(statement_, index_++));
    }

    std::optional<double> real()
    {
        if (isNull()) {
            ++index_;
            return std::nullopt;
        }
        return sqlite3_column_double(statement_, index_++);
    }

private:
    sqlite3_stmt* statement_;
    int index_ = 0;
};

RunRecord readRecord(sqlite3_stmt* statement)
{
    RowReader row(statement);
    RunRecord r;
    r.id = row.integer<std::int64_t>();
    r.startTime = row.plainText();
    r.endTime = row.text();
    r.port = row.plainText();
    r.adapter.serial = row.plainText();
    r.adapter.vendorId = row.plainText();
    r.adapter.productId = row.plainText();
    r.loggerClass = row.integer<std::uint16_t>();
    r.loggerVersion = row.text();
    r.moduleClass = row.integer<std::uint16_t>();
    r.moduleVersion = row.text();
    r.modulePlatform = row.integer<std::uint16_t>();
    r.modulePrint = row.integer<std::uint16_t>();
    r.imageClass = row.integer<std::uint16_t>();
    r.imageVersion = row.text();
    r.imageDate = row.text();
    r.imageSha256 = row.text();
    r.moduleClassAfter = row.integer<std::uint16_t>();
    r.moduleVersionAfter = row.text();
    r.outcome = outcomeOf(row.text());
    r.resultCode = row.integer<std::int32_t>();
    r.resultText = row.text();
    r.resultReason = row.text();
    r.repeats = row.integer<int>().value_or(0);
    r.bytesSent = row.integer<std::int64_t>();
    r.transferSeconds = row.real();
    return r;
}

// ------------------------------------------------------------- the file ----

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Makes every missing folder of `folder` with mode 0700.
std::optional<Trouble> makeFolders(const fs::path& folder)
{
    fs::path soFar;
    for (const auto& element : folder) {
        soFar /= element;
        struct stat status { };
        if (::stat(soFar.c_str(), &status) == 0)
            continue;
        if (::mkdir(soFar.c_str(), 0700) != 0 && errno != EEXIST)
            return Trouble{"cannot be made: folder " + soFar.string() + ": " + errnoText(errno)};
    }
    return std::nullopt;
}

// Makes a new, empty history at `path` where there is no file: the database
// is built under a temporary name beside it and then put in place with a
// call that never replaces a file, so `path` never names a half-made
// history, and of two stores that make it at once, one wins and the other
// finds the winner's file.
std::optional<Trouble> createHistory(const fs::path& path)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (auto trouble = makeFolders(folder))
        return trouble;
    // Built by appending: GCC 12 at -O3 takes "." + name for an overlapping copy.
    std::string name = ".";
    name += path.filename().string();
    name += ".new-XXXXXX";
    std::string pattern = (folder / name).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return Trouble{"cannot be made in its folder: " + errnoText(errno)};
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
            return Trouble{"cannot be made: " + failed->why};
        }
        const Connection connection(std::move(std::get<Db>(opened)), {});
        const std::string setup = "PRAGMA journal_mode = WAL; PRAGMA application_id = " + std::to_string(kApplicationId)
            + "; BEGIN; " + kSchema + " PRAGMA user_version = " + std::to_string(UpdateHistory::kSchemaVersion)
            + "; COMMIT;";
        trouble = connection.exec(setup.c_str());
    } // closing the only connection moves everything into the file itself
    if (trouble) {
        removeTemporary();
        return Trouble{"cannot be made: " + trouble->why};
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

enum class Access { Read, Write };

// The opened history, or none yet (reading where no file exists), or why not.
using Opened = std::variant<std::optional<Connection>, Trouble>;

Opened openHistory(const fs::path& path, std::chrono::milliseconds busyTimeout, Access access)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Trouble{"cannot be opened: " + errnoText(errno)};
        if (access == Access::Read)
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
    if (readOnly && access == Access::Write)
        return Trouble{"is read-only"};

    auto opened = openDb(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (auto* trouble = std::get_if<Trouble>(&opened))
        return *trouble;
    Connection connection(std::move(std::get<Db>(opened)), busyTimeout);
    sqlite3_busy_timeout(connection.db(), static_cast<int>(busyTimeout.count()));

    auto version = connection.integer("PRAGMA user_version");
    if (auto* trouble = std::get_if<Trouble>(&version))
        return *trouble;
    const std::int64_t schema = std::get<std::int64_t>(version);
    if (schema > UpdateHistory::kSchemaVersion)
        return Trouble{"was written by a newer version of this program (left as it is)"};
    if (schema < UpdateHistory::kSchemaVersion) {
        if (access == Access::Read)
            return std::optional<Connection>(); // no table yet: no runs
        if (auto trouble = connection.exec("BEGIN IMMEDIATE"))
            return *trouble;
        const std::string migrate
            = std::string(kSchema) + "PRAGMA user_version = " + std::to_string(UpdateHistory::kSchemaVersion) + ";";
        if (auto trouble = connection.exec(migrate.c_str())) {
            connection.exec("ROLLBACK");
            return *trouble;
        }
        if (auto trouble = connection.exec("COMMIT")) {
            connection.exec("ROLLBACK");
            return *trouble;
        }
    }
    if (access == Access::Write) {
        // Ours are made in WAL mode; one that was switched back gets it again
        // when it can (it needs the file to itself for a moment).
        auto mode = connection.text("PRAGMA journal_mode");
        if (auto* name = std::get_if<std::string>(&mode); name && *name != "wal")
            connection.exec("PRAGMA journal_mode = WAL");
    }
    return std::optional<Connection>(std::move(connection));
}

HistoryError warning(const char* what, const fs::path& path, const std::string& why)
{
    return {std::string("Update history not ") + what + ": " + path.string() + " " + why + "."};
}

} // namespace

fs::path defaultHistoryPath()
{
    fs::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data && fs::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        fs::path homeFolder = home && *home ? fs::path(home) : fs::path();
        if (homeFolder.empty()) {
            struct passwd entry { };
            struct passwd* found = nullptr;
            std::array<char, 4096> buffer{};
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
                homeFolder = found->pw_dir;
        }
        base = homeFolder / ".local" / "share";
    }
    return base / "zel-update" / "history.db";
}

UpdateHistory::UpdateHistory(fs::path path, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path))
    , busyTimeout_(busyTimeout)
{
}

HistoryResult<std::int64_t> UpdateHistory::begin(const RunRecord& record) const
{
    return store(record, false);
}

HistoryResult<std::int64_t> UpdateHistory::complete(const RunRecord& record) const
{
    return store(record, true);
}

HistoryResult<std::int64_t> UpdateHistory::store(const RunRecord& record, bool replace) const
{
    try {
        Opened opened = openHistory(path_, busyTimeout_, Access::Write);
        if (auto* trouble = std::get_if<Trouble>(&opened))
            return warning("written", path_, trouble->why);
        const Connection& connection = *std::get<std::optional<Connection>>(opened);
        if (auto trouble = connection.exec("BEGIN IMMEDIATE"))
            return warning("written", path_, trouble->why);

        auto fail = [&](const Trouble& trouble) {
            connection.exec("ROLLBACK");
            return warning("written", path_, trouble.why);
        };
        std::optional<std::int64_t> id;
        if (replace && record.id) {
            auto prepared = connection.prepare(updateSql());
            if (auto* trouble = std::get_if<Trouble>(&prepared))
                return fail(*trouble);
            sqlite3_stmt* statement = std::get<Statement>(prepared).get();
            sqlite3_bind_int64(statement, bindRecord(statement, record), *record.id);
            if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
                return fail(connection.trouble(rc));
            if (sqlite3_changes(connection.db()) == 1)
                id = record.id;
        }
        if (!id) {
            auto prepared = connection.prepare(insertSql());
            if (auto* trouble = std::get_if<Trouble>(&prepared))
                return fail(*trouble);
            sqlite3_stmt* statement = std::get<Statement>(prepared).get();
            bindRecord(statement, record);
            if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
                return fail(connection.trouble(rc));
            id = sqlite3_last_insert_rowid(connection.db());
        }
        if (auto trouble = connection.exec("COMMIT"))
            return fail(*trouble);
        return *id;
    } catch (const std::exception& error) {
        return warning("written", path_, std::string("cannot be used: ") + error.what());
    } catch (...) {
        return warning("written", path_, "cannot be used");
    }
}

HistoryResult<std::vector<RunRecord>> UpdateHistory::list(const std::optional<std::string>& port) const
{
    try {
        Opened opened = openHistory(path_, busyTimeout_, Access::Read);
        if (auto* trouble = std::get_if<Trouble>(&opened))
            return warning("read", path_, trouble->why);
        const auto& connection = std::get<std::optional<Connection>>(opened);
        std::vector<RunRecord> records;
        if (!connection)
            return records;
        auto prepared = connection->prepare(selectSql(port.has_value()));
        if (auto* trouble = std::get_if<Trouble>(&prepared))
            return warning("read", path_, trouble->why);
        sqlite3_stmt* statement = std::get<Statement>(prepared).get();
        if (port)
            sqlite3_bind_text(statement, 1, port->c_str(), static_cast<int>(port->size()), SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            records.push_back(readRecord(statement));
        if (rc != SQLITE_DONE)
            return warning("read", path_, connection->trouble(rc).why);
        return records;
    } catch (const std::exception& error) {
        return warning("read", path_, std::string("cannot be used: ") + error.what());
    } catch (...) {
        return warning("read", path_, "cannot be used");
    }
}

} // namespace zel
