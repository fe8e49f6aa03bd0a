#pragma once
// The columns of an update record, in one table. The history file's `runs`
// table is made from it (its CREATE TABLE, the INSERT and UPDATE that store
// a record, the SELECT that reads the records back), and so are the records
// server's table (records_server/server_schema.h), the columns zel-update-cli
// --history lists and those the window's History table shows, so the file,
// the server, the listing and the window never disagree on a record.

#include <set>
#include <span>
#include <string>

#include "history/column_value.h"
#include "history/run_record.h"

namespace zel {

// How the records server keeps a column that the history file keeps as its
// kind says.
enum class ServerColumn {
    AsKind, // as its kind: bigint, double precision or text
    Time, // a UTC time the file keeps as ISO 8601 text: timestamptz
    Identity, // the server's own id for the record
    Uuid, // the record's id made at the bench, unique on the server
};

struct RecordColumn {
    const char* name; // in the runs table
    ValueKind kind; // its SQL type, that of the record's field
    const char* constraints; // what follows the type in CREATE TABLE; "" for none
    bool listed; // in the listing (the CSV header and the JSON keys name it by its name)
    const char* title; // its title in the window's History table; nullptr: not shown
    bool written; // false for the id: SQLite gives a new row its id, and an update finds the row by it
    ColumnValue (*stored)(const RunRecord&); // the record's value as the file keeps it
    void (*restore)(RunRecord&, const ColumnValue&); // the record's field from the file's value
    ColumnValue (*shown)(const RunRecord&); // the value listed and shown: the stored one but for the result
    ServerColumn server; // how the records server keeps it
    bool utcTime = false; // a time in UTC (ISO 8601), which the window shows as local time
    bool prose = false; // sentences (the reason), which the window wraps in a column of its own width
    bool chain = false; // the record's seal and place in the chain: not part of what is sealed
};

// Every column of the runs table, in the table's order; the listing and the
// window show theirs in this order too.
std::span<const RecordColumn> recordColumns();

// The runs table and its indexes, made where they do not exist yet.
const std::string& historySchemaSql();

// Adds `column` to a runs table of an older schema that lacks it.
std::string addColumnSql(const RecordColumn& column);

// Every column's name, in the table's order, separated by commas.
const std::string& recordColumnNames();

// Adds a record: the written columns' values are parameters 1, 2, ...
const std::string& insertRecordSql();

// Replaces a record: the written columns' values as in the insert, then the
// record's id.
const std::string& updateRecordSql();

// Every column of the records, newest start first, through a RecordFilter:
// port, adapter, bench, earliest start and the start it ends before are its
// parameters, each NULL where it is not given. The columns named in `absent` (a file of an older
// schema that is only read) are read as NULL.
std::string selectRecordsSql(const std::set<std::string>& absent = {});

// The columns as selectRecordsSql reads them: every column's name in the
// table's order, those named in `absent` as NULL, separated by commas.
std::string recordColumnsRead(const std::set<std::string>& absent);

// The WHERE clause of selectRecordsSql: a RecordFilter's tests, its values
// the parameters in the order of filterValues.
std::string recordFilterSql(const std::set<std::string>& absent);

} // namespace zel
