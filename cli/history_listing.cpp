#include "cli/history_listing.h"

#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "catalogue/wire_text.h"
#include "history/record_json.h"
#include "station/run_texts.h"

namespace zel::cli {
namespace {

// A value as the CSV fields and the text lines give it: empty where the
// record has none.
std::string fieldText(const ColumnValue& value)
{
    // std::visit needs the same return type for each alternative, hence the explicit std::string.
    // An alternative added to ColumnValue lands in std::to_string and needs a branch of its own
    // unless it is a number.
    return std::visit(
        [](const auto& held) -> std::string {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<Held, std::string>)
                return held;
            else
                return std::to_string(held);
        },
        value);
}

ColumnValue valueOf(const std::optional<std::string>& text)
{
    return text ? ColumnValue(*text) : ColumnValue();
}

// A record on the outbox: its listed columns, then when it was parked and
// why, as the outbox names them.
RecordFields outboxFields(const OutboxEntry& entry)
{
    RecordFields fields = listedFields(entry.record);
    fields.emplace_back("parked_at", valueOf(entry.parkedAt));
    fields.emplace_back("parked_reason", valueOf(entry.parkedReason));
    return fields;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    // A quote inside the field is doubled, so that a reader can tell it from the closing one:
    // a"b,c becomes "a""b,c".
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// One CSV line of fields, separated by commas.
void printCsvLine(const std::vector<std::string>& fields, std::FILE* out)
{
    std::string line;
    for (const auto& field : fields) {
        // Testing the line for being empty is not enough: after an empty first field it is still
        // empty, and the comma before the second would be lost. The address tells the first field
        // from the others, so an empty field followed by x gives ",x".
        if (!line.empty() || &field != &fields.front())
            line += ',';
        line += csvField(field);
    }
    std::fprintf(out, "%s\n", line.c_str());
}

// A header line of the names in `shape`, then one line of each row.
void printCsv(const RecordFields& shape, const std::vector<RecordFields>& rows, std::FILE* out)
{
    std::vector<std::string> header;
    for (const auto& field : shape)
        header.emplace_back(field.first);
    printCsvLine(header, out);
    for (const auto& fields : rows) {
        std::vector<std::string> row;
        for (const auto& field : fields)
            row.push_back(fieldText(field.second));
        printCsvLine(row, out);
    }
}

void printJson(const std::vector<RecordFields>& rows, std::FILE* out)
{
    for (const auto& fields : rows)
        std::fprintf(out, "%s\n", recordsJsonObject(fields).c_str());
}

// "V1.09", or "-" where the record has no version.
std::string versionText(const std::string& version)
{
    return version.empty() ? "-" : "V" + version;
}

// "26145 V2.05", or "-" where the logger never gave its class.
std::string loggerText(const std::string& loggerClass, const std::string& version)
{
    return loggerClass.empty() ? "-" : loggerClass + " " + versionText(version);
}

// "0f8fad5b  2026-12-16T09:02:14.120Z  /dev/ttyUSB0  FT4XYZ12  logger 26145 V2.05  module V1.09 -> V1.10  <result>",
// the record named by its id made at the bench (recordName) and the reason
// before the result (station/run_texts.h), with the bench after
// the time when `benches`;
// "-" for a value the record does not have. Each field made text
// (catalogue/wire_text.h), as JSON escapes it: one record, one line.
std::string textLine(const RunRecord& record, bool benches)
{
    std::map<std::string_view, std::string> field;
    for (const auto& [name, value] : listedFields(record))
        field[name] = wireText(fieldText(value));
    const std::string& adapter = field["adapter_serial"];
    const std::string bench = benches ? "  " + field["bench"] : std::string();
    return wireText(recordName(record)) + "  " + field["start_time"] + bench + "  " + field["port"] + "  "
        + (adapter.empty() ? "-" : adapter) + "  logger " + loggerText(field["logger_class"], field["logger_version"])
        + "  module " + versionText(field["module_version"]) + " -> " + versionText(field["module_version_after"])
        + "  " + reasonAndResult(field["result_reason"], field["result_text"]);
}

void printText(const std::vector<RunRecord>& records, bool benches, std::FILE* out)
{
    for (const auto& record : records)
        std::fprintf(out, "%s\n", textLine(record, benches).c_str());
}

// Each record's line, then "waiting", or "parked <time>: <the server's reason>".
void printOutboxText(const std::vector<OutboxEntry>& entries, std::FILE* out)
{
    for (const auto& entry : entries) {
        const std::string state = entry.parked() ? "parked " + *entry.parkedAt + ": " + entry.parkedReason.value_or("")
                                                 : std::string("waiting");
        std::fprintf(out, "%s  %s\n", textLine(entry.record, false).c_str(), wireText(state).c_str());
    }
}

// The listing's rows of `items`, each made by `fields`.
template <typename Item, typename Make> std::vector<RecordFields> rowsOf(const std::vector<Item>& items, Make fields)
{
    std::vector<RecordFields> rows;
    for (const auto& item : items)
        rows.push_back(fields(item));
    return rows;
}

// `items` in `format`: as CSV and JSON the fields `fields` makes of each, as
// text the lines `text` prints.
template <typename Item, typename Make, typename Text>
void printListing(const std::vector<Item>& items, ListingFormat format, Make fields, Text text, std::FILE* out)
{
    switch (format) {
    case ListingFormat::Csv:
        printCsv(fields(Item{}), rowsOf(items, fields), out);
        break;
    case ListingFormat::Json:
        printJson(rowsOf(items, fields), out);
        break;
    case ListingFormat::Text:
        text(items, out);
        break;
    }
}

// The filters as they were given on the command line: "--port /dev/ttyUSB0
// --since 2026-12-01T00:00:00.000Z"; empty without any.
std::string filterText(const RecordFilter& filter)
{
    const std::pair<const char*, const std::optional<std::string>&> options[] = {
        {"--port", filter.port}, {"--adapter", filter.adapter}, {"--bench", filter.bench}, {"--since", filter.since},
        {"--until", filter.until}};
    std::string text;
    for (const auto& [option, value] : options) {
        if (value)
            text.append(text.empty() ? "" : " ").append(option).append(" ").append(wireText(*value));
    }
    return text;
}

// A listing that finds nothing says so on `errors`, so that standard output
// stays empty (but for the CSV header) for a script.
template <typename Item>
void tellWhenNothingMatched(
    const std::vector<Item>& items, const RecordFilter& filter, const char* where, std::FILE* errors)
{
    if (!items.empty())
        return;
    const std::string filters = filterText(filter);
    if (filters.empty())
        std::fprintf(errors, "zel-update-cli: no update records %s\n", where);
    else
        std::fprintf(errors, "zel-update-cli: no update record %s matches %s\n", where, filters.c_str());
}

// What the history gave, printed by `print`: 0; or its warning on `errors`: 1.
template <typename T, typename Print> int printRead(const HistoryResult<T>& read, Print print, std::FILE* errors)
{
    if (!read) {
        std::fprintf(errors, "zel-update-cli: %s\n", read.error().warning.c_str());
        return 1;
    }
    print(*read);
    return 0;
}

} // namespace

void printRecords(const std::vector<RunRecord>& records, ListingFormat format, bool benches, std::FILE* out)
{
    printListing(
        records, format, listedFields,
        [benches](const std::vector<RunRecord>& listed, std::FILE* to) { printText(listed, benches, to); }, out);
}

int listHistory(
    const UpdateHistory& history, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors)
{
    return printRead(
        history.list(filter),
        [&](const std::vector<RunRecord>& records) {
            printRecords(records, format, false, out);
            tellWhenNothingMatched(records, filter, "in the update history", errors);
        },
        errors);
}

int listOutbox(
    const UpdateHistory& history, const RecordFilter& filter, ListingFormat format, std::FILE* out, std::FILE* errors)
{
    return printRead(
        history.outbox(filter),
        [&](const std::vector<OutboxEntry>& entries) {
            printListing(entries, format, outboxFields, printOutboxText, out);
            tellWhenNothingMatched(entries, filter, "waiting for the records server", errors);
        },
        errors);
}

int listServerRecords(Session& session, const std::string& url, const RecordFilter& filter, ListingFormat format,
    std::FILE* out, std::FILE* errors)
{
    const auto listed = session.serverRecords(url, filter);
    if (const auto* trouble = std::get_if<ServerTrouble>(&listed)) {
        std::fprintf(errors, "zel-update-cli: records server %s not read: %s.\n", shownAddress(url).c_str(),
            trouble->why.c_str());
        return 1;
    }
    const auto& records = std::get<std::vector<RunRecord>>(listed);
    printRecords(records, format, true, out);
    tellWhenNothingMatched(records, filter, "on the records server", errors);
    return 0;
}

} // namespace zel::cli
