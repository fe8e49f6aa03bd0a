/*
 * Stores run records in an SQLite file, queues them for the records server in an outbox and seals
 * ended runs into a signed chain. Each public method that touches the file goes through onHistory,
 * which opens it for that one call, so the object holds only path, timeout and key. begin() writes
 * a run with this program as its owner; complete() rewrites it without an owner, which frees it
 * for sending, and seals it if there is a key. Record, outbox entry and seal share one
 * transaction. Rows are read by position, so SQL and recordColumns() must agree on the order.
 */
#include "history/update_history.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "history/chain_sql.h"
#include "history/history_file.h"
#include "history/outbox.h"
#include "history/record_columns.h"
#include "history/record_content.h"
#include "history/run_owner.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Binds the record's written columns from parameter 1 on; gives the next index.
int bindRecord(sqlite3_stmt* statement, const RunRecord& record)
{
    int index = 1;
    for (const auto& column : recordColumns()) {
        // The index moves on only for written columns, so the parameters have no gaps. The index
        // given back is where write() binds the row's id.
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
    // Unlike bindRecord, this takes each column, written or not, so the index runs over the whole
    // list. A query that puts its own columns behind the record's finds them from
    // recordColumns().size() on.
    for (const auto& column : recordColumns())
        column.restore(record, columnValue(statement, index++, column.kind));
    return record;
}

// `why` must read on from the file's name: "written" and "is read-only" give "Update history not
// written: /data/history.db is read-only."
HistoryError warning(const char* what, const fs::path& path, const std::string& why, bool diskFull = false)
{
    return {std::string("Update history not ") + what + ": " + path.string() + " " + why + ".", diskFull};
}

HistoryError warning(const char* what, const fs::path& path, const Trouble& trouble)
{
    return warning(what, path, trouble.why, trouble.diskFull);
}

// The words that begin the warning of a run's record that a full disk lost.
constexpr std::string_view kRecordLost = "Update record lost: the disk holding ";

template <typename T> using Outcome = std::variant<T, Trouble>;

// Opens the history for `access` and takes `step` on it; gives `none` where
// there is no history to read or update. Any failure is the warning "Update
// history not <what>: <file> <why>."
template <typename T, typename Step>
HistoryResult<T> onHistory(const fs::path& path, std::chrono::milliseconds busyTimeout, HistoryAccess access,
    const char* what, T none, Step step)
{
    // Exceptions from opening or from the step become warnings as well, so callers have one kind
    // of failure to handle. The connection lives inside `opened` and closes on return, so the
    // step's result must not point into it.
    try {
        OpenedHistory opened = openHistory(path, busyTimeout, access);
        if (auto* trouble = std::get_if<Trouble>(&opened))
            return warning(what, path, *trouble);
        const auto& connection = std::get<std::optional<Connection>>(opened);
        // No connection and no Trouble means there is no history yet, which is an ordinary answer
        // and not a failure.
        if (!connection)
            return none;
        Outcome<T> outcome = step(*connection);
        if (auto* trouble = std::get_if<Trouble>(&outcome))
            return warning(what, path, *trouble);
        return std::get<T>(std::move(outcome));
    } catch (const std::exception& error) {
        return warning(what, path, std::string("cannot be used: ") + error.what());
    } catch (...) {
        return warning(what, path, "cannot be used");
    }
}

// Takes `step` in a write transaction of its own: all of it, or nothing.
template <typename T, typename Step> Outcome<T> inTransaction(const Connection& connection, Step step)
{
    // IMMEDIATE takes the write lock at the start, so what the step reads, such as the chain's
    // last link, cannot be changed by another program before the step writes.
    if (auto trouble = connection.exec("BEGIN IMMEDIATE"))
        return *trouble;
    Outcome<T> outcome = step();
    // A COMMIT that fails replaces the step's good result, and so runs into the ROLLBACK below as
    // a failed step does.
    if (std::holds_alternative<T>(outcome)) {
        if (auto trouble = connection.exec("COMMIT"))
            outcome = *trouble;
    }
    // The ROLLBACK's own result is dropped: SQLite may have rolled back by itself already, and the
    // first trouble is the one to tell.
    if (std::holds_alternative<Trouble>(outcome))
        connection.exec("ROLLBACK");
    return outcome;
}

// Steps a prepared statement with `values` as its parameters 1, 2, ... and
// hands each row it gives to `row`.
template <typename Row>
std::optional<Trouble> run(
    const Connection& connection, const std::string& sql, const std::vector<ColumnValue>& values, Row row)
{
    auto prepared = connection.prepare(sql);
    if (auto* trouble = std::get_if<Trouble>(&prepared))
        return *trouble;
    sqlite3_stmt* statement = std::get<Statement>(prepared).get();
    int index = 1;
    for (const auto& value : values)
        bindValue(statement, index++, value);
    int rc = SQLITE_ROW;
    // What `row` takes from the statement must be copied, as the next step overwrites it.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    // Rows may have been handed out before an error came, so callers drop what they collected when
    // they get a Trouble.
    if (rc != SQLITE_DONE)
        return connection.trouble(rc);
    return std::nullopt;
}

std::optional<Trouble> run(const Connection& connection, const std::string& sql, const std::vector<ColumnValue>& values)
{
    return run(connection, sql, values, [](sqlite3_stmt*) {});
}

// Stores the record with `sql`: an insert, or an update of the row `id`;
// true when it changed a row.
Outcome<bool> write(
    const Connection& connection, const std::string& sql, const RunRecord& record, std::optional<std::int64_t> id)
{
    auto prepared = connection.prepare(sql);
    if (auto* trouble = std::get_if<Trouble>(&prepared))
        return *trouble;
    sqlite3_stmt* statement = std::get<Statement>(prepared).get();
    const int next = bindRecord(statement, record);
    // The id follows the record's own parameters; an insert passes none.
    if (id)
        bindValue(statement, next, *id);
    if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
        return connection.trouble(rc);
    // An update whose id is not in the file changes 0 rows. That is false, not a Trouble, and
    // storeInFile then inserts the record.
    return sqlite3_changes(connection.db()) == 1;
}

// A RecordFilter's values as the statement's parameters.
std::vector<ColumnValue> parametersOf(const RecordFilter& filter)
{
    std::vector<ColumnValue> values;
    // An unset filter value is bound as NULL and not left out, so the values after it keep their
    // parameter numbers.
    for (const auto& value : filterValues(filter))
        values.push_back(value ? ColumnValue(*value) : ColumnValue());
    return values;
}

std::optional<std::string> textAt(sqlite3_stmt* statement, int column)
{
    auto value = columnValue(statement, column, ValueKind::Text);
    if (auto* text = std::get_if<std::string>(&value))
        return std::move(*text);
    return std::nullopt;
}

// Whether a record of the outbox goes out now: its run has ended, or the
// program that wrote it is gone.
bool readyToSend(sqlite3_stmt* statement, int ownerColumn)
{
    // begin() queues a record with this program as owner, complete() with NULL. An owner that is
    // gone can no longer complete its record, so that one is ready as it stands.
    const auto owner = textAt(statement, ownerColumn);
    return !owner || programGone(*owner);
}

// Takes `sql` with each of `rows`' parameters in a write transaction of its
// own; gives how many rows it took.
template <typename Row, typename Parameters>
HistoryResult<std::size_t> eachInTransaction(const fs::path& path, std::chrono::milliseconds busyTimeout,
    const std::string& sql, const std::vector<Row>& rows, Parameters parameters)
{
    // All rows share one transaction: a failure at the third of five undoes the first two as well.
    // Where there is no history file the answer is 0.
    return onHistory(path, busyTimeout, HistoryAccess::Update, "written", std::size_t{0}, [&](const Connection& c) {
        return inTransaction<std::size_t>(c, [&]() -> Outcome<std::size_t> {
            for (const Row& row : rows) {
                if (auto trouble = run(c, sql, parameters(row)))
                    return *trouble;
            }
            // Counts the rows that were given, not those the statement changed, so an id that
            // matched nothing is counted too.
            return rows.size();
        });
    });
}

// ------------------------------------------------------------ the chain ----

std::vector<ColumnValue> linkValues(const ChainLink& link)
{
    // The order is that of sealRecordSql's parameters 1 to 6; sealRecord appends the record's id
    // as the seventh.
    return {link.position, link.previousSeal, link.seal, link.signedAt, link.publicKey, link.signature};
}

std::string nowText()
{
    return isoUtcText(std::chrono::system_clock::now());
}

Outcome<std::optional<ChainLink>> lastLink(const Connection& connection)
{
    // Stays empty when nothing is sealed yet; sealNext then starts the chain.
    std::optional<ChainLink> last;
    const auto trouble = run(connection, lastLinkSql(), {}, [&last](sqlite3_stmt* row) {
        RecordSeal seal;
        seal.position = sqlite3_column_int64(row, 0);
        seal.previousSeal = textAt(row, 1);
        seal.seal = textAt(row, 2);
        seal.signedAt = textAt(row, 3);
        seal.benchKey = textAt(row, 4);
        seal.signature = textAt(row, 5);
        last = linkOf(seal);
    });
    if (trouble)
        return *trouble;
    return last;
}

// Seals the stored record `id` of content `record` after the chain's last.
std::optional<Trouble> sealRecord(const Connection& connection, std::int64_t id, const RunRecord& record, const SigningKey& key)
{
    // Call this only inside a write transaction. Two programs that read the same last link without
    // the lock would both seal a record after it.
    auto last = lastLink(connection);
    if (const auto* trouble = std::get_if<Trouble>(&last))
        return *trouble;
    const ChainLink link = sealNext(std::get<std::optional<ChainLink>>(last), canonicalContent(record), key, nowText());
    std::vector<ColumnValue> values = linkValues(link);
    values.emplace_back(id);
    return run(connection, sealRecordSql(), values);
}

// The records a program that is gone left unfinished (but `completing`),
// sealed as they stand, oldest first, and offered to the records server
// again with their seal.
std::optional<Trouble> sealLeftUnfinished(const Connection& connection, std::int64_t completing, const SigningKey& key)
{
    std::vector<RunRecord> left;
    const int ownerColumn = static_cast<int>(recordColumns().size());
    // The rows are collected first and sealed after the query is done, because sealing changes the
    // very rows the query selects by.
    auto trouble = run(connection, unsealedUnfinishedSql(), {completing}, [&left, ownerColumn](sqlite3_stmt* row) {
        // A record whose program still runs is left alone, as its content will still change.
        if (readyToSend(row, ownerColumn))
            left.push_back(readRecord(row));
    });
    for (auto record = left.begin(); !trouble && record != left.end(); ++record) {
        trouble = sealRecord(connection, *record->id, *record, key);
        // Queued without an owner, so readyToSend lets it go out at once.
        if (!trouble)
            trouble = run(connection, queueRecordSql(), {*record->id, ColumnValue()});
    }
    return trouble;
}

std::optional<Trouble> sealCompleted(const Connection& connection, std::int64_t id, const RunRecord& record, const SigningKey& key)
{
    // The leftovers go first, so the run that just ended takes the place after them: with two
    // leftovers the chain grows by three links, the ended run's last. Trouble with a leftover
    // stops the ended run's sealing too.
    if (auto trouble = sealLeftUnfinished(connection, id, key))
        return trouble;
    return sealRecord(connection, id, record, key);
}

} // namespace

fs::path defaultHistoryPath()
{
    fs::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative value falls through to the home folder.
    if (data && *data && fs::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        fs::path homeFolder = home && *home ? fs::path(home) : fs::path();
        // Without HOME the user database is asked. pw_dir points into `buffer`, so it is copied
        // into homeFolder before the buffer goes. A return of 0 with `found` null means the user
        // has no entry.
        if (homeFolder.empty()) {
            struct passwd entry { };
            struct passwd* found = nullptr;
            std::array<char, 4096> buffer{};
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
                homeFolder = found->pw_dir;
        }
        // With HOME=/home/tech and no XDG_DATA_HOME the result is
        // /home/tech/.local/share/zel-update/history.db.
        base = homeFolder / ".local" / "share";
    }
    return base / "zel-update" / "history.db";
}

// Nothing is opened here, so a bad path shows up at the first call that uses it. A null key is
// allowed: records are then stored unsealed and signCheckpoint() gives false.
UpdateHistory::UpdateHistory(fs::path path, std::chrono::milliseconds busyTimeout, std::shared_ptr<const SigningKey> key)
    : path_(std::move(path))
    , busyTimeout_(busyTimeout)
    , key_(std::move(key))
{
}

HistoryError recordLostWarning(const fs::path& file)
{
    // The text must begin with kRecordLost, since tellsOfALostRecord knows the warning by that
    // beginning alone.
    std::string text(kRecordLost);
    text += file.string();
    text += " is full, so this run's record was not written and is lost. Free space on that disk; the update itself "
            "goes on.";
    return {text, true};
}

bool tellsOfALostRecord(std::string_view warning)
{
    return warning.starts_with(kRecordLost);
}

HistoryResult<std::int64_t> UpdateHistory::begin(const RunRecord& record) const
{
    // Inserts a new row even if the record already has an id. The id given back belongs in the
    // record before complete() is called, or the run ends up in two rows.
    return store(record, false);
}

HistoryResult<std::int64_t> UpdateHistory::complete(const RunRecord& record) const
{
    // A record without an id, such as one whose begin() failed, is inserted here, so the ended run
    // is still kept.
    return store(record, true);
}

// The record, and its place on the outbox: this program's while the run
// goes on, nobody's once it ended.
HistoryResult<std::int64_t> UpdateHistory::store(const RunRecord& record, bool replace) const
{
    auto stored = storeInFile(record, replace);
    // Only a full disk gets the other wording; the remaining failures keep onHistory's warning.
    if (!stored && stored.error().diskFull)
        return recordLostWarning(path_);
    return stored;
}

HistoryResult<std::int64_t> UpdateHistory::storeInFile(const RunRecord& record, bool replace) const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Write, "written", std::int64_t{0}, [&](const Connection& c) {
        return inTransaction<std::int64_t>(c, [&]() -> Outcome<std::int64_t> {
            std::optional<std::int64_t> id;
            // begin() skips this even for a record with an id; only complete() may overwrite a
            // row.
            if (replace && record.id) {
                const auto updated = write(c, updateRecordSql(), record, record.id);
                if (const auto* trouble = std::get_if<Trouble>(&updated))
                    return *trouble;
                if (std::get<bool>(updated))
                    id = record.id;
            }
            // Reached by begin(), by a record that has no id, and by one whose row is no longer in
            // the file.
            if (!id) {
                const auto inserted = write(c, insertRecordSql(), record, std::nullopt);
                if (const auto* trouble = std::get_if<Trouble>(&inserted))
                    return *trouble;
                // SQLite keeps this number for each connection, so another program's insert cannot
                // slip in here.
                id = sqlite3_last_insert_rowid(c.db());
            }
            const ColumnValue owner = replace ? ColumnValue() : ColumnValue(thisProgram());
            if (auto trouble = run(c, queueRecordSql(), {*id, owner}))
                return *trouble;
            // Sealing comes last because it works on the stored row, and only for complete(),
            // since a seal is made over content that should no longer change. If it fails, the
            // transaction takes the record and its outbox entry back as well.
            if (replace && key_) {
                if (auto trouble = sealCompleted(c, *id, record, *key_))
                    return *trouble;
            }
            return *id;
        });
    });
}

HistoryResult<std::vector<RunRecord>> UpdateHistory::list(const RecordFilter& filter) const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Read, "read", std::vector<RunRecord>{},
        [&](const Connection& c) -> Outcome<std::vector<RunRecord>> {
            std::vector<RunRecord> records;
            // A file of an older schema may lack columns. The SQL is told which, because
            // readRecord expects a column at each position.
            const auto trouble = run(c, selectRecordsSql(missingRecordColumns(c)), parametersOf(filter),
                [&records](sqlite3_stmt* row) { records.push_back(readRecord(row)); });
            if (trouble)
                return *trouble;
            return records;
        });
}

HistoryResult<std::set<std::int64_t>> UpdateHistory::going() const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Read, "read", std::set<std::int64_t>{},
        [](const Connection& c) -> Outcome<std::set<std::int64_t>> {
            std::set<std::int64_t> ids;
            if (outboxColumns(c).empty()) // the first schema's file: no outbox, nothing written by a program now
                return ids;
            constexpr int kOwnerColumn = 1;
            // Keeps the opposite of what is sent: records that have an owner whose program is
            // still there.
            const auto trouble = run(c, ownedRecordsSql(), {}, [&ids](sqlite3_stmt* row) {
                if (!readyToSend(row, kOwnerColumn))
                    ids.insert(sqlite3_column_int64(row, 0));
            });
            if (trouble)
                return *trouble;
            return ids;
        });
}

HistoryResult<OutboxPage> UpdateHistory::waiting(std::int64_t after, std::size_t limit) const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Update, "read", OutboxPage{{}, after},
        [&](const Connection& c) -> Outcome<OutboxPage> {
            OutboxPage page{{}, after};
            const int ownerColumn = static_cast<int>(recordColumns().size());
            const auto trouble = run(c, waitingRecordsSql(), {after, static_cast<std::int64_t>(limit)},
                [&page, ownerColumn](sqlite3_stmt* row) {
                    RunRecord record = readRecord(row);
                    // Moves on for each row read, also for one held back because its run goes on,
                    // so the next page starts behind it. With after = 10 and rows 11, 12 and 15,
                    // of which 12 is still running, the page holds 11 and 15 and readUpTo is 15.
                    // With no rows it stays at `after`. It is set before the record is moved away.
                    page.readUpTo = record.id.value_or(page.readUpTo);
                    if (readyToSend(row, ownerColumn))
                        page.records.push_back(std::move(record));
                });
            if (trouble)
                return *trouble;
            return page;
        });
}

HistoryResult<std::size_t> UpdateHistory::markSent(const std::vector<std::int64_t>& ids) const
{
    return eachInTransaction(
        path_, busyTimeout_, sentRecordSql(), ids, [](std::int64_t id) { return std::vector<ColumnValue>{id}; });
}

HistoryResult<std::size_t> UpdateHistory::park(const std::vector<Refusal>& refusals) const
{
    // Taken once, so all refusals of one call carry the same time.
    const std::string now = isoUtcText(std::chrono::system_clock::now());
    return eachInTransaction(path_, busyTimeout_, parkRecordSql(), refusals, [&now](const Refusal& refusal) {
        return std::vector<ColumnValue>{refusal.id, now, refusal.reason};
    });
}

HistoryResult<std::size_t> UpdateHistory::unpark() const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Update, "written", std::size_t{0},
        [](const Connection& c) -> Outcome<std::size_t> {
            if (auto trouble = run(c, unparkRecordsSql(), {}))
                return *trouble;
            // Tells of the latest statement on this connection, so no other may come between. A
            // single statement is all or nothing by itself and needs no transaction here.
            return static_cast<std::size_t>(sqlite3_changes(c.db()));
        });
}

HistoryResult<OutboxTally> UpdateHistory::outboxTally() const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Read, "read", OutboxTally{},
        [](const Connection& c) -> Outcome<OutboxTally> {
            OutboxTally tally;
            // Each row is a state and its count: column 0 tells parked from waiting, column 1 is
            // the number. A state without a row keeps the tally's starting value.
            const auto trouble = run(c, outboxTallySql(outboxColumns(c)), {}, [&tally](sqlite3_stmt* row) {
                (sqlite3_column_int(row, 0) != 0 ? tally.parked : tally.waiting) = sqlite3_column_int64(row, 1);
            });
            if (trouble)
                return *trouble;
            return tally;
        });
}

HistoryResult<std::vector<OutboxEntry>> UpdateHistory::outbox(const RecordFilter& filter) const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Read, "read", std::vector<OutboxEntry>{},
        [&](const Connection& c) -> Outcome<std::vector<OutboxEntry>> {
            std::vector<OutboxEntry> entries;
            // The outbox's two texts stand right behind the record's columns; a NULL in either
            // arrives as none.
            const int parkedColumn = static_cast<int>(recordColumns().size());
            const auto trouble = run(c, outboxRecordsSql(missingRecordColumns(c), outboxColumns(c)),
                parametersOf(filter), [&entries, parkedColumn](sqlite3_stmt* row) {
                    entries.push_back({readRecord(row), textAt(row, parkedColumn), textAt(row, parkedColumn + 1)});
                });
            if (trouble)
                return *trouble;
            return entries;
        });
}

HistoryResult<bool> UpdateHistory::signCheckpoint() const
{
    // Without a key the file is not even opened.
    if (!key_)
        return false;
    return onHistory(path_, busyTimeout_, HistoryAccess::Update, "written", false, [&](const Connection& c) {
        return inTransaction<bool>(c, [&]() -> Outcome<bool> {
            // Read under the same write lock that covers storing the checkpoint, so the link it
            // names is still the last one when it is stored.
            auto last = lastLink(c);
            if (const auto* trouble = std::get_if<Trouble>(&last))
                return *trouble;
            const auto& link = std::get<std::optional<ChainLink>>(last);
            // An empty chain has nothing to sign: false, with a transaction that commits no
            // change.
            if (!link)
                return false;
            // The zel:: is needed: inside this method the plain name finds the method itself, not
            // the free function.
            const Checkpoint checkpoint = zel::signCheckpoint(*link, *key_, nowText());
            if (auto trouble = run(c, addCheckpointSql(),
                    {checkpoint.count, checkpoint.lastSeal, checkpoint.time, checkpoint.publicKey, checkpoint.signature}))
                return *trouble;
            return true;
        });
    });
}

HistoryResult<SealedHistory> UpdateHistory::chain() const
{
    return onHistory(path_, busyTimeout_, HistoryAccess::Read, "read", SealedHistory{},
        [&](const Connection& c) -> Outcome<SealedHistory> {
            if (!missingRecordColumns(c).empty())
                return SealedHistory{}; // a file of an older schema holds no seals
            SealedHistory chain;
            auto trouble = run(c, chainRecordsSql(), {}, [&chain](sqlite3_stmt* row) {
                chain.entries.push_back(chainEntryOf(readRecord(row)));
            });
            // Skipped after a failure, so the first trouble is the one reported.
            if (!trouble) {
                trouble = run(c, lastCheckpointSql(), {}, [&chain](sqlite3_stmt* row) {
                    // A NULL text becomes an empty one, so an incomplete checkpoint still appears
                    // in the result and does not vanish.
                    chain.exit = Checkpoint{sqlite3_column_int64(row, 0), textAt(row, 1).value_or(""),
                        textAt(row, 2).value_or(""), textAt(row, 3).value_or(""), textAt(row, 4).value_or("")};
                });
            }
            if (trouble)
                return *trouble;
            return chain;
        });
}

} // namespace zel
