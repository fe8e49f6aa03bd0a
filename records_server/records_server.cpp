/*
 * Writes update records to PostgreSQL and reads them back, for one bench or across benches, over a
 * single ServerConnection. Opening checks or makes the tables first and then prepares the two
 * statements that storing a record runs. A delivery tries its records in one plain transaction and
 * falls back to a savepoint for each record only when the server refuses the content. The reading
 * methods run a query and turn its rows into records by column position, so the column order of
 * the SQL and of this code must agree. Failures travel back as ServerTrouble values, which
 * troubleOf() picks out of each answer.
 */
#include "records_server/records_server.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <type_traits>

#include "catalogue/wire_text.h"
#include "history/record_columns.h"
#include "history/record_content.h"
#include "records_server/server_schema.h"

namespace zel {
namespace {

// Names of the prepared statements: open() prepares them and insert() runs them. PostgreSQL keeps
// them for the session only, so a new connection needs them prepared again.
constexpr const char* kInsert = "zel_insert_record";
constexpr const char* kRegisterKey = "zel_register_key";
// The lock that lets one bench at a time make or change the tables. A bench
// that waited for another finds what that one made, which the server would
// tell it ("relation ... already exists, skipping"): the bench does not
// hear of that, nor of any other notice of these statements.
constexpr const char* kMakeTables
    = "BEGIN; SET LOCAL client_min_messages = warning; SELECT pg_advisory_xact_lock(5733960); ";
// SQLSTATE insufficient_privilege.
constexpr const char* kNoPrivilege = "42501";
// A piece the server refused goes again one record at a time, each behind
// this savepoint; deferred constraints are checked at each record's insert,
// so that the record that breaks one is the one refused.
constexpr const char* kEachRecord = "BEGIN; SET CONSTRAINTS ALL IMMEDIATE";
// The one name serves each record in turn, because both ways of ending a record release the
// savepoint before the next one is set.
constexpr const char* kBeforeRecord = "SAVEPOINT zel_record";
constexpr const char* kRecordTaken = "RELEASE SAVEPOINT zel_record";
// ROLLBACK TO undoes the record but keeps the savepoint itself, hence the RELEASE after it;
// without that, one more savepoint would stay open for each refused record.
constexpr const char* kRecordRefused = "ROLLBACK TO SAVEPOINT zel_record; RELEASE SAVEPOINT zel_record";

// A record's value as the server takes it: text, or NULL. Text goes as
// UTF-8 without control characters (catalogue/wire_text.h), whatever bytes
// the history held: a server keeps text only.
ServerValue serverText(const ColumnValue& value)
{
    return std::visit(
        [](const auto& held) -> ServerValue {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return std::nullopt;
            else if constexpr (std::is_same_v<Held, std::string>)
                return wireText(held);
            else if constexpr (std::is_same_v<Held, double>) {
                char text[32];
                // 17 significant digits bring a double back exactly: 0.1 goes out as
                // 0.10000000000000001. The longest such text, with sign, point and a three-digit
                // exponent, has 24 characters and fits the buffer.
                std::snprintf(text, sizeof text, "%.17g", held);
                return std::string(text);
            } else
                return std::to_string(held);
        },
        value);
}

// The server's text as a record's value of `kind`.
ColumnValue recordValue(const ServerValue& text, ValueKind kind)
{
    // NULL is handled before the kind is looked at, so a missing number does not turn into 0.
    if (!text)
        return {};
    switch (kind) {
    case ValueKind::Integer:
        return std::int64_t{std::strtoll(text->c_str(), nullptr, 10)};
    case ValueKind::Real:
        return std::strtod(text->c_str(), nullptr);
    case ValueKind::Text:
        break;
    }
    return *text;
}

std::optional<std::int64_t> number(const ServerValue& text)
{
    if (!text)
        return std::nullopt;
    return std::strtoll(text->c_str(), nullptr, 10);
}

// Gives a copy of the trouble in an outcome, or nothing when it holds an answer. Callers test it
// first, and only then is std::get on the answer sure not to throw.
template <typename T> std::optional<ServerTrouble> troubleOf(const std::variant<T, ServerTrouble>& outcome)
{
    if (const auto* trouble = std::get_if<ServerTrouble>(&outcome))
        return *trouble;
    return std::nullopt;
}

// The columns of the record's table that the rows (of serverColumnsSql)
// do not name.
std::vector<const RecordColumn*> lacking(const ServerRows& rows)
{
    std::set<std::string> present;
    for (int row = 0; row < rows.rows(); ++row)
        present.insert(rows.value(row, 0).value_or(""));
    std::vector<const RecordColumn*> missing;
    // Going through recordColumns() rather than the set keeps the missing columns in the table's
    // own order, for the SQL and for the message alike.
    for (const auto& c : recordColumns()) {
        if (!present.contains(c.name))
            missing.push_back(&c);
    }
    return missing;
}

std::string namesOf(const std::vector<const RecordColumn*>& columns)
{
    std::string names;
    for (const auto* c : columns)
        names.append(names.empty() ? "" : ", ").append(c->name);
    return names;
}

// `sql` on one line, as a warning tells it.
std::string oneLine(const std::string& sql)
{
    std::string line;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        if (sql[at] != '\n') {
            line += sql[at];
            continue;
        }
        // Jumps to just before the next character that is not a space, as the loop's ++at then
        // lands on it. In "a\n  b" the newline at 1 finds b at 4, sets at to 3 and adds one space,
        // giving "a b". After a last newline the search finds nothing, at ends at size - 1, and no
        // space is added.
        at = std::min(sql.find_first_not_of(' ', at + 1), sql.size()) - 1;
        if (at + 1 < sql.size())
            line += ' ';
    }
    return line;
}

// Reads a row whose first columns are those of recordColumns(), in that order; a query that feeds
// it must select them so.
RunRecord recordIn(const ServerRows& rows, int row)
{
    RunRecord record;
    int column = 0;
    for (const auto& c : recordColumns())
        c.restore(record, recordValue(rows.value(row, column++), c.kind));
    return record;
}

// Reads the three columns that identify an image. The image query and the failure query both begin
// with them, which lets fleet() match their rows.
FleetImage imageIn(const ServerRows& rows, int row)
{
    FleetImage image;
    image.imageClass = number(rows.value(row, 0));
    image.version = rows.value(row, 1).value_or("");
    image.sha256 = rows.value(row, 2);
    return image;
}

// Two absent classes or hashes count as equal here, unlike NULLs compared in SQL, so failures of
// an image without a hash still find their image.
bool sameImage(const FleetImage& image, const FleetImage& other)
{
    return image.imageClass == other.imageClass && image.version == other.version && image.sha256 == other.sha256;
}

} // namespace

RecordsServer::RecordsServer(ServerConnection connection)
    : connection_(std::move(connection))
{
}

std::variant<RecordsServer, ServerTrouble> RecordsServer::open(
    const std::string& url, int stop, ServerLimits limits, ServerNotices* notices)
{
    auto connected = ServerConnection::open(url, stop, limits, notices);
    if (auto* trouble = std::get_if<ServerTrouble>(&connected))
        return *trouble;
    RecordsServer server(std::move(std::get<ServerConnection>(connected)));
    // The tables come before the prepared statements, since PostgreSQL resolves table and column
    // names when it prepares a statement.
    if (auto trouble = server.makeTables())
        return *trouble;
    if (auto trouble = server.connection_.prepare(kInsert, serverInsertSql()))
        return *trouble;
    if (auto trouble = server.connection_.prepare(kRegisterKey, registerKeySql()))
        return *trouble;
    return server;
}

// The tables where there are none, then a look at their schema version, and
// the columns that tables of an older schema lack.
std::optional<ServerTrouble> RecordsServer::makeTables()
{
    auto exist = connection_.query(serverTablesExistSql());
    if (auto trouble = troubleOf(exist))
        return trouble;
    // PostgreSQL writes a true boolean as "t" in its text form. Another answer leads to making the
    // tables.
    if (std::get<ServerRows>(exist).value(0, 0) != "t") {
        // The lock in kMakeTables is held until the transaction ends, so the COMMIT both publishes
        // the tables and lets the next bench go on.
        auto made = connection_.query(kMakeTables + serverSchemaSql() + "COMMIT;");
        if (auto trouble = troubleOf(made)) {
            // Only the wording is replaced: the SQLSTATE stays in the trouble for the caller to
            // judge by.
            if (trouble->state == kNoPrivilege)
                trouble->why = "the records' tables do not exist and this role may not make them"
                               " (a database administrator makes them with the SQL in README.md)";
            return trouble;
        }
    }
    auto version = connection_.query(serverSchemaVersionSql());
    if (auto trouble = troubleOf(version))
        return trouble;
    // A missing version reads as 0, older than a positive schema version, so such tables go on to
    // the column check.
    const auto schema = number(std::get<ServerRows>(version).value(0, 0)).value_or(0);
    // This check must stay ahead of the two steps below, which may alter the tables; a newer
    // schema is thus left before a change is made.
    if (schema > kServerSchemaVersion)
        return ServerTrouble{"its tables are of schema " + std::to_string(schema) + ", newer than this program's ("
            + std::to_string(kServerSchemaVersion) + "); they are left as they are"};
    if (auto trouble = addMissingColumns())
        return trouble;
    return makeKeysTable();
}

// Only a table that lacks columns is changed: a role that may use the
// tables but does not own them cannot change them.
std::optional<ServerTrouble> RecordsServer::addMissingColumns()
{
    auto columns = connection_.query(serverColumnsSql());
    if (auto trouble = troubleOf(columns))
        return trouble;
    const auto missing = lacking(std::get<ServerRows>(columns));
    if (missing.empty())
        return std::nullopt;
    // The statements are kept apart from the lock and transaction around them, because the message
    // for the administrator quotes them alone.
    const std::string sql = serverAddColumnsSql(missing);
    auto added = connection_.query(kMakeTables + sql + "COMMIT;");
    auto trouble = troubleOf(added);
    if (trouble && trouble->state == kNoPrivilege)
        trouble->why = "the records' table update_records lacks the columns " + namesOf(missing)
            + " and this role may not add them; a database administrator adds them with: " + oneLine(sql);
    return trouble;
}

// Tables made by an older program lack bench_keys; as with the columns, a
// role that may not make it leaves its bench's records waiting.
std::optional<ServerTrouble> RecordsServer::makeKeysTable()
{
    auto exists = connection_.query(benchKeysExistSql());
    if (auto trouble = troubleOf(exists))
        return trouble;
    if (std::get<ServerRows>(exists).value(0, 0) == "t")
        return std::nullopt;
    auto made = connection_.query(kMakeTables + benchKeysSql() + "COMMIT;");
    auto trouble = troubleOf(made);
    if (trouble && trouble->state == kNoPrivilege)
        trouble->why = "the records' table bench_keys does not exist and this role may not make it;"
                       " a database administrator makes it with: "
            + oneLine(benchKeysSql());
    return trouble;
}

// Stores one record inside the transaction its caller has opened, then registers the bench's key
// if the record is sealed. Both run under the caller's transaction or savepoint, so undoing the
// record undoes the key registered with it.
std::optional<ServerTrouble> RecordsServer::insert(const RunRecord& record)
{
    std::vector<ServerValue> values;
    for (const auto& c : recordColumns()) {
        // The values are bound by position: the written columns, in the order of recordColumns(),
        // must match the parameters of serverInsertSql().
        if (c.written)
            values.push_back(serverText(c.stored(record)));
    }
    if (auto trouble = troubleOf(connection_.run(kInsert, values)))
        return trouble;
    // The key is dereferenced below without a test of its own, so linkOf() may give a link only
    // for a seal that has a benchKey.
    if (!linkOf(record.seal))
        return std::nullopt;
    return troubleOf(connection_.run(kRegisterKey, {wireText(record.bench), wireText(*record.seal.benchKey)}));
}

// Ends the open transaction after a failure. The outcome is ignored, as the caller reports the
// trouble that led here; on a broken connection nothing is sent, and the server drops the
// unfinished transaction itself.
void RecordsServer::rollBack()
{
    if (connection_.usable())
        connection_.query("ROLLBACK");
}

std::optional<ServerTrouble> RecordsServer::send(const std::vector<RunRecord>& records)
{
    if (auto trouble = troubleOf(connection_.query("BEGIN")))
        return trouble;
    for (const auto& record : records) {
        // After an error PostgreSQL refuses further statements until the transaction is rolled
        // back, so the first trouble ends the loop. The rollback also leaves the connection ready
        // for sendEach().
        if (auto trouble = insert(record)) {
            rollBack();
            return trouble;
        }
    }
    return connection_.commit();
}

std::variant<std::vector<RecordRefused>, ServerTrouble> RecordsServer::deliver(const std::vector<RunRecord>& records)
{
    auto trouble = send(records);
    if (!trouble)
        return std::vector<RecordRefused>{};
    // Going record by record helps only when the content of one is at fault. For another trouble,
    // or on a broken connection, the caller gets the trouble and the records count as not stored.
    if (!refusedForContent(*trouble) || !usable())
        return *trouble;
    return sendEach(records);
}

// Stores the records one behind the other in a single transaction and collects the refused ones by
// index. Of records 0, 1 and 2 with 1 refused, 0 and 2 are committed and the result holds index 1
// alone.
std::variant<std::vector<RecordRefused>, ServerTrouble> RecordsServer::sendEach(const std::vector<RunRecord>& records)
{
    if (auto trouble = troubleOf(connection_.query(kEachRecord))) {
        rollBack();
        return *trouble;
    }
    std::vector<RecordRefused> refused;
    for (std::size_t index = 0; index < records.size(); ++index) {
        // The three steps of a record share one trouble: a step runs only if those before it
        // succeeded, and the first failure is the one judged below.
        auto trouble = troubleOf(connection_.query(kBeforeRecord));
        if (!trouble)
            trouble = insert(records[index]);
        if (!trouble)
            trouble = troubleOf(connection_.query(kRecordTaken));
        // The order of these tests matters: the last one sends the rollback to the savepoint, and
        // only on a usable connection after a refusal for content. If that rollback fails, the
        // record is not listed as refused, and the branch below gives up the whole transaction
        // with the record's own trouble.
        if (trouble && refusedForContent(*trouble) && usable() && !troubleOf(connection_.query(kRecordRefused))) {
            refused.push_back({index, trouble->why + " (SQLSTATE " + trouble->state + ")"});
            continue;
        }
        if (trouble) {
            rollBack();
            return *trouble;
        }
    }
    // The refused records are given only after the commit succeeded. Should it fail, none of the
    // others is known to be stored, and the caller gets the trouble instead of a list.
    if (auto trouble = connection_.commit())
        return *trouble;
    return refused;
}

std::variant<std::vector<RunRecord>, ServerTrouble> RecordsServer::list(const RecordFilter& filter)
{
    std::vector<ServerValue> values;
    // The filter's values go as parameters rather than into the SQL text; their order must be that
    // of the placeholders in serverSelectSql().
    for (const auto& value : filterValues(filter))
        values.push_back(value);
    auto answer = connection_.query(serverSelectSql(), values);
    if (auto trouble = troubleOf(answer))
        return *trouble;
    const auto& rows = std::get<ServerRows>(answer);
    std::vector<RunRecord> records;
    for (int row = 0; row < rows.rows(); ++row)
        records.push_back(recordIn(rows, row));
    return records;
}

// Builds the overview from three queries: loggers, images, and failures that are hung on their
// images. No transaction is opened around them here, so the images must be read before the
// failures.
std::variant<Fleet, ServerTrouble> RecordsServer::fleet()
{
    Fleet fleet;
    auto loggers = connection_.query(fleetLoggersSql());
    if (auto trouble = troubleOf(loggers))
        return *trouble;
    const auto& loggerRows = std::get<ServerRows>(loggers);
    for (int row = 0; row < loggerRows.rows(); ++row)
        fleet.loggers.push_back({loggerRows.value(row, 0).value_or(""), loggerRows.value(row, 1).value_or(""),
            loggerRows.value(row, 2), number(loggerRows.value(row, 3)), loggerRows.value(row, 4),
            loggerRows.value(row, 5), loggerRows.value(row, 6).value_or(""), loggerRows.value(row, 7).value_or("")});

    auto images = connection_.query(fleetImagesSql());
    if (auto trouble = troubleOf(images))
        return *trouble;
    const auto& imageRows = std::get<ServerRows>(images);
    for (int row = 0; row < imageRows.rows(); ++row) {
        FleetImage image = imageIn(imageRows, row);
        image.runs = number(imageRows.value(row, 3)).value_or(0);
        image.successes = number(imageRows.value(row, 4)).value_or(0);
        fleet.images.push_back(std::move(image));
    }

    auto failures = connection_.query(fleetFailuresSql());
    if (auto trouble = troubleOf(failures))
        return *trouble;
    const auto& failureRows = std::get<ServerRows>(failures);
    for (int row = 0; row < failureRows.rows(); ++row) {
        const FleetImage failed = imageIn(failureRows, row);
        for (auto& image : fleet.images) {
            // The query gives code, runs and reason in columns 3, 4 and 5, while FleetFailure
            // takes code, reason and runs, hence 5 before 4. Appending keeps the order of the
            // rows.
            if (sameImage(image, failed))
                image.failures.push_back({number(failureRows.value(row, 3)).value_or(0), failureRows.value(row, 5),
                    number(failureRows.value(row, 4)).value_or(0)});
        }
    }
    return fleet;
}

std::variant<std::vector<ServerChain>, ServerTrouble> RecordsServer::chains()
{
    auto keys = connection_.query(registeredKeysSql());
    if (auto trouble = troubleOf(keys))
        return *trouble;
    // A map by bench name joins the keys with the records and gives the result its order by bench.
    std::map<std::string, ServerChain> byBench;
    const auto& keyRows = std::get<ServerRows>(keys);
    for (int row = 0; row < keyRows.rows(); ++row) {
        const std::string bench = keyRows.value(row, 0).value_or("");
        byBench[bench] = {bench, keyRows.value(row, 1), {}};
    }
    auto records = connection_.query(serverChainsSql());
    if (auto trouble = troubleOf(records))
        return *trouble;
    const auto& recordRows = std::get<ServerRows>(records);
    for (int row = 0; row < recordRows.rows(); ++row) {
        const RunRecord record = recordIn(recordRows, row);
        // Creates the chain for a bench without a registered key, which is why its name is set on
        // the next line; entries keep the order of the query's rows.
        ServerChain& chain = byBench[record.bench];
        chain.bench = record.bench;
        chain.entries.push_back(chainEntryOf(record));
    }
    std::vector<ServerChain> chains;
    for (auto& [bench, chain] : byBench)
        chains.push_back(std::move(chain));
    return chains;
}

} // namespace zel
