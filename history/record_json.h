#pragma once
// An update record as JSON: one object of its listed columns, each value
// named by its column (history/record_columns.h) and null where the record
// has none, with the version of these objects in "schema". zel-update-cli
// --history --json prints one per line and the period's report attaches
// them (documents/period_report.h); docs/records.schema.json describes them.

#include <string>
#include <utility>
#include <vector>

#include "history/column_value.h"
#include "history/run_record.h"

namespace zel {

// The version of the records' JSON objects, in each object's "schema" (and
// in the fleet's objects). 2: the values are named by their columns
// (start_time, end_time, result_text, result_reason; before, without
// "schema", start, end, result and reason). 3: who ran the update and why,
// the program's version, the bench's clock and the record's seal.
inline constexpr int kRecordsJsonSchema = 3;

// A record's fields as a listing gives them, in order: name and value.
using RecordFields = std::vector<std::pair<const char*, ColumnValue>>;

// The record's listed columns, in the columns' order.
RecordFields listedFields(const RunRecord& record);

// `fields` as one JSON object on one line, "schema" among them.
std::string recordsJsonObject(const RecordFields& fields);

// The JSON object of `record`'s listed columns: recordsJsonObject(listedFields(record)).
std::string recordJson(const RunRecord& record);

} // namespace zel
