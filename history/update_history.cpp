#include "history/update_history.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "history/history_file.h"
#include "history/record_columns.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Binds the record's written columns from parameter 1 on; gives the next index.
int bindRecord(sqlite3_stmt* statement, const RunRecord& record)
{
    int index = 1;
    for (const auto& column : recordColumns()) {
        if (column.written)
            bindValue(statement, index++, column.stored(record));
    }
    return index;
}

// The record in the statement's current row, whose columns are all of the
// table's, in its order.
RunRecord readRecord(sqlite3_stmt* statement)
{
    RunRecord record;
    int index = 0;
    for (const auto& column : recordColumns())
        column.restore(record, columnValue(statement, index++, column.kind));
    return record;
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
        OpenedHistory opened = openHistory(path_, busyTimeout_, HistoryAccess::Write);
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
            auto prepared = connection.prepare(updateRecordSql());
            if (auto* trouble = std::get_if<Trouble>(&prepared))
                return fail(*trouble);
            sqlite3_stmt* statement = std::get<Statement>(prepared).get();
            bindValue(statement, bindRecord(statement, record), *record.id);
            if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
                return fail(connection.trouble(rc));
            if (sqlite3_changes(connection.db()) == 1)
                id = record.id;
        }
        if (!id) {
            auto prepared = connection.prepare(insertRecordSql());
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
        OpenedHistory opened = openHistory(path_, busyTimeout_, HistoryAccess::Read);
        if (auto* trouble = std::get_if<Trouble>(&opened))
            return warning("read", path_, trouble->why);
        const auto& connection = std::get<std::optional<Connection>>(opened);
        std::vector<RunRecord> records;
        if (!connection)
            return records;
        auto prepared = connection->prepare(selectRecordsSql(port.has_value()));
        if (auto* trouble = std::get_if<Trouble>(&prepared))
            return warning("read", path_, trouble->why);
        sqlite3_stmt* statement = std::get<Statement>(prepared).get();
        if (port)
            bindValue(statement, 1, *port);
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
