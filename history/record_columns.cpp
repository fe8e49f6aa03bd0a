#include "history/record_columns.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "history/record_filter.h"

namespace zel {
namespace {

// ------------------------------------------ a field's value in the file ----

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

RunOutcome outcomeOf(const std::string* text)
{
    if (text && *text == "succeeded")
        return RunOutcome::Succeeded;
    if (text && *text == "failed")
        return RunOutcome::Failed;
    return RunOutcome::Unfinished;
}

ColumnValue valueOf(const std::string& text)
{
    return text;
}

ColumnValue valueOf(double number)
{
    return number;
}

// An unfinished run has no outcome in the file.
ColumnValue valueOf(RunOutcome outcome)
{
    const char* text = outcomeText(outcome);
    return text ? ColumnValue(std::string(text)) : ColumnValue();
}

template <std::integral Number> ColumnValue valueOf(Number number)
{
    return static_cast<std::int64_t>(number);
}

template <class T> ColumnValue valueOf(const std::optional<T>& value)
{
    return value ? valueOf(*value) : ColumnValue();
}

// A field from the file's value. A field that is not optional takes a NULL
// as empty text, zero, or an unfinished outcome.
void restore(const ColumnValue& value, std::string& field)
{
    const auto* text = std::get_if<std::string>(&value);
    field = text ? *text : std::string();
}

void restore(const ColumnValue& value, double& field)
{
    const auto* number = std::get_if<double>(&value);
    field = number ? *number : 0.0;
}

void restore(const ColumnValue& value, RunOutcome& field)
{
    field = outcomeOf(std::get_if<std::string>(&value));
}

template <std::integral Number> void restore(const ColumnValue& value, Number& field)
{
    const auto* number = std::get_if<std::int64_t>(&value);
    field = number ? static_cast<Number>(*number) : Number{};
}

template <class T> void restore(const ColumnValue& value, std::optional<T>& field)
{
    if (std::holds_alternative<std::monostate>(value))
        field.reset();
    else
        restore(value, field.emplace());
}

template <class T> struct Unwrapped {
    using type = T;
};
template <class T> struct Unwrapped<std::optional<T>> {
    using type = T;
};

// The SQL type of a field's column.
template <class Field> constexpr ValueKind kindOf()
{
    using T = typename Unwrapped<Field>::type;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, RunOutcome>)
        return ValueKind::Text;
    else if constexpr (std::is_floating_point_v<T>)
        return ValueKind::Real;
    else {
        static_assert(std::is_integral_v<T>, "a record's field is text, a real or a whole number");
        return ValueKind::Integer;
    }
}

const char* typeName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
        return "INTEGER";
    case ValueKind::Real:
        return "REAL";
    case ValueKind::Text:
        break;
    }
    return "TEXT";
}

// ------------------------------------------------------------ the table ----

// The field that the member pointers `member`, `rest`... lead to.
template <auto member, auto... rest, class Object> constexpr auto& fieldOf(Object& object)
{
    if constexpr (sizeof...(rest) == 0)
        return object.*member;
    else
        return fieldOf<rest...>(object.*member);
}

// One row of the table as it is written below: a column is listed, under its
// own name, is not shown in the window and is written by the store, unless
// its row says otherwise.
class Column {
    // Defined before its callers: clang cannot evaluate a member template
    // defined further down the class in a constant expression.
    template <class T> constexpr Column with(T RecordColumn::*member, T value) const
    {
        Column changed = *this;
        changed.column_.*member = value;
        return changed;
    }

public:
    constexpr explicit Column(const RecordColumn& column)
        : column_(column)
    {
    }

    constexpr Column notListed() const { return with(&RecordColumn::listed, false); }
    constexpr Column titled(const char* title) const { return with(&RecordColumn::title, title); }
    constexpr Column shownAs(ColumnValue (*shown)(const RunRecord&)) const { return with(&RecordColumn::shown, shown); }
    constexpr Column givenByTheStore() const { return with(&RecordColumn::written, false); }
    constexpr Column utcTime() const { return with(&RecordColumn::utcTime, true); }
    constexpr Column prose() const { return with(&RecordColumn::prose, true); }
    constexpr Column ofTheChain() const { return with(&RecordColumn::chain, true); }
    constexpr Column onServer(ServerColumn kept) const { return with(&RecordColumn::server, kept); }

    constexpr operator RecordColumn() const { return column_; }

private:
    RecordColumn column_;
};

// The column of the record's field that the member pointers `path` lead to.
template <auto... path> constexpr Column column(const char* name, const char* constraints = "")
{
    using Field = std::remove_cvref_t<decltype(fieldOf<path...>(std::declval<RunRecord&>()))>;
    constexpr auto stored = [](const RunRecord& r) { return valueOf(fieldOf<path...>(r)); };
    constexpr auto restored = [](RunRecord& r, const ColumnValue& value) { restore(value, fieldOf<path...>(r)); };
    return Column(RecordColumn{
        name, kindOf<Field>(), constraints, true, nullptr, true, stored, restored, stored, ServerColumn::AsKind});
}

// A run that has not ended shows "unfinished" as its result.
ColumnValue resultOrUnfinished(const RunRecord& r)
{
    return r.finished() ? valueOf(r.resultText) : ColumnValue(std::string("unfinished"));
}

// Text every run has: empty where the port has none (a pseudo-terminal has
// no USB adapter).
constexpr const char* kAlwaysText = "NOT NULL DEFAULT ''";

// Every history file of schema version 4 holds these columns with these
// names, types and constraints, in this order, and scripts read the listing
// by the same names (the local one, the server's and the fleet's): a change
// here is a change of the file format and of the listing, whose JSON says
// its version (kRecordsJsonSchema, history/record_json.h). Each version's
// columns come after those of the one before, as ALTER TABLE adds them to an
// older file.
constexpr auto kColumns = std::to_array<RecordColumn>({
    column<&RunRecord::id>("id", "PRIMARY KEY").givenByTheStore().onServer(ServerColumn::Identity),
    column<&RunRecord::startTime>("start_time", "NOT NULL").titled("Start").utcTime().onServer(ServerColumn::Time),
    column<&RunRecord::endTime>("end_time").utcTime().onServer(ServerColumn::Time),
    column<&RunRecord::port>("port", "NOT NULL").titled("Port"),
    column<&RunRecord::adapter, &AdapterInfo::serial>("adapter_serial", kAlwaysText).titled("Adapter"),
    column<&RunRecord::adapter, &AdapterInfo::vendorId>("adapter_vendor", kAlwaysText),
    column<&RunRecord::adapter, &AdapterInfo::productId>("adapter_product", kAlwaysText),
    column<&RunRecord::loggerClass>("logger_class").titled("Logger"),
    column<&RunRecord::loggerVersion>("logger_version").titled("Logger version"),
    column<&RunRecord::moduleClass>("module_class"),
    column<&RunRecord::moduleVersion>("module_version").titled("Module before"),
    column<&RunRecord::modulePlatform>("module_platform"),
    column<&RunRecord::modulePrint>("module_print"),
    column<&RunRecord::imageClass>("image_class"),
    column<&RunRecord::imageVersion>("image_version").titled("Image"),
    column<&RunRecord::imageDate>("image_date"),
    column<&RunRecord::imageSha256>("image_sha256"),
    column<&RunRecord::moduleClassAfter>("module_class_after"),
    column<&RunRecord::moduleVersionAfter>("module_version_after").titled("Module after"),
    // The file's mark of how a run ended; the listing and the window give
    // the result instead.
    column<&RunRecord::outcome>("outcome", "CHECK (outcome IN ('succeeded', 'failed'))").notListed(),
    column<&RunRecord::resultCode>("result_code"),
    column<&RunRecord::resultText>("result_text").titled("Result").shownAs(resultOrUnfinished),
    column<&RunRecord::resultReason>("result_reason").titled("Reason").prose(),
    column<&RunRecord::repeats>("repeats", "NOT NULL DEFAULT 0").titled("Repeats"),
    column<&RunRecord::bytesSent>("bytes_sent").titled("Bytes sent"),
    column<&RunRecord::transferSeconds>("transfer_seconds").titled("Seconds"),
    // Version 2: the record's id made at the bench (files of version 1 give
    // their records one as they are brought up to version 2), and its bench.
    // The window names a record by it (station/run_texts.h: recordName).
    column<&RunRecord::uuid>("uuid").titled("Record").onServer(ServerColumn::Uuid),
    column<&RunRecord::bench>("bench", kAlwaysText),
    // Version 4: who ran it, why and with what, and its seal.
    column<&RunRecord::account, &RunAccount::login>("operator_login", kAlwaysText),
    column<&RunRecord::account, &RunAccount::operatorName>("operator").titled("Operator"),
    column<&RunRecord::account, &RunAccount::reason>("update_reason"),
    column<&RunRecord::account, &RunAccount::clockState>("clock_state"),
    column<&RunRecord::account, &RunAccount::programVersion>("program_version", kAlwaysText),
    column<&RunRecord::seal, &RecordSeal::position>("chain_position").ofTheChain(),
    column<&RunRecord::seal, &RecordSeal::previousSeal>("previous_seal").ofTheChain(),
    column<&RunRecord::seal, &RecordSeal::seal>("seal").ofTheChain(),
    column<&RunRecord::seal, &RecordSeal::signedAt>("signed_at").ofTheChain().utcTime().onServer(ServerColumn::Time),
    column<&RunRecord::seal, &RecordSeal::benchKey>("bench_key").ofTheChain(),
    column<&RunRecord::seal, &RecordSeal::signature>("signature").ofTheChain(),
});

// "name TYPE constraints", as CREATE TABLE and ALTER TABLE write a column.
std::string definition(const RecordColumn& c)
{
    std::string text = std::string(c.name) + " " + typeName(c.kind);
    if (*c.constraints)
        text += std::string(" ") + c.constraints;
    return text;
}

// The names of the columns (only the written ones when `writtenOnly`), each
// followed by `suffix`, separated by commas.
std::string columnList(bool writtenOnly, const char* suffix)
{
    std::string text;
    for (const auto& c : kColumns) {
        if (writtenOnly && !c.written)
            continue;
        if (!text.empty())
            text += ", ";
        text += c.name;
        text += suffix;
    }
    return text;
}

} // namespace

std::span<const RecordColumn> recordColumns()
{
    return kColumns;
}

const std::string& historySchemaSql()
{
    static const std::string sql = [] {
        std::string table;
        for (const auto& c : kColumns) {
            table += table.empty() ? "\n    " : ",\n    ";
            table += definition(c);
        }
        return "CREATE TABLE IF NOT EXISTS runs (" + table
            + "\n);\n"
              "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_time);\n"
              "CREATE INDEX IF NOT EXISTS runs_by_port ON runs (port, start_time);\n";
    }();
    return sql;
}

const std::string& insertRecordSql()
{
    static const std::string sql = [] {
        const auto written = std::count_if(kColumns.begin(), kColumns.end(), [](const auto& c) { return c.written; });
        std::string marks;
        for (std::ptrdiff_t i = 0; i < written; ++i)
            marks += i ? ", ?" : "?";
        return "INSERT INTO runs (" + columnList(true, "") + ") VALUES (" + marks + ")";
    }();
    return sql;
}

const std::string& updateRecordSql()
{
    static const std::string sql = "UPDATE runs SET " + columnList(true, " = ?") + " WHERE id = ?";
    return sql;
}

const std::string& recordColumnNames()
{
    static const std::string names = columnList(false, "");
    return names;
}

std::string addColumnSql(const RecordColumn& column)
{
    return "ALTER TABLE runs ADD COLUMN " + definition(column);
}

std::string recordColumnsRead(const std::set<std::string>& absent)
{
    std::string columns;
    for (const auto& c : kColumns) {
        columns += columns.empty() ? "" : ", ";
        columns += absent.contains(c.name) ? "NULL" : c.name;
    }
    return columns;
}

std::string recordFilterSql(const std::set<std::string>& absent)
{
    return filterCondition([](int number, const FilterTest&) { return queryParameter("?", number); },
        [&absent](const FilterTest& test) { return std::string(absent.contains(test.column) ? "NULL" : test.column); });
}

std::string selectRecordsSql(const std::set<std::string>& absent)
{
    return "SELECT " + recordColumnsRead(absent) + " FROM runs" + recordFilterSql(absent)
        + " ORDER BY start_time DESC, id DESC";
}

} // namespace zel
